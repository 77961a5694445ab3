// opstate: the playback options record shared by the add-on and its
// configuration window.
//
// The record is owned by the plugin object. The configuration window runs on
// its own window thread and edits the fields in place while the host's
// threads read them, and nothing locks the record. Every access therefore
// goes through the accessors below, which read and write each field as one
// indivisible access (std::atomic_ref). That makes the sharing free of data
// races without changing what either side sees: a reader gets either the old
// or the new value of a field, never a torn one, and no ordering between
// fields is promised (none is needed: playback reloads the whole record from
// the options file before it reads it).
#ifndef CHIPLARK_PLUGIN_OPSTATE_H
#define CHIPLARK_PLUGIN_OPSTATE_H

#include <atomic>
#include <cstdint>

typedef struct {
    int32_t rate;        // output sample rate, Hz: 11025, 22050, 44100 or 48000
    int32_t bits;        // sample width, 8 or 16
    int32_t channels;    // output channel count; always 1 (mono)
    int32_t filter;      // an apu_filter_kind: 0 none, 1 low pass, 2 weighted
    uint8_t enabled[6];  // 0 or 1: square 1, square 2, triangle, noise, DMC, expansion chip
} opstate_t;

// The fields are only ever read and written through these, so the record's
// storage is never const even when a caller holds a const reference.
inline int32_t opt_get(const int32_t &field) {
    return std::atomic_ref<int32_t>(const_cast<int32_t &>(field)).load(std::memory_order_relaxed);
}
inline void opt_set(int32_t &field, int32_t value) {
    std::atomic_ref<int32_t>(field).store(value, std::memory_order_relaxed);
}
inline uint8_t opt_get(const uint8_t &flag) {
    return std::atomic_ref<uint8_t>(const_cast<uint8_t &>(flag)).load(std::memory_order_relaxed);
}
inline void opt_set(uint8_t &flag, uint8_t value) {
    std::atomic_ref<uint8_t>(flag).store(value, std::memory_order_relaxed);
}

#endif
