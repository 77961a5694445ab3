// ending: where a song ends, decided from its rendered sound, and the fade.
//
// An EndingDetector is fed the add-on's PCM frame by frame as it is
// produced (16-bit mono; the host widens 8-bit output first) and decides
// where the song ends:
//   - known: a length the caller forces, or one from the playlist or the
//     file, is taken at once (no audio needed);
//   - silence: once at least min_play_ms has played, the output stays
//     within silence_band LSB of its resting level (which may be off zero)
//     for silence_ms; the song ends trim_ms into that silence, no fade;
//   - loop: the song never goes silent and, from some point S on, repeats
//     with period L for at least match_ms; it ends after `loops` passes of
//     the loop (more when the repetition is proved only later: the end is
//     S + k*L with the smallest k >= loops not before the point of proof),
//     then fades over fade_ms;
//   - default: neither by default_length_ms: ends there, then fades.
// The sound of a looping tune is rarely identical sample for sample on its
// second pass (oscillator phases and the noise generator differ), so the
// detector compares per-frame loudness and brightness within tolerances,
// and demands that the repeated stretch holds real changes, so that steady
// noise or a held drone is not taken for a loop.
//
// Use while playing (export, play): after each Feed, samples [0,
// releasable()) may be written out; samples held back are never more than
// silence_ms (plus a frame fed in pieces). Once done(), the song lasts
// total() = length + fade samples: render up to total(), apply the fade
// (apply_fade, or fade_gain over [length, total)), stop. Use up front
// (list --scan, a stream's duration): Feed frames at full speed until
// done(); a second render fed the same PCM decides the same end.
//
// Time unit: samples at the rate given to the constructor, counted from
// the first sample fed. Per frame the detector keeps a record of nine bytes
// (for the first default_length of the song) and compares it with at most
// a few dozen earlier ones; the per-sample work is one integer pass.
#ifndef CHIPLARK_SONGS_ENDING_H
#define CHIPLARK_SONGS_ENDING_H

#include <cstddef>
#include <cstdint>
#include <memory>

#include "songs/songs.h"

namespace songs {

struct EndingSettings {
    int64_t forced_length_ms = -1;       // --seconds: this length for every song; -1 none
    int64_t silence_ms = 3000;           // --silence: silence that ends a song; 0 turns the rule off
    int32_t loops = 2;                   // --loops: passes of a loop before the fade; 0 turns the rule off
    int64_t default_length_ms = 180000;  // --default-length: when nothing else decides
    int64_t fade_ms = 8000;              // --fade: fade after a loop, a default or a given length
    int64_t forced_fade_ms = -1;         // --fade given: this fade for every song, over the song's own; -1 none
    int64_t min_play_ms = 1000;          // silence counts only from this point on
    int64_t trim_ms = 500;               // silence kept at the end of a silent song
    int64_t match_ms = 20000;            // how long a repetition must hold to count as a loop
    int32_t silence_band = 8;            // LSB either side of the resting level that count as silence
};

struct Ending {
    Source source = Source::None;  // None until decided
    int64_t length = 0;            // samples played at full level
    int64_t fade = 0;              // samples of fade after length
    int64_t loop_start = -1;       // samples; -1 when no loop was found
    int64_t loop_length = -1;      // samples; -1 when no loop was found
    int64_t total() const { return length + fade; }
};

class EndingDetector {
public:
    // rate: samples per second (> 0). frame_samples: samples the add-on
    // renders per play call (rate / play rate; 0 or less: rate / 60); loops
    // are looked for in whole frames. song: the list entry whose given
    // length, fade and loop count apply (null: none given). A forced
    // length wins over the song's, and so does a forced fade; otherwise a
    // song's fade or loop count, when given, wins over the settings'.
    EndingDetector(int32_t rate, int32_t frame_samples, const EndingSettings &settings, const Song *song = nullptr);
    ~EndingDetector();
    EndingDetector(const EndingDetector &) = delete;
    EndingDetector &operator=(const EndingDetector &) = delete;

    // The next count samples of the song (any count, any split; null only
    // with count 0). Samples fed after done() are ignored.
    void Feed(const int16_t *pcm, size_t count);
    // Samples fed so far.
    int64_t fed() const;
    // Samples from the start that may be written out now: the samples fed
    // in whole frames, less a held-back quiet stretch that may yet turn out
    // to be the end (at most silence_ms); once done(), total(): every
    // sample up to the end may go out as it is rendered. Never decreases.
    int64_t releasable() const;
    // True once the end is known.
    bool done() const;
    // The decision; source None until done().
    const Ending &ending() const;
    // length + fade once done(); -1 before.
    int64_t total() const;
    // No more audio will come (the caller stops early): decides with what
    // was fed. A quiet run of at least trim_ms ends the song as silence
    // would; otherwise it ends at the last sample fed (source Default, no
    // fade) or at the default length if that comes first.
    void Finish();

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Milliseconds as samples at rate, rounded to the nearest (halves up);
// negative ms gives -1.
int64_t samples_from_ms(int64_t ms, int32_t rate);
// Samples at rate as milliseconds, rounded to the nearest.
int64_t ms_from_samples(int64_t samples, int32_t rate);

// Gain at sample i of a fade over n samples, 16.16 fixed point: 65536 at
// i <= 0, 0 at i >= n, a raised-cosine curve between; n <= 0 gives 0 for
// every i >= 0 (no fade: cut). Exact and the same on every machine.
int32_t fade_gain(int64_t i, int64_t n);
// A 16-bit sample scaled by fade_gain(i, n), rounded toward zero.
int16_t fade_sample(int16_t sample, int64_t i, int64_t n);
// An 8-bit unsigned sample (centred on 128) scaled toward 128 the same way.
uint8_t fade_sample_u8(uint8_t sample, int64_t i, int64_t n);
// Applies the ending to count samples whose first one is sample number
// first of the song: samples before e.length pass unchanged, those in
// [length, total) are faded, those at or after total() become 0.
void apply_fade(int16_t *pcm, size_t count, int64_t first, const Ending &e);
// The same on samples in the add-on's own layout: width 2 is 16-bit signed
// in machine order (any alignment), width 1 is 8-bit unsigned centred on
// 128 (silence after total() is 128).
void apply_fade_raw(uint8_t *raw, size_t count, int32_t width, int64_t first, const Ending &e);

}  // namespace songs

#endif
