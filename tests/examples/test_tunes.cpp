// The example tunes, built from examples/*.s, played through the core.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tune_render.h"

using namespace tunetest;

namespace {

std::vector<uint8_t> tune(const char *name) {
    std::vector<uint8_t> image = read_file(std::string(CHIPLARK_EXAMPLES_DIR) + "/" + name);
    EXPECT_GT(image.size(), static_cast<size_t>(NSF_HEADER_SIZE)) << name << " was not built";
    return image;
}

// The noise channel's shift register is module state that every song
// inherits, so renders compared with each other leave group 3 out; all
// other groups render the same every time.
constexpr uint32_t NO_NOISE = ALL_GROUPS & ~(1u << 3);
constexpr uint32_t NO_NOISE_NO_CHIP = NO_NOISE & ~(1u << 5);

}  // namespace

TEST(DemoTune, HeaderNamesTheTuneAndSwitchesBanks) {
    std::vector<uint8_t> image = tune("demo.nsf");
    nsffile_t *nsf = nsf_load(nullptr, image.data(), static_cast<int32_t>(image.size()));
    ASSERT_NE(nsf, nullptr);
    EXPECT_STREQ(reinterpret_cast<const char *>(nsf->title_text), "chiplark demo");
    EXPECT_STREQ(reinterpret_cast<const char *>(nsf->author_text), "the chiplark developers");
    EXPECT_STREQ(reinterpret_cast<const char *>(nsf->rights_text), "2026 the chiplark developers");
    EXPECT_GE(nsf->song_total, 2);
    EXPECT_EQ(nsf->expansion_chip, 0);
    EXPECT_TRUE(nsf->uses_banks);
    EXPECT_EQ(nsf->play_rate, 60);
    // Patterns in four banks, samples and code in two more.
    EXPECT_GE(nsf->image_length, 5 * 4096);
    nsf_free(&nsf);
}

// Each of the five console channel groups, alone, carries a part of the song.
TEST(DemoTune, EveryConsoleGroupSoundsOnItsOwn) {
    std::vector<uint8_t> image = tune("demo.nsf");
    struct Case {
        int group;
        const char *part;
        double min_rms;
    };
    const Case cases[] = {
        {0, "lead", 1000.0},  {1, "arpeggio", 500.0},     {2, "triangle bass", 1000.0},
        {3, "hi-hat", 200.0}, {4, "sample drums", 300.0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.part);
        EXPECT_GT(rms(render(image, 1, 8.0, 1u << c.group)), c.min_rms);
    }
    // Nothing plays on the expansion group of a tune without a chip.
    EXPECT_EQ(rms(render(image, 1, 2.0, 1u << 5)), 0.0);
}

// The first lead note is E5 (659.3 Hz): counts the square's zero crossings
// over 0.3 s in the middle of the note, which checks the pitch table, the
// timer period written and the duty phase handling together.
TEST(DemoTune, LeadStartsOnE5) {
    std::vector<int16_t> pcm = render(tune("demo.nsf"), 1, 0.45, 1u << 0);
    ASSERT_GE(pcm.size(), 4410u + 13230u);
    int crossings = 0;
    for (size_t i = 4410; i < 4410 + 13230; i++)
        crossings += (pcm[i - 1] < 0) != (pcm[i] < 0);
    EXPECT_NEAR(crossings / 2.0 / 0.3, 659.3, 10.0);
}

// The first song plays its whole 16 bars (1792 frames, 29.9 s) before it
// comes round again. Each frame of the lead is summed up by its zero
// crossings (its pitch, or 0 while silent), which does not depend on the
// waveform's phase; of all offsets from one second on, the sequence of two
// seconds from frame 10 on comes back alike only 1792 frames later.
TEST(DemoTune, FirstSongLoopsAfterThirtySeconds) {
    const size_t frame = 735;  // samples per 60 Hz frame at 44100 Hz
    std::vector<int16_t> pcm = render(tune("demo.nsf"), 1, 34.0, 1u << 0);
    ASSERT_GE(pcm.size(), 2040 * frame);
    std::vector<int> crossings(pcm.size() / frame, 0);
    for (size_t i = 1; i < crossings.size() * frame; i++)
        crossings[i / frame] += (pcm[i - 1] < 0) != (pcm[i] < 0);
    auto mismatch = [&](size_t offset) {
        int sum = 0;
        for (size_t f = 10; f < 130; f++)
            sum += std::abs(crossings[f] - crossings[f + offset]);
        return sum;
    };
    size_t best_offset = 0;
    int best = 1 << 30;
    for (size_t offset = 60; offset < 1900; offset++) {
        if (mismatch(offset) < best) {
            best = mismatch(offset);
            best_offset = offset;
        }
    }
    EXPECT_EQ(best_offset, 1792u);
    EXPECT_LE(best, 40);  // a few crossings in all, from phase and start timing
}

TEST(DemoTune, SecondSongIsAnotherPiece) {
    std::vector<uint8_t> image = tune("demo.nsf");
    std::vector<int16_t> first = render(image, 1, 6.0, NO_NOISE);
    std::vector<int16_t> second = render(image, 2, 6.0, NO_NOISE);
    ASSERT_EQ(first.size(), second.size());
    EXPECT_GT(rms(second), 1000.0);
    EXPECT_GT(rms_diff(first, second), 1000.0);
}

// The mix stays musical: loud enough, and no run of clipped samples.
TEST(DemoTune, MixDoesNotClip) {
    std::vector<uint8_t> image = tune("demo.nsf");
    for (int track : {1, 2}) {
        SCOPED_TRACE(track);
        std::vector<int16_t> pcm = render(image, track, 30.0);
        size_t clipped = 0;
        for (int16_t v : pcm)
            clipped += (v == 32767 || v == -32768);
        EXPECT_GT(rms(pcm), 3000.0);
        EXPECT_LT(clipped, pcm.size() / 10000);
    }
}

// The chip tunes: switching the expansion group off changes the output,
// and the chip alone is clearly audible.
TEST(ChipTunes, ExpansionGroupCarriesTheTune) {
    struct Case {
        const char *file;
        int chip;
        double min_rms;
    };
    const Case cases[] = {{"vrc6.nsf", 1, 1000.0}, {"vrc7.nsf", 2, 500.0}, {"mmc5.nsf", 8, 500.0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        std::vector<uint8_t> image = tune(c.file);
        ASSERT_GT(image.size(), 0x7Bu);
        EXPECT_EQ(image[0x7B], c.chip);
        std::vector<int16_t> with_chip = render(image, 1, 15.0, NO_NOISE);
        std::vector<int16_t> without = render(image, 1, 15.0, NO_NOISE_NO_CHIP);
        ASSERT_EQ(with_chip.size(), without.size());
        EXPECT_GT(rms_diff(with_chip, without), c.min_rms);
        EXPECT_GT(rms(render(image, 1, 15.0, 1u << 5)), c.min_rms);
    }
}
