// The song-address grammar and the option tables, used directly (the host
// and the GStreamer element use them without the add-on).
#include <climits>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "plugin/option_tables.h"
#include "plugin/song_address.h"

// The test needs all six characters at the very start: "nsf:/" is one short, and a leading blank
// is not skipped. Nothing has to follow the prefix.
TEST(SongAddress, PrefixIsTheFirstSixCharactersInAnyCase) {
    EXPECT_TRUE(song_address_has_prefix("nsf://a.nsf?1"));
    EXPECT_TRUE(song_address_has_prefix("NsF://"));
    EXPECT_FALSE(song_address_has_prefix("nsf:/"));
    EXPECT_FALSE(song_address_has_prefix("nsf:\\\\x"));
    EXPECT_FALSE(song_address_has_prefix(" nsf://x"));
    EXPECT_FALSE(song_address_has_prefix(""));
}

// Splitting at the last '?' lets file names contain one. The parts are not judged, so an empty
// path or an empty number still counts as a split.
TEST(SongAddress, SplitsAtTheLastQuestionMark) {
    struct Case {
        const char *address;
        bool ok;
        const char *path;
        const char *number;
    };
    static constexpr Case kCases[] = {
        {"nsf://music/a.nsf?3", true, "music/a.nsf", "3"},
        {"NSF://what?.nsf?12", true, "what?.nsf", "12"},
        {"nsf://a.nsf?", true, "a.nsf", ""},
        {"nsf://?7", true, "", "7"},
        {"nsf://a.nsf", false, nullptr, nullptr},
        {"file://a.nsf?1", false, nullptr, nullptr},
    };
    for (const Case &c : kCases) {
        // The presets show that a refused address leaves both outputs alone. The conditions below
        // also keep the null pointers of refused rows from being compared with a std::string.
        std::string path = "untouched", number = "untouched";
        ASSERT_EQ(song_address_split(c.address, &path, &number), c.ok) << c.address;
        EXPECT_EQ(path, c.ok ? c.path : "untouched") << c.address;
        EXPECT_EQ(number, c.ok ? c.number : "untouched") << c.address;
    }
}

// The add-on reads the number as strtol reads decimal text; strtol is the
// reference here, saturation included.
TEST(SongAddress, LenientNumberReadsAsStrtolDoes) {
    static constexpr const char *kTexts[] = {
        "3",
        "007",
        "12abc",
        "",
        "abc",
        " \t\n\v\f\r42",
        "+5",
        "-5",
        "+-5",
        "- 5",
        "  -0",
        "0x10",
        "1e3",
        "3 ",
        "9223372036854775807",
        "9223372036854775808",
        "99999999999999999999999",
        "-9223372036854775808",
        "-9223372036854775809",
        "-99999999999999999999999x",
    };
    // Reading stops at the first character that does not fit, so "0x10" gives 0, "1e3" gives 1 and
    // "+-5" gives 0. Numbers out of range stop at LONG_MAX or LONG_MIN.
    for (const char *text : kTexts)
        EXPECT_EQ(song_address_lenient_number(text), std::strtol(text, nullptr, 10)) << '"' << text << '"';
}

// Unlike the lenient reader, this one wants the whole text to be digits, and it refuses a number
// too large for a long instead of saturating. Leading zeros are allowed.
TEST(SongAddress, StrictNumberTakesPlainDigitsInRange) {
    struct Case {
        const char *text;
        bool ok;
        long number;
    };
    static constexpr Case kCases[] = {
        {"1", true, 1},
        {"0042", true, 42},
        {"9223372036854775807", true, LONG_MAX},
        {"9223372036854775808", false, 0},
        {"", false, 0},
        {"+1", false, 0},
        {"-1", false, 0},
        {" 1", false, 0},
        {"1 ", false, 0},
        {"1x", false, 0},
    };
    for (const Case &c : kCases) {
        // A strict number is never negative, so -7 can only remain if the output was not written.
        long number = -7;
        ASSERT_EQ(song_address_strict_number(c.text, &number), c.ok) << '"' << c.text << '"';
        EXPECT_EQ(number, c.ok ? c.number : -7) << '"' << c.text << '"';
    }
}

// Making an address needs no escaping: the number follows the last '?', which is where the split
// cuts.
TEST(SongAddress, MadeAddressesSplitBackToTheirParts) {
    EXPECT_EQ(song_address_make("dir/what?.nsf", 12), "nsf://dir/what?.nsf?12");
    std::string path, number;
    ASSERT_TRUE(song_address_split(song_address_make("a?b.nsf", 3), &path, &number));
    EXPECT_EQ(path, "a?b.nsf");
    EXPECT_EQ(number, "3");
}

// Every offered choice survives the file's bytes, so no table row carries
// bits that decode to another row.
TEST(OptionTables, EveryChoiceRoundTripsThroughTheFileBytes) {
    for (const option_rate &rate : kOptionRates)
        for (const option_width &width : kOptionWidths)
            for (const option_filter &filter : kOptionFilters)
                for (const option_channel &group : kOptionChannels) {
                    option_values values{rate.hz, width.bits, filter.kind, {1, 1, 1, 1, 1, 1}};
                    // Switching off one channel at a time shows up a row that shares or swaps its
                    // bit with another.
                    values.enabled[size_t(group.index)] = 0;
                    const auto image = option_file_image(values);
                    // The record starts zeroed, so values that match must have come from the file
                    // bytes.
                    option_values back{};
                    ASSERT_TRUE(option_file_read(image.data(), image.size(), &back));
                    EXPECT_EQ(back.rate, rate.hz);
                    EXPECT_EQ(back.bits, width.bits);
                    EXPECT_EQ(back.filter, filter.kind);
                    EXPECT_EQ(back.enabled, values.enabled) << group.name;
                    // 0xFC holds the six channel bits, and the two spare low bits stay 0. For
                    // index 4, whose bit is 0x08, the byte is 0xF4.
                    EXPECT_EQ(image[5], 0xFC & ~group.channel_bit) << group.name;
                }
}

TEST(OptionTables, DefaultsAndShortOrForeignFiles) {
    const auto image = option_file_image(kDefaultOptions);
    EXPECT_EQ(image, (std::array<uint8_t, 6>{'L', 'A', 'R', 'K', 0xA0, 0xFC}));
    // The option bytes are valid, so the magic alone causes the refusal.
    const uint8_t foreign[6] = {'K', 'R', 'A', 'L', 0xE0, 0xFC};
    // These values are not defaults, so the check at the end shows that no refused read filled in
    // a rate.
    option_values values{1, 2, 3, {}};
    EXPECT_FALSE(option_file_read(image.data(), 5, &values));
    EXPECT_FALSE(option_file_read(foreign, sizeof foreign, &values));
    // The size has to be checked before the bytes are read, since the pointer is null here.
    EXPECT_FALSE(option_file_read(nullptr, 0, &values));
    EXPECT_EQ(values.rate, 1);
}

// Lookups match the command-line spelling exactly and return null when no row fits; a label such
// as "Low Pass" is not accepted.
TEST(OptionTables, CommandLineNamesFindTheirRows) {
    ASSERT_NE(option_filter_for_name("lowpass"), nullptr);
    EXPECT_EQ(option_filter_for_name("lowpass")->kind, APU_FILTER_LOW_PASS);
    EXPECT_EQ(option_filter_for_name("Low Pass"), nullptr);
    ASSERT_NE(option_channel_for_name("pcm"), nullptr);
    EXPECT_EQ(option_channel_for_name("pcm")->index, 4);
    EXPECT_EQ(option_channel_for_name("dmc"), nullptr);
    // An unknown rate gives no row here, whereas saving one to the options file falls back to
    // 44100.
    EXPECT_EQ(option_rate_for_hz(32000), nullptr);
    EXPECT_EQ(option_width_for_bits(16)->format_bits, 0x20);
}
