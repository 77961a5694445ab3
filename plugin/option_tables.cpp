/*
 * Finds rows of the option tables by linear search and packs option values into the two option
 * bytes of the options file and back. Writing runs from option_file_image through the two byte
 * builders; reading runs from option_file_read into option_decode. Nothing here keeps state, and a
 * returned row points into a constant table, so callers may hold it without freeing it.
 */
#include "plugin/option_tables.h"

#include <cstring>

const option_rate *option_rate_for_hz(int32_t hz) {
    for (const option_rate &row : kOptionRates)
        if (row.hz == hz)
            return &row;
    return nullptr;
}

const option_width *option_width_for_bits(int32_t bits) {
    for (const option_width &row : kOptionWidths)
        if (row.bits == bits)
            return &row;
    return nullptr;
}

const option_filter *option_filter_for_kind(int32_t kind) {
    for (const option_filter &row : kOptionFilters)
        if (row.kind == kind)
            return &row;
    return nullptr;
}

// The match is exact and case-sensitive, and it tests the command-line name, not the label:
// "lowpass" finds a row, "Low Pass" does not.
const option_filter *option_filter_for_name(std::string_view name) {
    for (const option_filter &row : kOptionFilters)
        if (name == row.name)
            return &row;
    return nullptr;
}

const option_channel *option_channel_for_name(std::string_view name) {
    for (const option_channel &row : kOptionChannels)
        if (name == row.name)
            return &row;
    return nullptr;
}

// Bits 7-6 of format_byte.
static constexpr int kRateShift = 6;
// Bits 4-3 of format_byte, the filter field.
static constexpr uint8_t kFilterMask = 0x18;

uint8_t option_format_byte(int32_t rate, int32_t bits, int32_t filter) {
    const option_rate *r = option_rate_for_hz(rate);
    // The fallback lookup is not checked, so the default rate must keep a row in kOptionRates.
    if (r == nullptr)
        r = option_rate_for_hz(kDefaultOptions.rate);
    // For 44100 Hz and 16 bits: code 2 shifted by 6 gives 0x80, and the width bit makes it 0xA0.
    uint8_t format = uint8_t(r->code << kRateShift);
    if (bits == 16)
        format |= option_width_for_bits(16)->format_bits;
    if (const option_filter *f = option_filter_for_kind(filter))
        format |= f->format_bits;
    return format;
}

uint8_t option_channel_byte(const std::array<uint8_t, kOptionChannelCount> &enabled) {
    uint8_t groups = 0;
    for (const option_channel &row : kOptionChannels)
        if (enabled[size_t(row.index)] == 1)
            groups |= row.channel_bit;
    return groups;
}

option_values option_decode(uint8_t format_byte, uint8_t channel_byte) {
    option_values values{};
    const uint8_t code = uint8_t(format_byte >> kRateShift);
    // Two bits give codes 0 to 3 and the table has a row for each, so the rate is always set; a
    // removed row would leave it 0.
    for (const option_rate &row : kOptionRates)
        if (row.code == code)
            values.rate = row.hz;
    values.bits = (format_byte & option_width_for_bits(16)->format_bits) ? 16 : 8;
    // Both filter bits set match no row and read as no filter.
    values.filter = APU_FILTER_NONE;
    // The mask drops the rate and width bits, which would spoil the comparison: 0xB0 becomes 0x10,
    // low pass.
    for (const option_filter &row : kOptionFilters)
        if ((format_byte & kFilterMask) == row.format_bits)
            values.filter = row.kind;
    // Bits 1-0 are ignored, so 0xFC and 0xFF decode alike.
    for (const option_channel &row : kOptionChannels)
        values.enabled[size_t(row.index)] = (channel_byte & row.channel_bit) ? 1 : 0;
    return values;
}

std::array<uint8_t, kOptionsFileBytes> option_file_image(const option_values &values) {
    return {kOptionsMagic[0],
            kOptionsMagic[1],
            kOptionsMagic[2],
            kOptionsMagic[3],
            option_format_byte(values.rate, values.bits, values.filter),
            option_channel_byte(values.enabled)};
}

// The size test comes before memcmp, so a short buffer is not read past its end. Bytes after the
// sixth are ignored.
bool option_file_read(const uint8_t *bytes, size_t size, option_values *values) {
    if (bytes == nullptr || size < kOptionsFileBytes ||
        std::memcmp(bytes, kOptionsMagic.data(), kOptionsMagic.size()) != 0)
        return false;
    *values = option_decode(bytes[4], bytes[5]);
    return true;
}
