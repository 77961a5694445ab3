// The outside corpus (../shared/nsf): every file plays, and the files whose
// content is known sound where they should.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tune_render.h"

using namespace tunetest;
namespace fs = std::filesystem;

namespace {

std::string corpus(const char *name) { return std::string(CHIPLARK_CORPUS_DIR) + "/" + name; }

// Renders the file's start song.
std::vector<int16_t> play(const std::string &path, double seconds, uint32_t groups = ALL_GROUPS) {
    std::vector<uint8_t> image = read_file(path);
    if (image.size() < NSF_HEADER_SIZE)
        return {};
    return render(image, image[7], seconds, groups);
}

#define SKIP_WITHOUT_CORPUS()                   \
    if (!fs::is_directory(CHIPLARK_CORPUS_DIR)) \
    GTEST_SKIP() << "no corpus folder " << CHIPLARK_CORPUS_DIR

}  // namespace

TEST(Corpus, EveryFileLoadsStartsAndRendersTenSeconds) {
    SKIP_WITHOUT_CORPUS();
    int files = 0;
    for (const fs::directory_entry &e : fs::directory_iterator(CHIPLARK_CORPUS_DIR)) {
        if (e.path().extension() != ".nsf")
            continue;
        SCOPED_TRACE(e.path().filename().string());
        files++;
        std::vector<uint8_t> image = read_file(e.path().string());
        nsftest::SongPlayer player(image);
        ASSERT_NE(player.nsf(), nullptr);
        ASSERT_TRUE(player.start(image[7]));
        const int32_t frames = 10 * player.nsf()->play_rate;
        size_t samples = 0;
        for (int32_t i = 0; i < frames; i++)
            samples += player.frame().size();
        EXPECT_EQ(samples, static_cast<size_t>(frames) * player.frame_samples());
    }
    EXPECT_GT(files, 0);
}

TEST(Corpus, ConsoleTunesAreNotSilent) {
    SKIP_WITHOUT_CORPUS();
    for (const char *name : {"db_apu.nsf", "tri_silence.nsf", "db_fds.nsf"}) {
        SCOPED_TRACE(name);
        EXPECT_GT(rms(play(corpus(name), 10.0)), 100.0);
    }
}

TEST(Corpus, ExpansionChipsContribute) {
    SKIP_WITHOUT_CORPUS();
    for (const char *name : {"db_vrc6.nsf", "db_vrc7.nsf", "db_mmc5.nsf"}) {
        SCOPED_TRACE(name);
        EXPECT_GT(rms(play(corpus(name), 10.0, 1u << 5)), 50.0);
    }
}

// patch_vrc7's play routine never returns: it runs a register stream from
// RAM with timing loops. Each frame is cut off after its cycle budget and
// the next one calls the routine afresh, which clears all 64 VRC7
// registers and starts the stream again, so no FM note is ever keyed on.
// What is heard is its DAC ($4011) part. Should the frame driver ever
// resume a routine that was cut off, this test shows it.
TEST(Corpus, PatchVrc7RestartsEveryFrameAndKeysNoFmNote) {
    SKIP_WITHOUT_CORPUS();
    const std::string path = corpus("patch_vrc7.nsf");
    EXPECT_GT(rms(play(path, 10.0, 1u << 4)), 100.0);
    EXPECT_EQ(rms(play(path, 10.0, 1u << 5)), 0.0);
}
