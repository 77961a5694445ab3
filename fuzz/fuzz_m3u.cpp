// fuzz_m3u: arbitrary bytes read as an extended M3U playlist and applied
// to a file of 12 songs. Finds reads past a line, escapes at the end of
// the text and numbers that overflow; every entry kept must name one of
// the file's songs, and a playlist gives only a handful of warnings.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "songs/m3u.h"
#include "songs/songs.h"
#include "songs/text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string_view text(reinterpret_cast<const char *>(data), size);
    songs::M3uList list = songs::parse_m3u(text);
    if (list.warnings.size() > 6)
        std::abort();
    for (const songs::M3uEntry &e : list.entries) {
        if (e.track < 1 || e.track > 256 || e.line < 1)
            std::abort();
        if (e.length_ms < -1 || e.fade_ms < -1 || e.loop_start_ms < -1 || e.loop_length_ms < -1)
            std::abort();
    }

    songs::FileInfo info;
    info.song_count = 12;
    for (int32_t n = 1; n <= 12; n++) {
        songs::Song s;
        s.number = n;
        info.songs.push_back(s);
    }
    songs::apply_playlist(&info, text, "fuzz.m3u");
    if (info.songs.empty() || info.warnings.size() > 6 + 6 + 1)
        std::abort();
    for (const songs::Song &s : info.songs)
        if (s.number < 1 || s.number > 12)
            std::abort();

    // The time form on its own, and its round trip.
    int64_t ms = 0;
    if (songs::parse_time(text.substr(0, 64), &ms)) {
        int64_t back = -1;
        if (ms < 0 || !songs::parse_time(songs::format_time(ms), &back) || back != ms)
            std::abort();
    }
    return 0;
}
