// Extended M3U playlists: every field form, escapes, and broken lines.
#include <gtest/gtest.h>

#include "songs/m3u.h"

using namespace songs;

// Checks parse_m3u() on playlist text passed in as strings, looking at the entries it returns and
// the warnings beside them. A table of single lines pins down how the field forms are read. The
// later cases pass several lines and check which ones survive, under which line number, and how
// complaints are counted. Garbage must yield no entries and a short list of warnings.
TEST(SongsM3u, FieldForms) {
    struct Case {
        const char *line;
        // Decimal tracks count from one and stay as written, while $ numbers count from zero: $0A
        // gives 11 and $ff gives 256.
        int32_t track;
        const char *title;
        // Milliseconds, with -1 for a field left empty. With a loop start the rest of the tune is
        // the loop: 1:00 with 0:20 gives 20000 and 40000. A trailing minus gives the loop length
        // instead, so 15- in 1:00 starts at 45000; without a length the start stays -1.
        int64_t length, loop_start, loop_length, fade;
        int32_t loop_count;
    } cases[] = {
        {"game.nsf::NSF,1,Title One,2:30,,5,", 1, "Title One", 150000, -1, -1, 5000, -1},
        {"game.nsf::NSF,$0A,Hex Track,1:00,0:20,3.5,2", 11, "Hex Track", 60000, 20000, 40000, 3500, 2},
        {"game.nsf::NSF,3,Loop From End,1:00,15-,,", 3, "Loop From End", 60000, 45000, 15000, -1, -1},
        {"game.nsf::NSF,4,Escaped\\, Comma \\\\ Slash,,,,", 4, "Escaped, Comma \\ Slash", -1, -1, -1, -1, -1},
        {"game.nsf::NSF,5", 5, "", -1, -1, -1, -1, -1},
        {"game.nsf::nsf,6,Bare, Comma In Title,0:45,,2,", 6, "Bare, Comma In Title", 45000, -1, -1, 2000, -1},
        {"game.nsf::NSF,$ff,Last,,,,", 256, "Last", -1, -1, -1, -1, -1},
        {"  game.nsf::NSF , 7 ,  Spaced  , 1:01.5 ,,,", 7, "Spaced", 61500, -1, -1, -1, -1},
        {"game.nsf::NSF,8,No Length Loop,,10-,,", 8, "No Length Loop", -1, -1, 10000, -1, -1},
    };
    for (const Case &c : cases) {
        M3uList list = parse_m3u(c.line);
        ASSERT_EQ(list.entries.size(), 1u) << c.line;
        // The message is evaluated only on failure, so warnings[0] is read only when a warning
        // exists.
        EXPECT_TRUE(list.warnings.empty()) << c.line << ": " << list.warnings[0];
        const M3uEntry &e = list.entries[0];
        EXPECT_EQ(e.file, "game.nsf") << c.line;
        EXPECT_EQ(e.track, c.track) << c.line;
        EXPECT_EQ(e.title, c.title) << c.line;
        EXPECT_EQ(e.length_ms, c.length) << c.line;
        EXPECT_EQ(e.loop_start_ms, c.loop_start) << c.line;
        EXPECT_EQ(e.loop_length_ms, c.loop_length) << c.line;
        EXPECT_EQ(e.fade_ms, c.fade) << c.line;
        EXPECT_EQ(e.loop_count, c.loop_count) << c.line;
    }
}

TEST(SongsM3u, CommentsBlankLinesAndLineEnds) {
    M3uList list = parse_m3u("\xEF\xBB\xBF# Game - NSF rip\r\n\r\n"
                             "game.nsf::NSF,2,Second,,,,\r\n"
                             "   # indented comment\n"
                             "game.nsf::NSF,1,First,,,,");
    ASSERT_EQ(list.entries.size(), 2u);
    EXPECT_TRUE(list.warnings.empty());
    EXPECT_EQ(list.entries[0].track, 2);
    EXPECT_EQ(list.entries[0].line, 3);
    EXPECT_EQ(list.entries[1].track, 1);
    EXPECT_EQ(list.entries[1].line, 5);
}

TEST(SongsM3u, MalformedLinesWarnOnceEachAndTheRestIsRead) {
    M3uList list = parse_m3u("game.nsf\n"                          // 1: no ::
                             "game.nsf::GBS,1,Other,,,,\n"         // 2: wrong type
                             "game.nsf::NSF,0,Zero,,,,\n"          // 3: track 0
                             "game.nsf::NSF,x,Letters,,,,\n"       // 4: bad track
                             "game.nsf::NSF,2,Bad Time,1:99,,,\n"  // 5: kept, time dropped
                             "game.nsf::NSF,3,Fine,0:10,,,\n");    // 6
    ASSERT_EQ(list.entries.size(), 2u);
    EXPECT_EQ(list.entries[0].track, 2);
    EXPECT_EQ(list.entries[0].length_ms, -1);
    EXPECT_EQ(list.entries[1].length_ms, 10000);
    ASSERT_EQ(list.warnings.size(), 5u);
    // rfind() from position 0 matches only a prefix, so warning i must open with the number of
    // line i + 1, in file order.
    for (int i = 0; i < 5; i++)
        EXPECT_EQ(list.warnings[static_cast<size_t>(i)].rfind("playlist line " + std::to_string(i + 1) + ": ", 0), 0u)
            << list.warnings[static_cast<size_t>(i)];
    EXPECT_NE(list.warnings[4].find("field ignored"), std::string::npos);
}

TEST(SongsM3u, BinaryGarbageGivesFewWarnings) {
    std::string garbage;
    uint32_t x = 12345;
    for (int i = 0; i < 20000; i++) {
        // Unsigned overflow wraps, so the fixed seed gives the same bytes each run. The top byte
        // is taken because the low bits of such a generator repeat quickly.
        x = x * 1103515245u + 12345u;
        garbage += static_cast<char>(x >> 24);
    }
    M3uList list = parse_m3u(garbage);
    EXPECT_TRUE(list.entries.empty());
    EXPECT_LE(list.warnings.size(), 6u);
    EXPECT_NE(list.warnings.back().find("more malformed lines"), std::string::npos);
}
