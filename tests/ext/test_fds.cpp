// FDS stand-in: takes $4040-$4092, ignores the writes, adds nothing.
#include <gtest/gtest.h>

#include "apu/nes_apu.h"
#include "ext/fds_snd.h"
#include "ext_fixture.h"
#include "support/nsf_builder.h"

namespace {

TEST(Fds, RecordTakesTheDiskSoundRegisters) {
    EXPECT_EQ(fds_ext.init_fn, fds_init);
    EXPECT_EQ(fds_ext.shutdown_fn, fds_shutdown);
    EXPECT_EQ(fds_ext.reset_fn, fds_reset);
    EXPECT_EQ(fds_ext.render_fn, fds_process);
    EXPECT_EQ(fds_ext.read_ranges, nullptr);
    exttest::expect_writes(fds_ext.write_ranges, {{0x4040, 0x4092, fds_write}});
}

TEST(Fds, ResetTakesTheCycleRateAndOutputStaysZero) {
    apustate_t *unit = apu_create(22050, 60, 16);
    ASSERT_NE(unit, nullptr);
    apu_setext(unit, &fds_ext);
    apu_reset();
    EXPECT_EQ(fds_incsize, 5319480);
    for (uint32_t a = 0x4040; a <= 0x4092; a++)
        fds_write(a, 0xFF);
    for (int i = 0; i < 1000; i++)
        ASSERT_EQ(fds_process(), 0);
    apu_destroy(unit);
    apu_setcontext(nullptr);
}

// The sample FDS song writes a wave table, volume and pitch and nothing to
// the console's channels: it plays silence.
TEST(Fds, SongWithDiskSoundIsSilent) {
    for (auto &[name, image] : nsftest::sample_songs()) {
        if (name != "fds")
            continue;
        nsftest::SongPlayer p(image);
        ASSERT_TRUE(p.start());
        for (int f = 0; f < 4; f++)
            for (int16_t s : p.frame())
                ASSERT_EQ(s, 0);
        return;
    }
    FAIL() << "no fds sample song";
}

}  // namespace
