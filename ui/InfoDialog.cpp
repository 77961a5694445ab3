// InfoDialog: text and styling of the song information alert.
#include "ui/InfoDialog.h"

#include <Alert.h>
#include <Font.h>
#include <TextView.h>

#include <cstdio>
#include <cstring>

// A header text field: its bytes up to the first zero, at most 32.
static std::string HeaderText(const uint8_t (&field)[32])
{
    const void *end = std::memchr(field, 0, sizeof field);
    size_t length = end ? static_cast<size_t>(static_cast<const uint8_t *>(end) - field)
                        : sizeof field;
    return std::string(reinterpret_cast<const char *>(field), length);
}

static std::string Decimal(unsigned value)
{
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%u", value);
    return buffer;
}

static std::string Address(uint16_t value)
{
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "$%04x", unsigned(value));
    return buffer;
}

SongInfoText BuildSongInfo(const nsffile_t *song)
{
    const std::string pieces[8] = {
        HeaderText(song->title_text) + "\n\n\n",
        "Artist(s):\n" + HeaderText(song->author_text) + "\n\n",
        "Copyright:\n" + HeaderText(song->rights_text) + "\n\n",
        "Start Song:\t" + Decimal(song->first_song) + "\n",
        "Total Songs:\t" + Decimal(song->song_total) + "\n\n",
        "Load Address:\t\t" + Address(song->load_address) + "\n",
        "Init Address:\t\t" + Address(song->init_address) + "\n",
        "Play Address:\t\t" + Address(song->play_address) + "\n\n\n\n",
    };

    SongInfoText info;
    int32_t start[9];
    start[0] = 0;
    for (int k = 0; k < 8; k++) {
        info.text += pieces[k];
        start[k + 1] = start[k] + static_cast<int32_t>(pieces[k].size());
    }
    const int32_t *P = start; // P[k] starts piece k + 1; P[8] is the end
    const int32_t L1 = P[1] - P[0];

    // The three line feeds after the title keep the alert's own font; each
    // heading is bold and the value that follows it fixed-width.
    info.ranges = {
        {0, L1 - 3, InfoFont::Title},
        {P[1], P[1] + 11, InfoFont::Bold},  {P[1] + 11, P[2], InfoFont::Fixed},
        {P[2], P[2] + 10, InfoFont::Bold},  {P[2] + 10, P[3], InfoFont::Fixed},
        {P[3], P[3] + 11, InfoFont::Bold},  {P[3] + 11, P[4], InfoFont::Fixed},
        {P[4], P[4] + 12, InfoFont::Bold},  {P[4] + 12, P[5], InfoFont::Fixed},
        {P[5], P[5] + 13, InfoFont::Bold},  {P[5] + 13, P[6], InfoFont::Fixed},
        {P[6], P[6] + 13, InfoFont::Bold},  {P[6] + 13, P[7], InfoFont::Fixed},
        {P[7], P[7] + 13, InfoFont::Bold},  {P[7] + 13, P[8], InfoFont::Fixed},
    };
    return info;
}

void ShowSongInfo(const nsffile_t *song)
{
    SongInfoText info = BuildSongInfo(song);

    BAlert *alert = new BAlert("", info.text.c_str(), "Okay", nullptr, nullptr,
                               B_WIDTH_AS_USUAL, B_INFO_ALERT);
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
            view->SetFontAndColor(range.font == InfoFont::Bold ? be_bold_font : be_fixed_font,
                                  B_FONT_ALL, nullptr);
        }
    }

    alert->Go(nullptr);
}
