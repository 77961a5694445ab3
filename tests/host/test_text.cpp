// safe_text: control characters escaped, bytes that are not UTF-8 replaced,
// everything else kept as it is.
#include <gtest/gtest.h>

#include "host/Text.h"

TEST(HostText, ControlBytesAreEscapedAndBrokenUtf8Replaced) {
    const std::string kReplacement = "\xEF\xBF\xBD";
    struct Case {
        std::string in, out;
    } cases[] = {
        {"plain title", "plain title"},
        {"caf\xC3\xA9 \xE2\x99\xAA \xF0\x9F\x8E\xB5", "caf\xC3\xA9 \xE2\x99\xAA \xF0\x9F\x8E\xB5"},
        {"\x1b[31mred", "\\x1b[31mred"},
        {std::string("a\0b", 3), "a\\x00b"},
        {"tab\there\nline\x7f", "tab\\x09here\\x0aline\\x7f"},
        {"\xC2\x9B"
         "2J",
         "\\x9b2J"},                                                                      // C1 CSI, well-formed UTF-8
        {"\xFF\xFE", kReplacement + kReplacement},                                        // never UTF-8
        {"\xC0\xAF", kReplacement + kReplacement},                                        // overlong '/'
        {"\xED\xA0\x80", kReplacement + kReplacement + kReplacement},                     // a surrogate
        {"\xF4\x90\x80\x80", kReplacement + kReplacement + kReplacement + kReplacement},  // past U+10FFFF
        {"end\xE2\x99", "end" + kReplacement + kReplacement},                             // cut short
    };
    for (const Case &c : cases)
        EXPECT_EQ(safe_text(c.in), c.out) << c.in;
}

// The stream header's form: only line breakers, DEL and the escape
// character itself are escaped, so reading \xHH back gives the exact bytes.
TEST(HostText, EscapedBytesKeepEveryOtherByte) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"plain \xFF caf\xC3\xA9", "plain \xFF caf\xC3\xA9"},
        {"a\\b\nc\x7f", "a\\x5Cb\\x0Ac\\x7F"},
        {std::string("\0\x1b", 2), "\\x00\\x1B"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(escaped_bytes(c.in), c.out) << c.in;
}
