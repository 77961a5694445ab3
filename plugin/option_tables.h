// option_tables: the playback options, one table per option, and the
// six-byte options file they are kept in.
//
// Each table row carries everything one choice needs wherever it appears: the
// value the add-on's options record holds, the label the configuration window
// shows, the name the command line takes, and the bits that stand for it in
// the options file. The add-on, its window and the command line all read
// these tables, so a choice is added or renamed in one place.
//
// Options file (chiplark.options in the per-user settings folder):
//   0..3  "LARK"
//   4     format_byte: bits 7-6 rate code (0 11025, 1 22050, 2 44100,
//         3 48000 Hz), bit 5 16-bit samples, bit 4 low pass, bit 3 weighted
//   5     channel_byte: bits 7..2 = square 1, square 2, triangle, noise,
//         DMC, expansion chip
// A file without the magic, or too short to hold both option bytes, is not a
// valid options file.
//
// Standard C++ only: the add-on, the host, songs/ and gst/ all use it.
#ifndef CHIPLARK_PLUGIN_OPTION_TABLES_H
#define CHIPLARK_PLUGIN_OPTION_TABLES_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "apu/nes_apu.h"

// Output sample rates: Hz, the window's label, the two-bit code in
// format_byte bits 7-6.
struct option_rate {
    int32_t hz;
    const char *label;
    uint8_t code;
};
inline constexpr std::array<option_rate, 4> kOptionRates = {{
    {11025, "11025 Hz", 0},
    {22050, "22050 Hz", 1},
    {44100, "44100 Hz", 2},
    {48000, "48000 Hz", 3},
}};

// Sample widths: bits per sample, the window's label, the format_byte bits.
struct option_width {
    int32_t bits;
    const char *label;
    uint8_t format_bits;
};
inline constexpr std::array<option_width, 2> kOptionWidths = {{
    {8, "8-bit", 0x00},
    {16, "16-bit", 0x20},
}};

// Output filters: the kind, the window's label, the command-line name, the
// format_byte bits (4 low pass, 3 weighted; both set reads as none).
struct option_filter {
    apu_filter_kind kind;
    const char *label;
    const char *name;
    uint8_t format_bits;
};
inline constexpr std::array<option_filter, 3> kOptionFilters = {{
    {APU_FILTER_NONE, "None", "none", 0x00},
    {APU_FILTER_LOW_PASS, "Low Pass", "lowpass", 0x10},
    {APU_FILTER_WEIGHTED, "Weighted", "weighted", 0x08},
}};

// The six channel groups in group order (the index nsf_setchan takes): the
// window's label, the command-line name, the channel_byte bit.
struct option_channel {
    int32_t index;
    const char *label;
    const char *name;
    uint8_t channel_bit;
};
inline constexpr size_t kOptionChannelCount = 6;
inline constexpr std::array<option_channel, kOptionChannelCount> kOptionChannels = {{
    {0, "Square 1", "square1", 0x80},
    {1, "Square 2", "square2", 0x40},
    {2, "Triangle", "triangle", 0x20},
    {3, "Noise", "noise", 0x10},
    {4, "PCM", "pcm", 0x08},
    {5, "External", "external", 0x04},
}};

// The option values as the add-on's record holds them.
struct option_values {
    int32_t rate;                                      // Hz
    int32_t bits;                                      // 8 or 16
    int32_t filter;                                    // an apu_filter_kind
    std::array<uint8_t, kOptionChannelCount> enabled;  // 0 or 1 per group
};

// The options file: its name, its magic, its size, and the default record
// (44100 Hz, 16-bit, no filter, every group on: bytes 0xA0 0xFC).
inline constexpr char kOptionsFileName[] = "chiplark.options";
inline constexpr std::array<uint8_t, 4> kOptionsMagic = {'L', 'A', 'R', 'K'};
inline constexpr size_t kOptionsFileBytes = 6;
inline constexpr option_values kDefaultOptions = {44100, 16, APU_FILTER_NONE, {1, 1, 1, 1, 1, 1}};

// The row for a value, a name or a label; null when none matches.
const option_rate *option_rate_for_hz(int32_t hz);
const option_width *option_width_for_bits(int32_t bits);
const option_filter *option_filter_for_kind(int32_t kind);
const option_filter *option_filter_for_name(std::string_view name);
const option_channel *option_channel_for_name(std::string_view name);

// format_byte for a rate, a width and a filter. A rate not offered is stored
// as 44100 Hz, a width other than 16 as 8 bits, a filter other than low pass
// and weighted as none.
uint8_t option_format_byte(int32_t rate, int32_t bits, int32_t filter);
// channel_byte: a group's bit is set when its flag is exactly 1.
uint8_t option_channel_byte(const std::array<uint8_t, kOptionChannelCount> &enabled);
// The record a format_byte and a channel_byte stand for.
option_values option_decode(uint8_t format_byte, uint8_t channel_byte);

// The whole file for a record, and a file's record: false when the bytes are
// too few or lack the magic (*values then left alone).
std::array<uint8_t, kOptionsFileBytes> option_file_image(const option_values &values);
bool option_file_read(const uint8_t *bytes, size_t size, option_values *values);

#endif
