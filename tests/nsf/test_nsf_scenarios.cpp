// Whole-machine scenarios: a song built in memory is loaded, started and
// rendered, and the samples are checked.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "nsf/nsf.h"
#include "support/nsf_builder.h"

using namespace nsftest;

namespace {

std::vector<uint8_t> song_named(const char *name) {
    for (auto &[n, image] : sample_songs())
        if (n == name)
            return image;
    ADD_FAILURE() << "no sample song " << name;
    return {};
}

int sign_changes(const std::vector<int16_t> &pcm) {
    int changes = 0;
    for (size_t i = 1; i < pcm.size(); i++)
        changes += (pcm[i - 1] < 0) != (pcm[i] < 0);
    return changes;
}

bool all_zero(const std::vector<int16_t> &pcm) {
    return std::all_of(pcm.begin(), pcm.end(), [](int16_t s) { return s == 0; });
}

}  // namespace

TEST(NsfScenario, SwitchedOffChannelContributesNothing) {
    for (bool on : {true, false}) {
        SongPlayer p(song_named("square"));
        ASSERT_TRUE(p.start());
        nsf_setchan(p.nsf(), 0, on ? 1 : 0);
        std::vector<int16_t> heard;
        for (int f = 0; f < 4; f++) {
            std::vector<int16_t> pcm = p.frame();
            heard.insert(heard.end(), pcm.begin(), pcm.end());
        }
        EXPECT_EQ(all_zero(heard), !on) << (on ? "square on" : "square off");
    }
}

TEST(NsfScenario, BankSwitchedDataSetsThePitch) {
    // The init routine plays the timer value it reads at $9000 after
    // switching bank 1 or bank 2 there: $40 sounds an octave above $80.
    int changes[2] = {0, 0};
    for (int i = 0; i < 2; i++) {
        std::vector<uint8_t> image = song_named("banked");
        // LDA #$02 / STA $5FF9 opens the init routine; choose the bank.
        ASSERT_EQ(image[NSF_HEADER_SIZE + 1], 0x02);
        image[NSF_HEADER_SIZE + 1] = static_cast<uint8_t>(1 + i);
        SongPlayer p(image);
        ASSERT_TRUE(p.start());
        p.frame();
        for (int f = 0; f < 3; f++)
            changes[i] += sign_changes(p.frame());
    }
    EXPECT_GT(changes[1], 0);
    EXPECT_NEAR(static_cast<double>(changes[0]) / changes[1], 2.0, 0.15);
}

TEST(NsfScenario, RegisterWriteLandsAtTheSampleOfItsCycle) {
    // Square 1 is set up silent (constant volume 0). In the second frame
    // only, the play routine waits `delay` cycles, then turns the volume up.
    // The sound unit starts sample i at 40 * i cycles into the frame (at
    // 44100 Hz), so the first sound comes at the first sample at or after
    // the write's cycle, give or take one square step.
    for (int32_t delay : {200, 4000, 17000}) {
        Asm init;
        init.lda_imm(0x01)
            .sta_abs(0x4015)
            .lda_imm(0xB0)
            .sta_abs(0x4000)
            .lda_imm(0x10)
            .sta_abs(0x4002)
            .lda_imm(0x00)
            .sta_abs(0x4003);
        Asm play(0x8000 + static_cast<uint16_t>(init.bytes().size() + 1));
        play.ldx_zp(0x00).inc_zp(0x00).cpx_imm(0x01).bne("done").delay(delay).lda_imm(0xBF).sta_abs(0x4000).label(
            "done");
        SongPlayer p(simple_song(NsfHeader{}, init.bytes(), play.bytes()));
        ASSERT_TRUE(p.start());
        EXPECT_TRUE(all_zero(p.frame()));
        std::vector<int16_t> pcm = p.frame();
        // JSR 6, LDX zp 3, INC zp 5, CPX 2, BNE 2, the delay, LDA 2.
        const int32_t write_cycle = 6 + 3 + 5 + 2 + 2 + delay + 2;
        const int32_t expected = (write_cycle + 39) / 40;
        auto first = std::find_if(pcm.begin(), pcm.end(), [](int16_t s) { return s != 0; });
        ASSERT_NE(first, pcm.end()) << "delay " << delay;
        const int32_t at = static_cast<int32_t>(first - pcm.begin());
        EXPECT_GE(at, expected) << "delay " << delay;
        EXPECT_LE(at, expected + 2) << "delay " << delay;
    }
}

TEST(NsfScenario, EverySampleSongPlays) {
    // Each tune loads, starts and renders a second of audio at every width.
    for (auto &[name, image] : sample_songs()) {
        for (int32_t bits : {8, 16}) {
            SCOPED_TRACE(testing::Message() << name << " " << bits << "-bit");
            SongPlayer p(image);
            ASSERT_TRUE(p.start(1, 44100, bits));
            ASSERT_EQ(p.frame_samples(), 735);
            for (int f = 0; f < 60; f++) {
                if (bits == 16)
                    p.frame();
                else
                    p.frame8();
                ASSERT_LT(p.last_cycles(), 29829) << "play routine returns";
            }
            EXPECT_EQ(p.nsf()->ram_block[0], 60) << "play routine ran once per frame";
        }
    }
}
