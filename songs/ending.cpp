// ending: song endings from the rendered sound, and the fade curve.
//
// Silence is tracked to the sample: the current "quiet run" is the longest
// stretch ending at the newest sample whose values all lie within a band
// 2 * silence_band wide. Most blocks are settled by their minimum and
// maximum alone; only a block that breaks a run is looked at sample by
// sample, and only as far as needed.
//
// Loops are found on one feature record per frame (the add-on renders one
// block of samples per play call, and a tune's notes change on those
// boundaries, so a loop is a whole number of blocks). The record holds
// the loudness (mean distance from the recent mid level) and the
// brightness (mean absolute step between samples) of the last four blocks,
// each coded on a logarithmic scale of four steps per octave. Two records
// match when both codes differ by at most one step: phase and noise
// differences between two passes of a loop move these figures by a few
// per cent, a new note or a new volume moves them by more. An onset is a
// record that does not match its predecessor.
//
// Candidate loop lengths come from onsets whose three-block pattern was
// seen before (a hash of the codes); each candidate is then followed
// block by block and confirmed once it has matched for match_ms with at
// most one block in sixteen missing and enough onsets in the stretch,
// which steady noise and held notes never have. The loop's start is then
// found by walking back from the first match. The work per frame is the
// block's samples plus a few dozen candidate comparisons.
#include "songs/ending.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

namespace songs {

// Most loop candidates followed at once; a seed for a lag already
// followed is ignored, and when all slots are busy new seeds wait. A false
// candidate fails within a few dozen frames, and a true loop seeds again
// at every onset, so a few slots are enough.
static constexpr size_t MAX_CANDIDATES = 8;
// Earlier occurrences of a pattern tried as seeds, newest first.
static constexpr size_t MAX_SEEDS_PER_PATTERN = 16;
// Shortest loop considered, in milliseconds: anything shorter that holds
// for match_ms is a drone, not a tune's loop.
static constexpr int64_t MIN_LOOP_MS = 1000;
// Onsets a confirmed stretch must hold: a tune's loop has notes; steady
// noise or one held chord does not.
static constexpr int32_t MIN_ONSETS = 12;
// Codes per octave of loudness and brightness.
static constexpr int32_t CODE_STEPS = 4;
// Blocks whose sums make one feature record: four frames (67 ms at 60 Hz)
// hold several periods of even a low bass note, so the phase a note
// happens to start with hardly moves the figures.
static constexpr uint32_t WINDOW = 4;
// Largest block, in samples: a play rate of 15 Hz (the longest period an
// NSF header can give) at 48000 Hz makes 3200; larger frames are split.
static constexpr int32_t MAX_BLOCK = 8192;
// Longest stretch searched for loops (blocks beyond the default length
// are never searched anyway), in milliseconds.
static constexpr int64_t MAX_SEARCH_MS = 20 * 60 * 1000;

namespace {

struct Block {
    uint8_t loud;      // log code of the mean distance from the level, over WINDOW blocks
    uint8_t bright;    // log code of the mean absolute step, over WINDOW blocks
    uint8_t own_loud;  // the same for this block alone
    uint8_t own_bright;
    bool onset;
};

struct Candidate {
    int32_t lag;   // blocks
    int32_t seed;  // first block of the second pass that matched
    int32_t run;   // blocks followed since the seed
    int32_t miss;  // of those, blocks that did not match
    int32_t onsets;
};

}  // namespace

struct EndingDetector::State {
    int32_t rate = 44100;
    int32_t block = 735;
    int32_t band = 8;
    bool silence_on = true, loops_on = true;
    int64_t silence = 0, min_play = 0, trim = 0, default_length = 0, fade = 0;
    int32_t loops = 2;
    int32_t match_blocks = 0, min_lag = 0, max_blocks = 0;

    Ending ending;
    bool done = false;
    int64_t fed = 0;

    // A block fed in pieces, and the last sample of the block before.
    std::vector<int16_t> samples;
    int32_t in_block = 0;
    int32_t prev = 0;
    bool have_prev = false;
    // The last WINDOW blocks' mean and sums, oldest overwritten first.
    struct Recent {
        int32_t mid;  // halfway between the block's lowest and highest sample
        uint32_t spread, steps;
    };
    Recent recent[WINDOW] = {};
    uint32_t recent_at = 0;  // blocks seen
    int32_t recent_mid() const {
        uint32_t count = std::min<uint32_t>(recent_at, WINDOW);
        int32_t total = 0;
        for (uint32_t i = 0; i < count; i++)
            total += recent[i].mid;
        return count ? total / static_cast<int32_t>(count) : 0;
    }

    // The quiet run ending at the newest sample.
    int64_t run_start = 0;
    int32_t run_lo = 0, run_hi = 0;
    bool have_run = false;
    bool tail_pending = false;  // the run starts somewhere in `tail` (a loud block)
    std::vector<int16_t> tail;

    std::vector<Block> blocks;
    // Onsets by their three-block pattern: the newest onset per hash
    // bucket, and per onset block the one before it in the same bucket.
    std::vector<int32_t> pattern_head;
    std::vector<int32_t> pattern_prev;  // indexed by block; -1 ends a chain
    std::vector<Candidate> candidates;

    void decide(Source source, int64_t length, int64_t fade_samples, int64_t loop_start = -1,
                int64_t loop_length = -1) {
        ending.source = source;
        ending.length = length;
        ending.fade = fade_samples;
        ending.loop_start = loop_start;
        ending.loop_length = loop_length;
        done = true;
    }
    int64_t quiet_from() const { return std::max(run_start, min_play); }
    void process_block(const int16_t *p);
    void track_silence(const int16_t *p, int32_t n, int32_t lo, int32_t hi);
    void add_block(uint32_t spread, uint32_t steps);
    void resolve_tail(int32_t lo, int32_t hi);
    bool matches(int32_t a, int32_t b) const {
        const Block &x = blocks[static_cast<size_t>(a)], &y = blocks[static_cast<size_t>(b)];
        return std::abs(x.loud - y.loud) <= 1 && std::abs(x.bright - y.bright) <= 1;
    }
    void follow_candidates(int32_t t);
    void seed_candidates(int32_t t);
    uint64_t pattern_key(int32_t t) const {
        uint64_t key = 0;
        for (int32_t i = t - 2; i <= t; i++)
            key = key << 16 | static_cast<uint64_t>(blocks[static_cast<size_t>(i)].loud) << 8 |
                  blocks[static_cast<size_t>(i)].bright;
        return key;
    }
    // Log code of a block sum: 0 below a mean of 1 LSB per sample, then
    // CODE_STEPS codes per octave (an octave split in equal linear parts,
    // which is close enough to equal ratios and needs no logarithm).
    uint8_t code(uint64_t sum) const {
        uint64_t q = (sum << 8) / static_cast<uint64_t>(block);  // mean, 8 fraction bits
        if (q < 256)
            return 0;
        int32_t octave = std::bit_width(q) - 9;   // 0 for a mean of 1 to 2
        uint64_t part = (q >> (octave + 6)) & 3;  // which quarter of the octave
        return static_cast<uint8_t>(std::min<int64_t>(255, 1 + octave * CODE_STEPS + static_cast<int64_t>(part)));
    }
    void confirm(const Candidate &c, int32_t t);
};

int64_t samples_from_ms(int64_t ms, int32_t rate) {
    if (ms < 0)
        return -1;
    return (ms * rate + 500) / 1000;
}

int64_t ms_from_samples(int64_t samples, int32_t rate) {
    if (rate <= 0)
        return -1;
    return (samples * 1000 + rate / 2) / rate;
}

EndingDetector::EndingDetector(int32_t rate, int32_t frame_samples, const EndingSettings &settings, const Song *song)
    : state_(new State) {
    State &s = *state_;
    s.rate = rate > 0 ? rate : 44100;
    s.block = std::min(MAX_BLOCK, frame_samples > 0 ? frame_samples : std::max(1, s.rate / 60));
    s.samples.assign(static_cast<size_t>(s.block), 0);
    s.tail.assign(static_cast<size_t>(s.block), 0);
    s.pattern_head.assign(4096, -1);
    s.band = std::max(0, settings.silence_band);
    s.silence = samples_from_ms(std::max<int64_t>(0, settings.silence_ms), s.rate);
    s.silence_on = s.silence > 0;
    s.min_play = samples_from_ms(std::max<int64_t>(0, settings.min_play_ms), s.rate);
    s.trim = samples_from_ms(std::max<int64_t>(0, settings.trim_ms), s.rate);
    s.default_length = samples_from_ms(std::max<int64_t>(0, settings.default_length_ms), s.rate);
    int64_t fade_ms = settings.fade_ms;
    s.loops = settings.loops;
    if (song != nullptr) {
        if (song->fade_ms >= 0)
            fade_ms = song->fade_ms;
        if (song->loop_count > 0)
            s.loops = song->loop_count;
    }
    if (settings.forced_fade_ms >= 0)
        fade_ms = settings.forced_fade_ms;
    s.fade = samples_from_ms(std::max<int64_t>(0, fade_ms), s.rate);
    s.loops_on = s.loops > 0;
    const int64_t blocks_per_1000s = static_cast<int64_t>(s.rate) * 1000 / s.block;
    auto to_blocks = [&](int64_t ms) {
        return static_cast<int32_t>(std::min<int64_t>(INT32_MAX / 2, ms * blocks_per_1000s / 1000000));
    };
    s.match_blocks = std::max(1, to_blocks(std::max<int64_t>(0, settings.match_ms)));
    s.min_lag = std::max(2, to_blocks(MIN_LOOP_MS));
    s.max_blocks = to_blocks(std::min(MAX_SEARCH_MS, std::max<int64_t>(0, settings.default_length_ms)));

    if (settings.forced_length_ms >= 0) {
        s.decide(Source::Forced, samples_from_ms(settings.forced_length_ms, s.rate), s.fade);
    } else if (song != nullptr && song->length_ms >= 0) {
        s.decide(song->length_source == Source::None ? Source::Playlist : song->length_source,
                 samples_from_ms(song->length_ms, s.rate), s.fade);
    } else if (song != nullptr && song->loop_start_ms >= 0 && song->loop_length_ms > 0) {
        // A loop given without a length: play it the set number of times.
        int64_t start = samples_from_ms(song->loop_start_ms, s.rate);
        int64_t length = samples_from_ms(song->loop_length_ms, s.rate);
        s.decide(song->loop_source == Source::None ? Source::Playlist : song->loop_source,
                 start + length * std::max(1, s.loops), s.fade, start, length);
    }
}

EndingDetector::~EndingDetector() = default;

void EndingDetector::Feed(const int16_t *pcm, size_t count) {
    State &s = *state_;
    while (count > 0 && !s.done) {
        size_t n;
        if (s.in_block == 0 && count >= static_cast<size_t>(s.block)) {
            // A whole block in the caller's buffer: no copy.
            n = static_cast<size_t>(s.block);
            s.process_block(pcm);
        } else {
            n = std::min(count, static_cast<size_t>(s.block - s.in_block));
            std::copy(pcm, pcm + n, s.samples.begin() + s.in_block);
            s.in_block += static_cast<int32_t>(n);
            if (s.in_block == s.block) {
                s.in_block = 0;
                s.process_block(s.samples.data());
            }
        }
        pcm += n;
        count -= n;
    }
}

namespace {
struct BlockStats {
    int16_t lo, hi;   // lowest and highest sample
    uint32_t spread;  // sum of distances from the centre
    uint32_t steps;   // sum of distances between neighbouring samples
};
}  // namespace

// One integer pass over a block that the compiler turns into vector
// code. A distance is max - min of two 16-bit samples, exact in 16
// unsigned bits; a block is at most MAX_BLOCK samples, so the 32-bit sums
// cannot overflow. before: the sample preceding the block.
static BlockStats block_stats(const int16_t *p, int32_t n, int16_t centre, int16_t before) {
    BlockStats r{p[0], p[0], 0, 0};
    int16_t lo = p[0], hi = p[0];
    uint32_t spread = static_cast<uint16_t>((p[0] > centre ? p[0] : centre) - (p[0] < centre ? p[0] : centre));
    uint32_t steps = static_cast<uint16_t>((p[0] > before ? p[0] : before) - (p[0] < before ? p[0] : before));
    for (int32_t i = 1; i < n; i++) {
        int16_t x = p[i], y = p[i - 1];
        lo = x < lo ? x : lo;
        hi = x > hi ? x : hi;
        spread += static_cast<uint16_t>((x > centre ? x : centre) - (x < centre ? x : centre));
        steps += static_cast<uint16_t>((x > y ? x : y) - (x < y ? x : y));
    }
    r.lo = lo;
    r.hi = hi;
    r.spread = spread;
    r.steps = steps;
    return r;
}

void EndingDetector::State::process_block(const int16_t *p) {
    const int32_t n = block;
    // The spread is measured around the mid level of the blocks before:
    // the level the sound swings about, which a held offset moves slowly.
    const int16_t centre = static_cast<int16_t>(have_prev ? recent_mid() : p[0]);
    const BlockStats st = block_stats(p, n, centre, have_prev ? static_cast<int16_t>(prev) : p[0]);
    const int32_t lo = st.lo, hi = st.hi;
    const uint32_t spread = st.spread, steps = st.steps;
    recent[recent_at % WINDOW] = Recent{(lo + hi) / 2, spread, steps};
    recent_at++;
    prev = p[n - 1];
    have_prev = true;

    if (silence_on)
        track_silence(p, n, lo, hi);
    fed += n;
    if (silence_on && have_run && !tail_pending && fed - quiet_from() >= silence) {
        decide(Source::Silence, quiet_from() + trim, 0);
        return;
    }
    if (loops_on && static_cast<int32_t>(blocks.size()) < max_blocks)
        add_block(spread, steps);
    if (!done && fed >= default_length) {
        // A quiet run that may still end the song earlier holds the decision.
        bool pending = silence_on && have_run && quiet_from() + trim < default_length;
        if (!pending)
            decide(Source::Default, default_length, fade);
    }
}

void EndingDetector::State::track_silence(const int16_t *p, int32_t n, int32_t lo, int32_t hi) {
    const int32_t width = 2 * band;
    if (have_run && !tail_pending && std::max(hi, run_hi) - std::min(lo, run_lo) <= width) {
        run_lo = std::min(lo, run_lo);
        run_hi = std::max(hi, run_hi);
        return;
    }
    if (tail_pending) {
        tail_pending = false;
        if (hi - lo <= width) {
            // A quiet block after a loud one: the run reaches back into the
            // loud block's quiet tail, found now that it matters.
            resolve_tail(lo, hi);
            return;
        }
    } else if (have_run && fed + n - quiet_from() >= silence) {
        // The run breaks in this block; if it was long enough to end the
        // song before it broke, leave it whole for the caller to see.
        int32_t a = run_lo, b = run_hi, i = 0;
        for (; i < n; i++) {
            int32_t na = std::min<int32_t>(a, p[i]), nb = std::max<int32_t>(b, p[i]);
            if (nb - na > width)
                break;
            a = na;
            b = nb;
        }
        if (fed + i - quiet_from() >= silence) {
            run_lo = a;
            run_hi = b;
            return;
        }
    }
    if (hi - lo > width) {
        // A loud block: the run after it starts in its tail. Where exactly
        // matters only if the next block is quiet, so keep the block and
        // look later; the start is bounded by the block's first sample.
        std::copy(p, p + n, tail.begin());
        tail_pending = true;
        have_run = true;
        run_start = fed;
        return;
    }
    run_start = fed;
    run_lo = lo;
    run_hi = hi;
    have_run = true;
}

// The quiet tail of the kept loud block joined with a quiet range [lo, hi]
// that follows it (or with nothing, when lo > hi).
void EndingDetector::State::resolve_tail(int32_t lo, int32_t hi) {
    const int32_t width = 2 * band;
    int32_t k = block;
    if (lo > hi) {
        k = block - 1;
        lo = hi = tail[static_cast<size_t>(k)];
    }
    while (k > 0) {
        int32_t x = tail[static_cast<size_t>(k - 1)];
        int32_t na = std::min(lo, x), nb = std::max(hi, x);
        if (nb - na > width)
            break;
        lo = na;
        hi = nb;
        k--;
    }
    run_start += k;
    run_lo = lo;
    run_hi = hi;
    have_run = true;
    tail_pending = false;
}

void EndingDetector::State::add_block(uint32_t spread, uint32_t steps) {
    Block b;
    b.own_loud = code(spread);
    b.own_bright = code(steps);
    uint32_t count = std::min<uint32_t>(recent_at, WINDOW);
    uint64_t window_spread = 0, window_steps = 0;
    for (uint32_t i = 0; i < count; i++) {
        window_spread += recent[i].spread;
        window_steps += recent[i].steps;
    }
    b.loud = code(window_spread / count);
    b.bright = code(window_steps / count);
    b.onset = false;
    blocks.push_back(b);
    int32_t t = static_cast<int32_t>(blocks.size()) - 1;
    if (t > 0)
        blocks.back().onset = !matches(t, t - 1);
    follow_candidates(t);
    if (!done && blocks.back().onset && t >= 2)
        seed_candidates(t);
}

void EndingDetector::State::follow_candidates(int32_t t) {
    const bool onset = blocks[static_cast<size_t>(t)].onset;
    for (size_t i = 0; i < candidates.size();) {
        Candidate &c = candidates[i];
        bool m = matches(t, t - c.lag);
        c.run++;
        c.miss += m ? 0 : 1;
        c.onsets += (m && onset) ? 1 : 0;
        // Too many misses: not a loop. Long enough without notes: steady
        // sound that matches itself at any lag.
        bool failed = c.miss * 16 > c.run + 32 || (c.run >= match_blocks && c.onsets < MIN_ONSETS);
        if (failed) {
            candidates[i] = candidates.back();
            candidates.pop_back();
            continue;
        }
        i++;
    }
    // Confirm the best candidate that has held long enough: the earliest
    // seed, then the fewest misses, then the shortest loop.
    const Candidate *best = nullptr;
    for (const Candidate &c : candidates) {
        if (c.run < match_blocks)
            continue;
        if (best == nullptr || c.seed < best->seed || (c.seed == best->seed && c.miss < best->miss) ||
            (c.seed == best->seed && c.miss == best->miss && c.lag < best->lag))
            best = &c;
    }
    if (best != nullptr)
        confirm(*best, t);
}

void EndingDetector::State::seed_candidates(int32_t t) {
    const uint64_t key = pattern_key(t);
    const size_t bucket = static_cast<size_t>((key * 0x9E3779B97F4A7C15ull) >> 52);  // 4096 buckets
    size_t tried = 0, walked = 0;
    for (int32_t j = pattern_head[bucket];
         j >= 0 && tried < MAX_SEEDS_PER_PATTERN && walked < 4 * MAX_SEEDS_PER_PATTERN;
         j = pattern_prev[static_cast<size_t>(j)]) {
        walked++;
        int32_t lag = t - j;
        if (lag < min_lag || pattern_key(j) != key)
            continue;
        tried++;
        if (candidates.size() >= MAX_CANDIDATES)
            break;
        bool followed = false;
        for (const Candidate &c : candidates)
            followed = followed || c.lag == lag;
        if (!followed)
            candidates.push_back(Candidate{lag, t - 2, 3, 0, 1});
    }
    pattern_prev.resize(blocks.size(), -1);
    pattern_prev[static_cast<size_t>(t)] = pattern_head[bucket];
    pattern_head[bucket] = t;
}

void EndingDetector::State::confirm(const Candidate &c, int32_t t) {
    // Walk back from the seed while the two passes still match; a lone
    // mismatch between matches is a glitch and is walked over.
    int32_t r = c.seed;
    while (r - 1 - c.lag >= 0) {
        if (matches(r - 1, r - 1 - c.lag)) {
            r--;
        } else if (r - 3 - c.lag >= 0 && matches(r - 2, r - 2 - c.lag) && matches(r - 3, r - 3 - c.lag)) {
            r -= 3;
        } else {
            break;
        }
    }
    // Window records blur the loop's first blocks into the blocks before
    // it; the blocks' own codes place the start to the frame.
    for (int32_t back = 0; back < static_cast<int32_t>(WINDOW) && r - 1 - c.lag >= 0; back++) {
        const Block &x = blocks[static_cast<size_t>(r - 1)], &y = blocks[static_cast<size_t>(r - 1 - c.lag)];
        if (std::abs(x.own_loud - y.own_loud) > 1 || std::abs(x.own_bright - y.own_bright) > 1)
            break;
        r--;
    }
    int64_t start = r - c.lag;
    int64_t proved = t + 1;
    int64_t passes = std::max<int64_t>(loops, (proved - start + c.lag - 1) / c.lag);
    int64_t b = block;
    decide(Source::Loop, (start + passes * c.lag) * b, fade, start * b, c.lag * b);
}

int64_t EndingDetector::fed() const { return state_->fed + state_->in_block; }

int64_t EndingDetector::releasable() const {
    const State &s = *state_;
    if (s.done)
        return s.ending.total();
    if (s.silence_on && s.have_run)
        return std::min(s.fed, s.quiet_from() + s.trim);
    return s.fed;
}

bool EndingDetector::done() const { return state_->done; }
const Ending &EndingDetector::ending() const { return state_->ending; }
int64_t EndingDetector::total() const { return state_->done ? state_->ending.total() : -1; }

void EndingDetector::Finish() {
    State &s = *state_;
    if (s.done)
        return;
    if (s.tail_pending)
        s.resolve_tail(1, 0);
    if (s.silence_on && s.have_run && s.quiet_from() + s.trim <= s.fed)
        s.decide(Source::Silence, s.quiet_from() + s.trim, 0);
    else
        s.decide(Source::Default, std::min(s.fed + s.in_block, s.default_length), 0);
}

static constexpr double PI = 3.14159265358979323846;

int32_t fade_gain(int64_t i, int64_t n) {
    if (i <= 0 && n > 0)
        return 65536;
    if (n <= 0 || i >= n)
        return i < 0 ? 65536 : 0;
    // Raised cosine: starts and ends with zero slope, so neither end clicks.
    double g = 0.5 * (1.0 + std::cos(PI * static_cast<double>(i) / static_cast<double>(n)));
    return static_cast<int32_t>(std::lround(g * 65536.0));
}

int16_t fade_sample(int16_t sample, int64_t i, int64_t n) {
    return static_cast<int16_t>(static_cast<int64_t>(sample) * fade_gain(i, n) / 65536);
}

uint8_t fade_sample_u8(uint8_t sample, int64_t i, int64_t n) {
    int64_t centred = static_cast<int64_t>(sample) - 128;
    return static_cast<uint8_t>(128 + centred * fade_gain(i, n) / 65536);
}

void apply_fade(int16_t *pcm, size_t count, int64_t first, const Ending &e) {
    for (size_t k = 0; k < count; k++) {
        int64_t j = first + static_cast<int64_t>(k);
        if (j < e.length)
            continue;
        pcm[k] = j < e.total() ? fade_sample(pcm[k], j - e.length, e.fade) : 0;
    }
}

void apply_fade_raw(uint8_t *raw, size_t count, int32_t width, int64_t first, const Ending &e) {
    const size_t from =
        first >= e.length ? 0 : static_cast<size_t>(std::min<int64_t>(e.length - first, static_cast<int64_t>(count)));
    for (size_t k = from; k < count; k++) {
        const int64_t j = first + static_cast<int64_t>(k);
        if (width == 2) {
            int16_t sample;
            std::memcpy(&sample, raw + k * 2, 2);
            sample = j < e.total() ? fade_sample(sample, j - e.length, e.fade) : 0;
            std::memcpy(raw + k * 2, &sample, 2);
        } else {
            raw[k] = j < e.total() ? fade_sample_u8(raw[k], j - e.length, e.fade) : 128;
        }
    }
}

}  // namespace songs
