// `chiplark picture` and `export --stems` run as a user would: the PNG read
// back with cairo, lane by lane; the stems read back with libsndfile and
// added up against the whole song.
#include <gtest/gtest.h>

#include <cairo.h>
#include <sndfile.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "host/Picture.h"
#include "host_run.h"
#include "support/nsf_builder.h"

namespace fs = std::filesystem;

namespace {

using hosttest::fresh_dir;
using hosttest::Result;
using hosttest::run;
using hosttest::temp_is_empty;

// Writes the six-byte options file with the given format and channel bytes.
void write_options(const std::string &dir, uint8_t format, uint8_t channels) {
    ASSERT_TRUE(nsftest::write_file(dir + "/config/chiplark.options", {'L', 'A', 'R', 'K', format, channels}));
}

std::string example(const std::string &name) { return (fs::path(CHIPLARK_DEMO).parent_path() / name).string(); }

// The outputs in a folder (hosttest::outputs_in), sorted.
std::vector<std::string> files_in(const std::string &dir) {
    std::vector<std::string> names = hosttest::outputs_in(dir);
    std::sort(names.begin(), names.end());
    return names;
}

// Pixels in a lane's plot area that carry colour (the envelopes are drawn in
// saturated hues; background, grid and ending marks are grey).
int coloured_pixels(cairo_surface_t *png, const PictureLayout &l, size_t lane) {
    const unsigned char *data = cairo_image_surface_get_data(png);
    const int stride = cairo_image_surface_get_stride(png);
    int count = 0;
    for (int y = l.lane_top[lane]; y < l.lane_top[lane] + l.lane_height[lane]; y++)
        for (int x = l.plot_x; x < l.plot_x + l.plot_w; x++) {
            uint32_t px;
            std::memcpy(&px, data + y * stride + x * 4, 4);
            int r = (px >> 16) & 0xFF, g = (px >> 8) & 0xFF, b = px & 0xFF;
            count += std::max({r, g, b}) - std::min({r, g, b}) > 40;
        }
    return count;
}

}  // namespace

// Each case: a tune, the options, and which lanes must come out blank.
TEST(Picture, LanesAreBlankExactlyForMutedAndUnusedGroups) {
    const std::string dir = fresh_dir("picture-lanes");
    const std::string square = dir + "/in-square.nsf";
    for (auto &[name, image] : nsftest::sample_songs()) {
        if (name == "square") {
            // A title that would clear a terminal, and a byte that is not UTF-8.
            const char title[] = "sq\x1b[2J\xff";
            std::copy(title, title + sizeof title, image.begin() + 0x0E);
            ASSERT_TRUE(nsftest::write_file(square, image));
        }
    }
    struct Case {
        std::string tune;
        std::vector<std::string> options;
        int width, height;
        std::vector<bool> blank;  // per lane, in mixing order
    };
    const Case cases[] = {
        // The demo plays all five console groups; no chip, so no sixth lane.
        {CHIPLARK_DEMO, {}, 900, 520, {false, false, false, false, false}},
        {CHIPLARK_DEMO, {"--mute", "noise,square2"}, 640, 400, {false, true, false, true, false}},
        {CHIPLARK_DEMO, {"--solo", "triangle"}, 1000, 300, {true, true, false, true, true}},
        // The VRC6 tune leaves the console's squares and triangle to the chip.
        {example("vrc6.nsf"), {}, 800, 600, {true, true, true, false, false, false}},
        {example("vrc6.nsf"), {"--mute", "external,noise"}, 800, 600, {true, true, true, true, false, true}},
        // The fixture writes square 1 only; its title is drawn made safe.
        {square, {}, 700, 360, {false, true, true, true, true}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.tune + (c.options.empty() ? "" : " " + c.options[0] + " " + c.options[1]));
        const std::string png = dir + "/out.png";
        std::vector<std::string> args = {"picture",
                                         c.tune,
                                         "-o",
                                         png,
                                         "--force",
                                         "--seconds",
                                         "6",
                                         "--width",
                                         std::to_string(c.width),
                                         "--height",
                                         std::to_string(c.height)};
        args.insert(args.end(), c.options.begin(), c.options.end());
        Result r = run(dir, args);
        ASSERT_EQ(r.rc, 0) << r.err;
        cairo_surface_t *surface = cairo_image_surface_create_from_png(png.c_str());
        ASSERT_EQ(cairo_surface_status(surface), CAIRO_STATUS_SUCCESS);
        EXPECT_EQ(cairo_image_surface_get_width(surface), c.width);
        EXPECT_EQ(cairo_image_surface_get_height(surface), c.height);
        const PictureLayout layout = picture_layout(c.width, c.height, c.blank.size());
        for (size_t lane = 0; lane < c.blank.size(); lane++) {
            int coloured = coloured_pixels(surface, layout, lane);
            if (c.blank[lane]) {
                EXPECT_EQ(coloured, 0) << "lane " << lane;
            } else {
                EXPECT_GT(coloured, layout.plot_w) << "lane " << lane;
            }
        }
        cairo_surface_destroy(surface);
    }
    EXPECT_EQ(files_in(dir), std::vector<std::string>{"out.png"});
    EXPECT_TRUE(temp_is_empty(dir));
}

TEST(Picture, RefusesBadRequestsBeforeDrawingAndLeavesNoFile) {
    const std::string dir = fresh_dir("picture-refuse");
    ASSERT_TRUE(nsftest::write_file(dir + "/kept.png", {'o', 'l', 'd'}));
    struct Case {
        std::vector<std::string> args;
        int rc;
        std::string message;
    };
    const Case cases[] = {
        {{"-o", dir + "/kept.png"}, 1, "exists (add --force"},
        {{"-o", dir}, 1, "is a folder"},
        {{"-o", dir + "/missing/x.png"}, 1, "does not exist"},
        {{"-o", dir + "/x.png", "--width", "10"}, 2, "--width"},
        {{"-o", dir + "/x.png", "--mute", "bass"}, 2, "unknown channel group 'bass'"},
        {{"-o", dir + "/x.png", "--seconds", "0"}, 2, "shorter than one frame"},
    };
    for (const Case &c : cases) {
        std::vector<std::string> args = {"picture", CHIPLARK_DEMO};
        args.insert(args.end(), c.args.begin(), c.args.end());
        Result r = run(dir, args);
        EXPECT_EQ(r.rc, c.rc) << c.args[1];
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    std::ifstream kept(dir + "/kept.png");
    std::string text((std::istreambuf_iterator<char>(kept)), {});
    EXPECT_EQ(text, "old");
    EXPECT_EQ(files_in(dir), std::vector<std::string>{"kept.png"});
    EXPECT_TRUE(temp_is_empty(dir));
}

namespace {

std::vector<int> read_samples(const std::string &path, SF_INFO *info) {
    SNDFILE *f = sf_open(path.c_str(), SFM_READ, info);
    if (f == nullptr)
        return {};
    // 8-bit files are read in their own units (-128..127), not scaled up.
    const int shift = (info->format & SF_FORMAT_SUBMASK) == SF_FORMAT_PCM_U8 ? 8 : 0;
    std::vector<short> raw(size_t(info->frames));
    sf_read_short(f, raw.data(), sf_count_t(raw.size()));
    sf_close(f);
    std::vector<int> out(raw.size());
    for (size_t i = 0; i < raw.size(); i++)
        out[i] = raw[i] >> shift;
    return out;
}

}  // namespace

// The stems add up to the whole song. Tolerances, by what rounds once per
// render: without filter and fade, nothing (the clamp would break the sum,
// but the demo never reaches it: checked). The low-pass and the weighted
// filter floor their scaled sum in each render, under 2 LSB after
// doubling; the 8-bit output drops the low byte of each render, under 1
// unit; the fade scales each render's sample toward zero, under 1 LSB. A
// stem other than PCM is two renders (with PCM, less PCM), so five stems
// are nine renders, plus the whole song's one.
TEST(Stems, AddUpToTheWholeSong) {
    struct Case {
        const char *name;
        uint8_t format;
        const char *fade;
        int tolerance;  // over the whole song
    };
    constexpr int kRenders = 10;
    const Case cases[] = {
        {"plain", 0xA0, "0", 0},
        {"fade", 0xA0, "2", kRenders},
        {"lowpass", 0xB0, "0", 2 * kRenders},
        {"weighted", 0xA8, "0", 2 * kRenders},
        {"8-bit", 0x80, "0", kRenders},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dir = fresh_dir(std::string("stems-") + c.name);
        write_options(dir, c.format, 0xFC);
        const std::string stems = dir + "/stems";
        fs::create_directories(stems);
        Result r = run(dir, {"export", CHIPLARK_DEMO, "-o", stems, "--stems", "--seconds", "8", "--fade", c.fade});
        ASSERT_EQ(r.rc, 0) << r.err;
        r = run(dir, {"export", CHIPLARK_DEMO, "-o", dir + "/whole.wav", "--seconds", "8", "--fade", c.fade});
        ASSERT_EQ(r.rc, 0) << r.err;

        EXPECT_TRUE(temp_is_empty(dir));
        const std::vector<std::string> names = files_in(stems);
        ASSERT_EQ(names,
                  (std::vector<std::string>{"01 - chiplark demo - Noise.wav", "01 - chiplark demo - PCM.wav",
                                            "01 - chiplark demo - Square 1.wav", "01 - chiplark demo - Square 2.wav",
                                            "01 - chiplark demo - Triangle.wav"}));
        SF_INFO whole_info{};
        std::vector<int> whole = read_samples(dir + "/whole.wav", &whole_info);
        ASSERT_EQ(whole.size(), size_t((8 + std::atoi(c.fade)) * whole_info.samplerate));
        std::vector<int> sum(whole.size(), 0);
        for (const std::string &name : names) {
            SF_INFO info{};
            std::vector<int> stem = read_samples(stems + "/" + name, &info);
            ASSERT_EQ(stem.size(), whole.size()) << name;
            EXPECT_EQ(info.format, whole_info.format) << name;
            EXPECT_EQ(info.samplerate, whole_info.samplerate) << name;
            for (size_t i = 0; i < stem.size(); i++)
                sum[i] += stem[i];
        }
        int worst = 0, loudest = 0;
        for (size_t i = 0; i < whole.size(); i++) {
            worst = std::max(worst, std::abs(sum[i] - whole[i]));
            loudest = std::max(loudest, std::abs(whole[i]));
        }
        EXPECT_LT(loudest, c.format & 0x20 ? 32767 : 127);
        EXPECT_LE(worst, c.tolerance);
    }
}

TEST(Stems, MutedGroupsGetNoFileAndExistingStemsAreKept) {
    const std::string dir = fresh_dir("stems-muted");
    const std::string stems = dir + "/stems";
    fs::create_directories(stems);
    Result r =
        run(dir, {"export", example("vrc6.nsf"), "-o", stems, "--stems", "--seconds", "2", "--mute", "pcm,noise"});
    ASSERT_EQ(r.rc, 0) << r.err;
    // The VRC6 tune's console groups are silent; its chip stem is named after it.
    EXPECT_EQ(files_in(stems), std::vector<std::string>{"01 - chiplark demo: VRC6 - VRC6.wav"});
    r = run(dir, {"export", example("vrc6.nsf"), "-o", stems, "--stems", "--seconds", "2"});
    EXPECT_EQ(r.rc, 1);
    EXPECT_NE(r.err.find("exists (add --force"), std::string::npos) << r.err;
    EXPECT_EQ(files_in(stems).size(), 1u);
    r = run(dir, {"export", CHIPLARK_DEMO, "-o", dir + "/none", "--stems", "--seconds", "2"});
    EXPECT_EQ(r.rc, 1);
    EXPECT_NE(r.err.find("folder"), std::string::npos) << r.err;
}

// A day of the whole song keeps the first render busy for tens of seconds
// even at full speed, far past the half second after which the run is
// stopped. The stopped run leaves neither stems nor temporary files, and
// its render stops with it: this test process adopts orphans (a
// subreaper), so a render left running would show up here. (Under
// ThreadSanitizer a signal reaches a busy render only after a few seconds,
// hence the generous wait.)
TEST(Stems, AStoppedRunLeavesNothingBehind) {
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    const std::string dir = fresh_dir("stems-stopped");
    const std::string stems = dir + "/stems";
    fs::create_directories(stems);
    hosttest::RunOptions stop = hosttest::with_signal(SIGTERM);
    stop.signal_after_ms = 500;
    Result r = run(dir, {"export", CHIPLARK_DEMO, "-o", stems, "--stems", "--seconds", "24:00:00"}, stop);
    EXPECT_EQ(r.rc, 128 + SIGTERM) << r.err;
    EXPECT_TRUE(files_in(stems).empty());
    bool orphans_gone = false;
    for (int tries = 0; tries < 2000 && !orphans_gone; tries++) {
        int status;
        pid_t reaped = waitpid(-1, &status, WNOHANG);
        orphans_gone = reaped < 0 && errno == ECHILD;
        if (reaped == 0)
            usleep(10 * 1000);  // up to 20 s in all
    }
    EXPECT_TRUE(orphans_gone) << "a render outlived its run";
    EXPECT_TRUE(temp_is_empty(dir));
}

namespace {

// Columns of the ending strip (under the lanes) that hold anything but
// the picture's background, as [first, last] runs.
std::vector<std::pair<int, int>> marked_runs(cairo_surface_t *png, const PictureLayout &l) {
    const unsigned char *data = cairo_image_surface_get_data(png);
    const int stride = cairo_image_surface_get_stride(png);
    uint32_t background;
    std::memcpy(&background, data + 2 * stride, 4);  // a corner of the picture
    // A row near the strip's foot, below its grey base line, that every
    // mark covers.
    const int y = l.marks_top + l.marks_height - 3;
    std::vector<std::pair<int, int>> runs;
    for (int x = l.plot_x; x < l.plot_x + l.plot_w; x++) {
        uint32_t px;
        std::memcpy(&px, data + y * stride + x * 4, 4);
        if ((px & 0xFFFFFF) == (background & 0xFFFFFF))
            continue;
        if (!runs.empty() && runs.back().second == x - 1)
            runs.back().second = x;
        else
            runs.emplace_back(x, x);
    }
    return runs;
}

}  // namespace

// Times read as `list` prints them, not rounded down; the legend's length
// is the one before the fade.
TEST(Picture, LegendShowsTimesAsListDoes) {
    const std::pair<double, const char *> clocks[] = {
        {2.5, "0:02.500"}, {8.53, "0:08.530"}, {60, "1:00"}, {3725.25, "1:02:05.250"}, {-1, "0:00"}};
    for (const auto &[seconds, text] : clocks)
        EXPECT_EQ(picture_clock(seconds), text) << seconds;
    PictureEnding loop, silence;
    loop.length = 56.53;
    loop.loop_start = 1.5;
    loop.loop_length = 8.53;
    loop.fade_start = 48.53;
    loop.source = "loop";
    silence.length = 3;
    silence.silence_at = 2.5;
    EXPECT_EQ(picture_ending_legend(loop),
              "length 0:48.530  \xC2\xB7  loop of 0:08.530 from 0:01.500  \xC2\xB7  fade 0:08  \xC2\xB7  loop");
    EXPECT_EQ(picture_ending_legend(silence), "length 0:03  \xC2\xB7  sound stops at 0:02.500");
}

// The ending strip marks exactly the stretch each ending names: the loop's
// passes up to the fade, the fade to the end, the stretch after the sound
// stops. Times are picked on whole pixels of a 100-second, 1000-pixel plot.
TEST(Picture, MarksTheEndingWhereItIs) {
    const int width = 1000 + 104 + 16 + 24, height = 300;
    const PictureLayout l = picture_layout(width, height, 5);
    ASSERT_EQ(l.plot_w, 1000);
    auto x = [&](double t) { return l.plot_x + int(t * 10); };
    struct Case {
        const char *name;
        PictureEnding ending;
        std::vector<std::pair<int, int>> runs;  // expected, approximately (2 px)
    };
    PictureEnding loop, silence, fade;
    loop.length = 100;
    loop.loop_start = 10;
    loop.loop_length = 30;
    loop.fade_start = 70;
    silence.length = 100;
    silence.silence_at = 60;
    fade.length = 100;
    fade.fade_start = 90;
    const Case cases[] = {
        // Two passes of 30 s (the second lighter, one pixel apart), then the fade.
        {"loop", loop, {{x(10), x(40)}, {x(40), x(100)}}},
        {"silence", silence, {{x(60), x(100)}}},
        {"fade", fade, {{x(90), x(100)}}},
    };
    const std::string dir = fresh_dir("picture-marks");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PictureSong song;
        song.title = "marks";
        song.lanes.resize(5);
        song.ending = c.ending;
        const std::string png = dir + "/" + c.name + ".png";
        FILE *out = std::fopen(png.c_str(), "wb");
        ASSERT_NE(out, nullptr);
        std::string error;
        EXPECT_TRUE(picture_write_png(song, width, height, fileno(out), &error)) << error;
        std::fclose(out);
        cairo_surface_t *surface = cairo_image_surface_create_from_png(png.c_str());
        ASSERT_EQ(cairo_surface_status(surface), CAIRO_STATUS_SUCCESS);
        std::vector<std::pair<int, int>> runs = marked_runs(surface, l);
        cairo_surface_destroy(surface);
        ASSERT_EQ(runs.size(), c.runs.size());
        for (size_t i = 0; i < runs.size(); i++) {
            EXPECT_NEAR(runs[i].first, c.runs[i].first, 2);
            EXPECT_NEAR(runs[i].second, c.runs[i].second, 2);
        }
    }
}
