// Ending detection on synthetic renders, and the fade curve.
//
// The synthetic "tunes" are built the way the add-on's output is: one block
// of 735 samples per 60 Hz frame, notes changing on frame boundaries,
// oscillators whose phase runs on across notes (so two passes of a loop
// are not sample-identical), plus a little noise of its own in every pass.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "songs/ending.h"

using namespace songs;

namespace {

constexpr int32_t RATE = 44100;
constexpr int32_t FRAME = 735;
constexpr int64_t SECOND = RATE;

struct Note {
    double hz;     // 0: rest
    double level;  // peak amplitude at the note's start
    int32_t frames;
};

// Renders notes as square waves with a per-frame decay, continuing phase,
// and a given resting level and noise.
class Synth {
public:
    explicit Synth(uint32_t noise_seed = 1) : seed_(noise_seed) {}
    void note(const Note &n, std::vector<int16_t> *out, int32_t rest_level = 0, int32_t noise = 2) {
        double level = n.level;
        for (int32_t f = 0; f < n.frames; f++) {
            for (int32_t i = 0; i < FRAME; i++) {
                phase_ += n.hz / RATE;
                phase_ -= std::floor(phase_);
                double v = n.hz > 0 ? (phase_ < 0.5 ? level : -level) : 0.0;
                out->push_back(static_cast<int16_t>(rest_level + std::lround(v) + jitter(noise)));
            }
            level *= 0.96;
        }
    }

private:
    int32_t jitter(int32_t noise) {
        if (noise == 0)
            return 0;
        seed_ = seed_ * 1103515245u + 12345u;
        return static_cast<int32_t>((seed_ >> 16) % static_cast<uint32_t>(2 * noise + 1)) - noise;
    }
    double phase_ = 0.0;
    uint32_t seed_;
};

// A phrase of notes from a seeded generator: pitches from a scale,
// lengths of 6 to 30 frames, some rests.
std::vector<Note> phrase(uint32_t seed, int32_t total_frames) {
    static constexpr double SCALE[] = {196.0, 220.0, 246.9, 293.7, 329.6, 392.0, 440.0, 587.3, 659.3, 880.0};
    std::vector<Note> notes;
    int32_t used = 0;
    while (used < total_frames) {
        seed = seed * 1664525u + 1013904223u;
        int32_t frames = 6 + static_cast<int32_t>((seed >> 8) % 25);
        frames = std::min(frames, total_frames - used);
        bool rest = (seed >> 20) % 7 == 0;
        notes.push_back({rest ? 0.0 : SCALE[(seed >> 24) % 10], 3000.0 + (seed >> 4) % 4000, frames});
        used += frames;
    }
    return notes;
}

std::vector<int16_t> render(const std::vector<Note> &notes, Synth *synth, int32_t rest_level = 0) {
    std::vector<int16_t> out;
    for (const Note &n : notes)
        synth->note(n, &out, rest_level);
    return out;
}

// Feeds pcm in pieces of `piece` samples until the detector decides;
// checks on the way that the audio held back never exceeds the silence
// window and that the releasable count never goes back.
Ending detect(const std::vector<int16_t> &pcm, const EndingSettings &settings = EndingSettings(),
              const Song *song = nullptr, size_t piece = FRAME) {
    EndingDetector d(RATE, FRAME, settings, song);
    int64_t released = 0;
    for (size_t at = 0; at < pcm.size() && !d.done(); at += piece) {
        d.Feed(pcm.data() + at, std::min(piece, pcm.size() - at));
        EXPECT_GE(d.releasable(), released);
        released = d.releasable();
        if (!d.done()) {
            EXPECT_LE(d.fed() - released, samples_from_ms(settings.silence_ms, RATE) + FRAME);
        }
    }
    if (!d.done())
        d.Finish();
    EXPECT_EQ(d.releasable(), d.total());
    return d.ending();
}

std::vector<int16_t> tone_then_rest(double tone_seconds, double rest_seconds, int32_t rest_level) {
    Synth synth;
    std::vector<int16_t> pcm;
    synth.note({330.0, 5000.0, static_cast<int32_t>(tone_seconds * 60)}, &pcm, rest_level);
    // A held level with noise inside the band (+-2 LSB).
    synth.note({0.0, 0.0, static_cast<int32_t>(rest_seconds * 60)}, &pcm, rest_level);
    return pcm;
}

}  // namespace

TEST(SongsEnding, ToneThatStops) {
    // The song ends half a second into the silence, to the sample, with or
    // without an offset in the resting level, fed in any pieces.
    for (int32_t level : {0, 1234, -700}) {
        std::vector<int16_t> pcm = tone_then_rest(2.0, 6.0, level);
        for (size_t piece : {size_t(FRAME), size_t(1000), size_t(7)}) {
            Ending e = detect(pcm, EndingSettings(), nullptr, piece);
            EXPECT_EQ(e.source, Source::Silence) << level;
            EXPECT_EQ(e.length, 2 * SECOND + SECOND / 2) << level << " piece " << piece;
            EXPECT_EQ(e.fade, 0);
        }
    }
}

TEST(SongsEnding, SilenceRules) {
    struct Case {
        const char *what;
        double tone, rest, tone_again;  // tone_again: music after the rest, then silence
        int64_t silence_ms;
        Source source;
        int64_t length;
    } cases[] = {
        // Silence counts only after the first second.
        {"silent from the start", 0.0, 10.0, 0.0, 3000, Source::Silence, SECOND + SECOND / 2},
        {"a jingle of half a second", 0.5, 10.0, 0.0, 3000, Source::Silence, SECOND + SECOND / 2},
        {"a rest shorter than the window", 2.0, 2.9, 2.0, 3000, Source::Silence,
         (120 + 174 + 120) * FRAME + SECOND / 2},
        {"a longer window", 2.0, 6.0, 0.0, 5000, Source::Silence, 2 * SECOND + SECOND / 2},
        {"the rule off", 2.0, 6.0, 0.0, 0, Source::Default, 8 * SECOND},
    };
    for (const Case &c : cases) {
        std::vector<int16_t> pcm = tone_then_rest(c.tone, c.rest, 0);
        if (c.tone_again > 0) {
            std::vector<int16_t> more = tone_then_rest(c.tone_again, 5.0, 0);
            pcm.insert(pcm.end(), more.begin(), more.end());
        }
        EndingSettings s;
        s.silence_ms = c.silence_ms;
        s.default_length_ms = 8000;
        Ending e = detect(pcm, s);
        EXPECT_EQ(e.source, c.source) << c.what;
        EXPECT_EQ(e.length, c.length) << c.what;
    }
}

TEST(SongsEnding, LoopOfSevenSecondsRepeated) {
    // A 3-second intro ending in a rest (so that its last frames cannot
    // pass for the loop's last frames), then a 7-second loop on and on.
    Synth synth(7);
    std::vector<Note> intro = phrase(99, 170), loop = phrase(5, 420);
    intro.push_back({0.0, 0.0, 10});
    std::vector<Note> song = intro;
    for (int i = 0; i < 12; i++)
        song.insert(song.end(), loop.begin(), loop.end());
    std::vector<int16_t> pcm = render(song, &synth);
    for (size_t piece : {size_t(FRAME), size_t(4096)}) {
        Ending e = detect(pcm, EndingSettings(), nullptr, piece);
        EXPECT_EQ(e.source, Source::Loop);
        EXPECT_EQ(e.loop_start, 180 * FRAME);
        EXPECT_EQ(e.loop_length, 420 * FRAME);
        // Two passes would end at 17 s, before 20 s of repetition could be
        // heard; it ends at the first whole pass after that: four passes.
        EXPECT_EQ(e.length, (180 + 4 * 420) * FRAME);
        EXPECT_EQ(e.fade, 8 * SECOND);
    }
    // A loop long enough for two passes to prove it ends after two.
    std::vector<Note> long_loop = phrase(11, 1500), long_song = intro;
    for (int i = 0; i < 4; i++)
        long_song.insert(long_song.end(), long_loop.begin(), long_loop.end());
    Synth synth2(3);
    Ending e = detect(render(long_song, &synth2));
    EXPECT_EQ(e.source, Source::Loop);
    EXPECT_EQ(e.loop_start, 180 * FRAME);
    EXPECT_EQ(e.length, (180 + 2 * 1500) * FRAME);
    EndingSettings three;
    three.loops = 3;
    Synth synth3(3);
    EXPECT_EQ(detect(render(long_song, &synth3), three).length, (180 + 3 * 1500) * FRAME);
}

TEST(SongsEnding, SongsThatNeverRepeatFallBackToTheDefault) {
    // Endless new notes, steady noise, and a held note: none is a loop.
    Synth synth(9);
    std::vector<int16_t> endless = render(phrase(1234, 200 * 60), &synth);
    std::vector<int16_t> noise;
    uint32_t x = 1;
    for (int64_t i = 0; i < 200 * SECOND; i++) {
        x = x * 1103515245u + 12345u;
        noise.push_back(static_cast<int16_t>(static_cast<int32_t>(x >> 19) - 4096));
    }
    std::vector<int16_t> held;
    Synth synth2;
    synth2.note({440.0, 4000.0, 1}, &held);
    for (int i = 0; i < 200 * 60; i++)
        synth2.note({440.0, 4000.0, 1}, &held);
    for (const std::vector<int16_t> *pcm : {&endless, &noise, &held}) {
        Ending e = detect(*pcm);
        EXPECT_EQ(e.source, Source::Default);
        EXPECT_EQ(e.length, 180 * SECOND);
        EXPECT_EQ(e.fade, 8 * SECOND);
    }
    EndingSettings s;
    s.default_length_ms = 95500;
    s.fade_ms = 0;
    Ending e = detect(endless, s);
    EXPECT_EQ(e.length, 95 * SECOND + SECOND / 2);
    EXPECT_EQ(e.fade, 0);
}

TEST(SongsEnding, GivenLengthsNeedNoAudio) {
    Song playlist;
    playlist.length_ms = 30000;
    playlist.fade_ms = 2500;
    playlist.length_source = Source::Playlist;
    Song nsfe;
    nsfe.length_ms = 1000;
    nsfe.length_source = Source::Nsfe;
    Song looped;  // a loop from the playlist but no time: played loop_count times
    looped.loop_start_ms = 2000;
    looped.loop_length_ms = 10000;
    looped.loop_count = 3;
    looped.loop_source = Source::Playlist;
    EndingSettings forced;
    forced.forced_length_ms = 12000;
    forced.fade_ms = 1000;
    struct Case {
        const char *what;
        const Song *song;
        EndingSettings settings;
        Source source;
        int64_t length, fade;
    } cases[] = {
        {"playlist", &playlist, EndingSettings(), Source::Playlist, 30 * SECOND, 2 * SECOND + SECOND / 2},
        {"nsfe, default fade", &nsfe, EndingSettings(), Source::Nsfe, SECOND, 8 * SECOND},
        {"loop without a length", &looped, EndingSettings(), Source::Playlist, 32 * SECOND, 8 * SECOND},
        {"forced over the playlist", &playlist, forced, Source::Forced, 12 * SECOND, 2 * SECOND + SECOND / 2},
        {"forced", nullptr, forced, Source::Forced, 12 * SECOND, SECOND},
    };
    for (const Case &c : cases) {
        EndingDetector d(RATE, FRAME, c.settings, c.song);
        ASSERT_TRUE(d.done()) << c.what;
        EXPECT_EQ(d.ending().source, c.source) << c.what;
        EXPECT_EQ(d.ending().length, c.length) << c.what;
        EXPECT_EQ(d.ending().fade, c.fade) << c.what;
        EXPECT_EQ(d.releasable(), c.length + c.fade) << c.what;
    }
}

TEST(SongsEnding, FinishDecidesWithWhatWasFed) {
    std::vector<int16_t> pcm = tone_then_rest(2.0, 1.0, 0);
    EndingDetector d(RATE, FRAME, EndingSettings());
    d.Feed(pcm.data(), pcm.size());
    EXPECT_FALSE(d.done());
    EXPECT_EQ(d.releasable(), 2 * SECOND + SECOND / 2);  // the quiet second is held back past the trim
    d.Finish();
    EXPECT_EQ(d.ending().source, Source::Silence);
    EXPECT_EQ(d.total(), 2 * SECOND + SECOND / 2);

    EndingDetector e(RATE, FRAME, EndingSettings());
    e.Feed(pcm.data(), 30 * FRAME);
    e.Finish();
    EXPECT_EQ(e.ending().source, Source::Default);
    EXPECT_EQ(e.total(), 30 * FRAME);
}

TEST(SongsEnding, FadeCurve) {
    const int64_t n = 1000;
    EXPECT_EQ(fade_gain(-5, n), 65536);
    EXPECT_EQ(fade_gain(0, n), 65536);
    EXPECT_EQ(fade_gain(n / 2, n), 32768);
    EXPECT_EQ(fade_gain(n, n), 0);
    EXPECT_EQ(fade_gain(n + 9, n), 0);
    EXPECT_EQ(fade_gain(0, 0), 0);
    EXPECT_EQ(fade_gain(-1, 0), 65536);
    int32_t last = 65536;
    for (int64_t i = 0; i <= n; i++) {
        int32_t g = fade_gain(i, n);
        EXPECT_LE(g, last);
        EXPECT_EQ(g + fade_gain(n - i, n), 65536) << i;  // the raised cosine is point-symmetric
        last = g;
    }
    // Smooth at both ends: the first and last steps are tiny.
    EXPECT_LT(65536 - fade_gain(1, n), 2);
    EXPECT_LT(fade_gain(n - 1, n), 2);
    // Very long fades stay exact.
    const int64_t hour = 3600LL * 48000;
    EXPECT_EQ(fade_gain(hour / 2, hour), 32768);

    EXPECT_EQ(fade_sample(32767, 0, n), 32767);
    EXPECT_EQ(fade_sample(-32768, 0, n), -32768);
    EXPECT_EQ(fade_sample(-32768, n / 2, n), -16384);
    EXPECT_EQ(fade_sample(-32767, n, n), 0);
    EXPECT_EQ(fade_sample_u8(255, n / 2, n), 128 + 63);
    EXPECT_EQ(fade_sample_u8(0, n / 2, n), 128 - 64);
    EXPECT_EQ(fade_sample_u8(7, n, n), 128);

    // apply_fade over buffers that cut the fade anywhere gives the same
    // samples as the curve taken one sample at a time.
    Ending e;
    e.length = 100;
    e.fade = 300;
    std::vector<int16_t> whole(500, 20000), pieces = whole;
    apply_fade(whole.data(), whole.size(), 0, e);
    for (size_t at = 0; at < pieces.size(); at += 37)
        apply_fade(pieces.data() + at, std::min<size_t>(37, pieces.size() - at), static_cast<int64_t>(at), e);
    EXPECT_EQ(whole, pieces);
    for (int64_t j = 0; j < 500; j++) {
        int16_t want = j < 100 ? 20000 : j < 400 ? fade_sample(20000, j - 100, 300) : 0;
        EXPECT_EQ(whole[static_cast<size_t>(j)], want) << j;
    }

    // The add-on's own layouts, cut into odd pieces the same way: 16-bit
    // bytes fade exactly as the samples above, 8-bit ones toward 128.
    std::vector<uint8_t> raw16(1000), raw8(500, 200);
    const int16_t level = 20000;
    for (size_t k = 0; k < 500; k++)
        std::memcpy(&raw16[k * 2], &level, 2);
    for (size_t at = 0; at < 500; at += 37) {
        const size_t n = std::min<size_t>(37, 500 - at);
        apply_fade_raw(raw16.data() + at * 2, n, 2, static_cast<int64_t>(at), e);
        apply_fade_raw(raw8.data() + at, n, 1, static_cast<int64_t>(at), e);
    }
    for (int64_t j = 0; j < 500; j++) {
        int16_t got;
        std::memcpy(&got, &raw16[static_cast<size_t>(j) * 2], 2);
        EXPECT_EQ(got, whole[static_cast<size_t>(j)]) << j;
        uint8_t want8 = j < 100 ? 200 : j < 400 ? fade_sample_u8(200, j - 100, 300) : 128;
        EXPECT_EQ(raw8[static_cast<size_t>(j)], want8) << j;
    }
}
