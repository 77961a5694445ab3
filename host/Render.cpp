// Render: frames from GetAudio, cut to length and faded.
#include "host/Render.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// Rounds half away from zero without a library call: the fade runs per sample.
static inline int RoundToInt(double v) { return int(v >= 0 ? v + 0.5 : v - 0.5); }

bool Render::Start(InputPlugin *plugin, const std::string &entry, double seconds, double fade,
                   std::string *error) {
    plugin_ = plugin;
    PlayerInfoStruct info{};
    if (!plugin->InitPlaying(entry.c_str(), &info)) {
        *error = entry + ": playback cannot start (the file does not load or no sound unit)";
        return false;
    }
    rate_ = info.sample_rate;
    bits_ = info.sample_bits;
    if (bits_ != 8 && bits_ != 16) {
        *error = entry + ": the add-on reports " + std::to_string(bits_) + "-bit samples";
        return false;
    }
    total_ = seconds > 0 ? int64_t(std::llround(seconds * rate_)) : 0;
    int64_t fade_samples = int64_t(std::llround(std::max(0.0, fade) * rate_));
    fade_start_ = total_ > 0 ? std::max<int64_t>(0, total_ - fade_samples) : INT64_MAX;
    done_ = 0;
    char *buffer = nullptr;
    int32 bytes = plugin->GetAudio(&buffer, 0);
    if (bytes <= 0 || buffer == nullptr) {
        *error = entry + ": a frame holds no samples (the song's play rate is above the " +
                 std::to_string(rate_) + " Hz sample rate)";
        return false;
    }
    const uint8_t *first = reinterpret_cast<const uint8_t *>(buffer);
    pending_.assign(first, first + bytes); // same element type: one memcpy
    have_pending_ = true;
    return true;
}

void Render::Fetch() {
    if (have_pending_) {
        raw_.swap(pending_);
        have_pending_ = false;
    } else {
        char *buffer = nullptr;
        int32 bytes = plugin_->GetAudio(&buffer, 0);
        if (bytes <= 0 || buffer == nullptr)
            bytes = 0;
        const uint8_t *first = reinterpret_cast<const uint8_t *>(buffer);
        raw_.assign(first, first + bytes);
    }
    const size_t width = bits_ == 16 ? 2 : 1;
    int64_t samples = int64_t(raw_.size() / width);
    if (total_ > 0)
        samples = std::min(samples, total_ - done_);
    raw_.resize(size_t(samples) * width);
    // Linear fade to silence over the last part of the song.
    if (done_ + samples > fade_start_) {
        const double span = double(total_ - fade_start_);
        for (int64_t i = 0; i < samples; i++) {
            int64_t at = done_ + i;
            if (at < fade_start_)
                continue;
            double gain = span > 0 ? double(total_ - at) / span : 0.0;
            if (width == 2) {
                int16_t s;
                std::memcpy(&s, &raw_[size_t(i) * 2], 2);
                s = int16_t(RoundToInt(s * gain));
                std::memcpy(&raw_[size_t(i) * 2], &s, 2);
            } else {
                raw_[size_t(i)] = uint8_t(128 + RoundToInt((int(raw_[size_t(i)]) - 128) * gain));
            }
        }
    }
    done_ += samples;
}

const std::vector<uint8_t> &Render::NextRaw() {
    if (finished())
        raw_.clear();
    else
        Fetch();
    return raw_;
}

const std::vector<int16_t> &Render::Next16() {
    NextRaw();
    if (bits_ == 16) {
        wide_.resize(raw_.size() / 2);
        std::memcpy(wide_.data(), raw_.data(), wide_.size() * 2);
    } else {
        wide_.resize(raw_.size());
        for (size_t i = 0; i < raw_.size(); i++)
            wide_[i] = int16_t((int(raw_[i]) - 128) * 256);
    }
    return wide_;
}
