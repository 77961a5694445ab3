/*
 * Recognises, splits and builds song addresses, and reads their number text in a lenient or a
 * strict way. Splitting checks the prefix, then cuts at the last '?'; the caller passes the number
 * text to whichever reader it wants. Both readers share read_digits, which detects overflow
 * against a limit they supply.
 */
#include "plugin/song_address.h"

#include <climits>

static bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The C locale's white space, which is what strtol skips in the add-on (no
// part of the program changes the locale's character classes).
static bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

static char lower_ascii(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// Only the text is lowered, so kSongAddressPrefix must itself stay in lower case.
bool song_address_has_prefix(std::string_view text) {
    if (text.size() < kSongAddressPrefix.size())
        return false;
    for (size_t i = 0; i < kSongAddressPrefix.size(); i++)
        if (lower_ascii(text[i]) != kSongAddressPrefix[i])
            return false;
    return true;
}

bool song_address_split(std::string_view address, std::string *path, std::string *number_text) {
    if (!song_address_has_prefix(address))
        return false;
    const size_t mark = address.rfind('?');
    if (mark == std::string_view::npos || mark < kSongAddressPrefix.size())
        return false;
    const size_t start = kSongAddressPrefix.size();
    if (path != nullptr)
        path->assign(address.substr(start, mark - start));
    if (number_text != nullptr)
        number_text->assign(address.substr(mark + 1));
    return true;
}

// Accumulates the digits from text[at] on as a magnitude, stopping at the
// first non-digit; false when the magnitude passes limit.
static bool read_digits(std::string_view text, size_t at, unsigned long limit, unsigned long *magnitude, size_t *end) {
    unsigned long value = 0;
    bool within = true;
    // Scanning goes on after an overflow, so end still lands past the whole run of digits.
    for (; at < text.size() && is_digit(text[at]); at++) {
        const unsigned long digit = unsigned(text[at] - '0');
        // Tests value * 10 + digit > limit without overflowing. With a limit of 127 and value 12,
        // digit 7 passes (12 > 12 is false) and 8 fails (12 > 11).
        if (within && value > (limit - digit) / 10)
            within = false;
        if (within)
            value = value * 10 + digit;
    }
    *magnitude = value;
    *end = at;
    return within;
}

long song_address_lenient_number(std::string_view text) {
    size_t at = 0;
    while (at < text.size() && is_space(text[at]))
        at++;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        negative = text[at] == '-';
        at++;
    }
    // LONG_MIN's magnitude is one more than LONG_MAX's.
    const unsigned long limit = negative ? 0ul - (unsigned long)LONG_MIN : (unsigned long)LONG_MAX;
    unsigned long magnitude = 0;
    size_t end = 0;
    // No digits counts as success with magnitude 0, so "", "-" and "+-5" all give 0.
    if (!read_digits(text, at, limit, &magnitude, &end))
        return negative ? LONG_MIN : LONG_MAX;
    if (!negative)
        return long(magnitude);
    // LONG_MIN's magnitude does not fit in a long, so it cannot be converted and then negated.
    return magnitude == limit ? LONG_MIN : -long(magnitude);
}

bool song_address_strict_number(std::string_view text, long *number) {
    // Without this test empty text would pass as 0, since read_digits accepts no digits and end
    // would equal the size.
    if (text.empty())
        return false;
    unsigned long magnitude = 0;
    size_t end = 0;
    if (!read_digits(text, 0, (unsigned long)LONG_MAX, &magnitude, &end) || end != text.size())
        return false;
    *number = long(magnitude);
    return true;
}

// A '?' in the path survives a later split, because the number adds none after the separator. A
// negative number reads back only through the lenient reader.
std::string song_address_make(std::string_view path, long number) {
    std::string address(kSongAddressPrefix);
    address.append(path);
    address += '?';
    address += std::to_string(number);
    return address;
}
