// Render: one started playback of an entry through the plugin, delivering
// frames until a sample count is reached, with an optional linear fade-out.
#ifndef CHIPLARK_HOST_RENDER_H
#define CHIPLARK_HOST_RENDER_H

#include <cstdint>
#include <string>
#include <vector>

#include "plugin/InputPlugin.h"

class Render {
public:
    // InitPlaying and the first frame; false with a message naming the
    // entry (the playback cannot start, or frames hold no samples).
    bool Start(InputPlugin *plugin, const std::string &entry, double seconds, double fade,
               std::string *error);

    int32_t rate() const { return rate_; }
    int32_t bits() const { return bits_; }
    int64_t total_samples() const { return total_; }
    int64_t done_samples() const { return done_; }
    bool finished() const { return total_ > 0 && done_ >= total_; }

    // The next frame (cut at the total), as raw bytes in the plugin's format
    // with the fade applied; empty when finished.
    const std::vector<uint8_t> &NextRaw();
    // The same frame as 16-bit samples (8-bit samples widened).
    const std::vector<int16_t> &Next16();

private:
    void Fetch();
    InputPlugin *plugin_ = nullptr;
    int32_t rate_ = 0, bits_ = 0;
    int64_t total_ = 0;        // samples to deliver; 0 for no end
    int64_t fade_start_ = 0;   // sample where the fade begins
    int64_t done_ = 0;
    std::vector<uint8_t> raw_;
    std::vector<int16_t> wide_;
    std::vector<uint8_t> pending_;   // the first frame, fetched by Start
    bool have_pending_ = false;
};

#endif
