// Render: one song played through the add-on, from InitPlaying to its end,
// with its fade; what play, export, stream and picture all sit on.
//
// Calling order:
//   Render r;
//   r.Start(plugin, entry, settings, &error);   // InitPlaying, first frame
//   while (!r.finished()) write(r.Next16());    // or NextRaw()
// Each Next call hands back the next block of finished audio (one video
// frame or less, sometimes more once an ending is decided), in order,
// never empty until finished(). Together the blocks are the song: exactly
// ending().total() samples, the last ending().fade of them faded with
// songs/' curve, exact to the sample.
//
// Where the song ends comes from songs/' EndingDetector, fed every frame as
// it is rendered: a length known up front (--seconds, the playlist, the
// NSFe/NSF2 times) at once; otherwise silence, a loop or the default,
// decided while rendering. Audio that may still turn out to be the
// trailing silence is held back (at most the silence window, 3 s by
// default); nothing is rendered twice. `settings.endless` plays on forever
// instead (`play --seconds 0`): no detection, no fade.
//
// Samples: mono at rate(), as the add-on delivers them: NextRaw in its own
// format (16-bit signed machine order, or 8-bit unsigned centred on 128),
// Next16 the same widened to 16-bit ((u - 128) * 256 for 8-bit).
#ifndef CHIPLARK_HOST_RENDER_H
#define CHIPLARK_HOST_RENDER_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/Entry.h"
#include "plugin/InputPlugin.h"
#include "songs/ending.h"

namespace CLI {
class App;
}

struct RenderSettings {
    songs::EndingSettings ending;  // --seconds, --fade, --silence, --loops, --default-length
    bool endless = false;          // never end (no detection, no fade)
};

// The ending options on a subcommand: --seconds TIME, --fade TIME,
// --silence SECONDS, --loops N, --default-length TIME. Times take the
// forms [[h:]m:]s[.mmm]; each is checked (finite, at least one frame where
// a length, at most 24 h). endless_zero: `--seconds 0` sets endless (play).
void add_ending_options(CLI::App *command, RenderSettings *settings, bool endless_zero = false);

class Render {
public:
    Render();
    ~Render();
    Render(const Render &) = delete;
    Render &operator=(const Render &) = delete;

    // InitPlaying of entry.address and the first frame; false with one
    // line naming the entry (it cannot start, or a frame holds no samples
    // because the play rate is above the sample rate).
    bool Start(InputPlugin *plugin, const Entry &entry, const RenderSettings &settings, std::string *error);

    int32_t rate() const { return rate_; }
    int32_t bits() const { return bits_; }
    // Samples per add-on frame.
    int32_t frame_samples() const { return frame_samples_; }

    // The next block; empty once finished().
    const std::vector<uint8_t> &NextRaw();
    const std::vector<int16_t> &Next16();

    bool finished() const;
    // Samples handed out so far.
    int64_t done_samples() const { return done_; }
    // The whole song's samples (length + fade) once the ending is known; -1 before, and when endless.
    int64_t total_samples() const;
    // The decision (source None while still undecided, and when endless).
    const songs::Ending &ending() const;

private:
    void Fetch();
    void Take(const uint8_t *frame, size_t bytes);
    void ApplyFade();
    int64_t Limit() const;
    InputPlugin *plugin_ = nullptr;
    std::unique_ptr<songs::EndingDetector> detector_;
    bool endless_ = false;
    bool exhausted_ = false;  // the add-on gave an empty frame: no more audio
    int32_t rate_ = 0, bits_ = 0, width_ = 2, frame_samples_ = 0;
    int64_t done_ = 0;              // samples handed out
    int64_t rendered_ = 0;          // samples the add-on has given
    std::vector<uint8_t> pending_;  // rendered audio; bytes from offset_ on start at sample done_
    size_t offset_ = 0;
    std::vector<int16_t> scratch_;  // a frame widened for the detector
    std::vector<uint8_t> raw_;
    std::vector<int16_t> wide_;
    songs::Ending none_;
};

#endif
