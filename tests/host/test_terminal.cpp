// The player's key decoding: terminal input bytes, as terminals send them,
// into keys; escape sequences swallowed whole whatever their split.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/Terminal.h"

namespace {

std::vector<Key> decode(KeyDecoder &decoder, const std::string &bytes) {
    std::vector<Key> keys;
    for (char c : bytes) {
        Key k = decoder.Feed(uint8_t(c));
        if (k != Key::None)
            keys.push_back(k);
    }
    return keys;
}

TEST(KeyDecoder, BytesAsTerminalsSendThem) {
    using K = Key;
    struct Case {
        const char *what;
        std::string bytes;
        std::vector<Key> keys;
    } cases[] = {
        {"plain keys",
         " nNpPqQ+=-_",
         {K::PauseResume, K::Next, K::Next, K::Previous, K::Previous, K::Quit, K::Quit, K::VolumeUp, K::VolumeUp,
          K::VolumeDown, K::VolumeDown}},
        {"arrows, normal cursor mode", "\x1b[C\x1b[D", {K::SeekForward, K::SeekBack}},
        {"arrows, application cursor mode", "\x1bOC\x1bOD", {K::SeekForward, K::SeekBack}},
        {"arrows with modifiers", "\x1b[1;5C\x1b[1;2D", {K::SeekForward, K::SeekBack}},
        // Nothing of another sequence may reach the player as a key: the
        // 'q' in F4's parameters, the '~' of page up, the 'n' after Alt.
        {"other sequences swallowed", "\x1b[A\x1b[5~\x1bOS\x1b[15;2~\x1bn", {}},
        {"a sequence cut by a new ESC", "\x1b[1\x1b[C", {K::SeekForward}},
        {"ESC ESC then an arrow", "\x1b\x1b[D", {K::SeekBack}},
        {"keys around sequences", "n\x1b[Cq", {K::Next, K::SeekForward, K::Quit}},
        {"letters of arrows alone are nothing", "CDO[", {}},
    };
    for (const Case &c : cases) {
        KeyDecoder decoder;
        EXPECT_EQ(decode(decoder, c.bytes), c.keys) << c.what;
        EXPECT_FALSE(decoder.InSequence()) << c.what;
    }
}

TEST(KeyDecoder, SequenceSplitAcrossReadsAndLoneEscape) {
    KeyDecoder decoder;
    EXPECT_TRUE(decode(decoder, "\x1b").empty());
    EXPECT_TRUE(decoder.InSequence());
    EXPECT_TRUE(decode(decoder, "[").empty());
    EXPECT_EQ(decode(decoder, "C"), std::vector<Key>{Key::SeekForward});

    // A lone Escape press: once it is forgotten, the next key counts.
    decode(decoder, "\x1b");
    decoder.Reset();
    EXPECT_EQ(decode(decoder, "q"), std::vector<Key>{Key::Quit});
}

TEST(FitColumns, CountsCharactersNotBytes) {
    struct Case {
        std::string text;
        int columns;
        std::string fitted;
    } cases[] = {
        {"abcdef", 4, "abcd"},
        {"abc", 10, "abc"},
        {"\xc3\xa9t\xc3\xa9", 2, "\xc3\xa9t"},  // "été": never half a character
        {"\xe6\x97\xa5\xe6\x9c\xac", 1, "\xe6\x97\xa5"},
        {"abc", 0, ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(FitColumns(c.text, c.columns), c.fitted) << c.text << " in " << c.columns;
}

}  // namespace
