// text: time forms and safe file names.
#include "songs/text.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace songs {

static bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Reads a run of decimal digits (at most max_digits) into *value; false
// when there is none or it is too long.
static bool read_digits(std::string_view text, int64_t *value, size_t max_digits) {
    if (text.empty() || text.size() > max_digits)
        return false;
    int64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + (c - '0');
    }
    *value = v;
    return true;
}

bool parse_time(std::string_view text, int64_t *ms) {
    while (!text.empty() && is_blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && is_blank(text.back()))
        text.remove_suffix(1);
    if (text.empty())
        return false;

    int64_t fraction_ms = 0;
    size_t dot = text.find('.');
    if (dot != std::string_view::npos) {
        std::string_view frac = text.substr(dot + 1);
        int64_t f = 0;
        if (!read_digits(frac, &f, 3))
            return false;
        for (size_t i = frac.size(); i < 3; i++)
            f *= 10;
        fraction_ms = f;
        text = text.substr(0, dot);
    }

    // Up to three colon-separated parts: [[h:]m:]s.
    std::string_view parts[3];
    size_t count = 0;
    for (;;) {
        size_t colon = text.find(':');
        if (count == 3)
            return false;
        parts[count++] = text.substr(0, colon);
        if (colon == std::string_view::npos)
            break;
        text = text.substr(colon + 1);
    }
    int64_t values[3] = {};
    for (size_t i = 0; i < count; i++) {
        // The leading part may be long (plain seconds, or many hours);
        // the parts after a colon are two digits at most.
        size_t max_digits = i == 0 ? (count == 1 ? 9 : 5) : 2;
        if (!read_digits(parts[i], &values[i], max_digits))
            return false;
        if (i > 0 && values[i] >= 60)
            return false;
    }
    int64_t seconds = 0;
    for (size_t i = 0; i < count; i++)
        seconds = seconds * 60 + values[i];
    if (count == 1 && seconds > 359999999)  // keep plain seconds within the h:m:s range
        return false;
    *ms = seconds * 1000 + fraction_ms;
    return true;
}

std::string format_time(int64_t ms) {
    if (ms < 0)
        return "-";
    int64_t s = ms / 1000, rest = ms % 1000;
    char buf[48];
    if (s >= 3600)
        std::snprintf(buf, sizeof buf, "%lld:%02lld:%02lld", static_cast<long long>(s / 3600),
                      static_cast<long long>(s / 60 % 60), static_cast<long long>(s % 60));
    else
        std::snprintf(buf, sizeof buf, "%lld:%02lld", static_cast<long long>(s / 60), static_cast<long long>(s % 60));
    std::string out = buf;
    if (rest != 0) {
        std::snprintf(buf, sizeof buf, ".%03lld", static_cast<long long>(rest));
        out += buf;
    }
    return out;
}

// Longest title kept in a file name, in bytes: well inside the 255 bytes
// a Linux file name may hold, with room for the number and extension.
static constexpr size_t MAX_TITLE_BYTES = 200;

std::string song_file_name(int32_t index, int32_t count, std::string_view title, std::string_view ext) {
    std::string clean;
    for (char ch : title) {
        unsigned char c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7F || c == '/' || c == '\\')
            clean += '_';
        else
            clean += ch;
    }
    size_t first = 0;
    while (first < clean.size() && (is_blank(clean[first]) || clean[first] == '.'))
        first++;
    clean.erase(0, first);
    while (!clean.empty() && is_blank(clean.back()))
        clean.pop_back();
    if (clean.size() > MAX_TITLE_BYTES) {
        size_t cut = MAX_TITLE_BYTES;
        // Step back over UTF-8 continuation bytes so no character is split.
        while (cut > 0 && (static_cast<unsigned char>(clean[cut]) & 0xC0) == 0x80)
            cut--;
        clean.resize(cut);
        while (!clean.empty() && is_blank(clean.back()))
            clean.pop_back();
    }

    int width = 2;
    for (int32_t c = count; c >= 100; c /= 10)
        width++;
    char number[24];
    std::snprintf(number, sizeof number, "%0*d", width, static_cast<int>(index));
    std::string name = number;
    if (!clean.empty())
        name += " - " + clean;
    if (!ext.empty()) {
        name += '.';
        name += ext;
    }
    return name;
}

static std::string lower(std::string_view s) {
    std::string out(s);
    for (char &c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

void number_clashes(std::vector<std::string> *names) {
    std::vector<std::string> taken;
    for (std::string &name : *names) {
        std::string candidate = name;
        size_t dot = name.rfind('.');
        std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
        std::string ext = dot == std::string::npos || dot == 0 ? "" : name.substr(dot);
        for (int n = 2; std::find(taken.begin(), taken.end(), lower(candidate)) != taken.end(); n++)
            candidate = stem + " (" + std::to_string(n) + ")" + ext;
        taken.push_back(lower(candidate));
        name = candidate;
    }
}

}  // namespace songs
