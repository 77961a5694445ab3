// Render: frames from GetAudio, the ending decided as they come, the fade.
#include "host/Render.h"

#include "songs/text.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstring>

// Longest time any option takes: 24 hours, in milliseconds.
static constexpr int64_t kMaxTimeMs = 24LL * 60 * 60 * 1000;
// Shortest length: one frame of a 60 Hz tune, rounded up to whole milliseconds.
static constexpr int64_t kMinLengthMs = 17;

// A CLI11 check for a time option: the forms of songs::parse_time, within
// [least_ms, 24 h].
static CLI::Validator time_check(int64_t least_ms) {
    return CLI::Validator(
        [least_ms](std::string &text) -> std::string {
            int64_t ms = 0;
            if (!songs::parse_time(text, &ms))
                return "'" + text + "' is not a time ([[h:]m:]s[.mmm], e.g. 90, 1:30, 2.5)";
            if (ms < least_ms)
                return "'" + text + "' is shorter than one frame";
            if (ms > kMaxTimeMs)
                return "'" + text + "' is longer than 24 hours";
            return "";
        },
        "");
}

// The result of the parse is not looked at: CLI11 runs an option's check before its callback, so
// text that is no time has been refused by then.
static int64_t time_ms(const std::string &text) {
    int64_t ms = 0;
    songs::parse_time(text, &ms);
    return ms;
}

// The callbacks keep pointers into *settings and run during the parse, so it must outlive that.
// The help texts quote the defaults as they stand in *settings at this call.
void add_ending_options(CLI::App *command, RenderSettings *settings, bool endless_zero) {
    const std::string group = "Song length (when the file gives none)";
    songs::EndingSettings &e = settings->ending;
    command
        ->add_option_function<std::string>(
            "--seconds",
            [settings, endless_zero](const std::string &text) {
                // Zero sets only the endless flag; forced_length_ms keeps its value.
                if (endless_zero && time_ms(text) == 0)
                    settings->endless = true;
                else
                    settings->ending.forced_length_ms = time_ms(text);
            },
            endless_zero ? "play this long before the fade, whatever the file says (0: forever)"
                         : "play this long before the fade, whatever the file says")
        ->type_name("TIME")
        ->check(CLI::Validator(
            [endless_zero](std::string &text) -> std::string {
                // Zero has to pass here before the general check, which refuses anything under 17
                // ms. With endless_zero, "0" is accepted while "0.010" (10 ms) is still too short.
                int64_t ms = 0;
                if (endless_zero && songs::parse_time(text, &ms) && ms == 0)
                    return "";
                return time_check(kMinLengthMs)(text);
            },
            ""))
        ->group(group);
    // One value fills both fade fields, the general one and the forced one; without the option
    // neither is touched.
    command
        ->add_option_function<std::string>(
            "--fade", [&e](const std::string &text) { e.fade_ms = e.forced_fade_ms = time_ms(text); },
            "fade-out after a song's length (default " + songs::format_time(e.fade_ms) + ")")
        ->type_name("TIME")
        ->check(time_check(0))
        ->group(group);
    command
        ->add_option_function<std::string>(
            "--silence", [&e](const std::string &text) { e.silence_ms = time_ms(text); },
            "silence that ends a song (default " + songs::format_time(e.silence_ms) + "; 0: never)")
        ->type_name("SECONDS")
        ->check(time_check(0))
        ->group(group);
    command->add_option("--loops", e.loops, "passes of a repeating song before its fade (0: do not look for loops)")
        ->capture_default_str()
        ->type_name("N")
        ->check(CLI::Range(0, 100).description(""))
        ->group(group);
    command
        ->add_option_function<std::string>(
            "--default-length", [&e](const std::string &text) { e.default_length_ms = time_ms(text); },
            "length when nothing else decides (default " + songs::format_time(e.default_length_ms) + ")")
        ->type_name("TIME")
        ->check(time_check(kMinLengthMs))
        ->group(group);
}

Render::Render() = default;
Render::~Render() = default;

// 8-bit unsigned samples widened to 16-bit signed, or 16-bit samples copied.
static void widen(const uint8_t *raw, size_t bytes, int32_t width, std::vector<int16_t> *out) {
    // Whole samples only: an odd last byte is dropped by the division.
    if (width == 2) {
        out->resize(bytes / 2);
        std::memcpy(out->data(), raw, out->size() * 2);
    } else {
        out->resize(bytes);
        // Centres on 128 and scales to the 16-bit range: 128 becomes 0, 0 becomes -32768 and 255
        // becomes 32512.
        for (size_t i = 0; i < bytes; i++)
            (*out)[i] = int16_t((int(raw[i]) - 128) * 256);
    }
}

// Sets up the state for one song and takes its first frame at once, because the frame size the
// detector is built with is only known from real audio. On success one frame is already in
// pending_, and nothing has been handed out.
bool Render::Start(InputPlugin *plugin, const Entry &entry, const RenderSettings &settings, std::string *error) {
    plugin_ = plugin;
    PlayerInfoStruct info{};
    if (!plugin->InitPlaying(entry.address.c_str(), &info)) {
        *error = entry.given + ": playback cannot start (the file does not load or no sound unit)";
        return false;
    }
    rate_ = info.sample_rate;
    bits_ = info.sample_bits;
    // Checked before width_ is derived, since byte and sample counts are converted with it
    // everywhere: past this point it is 1 or 2.
    if (bits_ != 8 && bits_ != 16) {
        *error = entry.given + ": the add-on reports " + std::to_string(bits_) + "-bit samples";
        return false;
    }
    width_ = bits_ / 8;
    // Everything left from an earlier song goes, the detector included, so that the counts and
    // pending_ start together at sample 0.
    done_ = rendered_ = 0;
    offset_ = 0;
    exhausted_ = false;
    pending_.clear();
    endless_ = settings.endless;
    detector_.reset();
    char *buffer = nullptr;
    int32 bytes = plugin->GetAudio(&buffer, 0);
    if (bytes <= 0 || buffer == nullptr) {
        *error = entry.given + ": a frame holds no samples (the song's play rate is above the " +
                 std::to_string(rate_) + " Hz sample rate)";
        return false;
    }
    // For example, 1470 bytes of 16-bit audio are 735 samples.
    frame_samples_ = bytes / width_;
    if (!endless_)
        detector_ = std::make_unique<songs::EndingDetector>(rate_, frame_samples_, settings.ending, &entry.song);
    // Comes after the detector is made: Take feeds it, and it must see the song from its first
    // sample.
    Take(reinterpret_cast<const uint8_t *>(buffer), size_t(bytes));
    return true;
}

// Appends a frame to pending_ and shows it to the detector until the ending is decided. After that
// the frames are only stored.
void Render::Take(const uint8_t *frame, size_t bytes) {
    // Keep the buffer from growing without end: drop what was handed out.
    if (offset_ > (1u << 20) && offset_ * 2 > pending_.size()) {
        // Waiting for both 1 MiB and more than half the buffer keeps the moves rare and small:
        // with offset_ at 1,500,000 of 2,000,000 bytes, 500,000 are moved. offset_ returns to 0 so
        // that it still marks sample done_.
        pending_.erase(pending_.begin(), pending_.begin() + std::ptrdiff_t(offset_));
        offset_ = 0;
    }
    pending_.insert(pending_.end(), frame, frame + bytes);
    rendered_ += int64_t(bytes) / width_;
    if (detector_ != nullptr && !detector_->done()) {
        widen(frame, bytes, width_, &scratch_);
        detector_->Feed(scratch_.data(), scratch_.size());
    }
}

void Render::Fetch() {
    char *buffer = nullptr;
    int32 bytes = plugin_->GetAudio(&buffer, 0);
    if (bytes <= 0 || buffer == nullptr) {
        // No more audio: what was rendered decides the ending.
        exhausted_ = true;
        // The detector gets no more frames, so it is told to decide on what it has.
        if (detector_ != nullptr && !detector_->done())
            detector_->Finish();
        return;
    }
    Take(reinterpret_cast<const uint8_t *>(buffer), size_t(bytes));
}

int64_t Render::total_samples() const { return detector_ != nullptr && detector_->done() ? detector_->total() : -1; }

// none_ is a member so that a reference can be returned even without a detector.
const songs::Ending &Render::ending() const { return detector_ != nullptr ? detector_->ending() : none_; }

// True before Start, then once the decided total is handed out. If the audio runs out first, it is
// true when all rendered samples are out, even if that is short of the total.
bool Render::finished() const {
    if (plugin_ == nullptr)
        return true;
    const int64_t total = total_samples();
    if (total >= 0 && done_ >= total)
        return true;
    return exhausted_ && done_ >= rendered_;
}

// How far audio may be handed out now: all of it when endless, up to the
// end once it is known, else what the detector no longer holds back.
int64_t Render::Limit() const {
    // NextRaw takes the smaller of this and rendered_, so endless play hands out whatever has been
    // rendered.
    if (detector_ == nullptr)
        return INT64_MAX;
    if (detector_->done())
        return detector_->total();
    return detector_->releasable();
}

// Fetches frames until at least one sample may go out, then hands out all that may. The returned
// reference is to raw_, which the next call overwrites.
const std::vector<uint8_t> &Render::NextRaw() {
    raw_.clear();
    while (!finished()) {
        // With 7350 samples rendered, a limit of 5880 and 5145 handed out, 735 may go. Zero or
        // less means the detector still holds the rest back, and another frame is needed.
        const int64_t can = std::min(rendered_, Limit()) - done_;
        if (can > 0) {
            const size_t bytes = size_t(can) * size_t(width_);
            raw_.assign(pending_.begin() + std::ptrdiff_t(offset_), pending_.begin() + std::ptrdiff_t(offset_ + bytes));
            offset_ += bytes;
            // Must run before done_ moves on, as it takes done_ for the position of the block's
            // first sample.
            ApplyFade();
            done_ += can;
            break;
        }
        // Without this the loop would spin: the limit can stay below what was rendered, and no
        // further frame will come to raise it.
        if (exhausted_)
            break;
        Fetch();
    }
    return raw_;
}

// The fade over [length, length + fade) of the decided ending, on the block
// in raw_ that starts at sample done_.
void Render::ApplyFade() {
    // Until the ending is decided there is no position to fade from, so the block goes out
    // unchanged.
    if (detector_ == nullptr || !detector_->done())
        return;
    const songs::Ending &e = detector_->ending();
    songs::apply_fade_raw(raw_.data(), raw_.size() / size_t(width_), width_, done_, e);
}

// Goes through NextRaw, so both share one position: a block taken by either call is not given
// again by the other.
const std::vector<int16_t> &Render::Next16() {
    NextRaw();
    widen(raw_.data(), raw_.size(), width_, &wide_);
    return wide_;
}
