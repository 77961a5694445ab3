// VRC7: base state, register-to-FM translation (pitch, key, instruments,
// the user instrument and its reloads), frame-at-a-time rendering, the
// buffer position across songs of different frame lengths, and songs whose
// FM chip or buffer cannot be made.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "apu/nes_apu.h"
#include "ext/fmopl.h"
#include "ext/vrc7_snd.h"
#include "ext_fixture.h"
#include "nsf/memguard.h"
#include "support/nsf_builder.h"

namespace {

// FM registers written through the data port since the last clear, in order.
std::vector<int> fm_log;
void log_fm_write(int, int) { fm_log.push_back(vrc7.fm->addr_latch); }

class Vrc7 : public exttest::ChipUnit<vrc7_write, vrc7_process> {
protected:
    void SetUp() override { attach(44100, 60); }
    // A fresh unit with the VRC7 attached and reset; FM writes from here on
    // are logged.
    void attach(int rate, int fps) {
        ASSERT_NO_FATAL_FAILURE(attach_chip(&vrc7_ext, rate, fps));
        apu_reset();
        ASSERT_NE(vrc7.fm, nullptr);
        OPLSetUpdateHandler(vrc7.fm, log_fm_write, 0);
        fm_log.clear();
    }
    static void reg(uint8_t r, uint8_t v) {
        vrc7_write(0x9010, r);
        vrc7_write(0x9030, v);
    }
    static std::vector<int16_t> render(int n) {
        std::vector<int16_t> pcm(n);
        apu_process(pcm.data(), n);
        return pcm;
    }
    static int32_t position() {
        int32_t pos = -1;
        vrc7_getbuffer(nullptr, nullptr, &pos);
        return pos;
    }
    static fmchan_t &ch(int n) { return vrc7.fm->chans[n]; }
    // Plays out the buffer, so that the next sample starts a fresh frame.
    static void play_out() {
        int32_t len = 0;
        vrc7_getbuffer(nullptr, &len, nullptr);
        render(len - position());
    }
};

// The FM registers that an instrument load of channel c writes, in order.
std::vector<int> instrument_regs(int c) {
    static const int op[9] = {0, 1, 2, 8, 9, 10, 16, 17, 18};
    std::vector<int> r;
    for (int base : {0x20, 0x23, 0x40, 0x43, 0x60, 0x63, 0x80, 0x83, 0xE0, 0xE3})
        r.push_back(base + op[c]);
    r.push_back(0xC0 + c);
    return r;
}

TEST_F(Vrc7, RecordRanges) {
    EXPECT_EQ(vrc7_ext.init_fn, vrc7_init);
    EXPECT_EQ(vrc7_ext.shutdown_fn, vrc7_shutdown);
    EXPECT_EQ(vrc7_ext.reset_fn, vrc7_reset);
    EXPECT_EQ(vrc7_ext.render_fn, vrc7_process);
    EXPECT_EQ(vrc7_ext.read_ranges, nullptr);
    exttest::expect_writes(vrc7_ext.write_ranges, {{0x9010, 0x9010, vrc7_write}, {0x9030, 0x9030, vrc7_write}});
}

// Reset clears every FM register in ascending order, then sets deep AM and
// vibrato and enables the waveform select; keyed notes stop.
TEST_F(Vrc7, ResetProgramsTheBaseState) {
    reg(0x30, 0x10);
    reg(0x10, 0x80);
    reg(0x20, 0x1C);
    ASSERT_EQ(ch(0).key, 1);
    fm_log.clear();
    apu_reset();
    ASSERT_EQ(fm_log.size(), 258u);
    for (int r = 0; r < 256; r++)
        ASSERT_EQ(fm_log[r], r);
    EXPECT_EQ(fm_log[256], 0xBD);
    EXPECT_EQ(fm_log[257], 0x01);
    EXPECT_EQ(ch(0).key, 0);
    EXPECT_EQ(ch(0).fnum_block, 0u);
    EXPECT_NE(vrc7.fm->wave_sel_on, 0);
    EXPECT_EQ(vrc7.fm->am_depth, AMS_TABLE + 512);
    EXPECT_EQ(vrc7.fm->vib_depth, VIB_TABLE + 512);
    EXPECT_EQ(vrc7.fm->rhythm, 0);
    // The VRC7's own registers are not cleared.
    EXPECT_EQ(vrc7.regs[0x20], 0x1C);
}

// $1n/$2n: the 9-bit F-number doubled, the octave as block, bit 4 as key.
TEST_F(Vrc7, PitchAndKeyTranslation) {
    struct Case {
        int chan;
        uint8_t lo, hi;
        uint16_t word;  // low byte to $A0+n, high byte to $B0+n
    };
    const Case cases[] = {
        {0, 0xAC, 0x1A, 0x3558},  // F $158, block 5, key on
        {5, 0xFF, 0x01, 0x03FE},  // F-number bit 8, block 0, key off
        {2, 0x00, 0x2F, 0x1E00},  // sustain (bit 5) ignored
        {3, 0x01, 0xFF, 0x3E02},  // upper bits 6-7 ignored
        {4, 0x80, 0x10, 0x2100},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "channel " << c.chan);
        reg(0x10 + c.chan, c.lo);
        fm_log.clear();
        reg(0x20 + c.chan, c.hi);
        EXPECT_EQ(vrc7.chan[c.chan].freq, c.word);
        EXPECT_EQ(fm_log, (std::vector<int>{0xA0 + c.chan, 0xB0 + c.chan}));
        EXPECT_EQ(ch(c.chan).fnum_block, c.word & 0x1FFFu);
        EXPECT_EQ(ch(c.chan).key, (c.word >> 13) & 1);
    }
    // The low register alone also sends both bytes.
    fm_log.clear();
    reg(0x10, 0x00);
    EXPECT_EQ(fm_log, (std::vector<int>{0xA0, 0xB0}));
    EXPECT_EQ(ch(0).fnum_block, 0x1400u);
}

TEST_F(Vrc7, RegistersWithoutAnFmCounterpartOnlyStore) {
    reg(0x30, 0x10);
    const vrc7_chan_t before[6] = {vrc7.chan[0], vrc7.chan[1], vrc7.chan[2], vrc7.chan[3], vrc7.chan[4], vrc7.chan[5]};
    fm_log.clear();
    for (uint8_t r : {0x08, 0x0F, 0x16, 0x1F, 0x26, 0x2F, 0x36, 0x3F}) {
        reg(r, 0x5A);
        EXPECT_EQ(vrc7.regs[r], 0x5A);
    }
    EXPECT_TRUE(fm_log.empty());
    for (int c = 0; c < 6; c++) {
        EXPECT_EQ(vrc7.chan[c].freq, before[c].freq);
        EXPECT_EQ(vrc7.chan[c].inst, before[c].inst);
        EXPECT_EQ(vrc7.chan[c].vol, before[c].vol);
    }
    // The latch keeps six bits: $49 selects $09.
    vrc7_write(0x9010, 0x49);
    EXPECT_EQ(vrc7.latch, 0x09);
}

// $3n: high nibble instrument, low nibble volume x 4 as the carrier's total
// level, with the patch's KSL bits kept.
TEST_F(Vrc7, InstrumentLoad) {
    fm_log.clear();
    reg(0x30, 0x1F);
    EXPECT_EQ(fm_log, instrument_regs(0));
    EXPECT_EQ(vrc7.chan[0].inst, 1);
    EXPECT_EQ(vrc7.chan[0].vol, 60);
    EXPECT_EQ(ch(0).op[1].atten, 60 * 32);    // $43 = (07 AND C0) OR 60 = $3C
    EXPECT_EQ(ch(0).op[1].ksl_shift, 31);     // KSL 0
    EXPECT_EQ(ch(0).op[0].atten, 0x23 * 32);  // modulator $40 = $23
    EXPECT_EQ(ch(0).op[1].mult, 4u);          // carrier $23 = $22: x2, doubled

    fm_log.clear();
    reg(0x34, 0x25);  // instrument 2, volume 5 -> 20, on channel 4 (operators 9, 12)
    EXPECT_EQ(fm_log, instrument_regs(4));
    EXPECT_EQ(ch(4).op[1].atten, 20 * 32);
    EXPECT_EQ(ch(4).op[0].atten, 0x28 * 32);  // $68: KSL 1, TL 40
    EXPECT_EQ(ch(4).op[0].ksl_shift, 2);

    // Public entry: channel outside 0..8 is ignored, volume keeps 6 bits.
    fm_log.clear();
    load_instrument(9, 1, 0);
    load_instrument(-1, 1, 0);
    EXPECT_TRUE(fm_log.empty());
    load_instrument(6, 0x13, 0x7F);
    EXPECT_EQ(vrc7.chan[6].inst, 3);
    EXPECT_EQ(vrc7.chan[6].vol, 0x3F);
}

// All built-in instruments play with connection 0 and no feedback; 10 and
// 11 put the half sine on the modulator, the rest use sines.
TEST_F(Vrc7, BuiltInWaveformsAndConnection) {
    for (int inst = 1; inst < 16; inst++) {
        SCOPED_TRACE(testing::Message() << "instrument " << inst);
        reg(0x31, static_cast<uint8_t>(inst << 4));
        const bool half = inst == 10 || inst == 11;
        EXPECT_EQ(ch(1).op[0].wave, SIN_TABLE + (half ? 2048 : 0));
        EXPECT_EQ(ch(1).op[1].wave, SIN_TABLE);
        EXPECT_EQ(ch(1).algo, 0);
        EXPECT_EQ(ch(1).fb_shift, 0);
    }
}

TEST_F(Vrc7, UserInstrument) {
    // Channels 1 and 3 on the user instrument, the others on built-ins.
    const uint8_t setup[6] = {0x10, 0x0A, 0x20, 0x05, 0x30, 0x40};
    for (int c = 0; c < 6; c++)
        reg(0x30 + c, setup[c]);
    const uint8_t user[8] = {0x21, 0x61, 0x95, 0xDD, 0xF3, 0xE2, 0x4F, 0x27};
    for (int r = 0; r < 8; r++)
        reg(r, user[r]);
    const uint8_t expect[11] = {0x21, 0x61, 0x95, 0xC0, 0xF3, 0xE2, 0x4F, 0x27, 1, 1, 0x0A};
    for (int i = 0; i < 11; i++)
        EXPECT_EQ(vrc7.custom[i], expect[i]) << "byte " << i;

    // A write to $02 reloads exactly the two user-instrument channels.
    fm_log.clear();
    reg(0x02, 0x95);
    std::vector<int> both = instrument_regs(1);
    for (int r : instrument_regs(3))
        both.push_back(r);
    EXPECT_EQ(fm_log, both);
    for (int c : {1, 3}) {
        SCOPED_TRACE(testing::Message() << "channel " << c);
        EXPECT_EQ(ch(c).op[0].atten, 0x15 * 32);
        EXPECT_EQ(ch(c).op[0].ksl_shift, 1);            // KSL 2
        EXPECT_EQ(ch(c).op[1].ksl_shift, 0);            // KSL 3 from $03
        EXPECT_EQ(ch(c).op[0].wave, SIN_TABLE + 2048);  // $03 bit 3
        EXPECT_EQ(ch(c).op[1].wave, SIN_TABLE + 2048);  // $03 bit 4
        EXPECT_EQ(ch(c).fb_shift, 9 - 5);               // feedback 5
        EXPECT_EQ(ch(c).algo, 0);
    }
    EXPECT_EQ(ch(1).op[1].atten, 0x0A * 4 * 32);
    EXPECT_EQ(ch(3).op[1].atten, 0x05 * 4 * 32);

    // $06 and $07 wait for the next load of the instrument.
    fm_log.clear();
    reg(0x06, 0xF3);
    reg(0x07, 0xF7);
    EXPECT_TRUE(fm_log.empty());
    EXPECT_EQ(vrc7.custom[6], 0xF3);
    EXPECT_NE(ch(1).op[0].sustain, 0x1F800000);
    reg(0x31, 0x0A);
    EXPECT_EQ(ch(1).op[0].sustain, 0x1F800000);  // sustain level 15
    EXPECT_NE(ch(3).op[0].sustain, 0x1F800000);

    // $03 keeps the other bits of byte 3 and leaves the connection at 0.
    reg(0x03, 0x02);
    EXPECT_EQ(vrc7.custom[3], 0x00);
    EXPECT_EQ(vrc7.custom[8], 0);
    EXPECT_EQ(vrc7.custom[9], 0);
    EXPECT_EQ(vrc7.custom[10], 0x04);
    EXPECT_EQ(ch(1).fb_shift, 9 - 2);
}

// The sound unit's samples are the FM buffer, doubled: one render of the
// whole frame at its first sample, then a buffer read per sample.
TEST_F(Vrc7, FrameIsRenderedAtItsFirstSample) {
    play_out();
    ASSERT_EQ(position(), 735);
    reg(0x30, 0x10);
    reg(0x10, 0x80);
    reg(0x20, 0x1C);
    std::vector<int16_t> pcm = render(735);
    const int16_t *buf = nullptr;
    int32_t len = 0;
    vrc7_getbuffer(&buf, &len, nullptr);
    ASSERT_EQ(len, 735);
    ASSERT_NE(buf, nullptr);
    EXPECT_EQ(position(), 735);
    int loud = 0;
    for (int i = 0; i < 735; i++) {
        ASSERT_EQ(pcm[i], std::clamp(2 * buf[i], -32768, 32767)) << i;
        loud += buf[i] != 0;
    }
    EXPECT_GT(loud, 600);
    // The note was keyed before the frame: it sounds from the first samples.
    EXPECT_TRUE(std::any_of(pcm.begin(), pcm.begin() + 20, [](int16_t s) { return s != 0; }));

    // The next frame starts with a render; the rest of it only reads on,
    // even when registers change in between.
    render(100);
    EXPECT_EQ(position(), 100);
    std::vector<int16_t> copy(buf, buf + 735);
    reg(0x20, 0x0C);  // key off, reaching the FM chip at once
    EXPECT_EQ(ch(0).key, 0);
    render(100);
    EXPECT_EQ(position(), 200);
    EXPECT_TRUE(std::equal(copy.begin(), copy.end(), buf));
}

// The render loop's span call reads the frame buffer on and renders the
// next frame where a span crosses into it, adding or storing.
TEST_F(Vrc7, SpanReadsOnAcrossAFrame) {
    play_out();
    reg(0x30, 0x10);
    reg(0x10, 0x80);
    reg(0x20, 0x1C);
    const int16_t *buf = nullptr;
    std::vector<int32_t> mix(1000, 5);
    vrc7_process_span(mix.data(), 500, true);
    vrc7_getbuffer(&buf, nullptr, nullptr);
    ASSERT_NE(buf, nullptr);
    const std::vector<int16_t> first(buf, buf + 735);
    vrc7_process_span(mix.data() + 500, 500, false);
    EXPECT_EQ(position(), 265);
    int loud = 0;
    for (int i = 0; i < 1000; i++) {
        const int32_t expect = i < 500 ? first[i] + 5 : (i < 735 ? first[i] : buf[i - 735]);
        ASSERT_EQ(mix[i], expect) << i;
        loud += mix[i] != 5 && mix[i] != 0;
    }
    EXPECT_GT(loud, 800);
}

// With the expansion channel off the chip is not asked for samples: the
// position stands still and nothing renders, but writes reach the FM chip.
TEST_F(Vrc7, DisabledChannelDoesNotAdvance) {
    render(300);
    const int32_t pos = position();
    apu_setchan(5, false);
    reg(0x11, 0x40);
    reg(0x21, 0x14);
    EXPECT_EQ(ch(1).key, 1);
    for (int16_t s : render(735 * 2))
        ASSERT_EQ(s, 0);
    EXPECT_EQ(position(), pos);
}

// The position carries over to the next song but never past its frame.
TEST_F(Vrc7, PositionStaysInsideTheBufferAcrossSongs) {
    struct Song {
        int rate, fps, frame;
    };
    struct Case {
        Song a;
        int played;  // samples rendered in song a
        Song b;
        int32_t start;  // position when song b starts
    };
    const Case cases[] = {
        {{48000, 50, 960}, 960, {11025, 60, 183}, 183}, {{48000, 50, 960}, 500, {11025, 60, 183}, 183},
        {{48000, 50, 960}, 100, {11025, 60, 183}, 100}, {{11025, 60, 183}, 183, {48000, 50, 960}, 183},
        {{44100, 60, 735}, 735, {44100, 60, 735}, 735},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.a.frame << " -> " << c.b.frame);
        attach(c.a.rate, c.a.fps);
        play_out();
        render(c.played);
        ASSERT_EQ(position(), c.played);
        attach(c.b.rate, c.b.fps);
        int32_t len = 0;
        vrc7_getbuffer(nullptr, &len, nullptr);
        EXPECT_EQ(len, c.b.frame);
        EXPECT_EQ(position(), c.start);
        reg(0x30, 0x10);
        reg(0x10, 0x80);
        reg(0x20, 0x1C);
        for (int f = 0; f < 3; f++) {
            render(c.b.frame);
            ASSERT_GE(position(), 0);
            ASSERT_LE(position(), c.b.frame);
        }
    }
}

// Without an FM chip or a buffer the song plays without FM sound: nothing
// crashes, writes still update the register file, nothing leaks.
TEST(Vrc7Failure, SongPlaysSilentWhenAllocationFails) {
    bool saw_failure = false, saw_success = false;
    for (int32_t k = 0; k < 12; k++) {
        SCOPED_TRACE(testing::Message() << "allocations allowed: " << k);
        const int32_t blocks = mem_blocks_in_use();
        apustate_t *unit = apu_create(44100, 60, 16);
        ASSERT_NE(unit, nullptr);
        apu_setfilter(0);
        mem_fail_after(k);
        apu_setext(unit, &vrc7_ext);
        mem_fail_after(-1);
        apu_reset();
        const int16_t *buf = nullptr;
        vrc7_getbuffer(&buf, nullptr, nullptr);
        // Either both exist or neither does.
        EXPECT_EQ(vrc7.fm == nullptr, buf == nullptr);
        vrc7_write(0x9010, 0x30);
        vrc7_write(0x9030, 0x10);
        vrc7_write(0x9010, 0x20);
        vrc7_write(0x9030, 0x1C);
        EXPECT_EQ(vrc7.regs[0x20], 0x1C);
        std::vector<int16_t> pcm(735 * 2);
        apu_process(pcm.data(), 735);
        apu_process(pcm.data() + 735, 735);
        if (vrc7.fm == nullptr) {
            saw_failure = true;
            EXPECT_TRUE(std::all_of(pcm.begin(), pcm.end(), [](int16_t s) { return s == 0; }));
        } else {
            saw_success = true;
        }
        apu_destroy(unit);
        apu_setcontext(nullptr);
        EXPECT_EQ(vrc7.fm, nullptr);
        EXPECT_EQ(mem_blocks_in_use(), blocks);
    }
    EXPECT_TRUE(saw_failure);
    EXPECT_TRUE(saw_success);
}

// The whole road: the sample VRC7 song keys instrument 1 through the CPU's
// handler list; its first frame is the silent buffer of the attach (or the
// previous song's tail), and FM sound follows.
TEST(Vrc7Song, PlaysThroughTheSoundUnit) {
    for (auto &[name, image] : nsftest::sample_songs()) {
        if (name != "vrc7")
            continue;
        nsftest::SongPlayer p(image);
        ASSERT_TRUE(p.start());
        EXPECT_EQ(vrc7.regs[0x30], 0x10);
        EXPECT_EQ(vrc7.fm->chans[0].key, 1);
        p.frame();
        auto pcm = p.frame();
        EXPECT_TRUE(std::any_of(pcm.begin(), pcm.end(), [](int16_t s) { return s != 0; }));
        return;
    }
    FAIL() << "no vrc7 sample song";
}

}  // namespace
