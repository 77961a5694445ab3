// m3u: extended M3U playlists of NSF rips.
//
// Each line is split at its unescaped commas. Rips often carry titles with
// a bare comma in them; a line with more than seven fields therefore takes
// the extra fields as part of the title (the last four stay time, loop,
// fade and loop count), which is the reading a person would give it.
#include "songs/m3u.h"

#include <cctype>
#include <string>

#include "songs/text.h"

namespace songs {

// Warnings kept per playlist before the rest are only counted: a binary
// file read as a playlist must give one clear message, not thousands.
static constexpr size_t MAX_WARNINGS = 5;

static std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

static bool equal_nocase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); i++)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// Splits at commas not preceded by a backslash; "\," and "\\" are
// unescaped, a backslash before any other byte stays as it is.
static std::vector<std::string> split_fields(std::string_view s) {
    std::vector<std::string> fields(1);
    for (size_t i = 0; i < s.size(); i++) {
        char c = s[i];
        if (c == '\\' && i + 1 < s.size() && (s[i + 1] == ',' || s[i + 1] == '\\')) {
            fields.back() += s[++i];
        } else if (c == ',') {
            fields.emplace_back();
        } else {
            fields.back() += c;
        }
    }
    return fields;
}

// Track field: decimal and 1-based, or '$' and hex, 0-based. Songs run
// 1 to 256 at most (a count byte of 255, and hex $FF).
static bool parse_track(std::string_view s, int32_t *track) {
    s = trim(s);
    if (s.empty())
        return false;
    int32_t base = 10, offset = 0;
    if (s.front() == '$') {
        base = 16;
        offset = 1;
        s.remove_prefix(1);
    }
    if (s.empty() || s.size() > 4)
        return false;
    int32_t v = 0;
    for (char c : s) {
        int32_t d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (base == 16 && std::isxdigit(static_cast<unsigned char>(c)))
            d = std::tolower(static_cast<unsigned char>(c)) - 'a' + 10;
        else
            return false;
        v = v * base + d;
    }
    v += offset;
    if (v < 1 || v > 256)
        return false;
    *track = v;
    return true;
}

// Reads one line into *entry; an empty reason means the line is fine. A
// line that cannot name a track is refused (false); a bad optional field
// is dropped with a reason and the entry kept.
static bool parse_line(std::string_view line, M3uEntry *entry, std::string *reason) {
    size_t sep = line.find("::");
    if (sep == std::string_view::npos) {
        *reason = "not an entry of the form file::NSF,track,...";
        return false;
    }
    entry->file = std::string(trim(line.substr(0, sep)));
    std::vector<std::string> fields = split_fields(line.substr(sep + 2));
    if (!equal_nocase(trim(fields[0]), "NSF") && !equal_nocase(trim(fields[0]), "NSFE") &&
        !equal_nocase(trim(fields[0]), "NSF2")) {
        *reason = "the entry is not of type NSF";
        return false;
    }
    if (fields.size() < 2 || !parse_track(fields[1], &entry->track)) {
        *reason = "no valid track number";
        return false;
    }
    // Fold surplus fields into the title: type, track, title..., time, loop, fade, loopcount.
    if (fields.size() > 7) {
        size_t extra = fields.size() - 7;
        for (size_t i = 0; i < extra; i++)
            fields[2] += "," + fields[3 + i];
        fields.erase(fields.begin() + 3, fields.begin() + 3 + static_cast<std::ptrdiff_t>(extra));
    }
    fields.resize(7);
    entry->title = std::string(trim(fields[2]));

    auto bad = [reason](const char *what) {
        if (reason->empty())
            *reason = what;
    };
    std::string_view time = trim(fields[3]), loop = trim(fields[4]), fade = trim(fields[5]), count = trim(fields[6]);
    if (!time.empty() && !parse_time(time, &entry->length_ms))
        bad("time is not [[h:]m:]s[.mmm]");
    if (!fade.empty() && !parse_time(fade, &entry->fade_ms))
        bad("fade is not [[h:]m:]s[.mmm]");
    if (!loop.empty()) {
        int64_t t = 0;
        if (loop.back() == '-' && parse_time(loop.substr(0, loop.size() - 1), &t)) {
            // "N-": the loop is the last N seconds of the song.
            entry->loop_length_ms = t;
            if (entry->length_ms >= t)
                entry->loop_start_ms = entry->length_ms - t;
        } else if (parse_time(loop, &t)) {
            entry->loop_start_ms = t;
            if (entry->length_ms > t)
                entry->loop_length_ms = entry->length_ms - t;
        } else {
            bad("loop is neither a time nor N-");
        }
    }
    if (!count.empty()) {
        int32_t n = 0;
        bool ok = count.size() <= 4;
        for (char c : count)
            ok = ok && c >= '0' && c <= '9';
        if (ok) {
            for (char c : count)
                n = n * 10 + (c - '0');
            entry->loop_count = n;
        } else {
            bad("loop count is not a number");
        }
    }
    return true;
}

M3uList parse_m3u(std::string_view text) {
    M3uList list;
    if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF")
        text.remove_prefix(3);
    size_t skipped_warnings = 0;
    int32_t line_number = 0;
    for (size_t pos = 0; pos < text.size();) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        line_number++;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        std::string_view body = trim(line);
        if (body.empty() || body.front() == '#')
            continue;
        M3uEntry entry;
        entry.line = line_number;
        std::string reason;
        bool kept = parse_line(body, &entry, &reason);
        if (kept)
            list.entries.push_back(std::move(entry));
        if (reason.empty())
            continue;
        if (list.warnings.size() < MAX_WARNINGS)
            list.warnings.push_back("playlist line " + std::to_string(line_number) + ": " + reason +
                                    (kept ? " (field ignored)" : " (line skipped)"));
        else
            skipped_warnings++;
    }
    if (skipped_warnings > 0)
        list.warnings.push_back("playlist: " + std::to_string(skipped_warnings) + " more malformed lines");
    return list;
}

}  // namespace songs
