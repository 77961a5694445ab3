// m3u: the extended M3U playlists of NSF rips, line by line.
//
// One entry per line: file::NSF,track,title,time,loop,fade,loopcount
//   track  decimal, 1-based ("3"), or '$' and hex, 0-based ("$02" = song 3)
//   title  free text; "\," is a comma, "\\" a backslash
//   time   [[h:]m:]s[.mmm] (text.h), the length before the fade
//   loop   a time (the loop starts there) or "N-" (starts N seconds before
//          the end of time)
//   fade   a time
//   loopcount  decimal passes of the loop
// Fields after the track may be missing or empty: they keep the defaults.
// Blank lines and lines starting with '#' are skipped; other lines that do
// not parse give one warning each, naming the line.
#ifndef CHIPLARK_SONGS_M3U_H
#define CHIPLARK_SONGS_M3U_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace songs {

struct M3uEntry {
    int32_t line = 0;             // 1-based line in the playlist
    std::string file;             // the part before "::" as written
    int32_t track = 0;            // 1-based song number in the file
    std::string title;            // empty: none given
    int64_t length_ms = -1;       // -1: not given
    int64_t loop_start_ms = -1;   // -1: not given (after resolving "N-")
    int64_t loop_length_ms = -1;  // -1: not given (known from "N-" or from time - loop)
    int64_t fade_ms = -1;
    int32_t loop_count = -1;
};

struct M3uList {
    std::vector<M3uEntry> entries;
    std::vector<std::string> warnings;  // "playlist line N: ..."
};

// Parses a whole playlist (any bytes; "\r\n" or "\n" line ends; a UTF-8
// byte-order mark at the start is skipped).
M3uList parse_m3u(std::string_view text);

}  // namespace songs

#endif
