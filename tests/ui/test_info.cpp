// The song information alert: the text and its font ranges built from a
// header, and the alert that Edit shows with those fonts.
#include "ui_fixture.h"

#include <Font.h>
#include <TextView.h>

#include <cstring>

#include "ui/InfoDialog.h"

// Compares the song information text and its font ranges with known values, first straight from
// BuildSongInfo and then as shown by the alert that Edit opens. This helper makes a header in
// memory, while write_song puts the same values into a file on disk, so kTuneText serves as the
// expected text for both. The alert tests copy the text and the font at each offset out of the
// alert, then hold them against the ranges BuildSongInfo gives for the matching header.
static nsffile_t header(const char *title, const char *author, const char *rights, uint8_t first, uint8_t total,
                        uint16_t load, uint16_t init, uint16_t play) {
    nsffile_t song{};
    // strncpy fills the rest of the field with zeros, but a text as long as the field leaves no
    // terminator, which is a form the header allows.
    std::strncpy(reinterpret_cast<char *>(song.title_text), title, sizeof song.title_text);
    std::strncpy(reinterpret_cast<char *>(song.author_text), author, sizeof song.author_text);
    std::strncpy(reinterpret_cast<char *>(song.rights_text), rights, sizeof song.rights_text);
    song.first_song = first;
    song.song_total = total;
    song.load_address = load;
    song.init_address = init;
    song.play_address = play;
    return song;
}

static const char kTuneText[] = "Tune\n\n\nArtist(s):\nA\n\nCopyright:\nC\n\nStart Song:\t1\nTotal Songs:\t3\n\n"
                                "Load Address:\t\t$8000\nInit Address:\t\t$8003\nPlay Address:\t\t$8006\n\n\n\n";

TEST(SongInfoText, WorkedExample) {
    nsffile_t song = header("Tune", "A", "C", 1, 3, 0x8000, 0x8003, 0x8006);
    SongInfoText info = BuildSongInfo(&song);
    EXPECT_EQ(info.text, kTuneText);
    EXPECT_EQ(info.text.size(), 131u);

    using F = InfoFont;
    const std::vector<std::tuple<int32_t, int32_t, InfoFont>> want = {
        {0, 4, F::Title},   {7, 18, F::Bold},   {18, 21, F::Fixed},  {21, 31, F::Bold},   {31, 35, F::Fixed},
        {35, 46, F::Bold},  {46, 49, F::Fixed}, {49, 61, F::Bold},   {61, 65, F::Fixed},  {65, 78, F::Bold},
        {78, 86, F::Fixed}, {86, 99, F::Bold},  {99, 107, F::Fixed}, {107, 120, F::Bold}, {120, 131, F::Fixed},
    };
    // Copied into tuples so that one comparison covers count, order and contents: a missing or
    // extra range fails too.
    std::vector<std::tuple<int32_t, int32_t, InfoFont>> got;
    for (const InfoRange &range : info.ranges)
        got.emplace_back(range.start, range.end, range.font);
    EXPECT_EQ(got, want);
}

TEST(SongInfoText, TitleEdges) {
    // Empty: the text opens with the three line feeds and the title range is empty.
    nsffile_t empty = header("", "A", "C", 1, 3, 0x8000, 0x8003, 0x8006);
    SongInfoText info = BuildSongInfo(&empty);
    // Skipping the four letters of "Tune" leaves exactly the text expected for an empty title.
    EXPECT_EQ(info.text, std::string(kTuneText + 4));
    EXPECT_EQ(info.ranges[0].start, 0);
    EXPECT_EQ(info.ranges[0].end, 0);
    // The empty title still has its entry, so index 1 remains the artist label, now at 0 + 3.
    EXPECT_EQ(info.ranges[1].start, 3);

    // 32 bytes with no zero: exactly those, and the artist does not run on
    // into the title though it follows it in the header.
    nsffile_t full = header("", "Artist", "", 1, 1, 0x8000, 0x8000, 0x8000);
    std::memset(full.title_text, 'T', sizeof full.title_text);
    info = BuildSongInfo(&full);
    const std::string head = std::string(32, 'T') + "\n\n\nArtist(s):\nArtist\n\n";
    EXPECT_EQ(info.text.substr(0, head.size()), head);
    EXPECT_EQ(info.ranges[0].end, 32);
    // 32 title bytes and three line feeds put the label at 35.
    EXPECT_EQ(info.ranges[1].start, 35);

    // The artist and copyright fields are bounded the same way.
    std::memset(full.author_text, 'a', sizeof full.author_text);
    std::memset(full.rights_text, 'r', sizeof full.rights_text);
    info = BuildSongInfo(&full);
    EXPECT_NE(info.text.find("Artist(s):\n" + std::string(32, 'a') + "\n\nCopyright:\n" + std::string(32, 'r') +
                             "\n\nStart Song:"),
              std::string::npos);
}

TEST(SongInfoText, NumbersAndAddresses) {
    // Edge values: a start song of 0 is shown as it is, 255 is the most the byte can hold, and
    // 0x00ff proves that addresses are padded to four digits, in lower case.
    nsffile_t song = header("x", "", "", 0, 255, 0x00ff, 0xabcd, 0xffff);
    std::string text = BuildSongInfo(&song).text;
    for (const char *piece : {"Start Song:\t0\n", "Total Songs:\t255\n\n", "Load Address:\t\t$00ff\n",
                              "Init Address:\t\t$abcd\n", "Play Address:\t\t$ffff\n\n\n\n"})
        EXPECT_NE(text.find(piece), std::string::npos) << piece;
}

class InfoDialogTest : public UiTest {
protected:
    // Must agree with the header() call behind kTuneText. The first song is not set here, so the
    // builder's default has to be 1 for the texts to match.
    std::string write_song(const std::string &title) {
        nsftest::NsfHeader h;
        h.title = title;
        h.author = "A";
        h.rights = "C";
        h.song_total = 3;
        h.load_address = 0x8000;
        h.init_address = 0x8003;
        h.play_address = 0x8006;
        std::string file = path("tune.nsf");
        EXPECT_TRUE(nsftest::write_file(file, nsftest::build_nsf(h, {0x60, 0, 0, 0x60, 0, 0, 0x60})));
        return file;
    }
    // The alert's text, and the font at each offset.
    struct Shown {
        std::string text;
        std::vector<BFont> fonts;
        BFont alert_font;
    };
    // Everything is copied under the alert's lock, so the checks can run afterwards without
    // holding it.
    static Shown read(BAlert *alert) {
        Shown shown;
        alert->Lock();
        BTextView *view = alert->TextView();
        shown.text = view->Text();
        for (int32 i = 0; i < view->TextLength(); i++) {
            BFont font;
            view->GetFontAndColor(i, &font);
            shown.fonts.push_back(font);
        }
        // This is the view's own font, the one expected wherever no range applies.
        view->GetFont(&shown.alert_font);
        alert->Unlock();
        return shown;
    }
};

TEST_F(InfoDialogTest, EditShowsTheHeaderInItsFonts) {
    const std::string file = write_song("Tune");
    // Counted before the alert opens, so the wait at the end proves that the alert has gone.
    int32 before = kit::CountWindows();
    ASSERT_TRUE(plugin_->Edit(file.c_str(), false));
    BAlert *alert = shown_alert();
    ASSERT_NE(alert, nullptr);
    Shown shown = read(alert);
    // This has to stop the test on a mismatch, since the range offsets below index the fonts read
    // from this text.
    ASSERT_EQ(shown.text, kTuneText);

    BFont title(be_bold_font);
    title.SetSize(18);
    nsffile_t song = header("Tune", "A", "C", 1, 3, 0x8000, 0x8003, 0x8006);
    SongInfoText info = BuildSongInfo(&song);
    for (const InfoRange &range : info.ranges) {
        const BFont &want = range.font == InfoFont::Title  ? title
                            : range.font == InfoFont::Bold ? *be_bold_font
                                                           : *be_fixed_font;
        for (int32 at = range.start; at < range.end; at++)
            ASSERT_EQ(shown.fonts[size_t(at)], want) << "offset " << at;
    }
    for (int32 at = 4; at < 7; at++)
        EXPECT_EQ(shown.fonts[size_t(at)], shown.alert_font) << "the title's line feeds keep the alert font";

    press(alert, 0);
    EXPECT_TRUE(kit::WaitForWindowCount(before));
}

TEST_F(InfoDialogTest, EmptyTitleSetsNothingTo18Points) {
    const std::string file = write_song("");
    ASSERT_TRUE(plugin_->Edit(file.c_str(), false));
    BAlert *alert = shown_alert();
    ASSERT_NE(alert, nullptr);
    Shown shown = read(alert);
    EXPECT_EQ(shown.text.substr(0, 3), "\n\n\n");
    // The title range runs from 0 to 0 here, so its 18-point font must not reach any character,
    // the leading line feeds included.
    for (size_t at = 0; at < shown.fonts.size(); at++)
        ASSERT_NE(shown.fonts[at].Size(), 18.0f) << "offset " << at;
}

TEST_F(InfoDialogTest, SongAddressesShowTheirFileAndUnreadableFilesShowNothing) {
    const std::string file = write_song("Tune");
    // The "?2" does not alter the text: the alert still gives the header's start song, 1.
    ASSERT_TRUE(plugin_->Edit(("nsf://" + file + "?2").c_str(), false));
    BAlert *alert = shown_alert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(read(alert).text, kTuneText);
    press(alert, 0);
    ASSERT_TRUE(kit::WaitForWindowCount(0));

    ASSERT_TRUE(nsftest::write_file(path("junk.nsf"), {'N', 'O', 'P', 'E'}));
    // The last address names a good file but lacks the "?" and number, and it is refused like the
    // missing and the malformed file.
    for (const std::string &bad : {path("missing.nsf"), path("junk.nsf"), "nsf://" + file})
        EXPECT_FALSE(plugin_->Edit(bad.c_str(), false)) << bad;
    EXPECT_EQ(kit::CountWindows(), 0);
}
