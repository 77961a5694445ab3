// Memory map: the handler lists, what each region of the address space
// gives a running tune, and bank switching (also from inside a program and
// with windows that reach past the song data).
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "nsf/nsf.h"
#include "support/nsf_builder.h"

using namespace nsftest;

namespace {

std::unique_ptr<SongPlayer> started(const NsfHeader &h, const std::vector<uint8_t> &data) {
    auto p = std::make_unique<SongPlayer>(build_nsf(h, data));
    EXPECT_NE(p->nsf(), nullptr);
    EXPECT_TRUE(p->start());
    return p;
}

template <typename Range>
struct Expected {
    uint32_t first, last;
    decltype(Range::handler) handler;
};

template <typename Range>
void expect_list(const Range *list, const std::vector<Expected<Range>> &want) {
    for (size_t i = 0; i < want.size(); i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(list[i].first, want[i].first);
        EXPECT_EQ(list[i].last, want[i].last);
        EXPECT_EQ(list[i].handler, want[i].handler);
    }
}

constexpr uint32_t END = NES6502_END_OF_LIST;

// A chip with more read ranges than the lists have room for.
uint8_t chip_read(uint32_t) { return 0x42; }
void chip_write(uint32_t, uint8_t) {}
void chip_nop(void) {}
int32_t chip_silence(void) { return 0; }
memread_t many_reads[41];
const memwrite_t chip_writes[] = {{0x9000, 0x9002, chip_write}, {0x5000, 0x5015, chip_write}, {END, END, nullptr}};
const extsound_t wide_chip = {chip_nop, chip_nop, chip_nop, chip_silence, many_reads, chip_writes};

}  // namespace

TEST(NsfMap, ListsWithoutAChip) {
    auto p = started(NsfHeader{}, {0x60});
    expect_list<memread_t>(nsf_readhandler, {{0x0800, 0x1FFF, read_mirrored_ram},
                                             {0x4000, 0x4017, apu_read},
                                             {0x2000, 0x5BFF, invalid_read},
                                             {END, END, nullptr}});
    expect_list<memwrite_t>(nsf_writehandler, {{0x0800, 0x1FFF, write_mirrored_ram},
                                               {0x4000, 0x4017, apu_write},
                                               {0x5FF6, 0x5FFF, nsf_bankswitch},
                                               {0x2000, 0x5BFF, invalid_write},
                                               {0x8000, 0xFFFF, invalid_write},
                                               {END, END, nullptr}});
}

TEST(NsfMap, ChipRangesGoBetweenFixedAndCatchAllAndAreCapped) {
    for (int i = 0; i < 40; i++)
        many_reads[i] = {static_cast<uint32_t>(0x6000 + i), static_cast<uint32_t>(0x6000 + i), chip_read};
    many_reads[40] = {END, END, nullptr};
    auto p = started(NsfHeader{}, {0x60});
    apu_setext(p->nsf()->sound_unit, &wide_chip);
    build_address_handlers(p->nsf());

    // Two fixed reads and 30 of the chip's 40 fill the 32 places.
    EXPECT_EQ(nsf_readhandler[1].handler, apu_read);
    for (int i = 2; i < 32; i++)
        EXPECT_EQ(nsf_readhandler[i].first, static_cast<uint32_t>(0x6000 + i - 2)) << i;
    expect_list<memread_t>(nsf_readhandler + 32, {{0x2000, 0x5BFF, invalid_read}, {END, END, nullptr}});
    expect_list<memwrite_t>(nsf_writehandler + 2, {{0x5FF6, 0x5FFF, nsf_bankswitch},
                                                   {0x9000, 0x9002, chip_write},
                                                   {0x5000, 0x5015, chip_write},
                                                   {0x2000, 0x5BFF, invalid_write},
                                                   {0x8000, 0xFFFF, invalid_write},
                                                   {END, END, nullptr}});
    apu_setext(p->nsf()->sound_unit, nullptr);
}

TEST(NsfMap, WhatEachRegionGivesARunningTune) {
    Asm code(0x8000);
    // Stores first, each into a different region.
    const std::pair<uint16_t, uint8_t> stores[] = {{0x07FF, 0x5A}, {0x0801, 0x77}, {0x5C00, 0x33}, {0x5800, 0x44},
                                                   {0x6000, 0x66}, {0x8000, 0x11}, {0x2000, 0x22}};
    for (auto [address, value] : stores)
        code.lda_imm(value).sta_abs(address);
    struct Read {
        uint16_t address;
        uint8_t expected;
        const char *why;
    };
    const Read reads[] = {
        {0x2002, 0xFF, "no memory below $5C00"},
        {0x4018, 0xFF, "past the sound registers"},
        {0x5000, 0xFF, "the call stub is not data"},
        {0x5FF8, 0x00, "bank registers read the block"},
        {0x1FFF, 0x5A, "mirror of RAM $07FF"},
        {0x0801, 0x77, "mirror of RAM $0001"},
        {0x5C00, 0x33, "RAM at $5C00"},
        {0x5800, 0xFF, "writes to $5800 are dropped"},
        {0x6000, 0x66, "RAM at $6000"},
        {0x8000, 0xA9, "song data, not the $11 written"},
        {0x1000, 0x00, "mirror of RAM $0000"},
    };
    for (size_t i = 0; i < std::size(reads); i++)
        code.lda_abs(reads[i].address).sta_abs(static_cast<uint16_t>(0x0300 + i));
    code.rts();
    auto p = started(NsfHeader{}, code.bytes());
    const nsffile_t *nsf = p->nsf();
    for (size_t i = 0; i < std::size(reads); i++)
        EXPECT_EQ(nsf->ram_block[0x300 + i], reads[i].expected) << reads[i].why;
    EXPECT_EQ(nsf->ram_block[0x001], 0x77);
    EXPECT_EQ(nsf->page_block[0][0x800], 0x00);
    EXPECT_EQ(nsf->rom_image[0], 0xA9);
}

TEST(NsfMap, BankSwitchFromInsideARunningProgram) {
    // Four banks with a marker at each start; bank 3 holds a routine at $A001.
    std::vector<uint8_t> data(4 * 0x1000, 0);
    for (int b = 0; b < 4; b++)
        data[b * 0x1000] = static_cast<uint8_t>(0xC0 + b);
    const std::vector<uint8_t> routine = Asm(0xA001).lda_imm(0x99).sta_abs(0x0301).rts().bytes();
    std::copy(routine.begin(), routine.end(), data.begin() + 0x3001);
    Asm code(0x8001);
    code.lda_abs(0xA000)
        .sta_abs(0x0302)  // bank 2 before the switch
        .lda_imm(0x03)
        .sta_abs(0x5FFA)  // bank 3 into $A000
        .lda_abs(0xA000)
        .sta_abs(0x0300)  // the very next read sees it
        .jsr(0xA001)
        .rts();  // and so do fetches
    const std::vector<uint8_t> init = code.bytes();
    std::copy(init.begin(), init.end(), data.begin() + 1);
    NsfHeader h;
    h.initial_banks = {0, 1, 2, 3, 4, 5, 6, 7};
    h.init_address = 0x8001;
    auto p = started(h, data);
    const nsffile_t *nsf = p->nsf();
    EXPECT_EQ(nsf->ram_block[0x302], 0xC2);
    EXPECT_EQ(nsf->ram_block[0x300], 0xC3);
    EXPECT_EQ(nsf->ram_block[0x301], 0x99);
    EXPECT_EQ(nes6502_getbyte(0xA000), 0xC3);
    EXPECT_EQ(nsf->cpu_ctx->pages[10], nsf->rom_image + 3 * 0x1000);
}

TEST(NsfMap, LoadAddressOffABankBoundary) {
    // Data byte 0 appears at $8100; the $100 bytes before it read as zero.
    NsfHeader h;
    h.load_address = 0x8100;
    h.init_address = 0x8100;
    h.play_address = 0x8100;
    auto p = started(h, Asm(0x8100).lda_abs(0x8100).sta_abs(0x0300).lda_abs(0x80FF).sta_abs(0x0301).rts().bytes());
    EXPECT_EQ(p->nsf()->ram_block[0x300], 0xAD);
    EXPECT_EQ(p->nsf()->ram_block[0x301], 0x00);
    EXPECT_EQ(nes6502_getbyte(0x8000), 0x00);
}

TEST(NsfMap, WindowsPastTheDataStayInsideTheBlock) {
    // A 12-byte song at $8800: bank 0's page starts $800 bytes before the
    // data, and every bank number beyond it has no data at all. Run under
    // the address sanitizer this shows no access leaves the song's block.
    Asm code(0x8800);
    code.lda_imm(0xC8)
        .sta_abs(0x5FFC)  // bank 200 into $C000
        .lda_abs(0xC000)
        .sta_abs(0x0300)
        .lda_abs(0xCFFF)
        .sta_abs(0x0301)
        .lda_imm(0x00)
        .sta_abs(0x5FF6)  // bank 0 into $6000 (RAM page)
        .lda_imm(0x5E)
        .sta_abs(0x6FFF)  // write past the data end
        .lda_abs(0x6FFF)
        .sta_abs(0x0302)
        .lda_abs(0x6000)
        .sta_abs(0x0303)  // front padding
        .lda_imm(0xFF)
        .sta_abs(0x5FF7)  // bank 255 into $7000
        .lda_imm(0x7A)
        .sta_abs(0x7FFF)
        .rts();
    NsfHeader h;
    h.load_address = h.init_address = h.play_address = 0x8800;
    std::vector<uint8_t> data = code.bytes();
    const std::vector<uint8_t> original = data;
    auto p = started(h, data);
    const nsffile_t *nsf = p->nsf();
    EXPECT_EQ(nsf->ram_block[0x300], 0x00);
    EXPECT_EQ(nsf->ram_block[0x301], 0x00);
    EXPECT_EQ(nsf->ram_block[0x302], 0x5E);
    EXPECT_EQ(nsf->ram_block[0x303], 0x00);
    EXPECT_EQ(std::vector<uint8_t>(nsf->rom_image, nsf->rom_image + nsf->image_length), original);
    EXPECT_EQ(nes6502_getbyte(0x8000), 0x00);  // the sample channel's view
    EXPECT_EQ(nes6502_getbyte(0x8800), original[0]);
    EXPECT_EQ(nes6502_getbyte(0xC123), 0x00);
    // Pages 1 to 4 have no memory at all.
    for (int page = 1; page <= 4; page++)
        EXPECT_EQ(nsf->cpu_ctx->pages[page], nullptr);
}
