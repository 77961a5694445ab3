// Song ends end to end: our endings tune (one song stops, one loops, one
// plays noise for ever) listed with --scan and exported, each to the
// sample, and the fade applied with songs/' curve, sample for sample.
#include "host_run.h"

#include "songs/ending.h"
#include "songs/text.h"

using namespace hosttest;

namespace {

constexpr int64_t kRate = 44100;
constexpr int64_t kFrame = 735;  // samples per 60 Hz frame at 44100 Hz

// Where the output comes to rest for good: the longest tail within the
// silence band (its width, either side of the resting level).
int64_t resting_from(const std::vector<short> &pcm) {
    const int band = 2 * songs::EndingSettings().silence_band;
    int lo = pcm.back(), hi = pcm.back();
    size_t i = pcm.size();
    while (i > 0) {
        const int x = pcm[i - 1];
        if (std::max(hi, x) - std::min(lo, x) > band)
            break;
        lo = std::min(lo, x);
        hi = std::max(hi, x);
        i--;
    }
    return int64_t(i);
}

std::vector<std::string> split(const std::string &line, char by) {
    std::vector<std::string> parts;
    size_t at = 0;
    for (size_t next; (next = line.find(by, at)) != std::string::npos; at = next + 1)
        parts.push_back(line.substr(at, next - at));
    parts.push_back(line.substr(at));
    return parts;
}

}  // namespace

TEST(HostEndings, ListAndExportEndEachSongToTheSample) {
    std::string dir = fresh_dir("endings");
    Result r = run(dir, {"export", CHIPLARK_ENDINGS, "--all", "-o", dir});
    ASSERT_EQ(r.rc, 0) << r.err;
    Audio fanfare, round, surf;
    ASSERT_TRUE(read_audio(dir + "/01 - chiplark endings.wav", &fanfare));
    ASSERT_TRUE(read_audio(dir + "/02 - chiplark endings.wav", &round));
    ASSERT_TRUE(read_audio(dir + "/03 - chiplark endings.wav", &surf));

    // Song 1 stops after 120 frames and ends half a second into the silence.
    const int64_t rest = resting_from(fanfare.samples);
    EXPECT_GE(rest, 120 * kFrame);
    EXPECT_LT(rest, 121 * kFrame);
    EXPECT_EQ(fanfare.info.frames, rest + kRate / 2);
    // Song 2: a 64-frame pickup, then four passes of its 512-frame loop
    // (twenty seconds of repetition are heard in the fourth), then 8 s of fade.
    const int64_t round_length = (64 + 4 * 512) * kFrame;
    EXPECT_EQ(round.info.frames, round_length + 8 * kRate);
    // Song 3: noise for ever is neither silence nor a loop: 3:00, then the fade.
    EXPECT_EQ(surf.info.frames, (180 + 8) * kRate);

    // list --scan finds the same ends, and says how.
    r = run(dir, {"list", "--scan", CHIPLARK_ENDINGS});
    ASSERT_EQ(r.rc, 0) << r.err;
    std::vector<std::string> lines = split(r.out, '\n');
    ASSERT_EQ(lines.size(), 4u) << r.out;  // three songs and the empty end
    struct Expect {
        int64_t length;
        const char *fade, *source;
    } expect[] = {
        {fanfare.info.frames, "0:00", "silence"},
        {round_length, "0:08", "loop"},
        {180 * kRate, "0:08", "default"},
    };
    for (size_t i = 0; i < 3; i++) {
        std::vector<std::string> fields = split(lines[i], '\t');
        ASSERT_EQ(fields.size(), 5u) << lines[i];
        EXPECT_EQ(fields[2], songs::format_time(songs::ms_from_samples(expect[i].length, kRate))) << lines[i];
        EXPECT_EQ(fields[3], expect[i].fade) << lines[i];
        EXPECT_EQ(fields[4], expect[i].source) << lines[i];
    }
    // Without --scan, list renders nothing and knows no length.
    r = run(dir, {"list", CHIPLARK_ENDINGS});
    EXPECT_EQ(split(split(r.out, '\n')[0], '\t')[4], "-") << r.out;
}

TEST(HostEndings, TheFadeIsSongsCurveExactToTheSample) {
    std::string dir = fresh_dir("fade");
    const std::string song = std::string("nsf://") + CHIPLARK_ENDINGS + "?2";
    // The looping song with its fade, and the same stretch unfaded.
    Result r = run(dir, {"export", song, "-o", dir + "/faded.wav"});
    ASSERT_EQ(r.rc, 0) << r.err;
    const int64_t length = (64 + 4 * 512) * kFrame, fade = 8 * kRate;
    // 43.2 s: the length and the fade, which are whole milliseconds here.
    const int64_t ms = (length + fade) * 1000 / kRate;
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%lld.%03lld", (long long)(ms / 1000), (long long)(ms % 1000));
    r = run(dir, {"export", song, "-o", dir + "/plain.wav", "--fade", "0", "--seconds", seconds});
    ASSERT_EQ(r.rc, 0) << r.err;
    Audio faded, plain;
    ASSERT_TRUE(read_audio(dir + "/faded.wav", &faded));
    ASSERT_TRUE(read_audio(dir + "/plain.wav", &plain));
    ASSERT_EQ(faded.info.frames, length + fade);
    ASSERT_EQ(plain.info.frames, length + fade);
    for (int64_t i = 0; i < length + fade; i++) {
        const short want =
            i < length ? plain.samples[size_t(i)] : songs::fade_sample(plain.samples[size_t(i)], i - length, fade);
        ASSERT_EQ(faded.samples[size_t(i)], want) << "sample " << i;
    }
    EXPECT_GT(peak(faded.samples, size_t(length - kRate), size_t(length)), 2000);
    EXPECT_LT(peak(faded.samples, size_t(length + fade - kRate / 100), size_t(length + fade)), 200);
}
