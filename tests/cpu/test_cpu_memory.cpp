// Memory access: init and reset, context load and copy, handler dispatch,
// pages without memory or with a block smaller than 4 KB, and handlers
// that call back into the core while it runs.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>

#include "cpu_fixture.h"

using namespace cputest;

namespace {

constexpr uint32_t END = NES6502_END_OF_LIST;

// A record of every handler call, filled by the handlers below.
struct Call {
    char kind;  // 'r' or 'w' plus the handler's tag in `tag`
    int tag;
    uint32_t address;
    uint8_t value;
    uint32_t cycles;  // nes6502_getcycles(false) at the call
};
std::vector<Call> calls;

template <int Tag>
uint8_t rd_tagged(uint32_t address) {
    calls.push_back({'r', Tag, address, 0, nes6502_getcycles(false)});
    return (uint8_t)(0xA0 + Tag);
}
template <int Tag>
void wr_tagged(uint32_t address, uint8_t value) {
    calls.push_back({'w', Tag, address, value, nes6502_getcycles(false)});
}

TEST(CpuState, InitSetsAXYAndSOnly) {
    Machine m;
    m.ctx.a = 1, m.ctx.x = 2, m.ctx.y = 3, m.ctx.s = 4, m.ctx.p = 0x5A;
    m.ctx.dma_stall = 7;
    m.ctx.pending_ints = NMI_MASK;
    m.start(0x1234);
    nes6502_init();
    cpustate_t r = Machine::regs();
    EXPECT_EQ(r.a, 0);
    EXPECT_EQ(r.x, 0);
    EXPECT_EQ(r.y, 0);
    EXPECT_EQ(r.s, 0xFF);
    EXPECT_EQ(r.p, 0x5A);
    EXPECT_EQ(r.pc, 0x1234u);
    EXPECT_EQ(r.dma_stall, 7);
    EXPECT_EQ(r.pending_ints, NMI_MASK);
}

TEST(CpuState, ResetTakesTheVectorFromPage15) {
    Machine m;
    std::vector<uint8_t> top(0x1000, 0);
    top[0xFFC] = 0x00;
    top[0xFFD] = 0x80;
    m.ctx.pages[15] = top.data();  // page 15 is its own block
    m.mem[0xFFFD] = 0x11;          // not what page 15 shows
    m.ctx.s = 0x42;
    m.ctx.dma_stall = 5;
    m.ctx.pending_ints = 3;
    m.start(0);
    nes6502_reset();
    cpustate_t r = Machine::regs();
    EXPECT_EQ(r.pc, 0x8000u);
    EXPECT_EQ(r.p, 0x26);
    EXPECT_EQ(r.s, 0x42);
    EXPECT_EQ(r.dma_stall, 0);
    EXPECT_EQ(r.pending_ints, 0);
}

TEST(CpuState, GetContextGivesBackWhatWasLoaded) {
    static uint8_t block[2048];
    static memread_t reads[] = {{0x4000, 0x4017, rd_tagged<1>}, {END, END, nullptr}};
    static memwrite_t writes[] = {{END, END, nullptr}};
    cpustate_t in{};
    for (int p = 0; p < 16; p++)
        in.pages[p] = (p >= 1 && p <= 4) ? nullptr : block;
    in.page_bytes[0] = 2048;
    in.page_bytes[7] = 100;
    in.readers = reads;
    in.writers = writes;
    in.dma_stall = -3;
    in.pc = 0xBEEF;
    in.a = 1, in.p = 2, in.x = 3, in.y = 4, in.s = 5;
    in.pending_ints = 3;
    nes6502_setcontext(&in);
    cpustate_t out;
    std::memset(&out, 0xCC, sizeof out);
    nes6502_getcontext(&out);
    for (int p = 0; p < 16; p++) {
        EXPECT_EQ(out.pages[p], in.pages[p]) << p;
        EXPECT_EQ(out.page_bytes[p], in.page_bytes[p]) << p;
    }
    EXPECT_EQ(out.readers, in.readers);
    EXPECT_EQ(out.writers, in.writers);
    EXPECT_EQ(out.dma_stall, in.dma_stall);
    EXPECT_EQ(out.pc, in.pc);
    EXPECT_EQ(out.a, in.a);
    EXPECT_EQ(out.p, in.p);
    EXPECT_EQ(out.x, in.x);
    EXPECT_EQ(out.y, in.y);
    EXPECT_EQ(out.s, in.s);
    EXPECT_EQ(out.pending_ints, in.pending_ints);
}

// Runs `code` at $C000 until its closing $F2 and returns A.
uint8_t run_to_halt(Machine &m, std::initializer_list<uint8_t> code) {
    m.load(0xC000, code);
    m.start(0xC000);
    nes6502_execute(1000);
    return Machine::regs().a;
}

TEST(CpuMemory, ReadOf0800WithNoHandlersIsPage0Byte800) {
    Machine m;
    m.mem[0x800] = 0x5C;
    m.mem[0x000] = 0x11;
    EXPECT_EQ(run_to_halt(m, {0xAD, 0x00, 0x08, 0xF2}), 0x5C);  // LDA $0800 ; HLT
}

TEST(CpuMemory, ReadListCoversOnly0800To7FFF) {
    static memread_t reads[] = {{0x0000, 0xFFFF, rd_tagged<1>}, {END, END, nullptr}};
    Machine m;
    m.ctx.readers = reads;
    m.mem[0x0700] = 0x07;
    m.mem[0x9000] = 0x09;
    calls.clear();
    // LDA $0700 ; LDA $9000 ; LDA $0800 ; LDA $7FFF ; HLT
    EXPECT_EQ(run_to_halt(m, {0xAD, 0x00, 0x07, 0xAD, 0x00, 0x90, 0xAD, 0x00, 0x08, 0xAD, 0xFF, 0x7F, 0xF2}), 0xA1);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].address, 0x0800u);
    EXPECT_EQ(calls[1].address, 0x7FFFu);
}

TEST(CpuMemory, WritesFrom0800ScanTheListAndFallBackToThePage) {
    static memwrite_t writes[] = {{0x8000, 0x8FFF, wr_tagged<1>}, {END, END, nullptr}};
    Machine m;
    std::vector<uint8_t> page9(0x1000, 0);
    m.ctx.pages[9] = page9.data();
    m.ctx.writers = writes;
    calls.clear();
    // LDA #$33 ; STA $0400 ; STA $8123 ; STA $9000 ; HLT
    run_to_halt(m, {0xA9, 0x33, 0x8D, 0x00, 0x04, 0x8D, 0x23, 0x81, 0x8D, 0x00, 0x90, 0xF2});
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].address, 0x8123u);
    EXPECT_EQ(calls[0].value, 0x33);
    EXPECT_EQ(m.mem[0x8123], 0x00);
    EXPECT_EQ(m.mem[0x0400], 0x33);
    EXPECT_EQ(page9[0], 0x33);
}

TEST(CpuMemory, FirstMatchingRangeWins) {
    static memread_t reads[] = {{0x4000, 0x4003, rd_tagged<1>}, {0x4000, 0x40FF, rd_tagged<2>}, {END, END, nullptr}};
    static memwrite_t writes[] = {{0x5000, 0x50FF, wr_tagged<1>}, {0x5080, 0x5080, wr_tagged<2>}, {END, END, nullptr}};
    Machine m;
    m.ctx.readers = reads;
    m.ctx.writers = writes;
    calls.clear();
    // LDA $4002 ; LDA $4004 ; STA $5080 ; HLT
    run_to_halt(m, {0xAD, 0x02, 0x40, 0xAD, 0x04, 0x40, 0x8D, 0x80, 0x50, 0xF2});
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].tag, 1);
    EXPECT_EQ(calls[1].tag, 2);
    EXPECT_EQ(calls[2].tag, 1);
}

// Each data access is made once: a read-modify-write reads once and writes
// once, an index crossing a page adds no access, a no-operation makes none.
TEST(CpuMemory, OneHandlerCallPerAccess) {
    static memread_t reads[] = {{0x4000, 0x5FFF, rd_tagged<1>}, {END, END, nullptr}};
    static memwrite_t writes[] = {{0x4000, 0x5FFF, wr_tagged<1>}, {END, END, nullptr}};
    struct Row {
        const char *name;
        std::vector<uint8_t> code;
        std::vector<char> kinds;
        uint32_t address;
    };
    const Row rows[] = {
        {"DEC $4000", {0xCE, 0x00, 0x40}, {'r', 'w'}, 0x4000},
        {"DCP $40F0,X crossing", {0xDF, 0xF0, 0x40}, {'r', 'w'}, 0x4110},
        {"LDA $40F0,X crossing", {0xBD, 0xF0, 0x40}, {'r'}, 0x4110},
        {"STA $40F0,X crossing", {0x9D, 0xF0, 0x40}, {'w'}, 0x4110},
        {"NOP $40F0,X", {0xDC, 0xF0, 0x40}, {}, 0},
        {"NOP $4000", {0x0C, 0x00, 0x40}, {}, 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        Machine m;
        m.ctx.readers = reads;
        m.ctx.writers = writes;
        m.ctx.x = 0x20;
        uint16_t at = 0xC000;
        for (uint8_t b : row.code)
            m.mem[at++] = b;
        m.start(0xC000);
        calls.clear();
        nes6502_execute(1);
        ASSERT_EQ(calls.size(), row.kinds.size());
        for (size_t i = 0; i < calls.size(); i++) {
            EXPECT_EQ(calls[i].kind, row.kinds[i]);
            EXPECT_EQ(calls[i].address, row.address);
        }
        if (row.kinds.size() == 2) {
            EXPECT_EQ(calls[1].value, 0xA0);  // DCP's decrement of the handler's $A1
        }
    }
}

TEST(CpuMemory, PagesWithoutMemoryReadOpenBusAndDropWrites) {
    Machine m;
    m.ctx.pages[1] = nullptr;
    m.ctx.pages[4] = nullptr;
    m.load(0x4000, {0xA9, 0x00});  // never seen: page 4 has no memory
    // LDA #$00 ; STA $1000 ; LDA $1000 ; HLT
    EXPECT_EQ(run_to_halt(m, {0xA9, 0x00, 0x8D, 0x00, 0x10, 0xAD, 0x00, 0x10, 0xF2}), 0xFF);
    EXPECT_EQ(nes6502_getbyte(0x1234), 0xFF);
    EXPECT_EQ(Machine::regs().pages[1], nullptr);

    // A jump into page 4 fetches $FF bytes: ISB $FFFF,X with X = 0.
    m.load(0xC000, {0x4C, 0x00, 0x40});
    m.start(0xC000);
    nes6502_execute(3);
    nes6502_execute(1);
    EXPECT_EQ(Machine::regs().pc, 0x4003u);
    EXPECT_EQ(m.mem[0xFFFF], 0x01);  // the ISB wrote through page 15
}

// A 2 KB block in page 0 is seen mirrored across $0000-$0FFF, an odd-sized
// block through its largest power of two; nothing reaches past either.
TEST(CpuMemory, SmallBlocksAreMirroredWithinThemselves) {
    Machine m;
    auto ram = std::make_unique<uint8_t[]>(2048);
    auto odd = std::make_unique<uint8_t[]>(1000);  // seen as 512 bytes
    std::memset(ram.get(), 0, 2048);
    std::memset(odd.get(), 0, 1000);
    m.ctx.pages[0] = ram.get();
    m.ctx.page_bytes[0] = 2048;
    m.ctx.pages[6] = odd.get();
    m.ctx.page_bytes[6] = 1000;
    ram[0x005] = 0x55;
    // LDA $0805 ; STA $0FFF ; STA $6FFF ; LDX $61FF ; HLT
    EXPECT_EQ(run_to_halt(m, {0xAD, 0x05, 0x08, 0x8D, 0xFF, 0x0F, 0x8D, 0xFF, 0x6F, 0xAE, 0xFF, 0x61, 0xF2}), 0x55);
    EXPECT_EQ(ram[0x7FF], 0x55);
    EXPECT_EQ(odd[0x1FF], 0x55);
    EXPECT_EQ(Machine::regs().x, 0x55);
    EXPECT_EQ(nes6502_getbyte(0x6DFF), 0x55);

    // The stack and zero page live in the same block.
    m.load(0xC000, {0x48, 0xF2});  // PHA ; HLT
    m.ctx.a = 0x77;
    m.start(0xC000);
    nes6502_execute(10);
    EXPECT_EQ(ram[0x1FF], 0x77);
}

// Malformed lists do not crash the core: a null list is empty, a record
// without a handler is passed over.
TEST(CpuMemory, NullListsAndHandlerlessRecordsArePassedOver) {
    Machine m;
    m.ctx.readers = nullptr;
    m.ctx.writers = nullptr;
    m.mem[0x4000] = 0x12;
    // LDA $4000 ; STA $4001 ; HLT
    EXPECT_EQ(run_to_halt(m, {0xAD, 0x00, 0x40, 0x8D, 0x01, 0x40, 0xF2}), 0x12);
    EXPECT_EQ(m.mem[0x4001], 0x12);

    static memread_t reads[] = {{0x4000, 0x4FFF, nullptr}, {0x4000, 0x4FFF, rd_tagged<3>}, {END, END, nullptr}};
    static memwrite_t writes[] = {{0x4000, 0x4FFF, nullptr}, {0x4000, 0x4FFF, wr_tagged<3>}, {END, END, nullptr}};
    Machine m2;
    m2.ctx.readers = reads;
    m2.ctx.writers = writes;
    calls.clear();
    EXPECT_EQ(run_to_halt(m2, {0xAD, 0x00, 0x40, 0x8D, 0x01, 0x40, 0xF2}), 0xA3);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1].kind, 'w');
    EXPECT_EQ(calls[1].tag, 3);
}

TEST(CpuMemory, GetByteReadsThePageTable) {
    static memread_t reads[] = {{0x8000, 0xFFFF, rd_tagged<1>}, {END, END, nullptr}};
    Machine m;
    m.ctx.readers = reads;
    m.mem[0xABCD] = 0x3C;
    m.start(0);
    calls.clear();
    EXPECT_EQ(nes6502_getbyte(0xABCD), 0x3C);
    EXPECT_TRUE(calls.empty());
}

// ---- handlers calling back into the core ----

std::vector<uint8_t> *alt_page;
cpustate_t seen_in_handler;

// Switches page 12 to alt_page, the way the memory map's bank register does.
void bank_switch(uint32_t, uint8_t) {
    cpustate_t c;
    nes6502_getcontext(&c);
    seen_in_handler = c;
    c.pages[12] = alt_page->data();
    c.a = 0x99;  // register fields loaded from a handler do not reach the run
    nes6502_setcontext(&c);
}

TEST(CpuReentry, BankSwitchFromAWriteHandlerTakesEffectOnTheNextFetch) {
    static memwrite_t writes[] = {{0x5FFC, 0x5FFC, bank_switch}, {END, END, nullptr}};
    Machine m;
    std::vector<uint8_t> alt(0x1000, 0);
    alt_page = &alt;
    m.ctx.writers = writes;
    // $C000: LDA #$42 ; STA $5FFC ; then the old page has LDA #$11 ; HLT
    m.load(0xC000, {0xA9, 0x42, 0x8D, 0xFC, 0x5F, 0xA9, 0x11, 0xF2});
    // the new page has TAX ; LDA #$77 ; HLT at the same place
    alt[5] = 0xAA, alt[6] = 0xA9, alt[7] = 0x77, alt[8] = 0xF2;
    m.start(0xC000);
    nes6502_execute(100);
    cpustate_t r = Machine::regs();
    EXPECT_EQ(r.a, 0x77);
    EXPECT_EQ(r.x, 0x42);  // A was still the run's own when TAX ran
    EXPECT_EQ(r.pages[12], alt.data());
    EXPECT_EQ(seen_in_handler.a, 0x00);  // the registers as the run began
    EXPECT_EQ(seen_in_handler.pc, 0xC000u);
}

void raise_irq(uint32_t, uint8_t) { nes6502_irq(); }
void charge_dma(uint32_t, uint8_t) { nes6502_setdma(5); }

TEST(CpuReentry, IrqAndDmaFromAHandlerAreTakenAtTheNextStep) {
    static memwrite_t writes[] = {{0x4000, 0x4000, raise_irq}, {0x4001, 0x4001, charge_dma}, {END, END, nullptr}};
    Machine m;
    m.ctx.writers = writes;
    m.poke({{0xFFFE, 0x00}, {0xFFFF, 0xD0}});
    m.load(0xD000, {0xF2});
    m.load(0xC000, {0x8D, 0x00, 0x40, 0xEA});  // STA $4000 ; NOP
    m.start(0xC000);
    EXPECT_EQ(nes6502_execute(100), 4);  // STA, then the entry into a halt
    cpustate_t r = Machine::regs();
    EXPECT_EQ(r.pc, 0xD001u);
    EXPECT_EQ(m.mem[0x1FF], 0xC0);
    EXPECT_EQ(m.mem[0x1FE], 0x03);

    Machine m2;
    m2.ctx.writers = writes;
    m2.load(0xC000, {0x8D, 0x01, 0x40, 0xF2});  // STA $4001 ; HLT
    m2.start(0xC000);
    EXPECT_EQ(nes6502_execute(100), 4 + 5);
    EXPECT_EQ(Machine::regs().dma_stall, 0);
}

TEST(CpuReentry, HandlersSeeTheCountUpToTheirInstruction) {
    static memwrite_t writes[] = {{0x4000, 0x4017, wr_tagged<1>}, {END, END, nullptr}};
    static memread_t reads[] = {{0x4000, 0x4017, rd_tagged<2>}, {END, END, nullptr}};
    Machine m;
    m.ctx.writers = writes;
    m.ctx.readers = reads;
    // NOP ; STA $4000 ; INC $4001 ; HLT
    m.load(0xC000, {0xEA, 0x8D, 0x00, 0x40, 0xEE, 0x01, 0x40, 0xF2});
    m.start(0xC000);
    nes6502_setdma(3);
    uint32_t t0 = nes6502_getcycles(false);
    calls.clear();
    EXPECT_EQ(nes6502_execute(100), 3 + 2 + 4 + 6);
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].cycles - t0, 3u + 2u);       // stall and NOP, not the STA
    EXPECT_EQ(calls[1].cycles - t0, 3u + 2u + 4u);  // INC's read
    EXPECT_EQ(calls[2].cycles - t0, 3u + 2u + 4u);  // and its write
}

// Random code over blocks of exact, odd sizes (pages without memory among
// them) and a bank register that swaps pages mid-run: whatever the bytes,
// every access stays inside its block (the sanitizer build checks that) and
// a run ends either on its budget or just past a halting opcode.
std::vector<std::unique_ptr<uint8_t[]>> *random_blocks;
std::vector<uint32_t> *random_sizes;
int random_switches;

// Any write to $5000-$5FFF puts block (value mod count), or no memory, into
// page (address AND 15).
void random_bank_write(uint32_t address, uint8_t value) {
    cpustate_t c;
    nes6502_getcontext(&c);
    size_t pick = value % (random_blocks->size() + 1);
    bool none = pick == random_blocks->size();
    c.pages[address & 15] = none ? nullptr : (*random_blocks)[pick].get();
    c.page_bytes[address & 15] = none ? 0 : (*random_sizes)[pick];
    nes6502_setcontext(&c);
    random_switches++;
}

TEST(CpuMemory, RandomCodeStaysInsideItsBlocks) {
    static memwrite_t writes[] = {{0x5000, 0x5FFF, random_bank_write}, {END, END, nullptr}};
    static memread_t reads[] = {{END, END, nullptr}};
    static constexpr uint32_t sizes[16] = {2048, 0,    0,    0,    0,    4096, 4096, 300,
                                           4096, 1000, 4096, 2048, 4096, 100,  4096, 1};
    random_switches = 0;
    for (uint32_t seed = 1; seed <= 20; seed++) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        std::vector<std::unique_ptr<uint8_t[]>> blocks;
        std::vector<uint32_t> block_sizes;
        random_blocks = &blocks;
        random_sizes = &block_sizes;
        cpustate_t random_ctx{};
        for (int p = 0; p < 16; p++) {
            if (sizes[p] == 0) {
                random_ctx.pages[p] = nullptr;
                continue;
            }
            blocks.push_back(std::make_unique<uint8_t[]>(sizes[p]));  // exact size: overruns are caught
            block_sizes.push_back(sizes[p]);
            for (uint32_t i = 0; i < sizes[p]; i++)
                blocks.back()[i] = (uint8_t)rng();
            random_ctx.pages[p] = blocks.back().get();
            random_ctx.page_bytes[p] = sizes[p];
        }
        random_ctx.readers = reads;
        random_ctx.writers = writes;
        random_ctx.pc = 0x8000 + (rng() & 0x7FFF);
        random_ctx.s = (uint8_t)rng();
        random_ctx.p = (uint8_t)rng();
        nes6502_setcontext(&random_ctx);
        for (int run = 0; run < 50; run++) {
            if (run % 7 == 0)
                nes6502_irq();
            if (run % 11 == 0)
                nes6502_nmi();
            int32_t cycles = nes6502_execute(2000);
            cpustate_t r = Machine::regs();
            ASSERT_LT(r.pc, 0x10000u);
            if (cycles < 2000) {
                uint8_t op = nes6502_getbyte((r.pc - 1) & 0xFFFF);
                EXPECT_EQ(op & 0x0F, 0x02) << "ended early without halting";
                EXPECT_TRUE(op != 0x82 && op != 0xA2 && op != 0xC2 && op != 0xE2);
                r.pc = 0x8000 + (rng() & 0x7FFF);  // go on elsewhere
                nes6502_setcontext(&r);
            }
        }
    }
    EXPECT_GT(random_switches, 100);  // the pages really did change under the runs
}

}  // namespace

namespace {

// Instruction bytes are read where they live at the moment they are
// fetched: an instruction across a page end takes each byte from its own
// page (page 9 is a block of its own here, not the flat array's next 4 KB),
// code in a 2 KB block runs on through its mirror, and a store into the
// code ahead changes what runs next.
TEST(CpuFetch, EachInstructionByteComesFromWhereItLivesWhenFetched) {
    struct Case {
        const char *name;
        uint16_t org;
        Bytes bytes;  // code and data, placed through the page table
        uint8_t a;    // A when the run has halted
    };
    const Case cases[] = {
        // LDA #$42 with its opcode at $8FFF and its operand in page 9
        {"operand in the next page", 0x8FFF, {{0x8FFF, 0xA9}, {0x9000, 0x42}, {0x9001, 0xF2}}, 0x42},
        // LDA $1234 with its high byte in page 9
        {"address across pages",
         0x8FFE,
         {{0x8FFE, 0xAD}, {0x8FFF, 0x34}, {0x9000, 0x12}, {0x9001, 0xF2}, {0x1234, 0x77}},
         0x77},
        // $07FE: LDA #$5A, then $0800 is RAM byte 0 again: NOP ; HLT
        {"2 KB block runs on through its mirror",
         0x07FE,
         {{0x07FE, 0xA9}, {0x07FF, 0x5A}, {0x0000, 0xEA}, {0x0001, 0xF2}},
         0x5A},
        // LDA #$F2 ; STA $C006 ; NOP ; LDA #$11 ; HLT: the store puts $F2 over the LDA
        {"store into the code ahead",
         0xC000,
         {{0xC000, 0xA9},
          {0xC001, 0xF2},
          {0xC002, 0x8D},
          {0xC003, 0x06},
          {0xC004, 0xC0},
          {0xC005, 0xEA},
          {0xC006, 0xA9},
          {0xC007, 0x11},
          {0xC008, 0xF2}},
         0xF2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Machine m;
        auto ram = std::make_unique<uint8_t[]>(2048);
        auto page9 = std::make_unique<uint8_t[]>(4096);
        std::memset(ram.get(), 0, 2048);
        std::memset(page9.get(), 0, 4096);
        m.ctx.pages[0] = ram.get();
        m.ctx.page_bytes[0] = 2048;
        m.ctx.pages[9] = page9.get();
        for (auto [addr, v] : c.bytes)
            m.ctx.pages[addr >> 12][addr & (addr < 0x1000 ? 0x7FF : 0xFFF)] = v;
        m.start(c.org);
        EXPECT_LT(nes6502_execute(1000), 1000) << "never halted";
        EXPECT_EQ(Machine::regs().a, c.a);
    }
}

}  // namespace
