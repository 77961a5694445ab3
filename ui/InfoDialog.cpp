// InfoDialog: text and styling of the song information alert.
#include "ui/InfoDialog.h"

#include <Alert.h>
#include <Font.h>
#include <TextView.h>

#include <cstdio>
#include <cstring>

// A header text field: its bytes up to the first zero, at most 32.
static std::string HeaderText(const uint8_t (&field)[32]) {
    const void *end = std::memchr(field, 0, sizeof field);
    size_t length = end ? static_cast<size_t>(static_cast<const uint8_t *>(end) - field) : sizeof field;
    return std::string(reinterpret_cast<const char *>(field), length);
}

static std::string Decimal(unsigned value) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%u", value);
    return buffer;
}

static std::string Address(uint16_t value) {
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "$%04x", unsigned(value));
    return buffer;
}

SongInfoText BuildSongInfo(const nsffile_t *song) {
    // The pieces after the title: the heading set in bold, the white space
    // after it (fixed-width with the value), the value and the line feeds
    // that end the piece. The artist's heading is bold with its line feed,
    // the copyright's without.
    struct Piece {
        const char *heading;
        const char *gap;
        std::string value;
        const char *end;
    };
    const Piece pieces[] = {
        {"Artist(s):\n", "", HeaderText(song->author_text), "\n\n"},
        {"Copyright:", "\n", HeaderText(song->rights_text), "\n\n"},
        {"Start Song:", "\t", Decimal(song->first_song), "\n"},
        {"Total Songs:", "\t", Decimal(song->song_total), "\n\n"},
        {"Load Address:", "\t\t", Address(song->load_address), "\n"},
        {"Init Address:", "\t\t", Address(song->init_address), "\n"},
        {"Play Address:", "\t\t", Address(song->play_address), "\n\n\n\n"},
    };

    // The three line feeds after the title keep the alert's own font.
    SongInfoText info;
    info.text = HeaderText(song->title_text);
    info.ranges.push_back({0, static_cast<int32_t>(info.text.size()), InfoFont::Title});
    info.text += "\n\n\n";
    for (const Piece &piece : pieces) {
        const int32_t start = static_cast<int32_t>(info.text.size());
        info.text += piece.heading;
        const int32_t value = static_cast<int32_t>(info.text.size());
        info.text += piece.gap;
        info.text += piece.value;
        info.text += piece.end;
        info.ranges.push_back({start, value, InfoFont::Bold});
        info.ranges.push_back({value, static_cast<int32_t>(info.text.size()), InfoFont::Fixed});
    }
    return info;
}

void ShowSongInfo(const nsffile_t *song) {
    SongInfoText info = BuildSongInfo(song);

    BAlert *alert = new BAlert("", info.text.c_str(), "Okay", nullptr, nullptr, B_WIDTH_AS_USUAL, B_INFO_ALERT);
    BTextView *view = alert->TextView();
    view->SetStylable(true);

    for (const InfoRange &range : info.ranges) {
        view->Select(range.start, range.end);
        if (range.font == InfoFont::Title) {
            // Bold first, then read the font back and enlarge it to 18 points.
            view->SetFontAndColor(be_bold_font, B_FONT_ALL, nullptr);
            BFont title_font;
            view->GetFontAndColor(0, &title_font, nullptr);
            title_font.SetSize(18);
            view->SetFontAndColor(&title_font, B_FONT_ALL, nullptr);
        } else {
            view->SetFontAndColor(range.font == InfoFont::Bold ? be_bold_font : be_fixed_font, B_FONT_ALL, nullptr);
        }
    }

    alert->Go(nullptr);
}
