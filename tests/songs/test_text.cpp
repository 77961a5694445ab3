// Time forms and export file names.
#include <gtest/gtest.h>

#include "songs/text.h"

using namespace songs;

// Exercises the text helpers: parse_time() and format_time() between time strings and
// milliseconds, song_file_name() for export names, and number_clashes() to keep a list of names
// distinct. They run on fixed tables and strings, and a round trip ties the two time functions
// together.
TEST(SongsText, TimeForms) {
    struct Case {
        const char *text;
        int64_t ms;  // -1: refused
    } cases[] = {
        {"90", 90000},
        {"1:30", 90000},
        {"1:02:03.5", 3723500},
        {"2.25", 2250},
        {"0:07.125", 7125},
        {" 3 ", 3000},
        {"0", 0},
        {"10:00:00", 36000000},
        {"1:2", 62000},
        {"", -1},
        {"   ", -1},
        {"1:60", -1},
        {"1:30:60", -1},
        {"-5", -1},
        {"1.2345", -1},
        {"1:2:3:4", -1},
        {"1m", -1},
        {".5", -1},
        {"5.", -1},
        {"1::2", -1},
        {"1 :30", -1},
        {"99999999999999", -1},
    };
    for (const Case &c : cases) {
        // A refused text must leave the output alone, which this odd start value reveals: for
        // "1:60" ms stays -7.
        int64_t ms = -7;
        bool ok = parse_time(c.text, &ms);
        EXPECT_EQ(ok, c.ms >= 0) << '"' << c.text << '"';
        EXPECT_EQ(ms, c.ms >= 0 ? c.ms : -7) << '"' << c.text << '"';
    }
}

TEST(SongsText, FormatTimeRoundTrips) {
    EXPECT_EQ(format_time(-1), "-");
    EXPECT_EQ(format_time(0), "0:00");
    EXPECT_EQ(format_time(90000), "1:30");
    EXPECT_EQ(format_time(3723500), "1:02:03.500");
    // Most values sit on carry edges: 59999 is one millisecond short of a minute, 3599999 one
    // short of an hour.
    for (int64_t ms : {0LL, 1LL, 59999LL, 3599999LL, 3600000LL, 86399999LL}) {
        int64_t back = -1;
        ASSERT_TRUE(parse_time(format_time(ms), &back)) << format_time(ms);
        EXPECT_EQ(back, ms);
    }
}

TEST(SongsText, SafeFileNames) {
    struct Case {
        // The number is padded to the width of count but not below two digits: 7 of 150 gives 007,
        // 3 of 9 gives 03.
        int32_t index, count;
        const char *title, *name;
    } cases[] = {
        {1, 12, "Overworld", "01 - Overworld.wav"},
        {7, 150, "Boss", "007 - Boss.wav"},
        {3, 9, "AC/DC\\x", "03 - AC_DC_x.wav"},
        {2, 9, "..hidden", "02 - hidden.wav"},
        {2, 9, "  . .. ", "02.wav"},
        {4, 9, "tab\there\x01\x7f", "04 - tab_here__.wav"},
        {5, 9, "", "05.wav"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(song_file_name(c.index, c.count, c.title, "wav"), c.name);
}

TEST(SongsText, LongTitlesAreCutOnCharacterBoundaries) {
    std::string title;
    for (int i = 0; i < 150; i++)
        title += "\xC3\xA9";  // é, two bytes
    std::string name = song_file_name(1, 2, title, "flac");
    EXPECT_LE(name.size(), 255u);
    // 01 - <title>.flac: the title part must end on a whole character.
    std::string kept = name.substr(5, name.size() - 5 - 5);
    // Prefix and extension take five bytes each, so a full 255-byte name would leave 245 for the
    // title and cut an é in half.
    EXPECT_EQ(kept.size() % 2, 0u);
    EXPECT_EQ(name.substr(name.size() - 5), ".flac");
}

TEST(SongsText, ClashesAreNumberedIgnoringCase) {
    std::vector<std::string> names = {"01 - A.wav", "01 - a.wav", "01 - A.wav", "02 - B.wav", "01 - a (2).wav"};
    // Names change in place, and new names count as taken: the second becomes "a (2)", so the
    // last, already called that, gets another (2).
    number_clashes(&names);
    EXPECT_EQ(names, (std::vector<std::string>{"01 - A.wav", "01 - a (2).wav", "01 - A (3).wav", "02 - B.wav",
                                               "01 - a (2) (2).wav"}));
}
