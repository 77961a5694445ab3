// Text: escaping for the terminal.
#include "host/Text.h"

#include <cstdint>
#include <cstdlib>
#include <unistd.h>

// Hex digits: the terminal's escapes in lower case, the stream header's in
// upper case, the form its protocol has always used.
static constexpr char kLowerHex[] = "0123456789abcdef";
static constexpr char kUpperHex[] = "0123456789ABCDEF";

static void append_escape(std::string *out, uint32_t value, const char *digits = kLowerHex) {
    out->append("\\x");
    out->push_back(digits[(value >> 4) & 15]);
    out->push_back(digits[value & 15]);
}

// Length of the well-formed UTF-8 sequence at text[i] (1 to 4) and its code
// point, or 0 when the bytes there are not one (overlong forms, surrogates
// and values above U+10FFFF included).
static size_t utf8_sequence(std::string_view text, size_t i, uint32_t *code) {
    const uint8_t lead = uint8_t(text[i]);
    size_t length;
    uint32_t value, least;
    if (lead < 0x80) {
        *code = lead;
        return 1;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2, value = lead & 0x1F, least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, value = lead & 0x0F, least = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, value = lead & 0x07, least = 0x10000;
    } else {
        return 0;
    }
    if (i + length > text.size())
        return 0;
    for (size_t k = 1; k < length; k++) {
        const uint8_t next = uint8_t(text[i + k]);
        if ((next & 0xC0) != 0x80)
            return 0;
        value = (value << 6) | (next & 0x3F);
    }
    if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return 0;
    *code = value;
    return length;
}

std::string safe_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        uint32_t code = 0;
        const size_t length = utf8_sequence(text, i, &code);
        if (length == 0) {
            out.append("\xEF\xBF\xBD");  // U+FFFD REPLACEMENT CHARACTER
            i++;
        } else if (code < 0x20 || code == 0x7F || (code >= 0x80 && code <= 0x9F)) {
            append_escape(&out, code);
            i += length;
        } else {
            out.append(text.substr(i, length));
            i += length;
        }
    }
    return out;
}

std::string escaped_bytes(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const uint8_t byte = uint8_t(c);
        if (byte < 0x20 || byte == 0x7F || c == '\\')
            append_escape(&out, byte, kUpperHex);
        else
            out.push_back(c);
    }
    return out;
}

bool use_styling(std::FILE *stream) {
    const char *no_color = std::getenv("NO_COLOR");
    return isatty(fileno(stream)) != 0 && (no_color == nullptr || no_color[0] == '\0');
}
