// Ending detection on real renders: the example tunes played through the
// core as the add-on plays them (44100 Hz, 16 bit, one frame per play
// call), each frame fed to the detector as it is rendered.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "songs/ending.h"
#include "support/nsf_builder.h"

using namespace songs;

namespace {

constexpr int64_t FRAME = 735;  // samples per 60 Hz frame at 44100 Hz

std::vector<uint8_t> tune(const char *name) {
    std::ifstream in(std::string(CHIPLARK_EXAMPLES_DIR) + "/" + name, std::ios::binary);
    std::vector<uint8_t> image((std::istreambuf_iterator<char>(in)), {});
    EXPECT_FALSE(image.empty()) << name << " was not built";
    return image;
}

struct Played {
    Ending ending;
    std::vector<int16_t> pcm;  // everything rendered until the decision
};

// Plays a song, feeding each frame to a detector until it decides (or
// the limit passes).
Played play(const std::vector<uint8_t> &image, int32_t track, int32_t filter, double limit_seconds = 200) {
    Played out;
    nsftest::SongPlayer player(image);
    if (!player.start(track, 44100, 16, filter)) {
        ADD_FAILURE() << "song " << track << " does not start";
        return out;
    }
    EndingDetector d(44100, player.frame_samples(), EndingSettings());
    const int64_t frames = static_cast<int64_t>(limit_seconds * 60);
    for (int64_t f = 0; f < frames && !d.done(); f++) {
        std::vector<int16_t> pcm = player.frame();
        d.Feed(pcm.data(), pcm.size());
        out.pcm.insert(out.pcm.end(), pcm.begin(), pcm.end());
    }
    EXPECT_TRUE(d.done());
    out.ending = d.ending();
    return out;
}

// Where the output comes to rest for good, found the plain way: the
// longest tail of the render within the silence band (16 LSB wide).
int64_t resting_from(const std::vector<int16_t> &pcm) {
    int32_t lo = pcm.back(), hi = pcm.back();
    size_t i = pcm.size();
    while (i > 0) {
        int32_t x = pcm[i - 1];
        if (std::max(hi, x) - std::min(lo, x) > 2 * EndingSettings().silence_band)
            break;
        lo = std::min(lo, x);
        hi = std::max(hi, x);
        i--;
    }
    return static_cast<int64_t>(i);
}

}  // namespace

TEST(SongsRenders, EndingsTuneEndsWhereItStopsLoopsAndPlaysOn) {
    const std::vector<uint8_t> image = tune("endings.nsf");
    for (int32_t filter : {0, 1}) {
        // Song 1 stops at frame 120: it ends half a second into the
        // silence, to the sample.
        Played fanfare = play(image, 1, filter);
        const int64_t rest = resting_from(fanfare.pcm);
        EXPECT_GE(rest, 120 * FRAME) << filter;
        EXPECT_LT(rest, 121 * FRAME) << filter;
        EXPECT_EQ(fanfare.ending.source, Source::Silence);
        EXPECT_EQ(fanfare.ending.length, rest + 22050) << filter;
        EXPECT_EQ(fanfare.ending.fade, 0);

        // Song 2: a 64-frame pickup, then a 512-frame loop. Twenty seconds
        // of repetition are heard during the fourth pass, so it ends after
        // four passes, then fades for 8 s.
        Played round = play(image, 2, filter);
        EXPECT_EQ(round.ending.source, Source::Loop) << filter;
        EXPECT_EQ(round.ending.loop_start, 64 * FRAME) << filter;
        EXPECT_EQ(round.ending.loop_length, 512 * FRAME) << filter;
        EXPECT_EQ(round.ending.length, (64 + 4 * 512) * FRAME) << filter;
        EXPECT_EQ(round.ending.fade, 8 * 44100);
    }
    // Song 3: steady noise for ever is neither silence nor a loop.
    Played surf = play(image, 3, 0);
    EXPECT_EQ(surf.ending.source, Source::Default);
    EXPECT_EQ(surf.ending.length, 180 * 44100);
    EXPECT_EQ(surf.ending.fade, 8 * 44100);
}

TEST(SongsRenders, DemoSongsLoop) {
    // "Larkspur" loops every 1792 frames (29.87 s) from its first frames
    // on and ends after two passes; "Meadow" loops every 1024 frames
    // (17.07 s), too short for two passes to hold 20 s of repetition, so
    // it ends after three.
    const std::vector<uint8_t> image = tune("demo.nsf");
    struct Case {
        int32_t track, filter;
        int64_t loop_frames, passes;
    } cases[] = {{1, 0, 1792, 2}, {1, 1, 1792, 2}, {2, 0, 1024, 3}, {2, 1, 1024, 3}};
    for (const Case &c : cases) {
        Played p = play(image, c.track, c.filter);
        EXPECT_EQ(p.ending.source, Source::Loop) << c.track;
        EXPECT_EQ(p.ending.loop_length, c.loop_frames * FRAME) << c.track << " filter " << c.filter;
        EXPECT_LE(p.ending.loop_start, 4 * FRAME) << c.track << " filter " << c.filter;
        EXPECT_EQ(p.ending.length, p.ending.loop_start + c.passes * p.ending.loop_length) << c.track;
    }
}
