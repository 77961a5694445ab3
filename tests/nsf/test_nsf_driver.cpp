// Tune driver: the track choice and init registers, the run budget, the
// initial bank layout, chip selection, restart and release.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "ext/fds_snd.h"
#include "ext/mmc5_snd.h"
#include "ext/vrc7_snd.h"
#include "ext/vrcvisnd.h"
#include "nsf/memguard.h"
#include "nsf/nsf.h"
#include "support/nsf_builder.h"

using namespace nsftest;

namespace {

// Init routine that records A, X, Y and the stack pointer at $10-$13.
std::vector<uint8_t> record_registers() {
    return Asm().sta_zp(0x10).stx_zp(0x11).sty_zp(0x12).tsx().stx_zp(0x13).bytes();
}

}  // namespace

TEST(NsfDriver, TrackChoiceAndInitRegisters) {
    struct Case {
        uint8_t song_total;
        int32_t track;
        uint8_t active;  // song started, and A = active - 1
    };
    const Case cases[] = {{5, 3, 3}, {5, 0, 1}, {5, -4, 1}, {5, 9, 5},      {5, 5, 5},
                          {0, 1, 0}, {0, 7, 0}, {0, 0, 1},  {255, 255, 255}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "total " << int(c.song_total) << " track " << c.track);
        NsfHeader h;
        h.song_total = c.song_total;
        SongPlayer p(simple_song(h, record_registers(), {}));
        ASSERT_TRUE(p.start(c.track));
        const uint8_t *ram = p.nsf()->ram_block;
        EXPECT_EQ(p.nsf()->active_song, c.active);
        EXPECT_EQ(ram[0x10], static_cast<uint8_t>(c.active - 1));
        EXPECT_EQ(ram[0x11], 0);  // NTSC
        EXPECT_EQ(ram[0x12], 0);
        EXPECT_EQ(ram[0x13], 0xFD);  // $FF less the stub's return address
    }
}

TEST(NsfDriver, RegionBitZeroGivesXAtInitOnly) {
    for (uint8_t region : {0, 1, 2, 3}) {
        NsfHeader h;
        h.region_flags = region;
        // The play routine never returns: every frame is cut off by the budget.
        SongPlayer p(simple_song(h, record_registers(), Asm(0).byte({0x4C, 0x00, 0x00}).bytes()));
        ASSERT_TRUE(p.start());
        EXPECT_EQ(p.nsf()->ram_block[0x11], region & 1) << "region " << int(region);
        // JMP to itself: patch the target to the play routine's own address.
        uint8_t *play = p.nsf()->rom_image + (p.nsf()->play_address - 0x8000);
        play[1] = static_cast<uint8_t>(p.nsf()->play_address & 0xFF);
        play[2] = static_cast<uint8_t>(p.nsf()->play_address >> 8);
        p.frame();
        EXPECT_GE(p.last_cycles(), 29829);
        EXPECT_LT(p.last_cycles(), 29829 + 8);
    }
}

TEST(NsfDriver, RunsEndAtTheStubAndReportTheirCycles) {
    // Init: NOP, RTS. Play: LDA #0, STA $10, RTS. Each run adds the stub's
    // JSR (6 cycles); the halting opcode itself costs nothing.
    SongPlayer p(simple_song(NsfHeader{}, Asm().nop().bytes(), Asm().lda_imm(0).sta_zp(0x10).bytes()));
    const uint32_t before = nes6502_getcycles(false);
    ASSERT_TRUE(p.start());
    EXPECT_EQ(nes6502_getcycles(false) - before, 6u + 2u + 6u);
    for (int i = 0; i < 3; i++) {
        p.frame();
        EXPECT_EQ(p.last_cycles(), 6 + 2 + 3 + 6);
    }
}

TEST(NsfDriver, CutOffRoutinesDoNotCarryOver) {
    // Init loops forever; play counts at $00 then loops forever. Every frame
    // starts the play routine afresh at $5000 with a fresh stack.
    Asm init(0x8000);
    init.label("spin").pha().jmp("spin");
    std::vector<uint8_t> data = init.bytes();
    Asm play(static_cast<uint16_t>(0x8000 + data.size()));
    const uint16_t play_address = play.here();
    play.inc_zp(0x00).tsx().stx_zp(0x01).label("hang").pha().jmp("hang");
    const std::vector<uint8_t> tail = play.bytes();
    data.insert(data.end(), tail.begin(), tail.end());
    NsfHeader h;
    h.play_address = play_address;
    SongPlayer p(build_nsf(h, data));
    ASSERT_TRUE(p.start());
    for (int frame = 1; frame <= 3; frame++) {
        p.frame();
        EXPECT_EQ(p.nsf()->ram_block[0x00], frame);
        EXPECT_EQ(p.nsf()->ram_block[0x01], 0xFD);
    }
}

TEST(NsfDriver, ChipChosenByTheExactExpansionByte) {
    const std::pair<uint8_t, const extsound_t *> cases[] = {
        {0, nullptr}, {1, &vrcvi_ext}, {2, &vrc7_ext}, {3, nullptr},  {4, &fds_ext},
        {5, nullptr}, {8, &mmc5_ext},  {9, nullptr},   {16, nullptr}, {255, nullptr}};
    for (auto [byte, chip] : cases) {
        NsfHeader h;
        h.expansion_chip = byte;
        SongPlayer p(simple_song(h, {}, {}));
        ASSERT_TRUE(p.start());
        EXPECT_EQ(p.nsf()->sound_unit->expansion, chip) << "expansion byte " << int(byte);
        EXPECT_EQ(p.nsf()->render, p.nsf()->sound_unit->render);
    }
}

TEST(NsfDriver, UnbankedSongAtC000IsSeenTwice) {
    std::vector<uint8_t> data(0x4000);
    for (size_t i = 0; i < data.size(); i++)
        data[i] = static_cast<uint8_t>(i * 7 + (i >> 8));
    data[0] = 0x60;  // init and play: RTS
    NsfHeader h;
    h.load_address = h.init_address = h.play_address = 0xC000;
    SongPlayer p(build_nsf(h, data));
    ASSERT_TRUE(p.start());
    for (uint32_t i = 0; i < data.size(); i += 0x123) {
        EXPECT_EQ(nes6502_getbyte(0x8000 + i), data[i]) << i;
        EXPECT_EQ(nes6502_getbyte(0xC000 + i), data[i]) << i;
    }
}

TEST(NsfDriver, InitialBanksAndTheFdsPages) {
    // Six banks with a marker at each start; the init routine is in bank 0.
    std::vector<uint8_t> data(6 * 0x1000, 0);
    for (int b = 1; b < 6; b++)
        data[b * 0x1000] = static_cast<uint8_t>(0xB0 + b);
    data[0] = 0x60;
    struct Case {
        uint8_t chip;
        std::array<uint8_t, 8> banks;
        uint8_t at6000, at7000, atE000, atF000;
    };
    const Case cases[] = {
        {4, {0, 1, 2, 3, 4, 5, 2, 3}, 0xB2, 0xB3, 0xB2, 0xB3},   // FDS: $6000/$7000 follow bytes 6, 7
        {0, {0, 1, 2, 3, 4, 5, 2, 3}, 0x00, 0x00, 0xB2, 0xB3},   // others keep their RAM there
        {12, {0, 1, 2, 3, 4, 5, 2, 3}, 0x00, 0x00, 0xB2, 0xB3},  // FDS bit among others: not FDS
        {4, {0, 5, 4, 3, 2, 1, 9, 1}, 0x00, 0xB1, 0x00, 0xB1},   // bank 9 is past the data: zeros
    };
    for (const Case &c : cases) {
        NsfHeader h;
        h.expansion_chip = c.chip;
        h.initial_banks = c.banks;
        SongPlayer p(build_nsf(h, data));
        ASSERT_TRUE(p.start());
        EXPECT_EQ(nes6502_getbyte(0x6000), c.at6000);
        EXPECT_EQ(nes6502_getbyte(0x7000), c.at7000);
        EXPECT_EQ(nes6502_getbyte(0xE000), c.atE000);
        EXPECT_EQ(nes6502_getbyte(0xF000), c.atF000);
        EXPECT_EQ(nes6502_getbyte(0x9000), data[c.banks[1] * 0x1000]);
    }
}

TEST(NsfDriver, UnbankedLayoutLeavesTheLowPagesAlone) {
    // Data at $F000 running 8 KB would wrap into page 0; RAM and the stub
    // pages keep their blocks, the song still runs.
    std::vector<uint8_t> data(0x2000, 0xEA);
    const std::vector<uint8_t> init = Asm(0xF000).lda_imm(0x42).sta_zp(0x20).rts().bytes();
    std::copy(init.begin(), init.end(), data.begin());
    NsfHeader h;
    h.load_address = h.init_address = h.play_address = 0xF000;
    SongPlayer p(build_nsf(h, data));
    ASSERT_TRUE(p.start());
    EXPECT_EQ(p.nsf()->ram_block[0x20], 0x42);
    for (int page = 0; page < 6; page++)
        EXPECT_TRUE(page == 0 || page == 5 || p.nsf()->cpu_ctx->pages[page] == nullptr) << page;
    EXPECT_EQ(p.nsf()->cpu_ctx->pages[0], p.nsf()->ram_block);
    EXPECT_EQ(p.nsf()->cpu_ctx->pages[5], p.nsf()->page_block[0]);
    EXPECT_EQ(nes6502_getbyte(0xF000), 0xA9);
}

TEST(NsfDriver, RestartClearsRamButNotThePage5Block) {
    // Play writes RAM, $5C00 and $6000; starting the track again clears RAM
    // and $6000-$7FFF, keeps $5C00-$5FFF and replaces the sound unit.
    Asm play;
    play.lda_imm(0x99).sta_zp(0x30).sta_abs(0x5C00).sta_abs(0x6000).sta_abs(0x7FFF);
    SongPlayer p(simple_song(NsfHeader{}, {}, play.bytes()));
    ASSERT_TRUE(p.start());
    p.frame();
    ASSERT_EQ(p.nsf()->ram_block[0x30], 0x99);
    const int32_t blocks = mem_blocks_in_use();
    ASSERT_TRUE(nsf_playtrack(p.nsf(), 1, 44100, 16));
    EXPECT_EQ(mem_blocks_in_use(), blocks);
    EXPECT_EQ(p.nsf()->ram_block[0x30], 0x00);
    EXPECT_EQ(p.nsf()->page_block[1][0], 0x00);
    EXPECT_EQ(p.nsf()->page_block[2][0xFFF], 0x00);
    EXPECT_EQ(p.nsf()->page_block[0][0xC00], 0x99);
}

TEST(NsfDriver, ReleaseAndFailedStart) {
    const int32_t blocks = mem_blocks_in_use();
    const std::vector<uint8_t> image = simple_song(NsfHeader{}, {}, {});
    nsffile_t *nsf = nsf_load(nullptr, image.data(), static_cast<int32_t>(image.size()));
    ASSERT_NE(nsf, nullptr);
    ASSERT_TRUE(nsf_playtrack(nsf, 1, 44100, 16));
    EXPECT_NE(nsf->sound_unit, nullptr);
    nsf_free(&nsf);  // the sound unit goes with the record
    EXPECT_EQ(nsf, nullptr);
    EXPECT_EQ(mem_blocks_in_use(), blocks);
    nsf_free(&nsf);     // a null record
    nsf_free(nullptr);  // no pointer at all
    EXPECT_EQ(nsf_frame(nullptr), 0);

    // No sound unit: the record is released and the caller told so.
    nsf = nsf_load(nullptr, image.data(), static_cast<int32_t>(image.size()));
    ASSERT_NE(nsf, nullptr);
    mem_fail_after(0);
    const bool started = nsf_playtrack(nsf, 1, 44100, 16);
    mem_fail_after(-1);
    EXPECT_FALSE(started);
    EXPECT_EQ(mem_blocks_in_use(), blocks);
}

TEST(NsfDriver, HeaderOnlyRecordHasNothingToRun) {
    // A 128-byte file loads with no data; a track on it runs zeros (BRK)
    // without leaving its memory.
    std::vector<uint8_t> image = build_nsf(NsfHeader{}, {});
    SongPlayer p(image);
    ASSERT_NE(p.nsf(), nullptr);
    EXPECT_EQ(p.nsf()->image_length, 0);
    ASSERT_TRUE(p.start());
    p.frame();
    EXPECT_GE(p.last_cycles(), 29829);
}
