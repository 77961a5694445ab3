// tune_render: plays an NSF file through the core for the tune tests.
//
// render() loads a file, starts a track at 44100 Hz / 16 bit without an
// output filter, switches the channel groups by a mask (bit g = group g:
// 0 square 1, 1 square 2, 2 triangle, 3 noise, 4 DMC, 5 expansion chip) and
// returns the given number of seconds of samples. Empty when the file does
// not load or the track does not start.
#ifndef CHIPLARK_TESTS_TUNE_RENDER_H
#define CHIPLARK_TESTS_TUNE_RENDER_H

#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/nsf_builder.h"

namespace tunetest {

constexpr uint32_t ALL_GROUPS = 0x3F;

inline std::vector<uint8_t> read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline std::vector<int16_t> render(const std::vector<uint8_t> &image, int32_t track, double seconds,
                                   uint32_t groups = ALL_GROUPS) {
    std::vector<int16_t> out;
    nsftest::SongPlayer player(image);
    if (!player.start(track))
        return out;
    for (int32_t g = 0; g < 6; g++)
        nsf_setchan(player.nsf(), g, (groups >> g) & 1);
    const int32_t frames = static_cast<int32_t>(seconds * player.nsf()->play_rate);
    for (int32_t i = 0; i < frames; i++) {
        std::vector<int16_t> pcm = player.frame();
        out.insert(out.end(), pcm.begin(), pcm.end());
    }
    return out;
}

inline double rms(const std::vector<int16_t> &pcm) {
    if (pcm.empty())
        return 0.0;
    double sum = 0.0;
    for (int16_t v : pcm)
        sum += static_cast<double>(v) * v;
    return std::sqrt(sum / static_cast<double>(pcm.size()));
}

// RMS of the sample-by-sample difference (the shorter length counts).
inline double rms_diff(const std::vector<int16_t> &a, const std::vector<int16_t> &b) {
    size_t n = a.size() < b.size() ? a.size() : b.size();
    if (n == 0)
        return 0.0;
    double sum = 0.0;
    for (size_t i = 0; i < n; i++) {
        double d = static_cast<double>(a[i]) - b[i];
        sum += d * d;
    }
    return std::sqrt(sum / static_cast<double>(n));
}

}  // namespace tunetest

#endif
