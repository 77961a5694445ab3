// The run loop: budget, DMA stalls, interrupt entry, halting opcodes, PC
// wrap-around, and a sweep that runs each of the 256 opcodes once.
#include <gtest/gtest.h>

#include "cpu_fixture.h"

using namespace cputest;

namespace {

TEST(CpuRun, NonPositiveBudgetDoesNothing) {
    for (int32_t budget : {0, -5}) {
        Machine m;
        m.load(0xC000, {0xEA});
        m.ctx.dma_stall = 3;
        m.ctx.pending_ints = IRQ_MASK;
        m.start(0xC000);
        uint32_t before = nes6502_getcycles(false);
        EXPECT_EQ(nes6502_execute(budget), 0);
        cpustate_t r = Machine::regs();
        EXPECT_EQ(r.pc, 0xC000u);
        EXPECT_EQ(r.s, 0xFF);
        EXPECT_EQ(r.dma_stall, 3);
        EXPECT_EQ(r.pending_ints, IRQ_MASK);
        EXPECT_EQ(nes6502_getcycles(false), before);
    }
}

TEST(CpuRun, DmaStallIsChargedBeforeTheNextInstruction) {
    struct Row {
        int32_t budget, result, owed_after;
        uint32_t pc_after;
    };
    const Row rows[] = {
        {5, 5, 5, 0xC000},    // stall eats the whole budget
        {10, 10, 0, 0xC000},  // exactly: still nothing runs
        {11, 12, 0, 0xC001},  // stall 10, then one NOP
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.budget);
        Machine m;
        m.load(0xC000, {0xEA, 0xEA, 0xEA});
        m.start(0xC000);
        nes6502_setdma(10);
        uint32_t before = nes6502_getcycles(false);
        EXPECT_EQ(nes6502_execute(row.budget), row.result);
        EXPECT_EQ(nes6502_getcycles(false) - before, (uint32_t)row.result);
        cpustate_t r = Machine::regs();
        EXPECT_EQ(r.dma_stall, row.owed_after);
        EXPECT_EQ(r.pc, row.pc_after);
    }
}

TEST(CpuRun, SetDmaAccumulates) {
    Machine m;
    m.start(0xC000);
    nes6502_setdma(1);
    nes6502_setdma(1);
    nes6502_setdma(1);
    EXPECT_EQ(Machine::regs().dma_stall, 3);
}

TEST(CpuRun, LastInstructionMayOvershootTheBudget) {
    Machine m;
    m.load(0xC000, {0xEA, 0xEA, 0xEA, 0xEA, 0xEA, 0xEA});
    m.start(0xC000);
    EXPECT_EQ(nes6502_execute(7), 8);  // four NOPs
    EXPECT_EQ(Machine::regs().pc, 0xC004u);
    EXPECT_EQ(nes6502_execute(1), 2);  // the excess is not carried over
    EXPECT_EQ(Machine::regs().pc, 0xC005u);
}

TEST(CpuRun, GetCyclesCountsAcrossRunsAndResets) {
    Machine m;
    m.load(0xC000, {0xAD, 0x00, 0x03, 0xEA});  // LDA $0300 ; NOP
    m.start(0xC000);
    nes6502_getcycles(true);
    EXPECT_EQ(nes6502_getcycles(false), 0u);
    EXPECT_EQ(nes6502_execute(1), 4);
    EXPECT_EQ(nes6502_execute(1), 2);
    EXPECT_EQ(nes6502_getcycles(false), 6u);
    EXPECT_EQ(nes6502_getcycles(false), 6u);
    EXPECT_EQ(nes6502_getcycles(true), 6u);
    EXPECT_EQ(nes6502_getcycles(false), 0u);
}

// IRQ vector -> $D000, NMI vector -> $E000, each target holding a NOP.
static void install_vectors(Machine &m) {
    m.poke({{0xFFFE, 0x00}, {0xFFFF, 0xD0}, {0xFFFA, 0x00}, {0xFFFB, 0xE0}});
    m.load(0xD000, {0xEA});
    m.load(0xE000, {0xEA, 0xEA});
    m.load(0xC000, {0xEA, 0xEA});
}

TEST(CpuRun, IrqEntryPushesPcAndPWithBClear) {
    Machine m;
    install_vectors(m);
    m.ctx.p = R | B | C;
    m.ctx.pending_ints = IRQ_MASK;
    m.start(0xC000);
    EXPECT_EQ(nes6502_execute(1), 9);  // entry 7 + the routine's first NOP
    cpustate_t r = Machine::regs();
    EXPECT_EQ(r.pc, 0xD001u);
    EXPECT_EQ(r.s, 0xFC);
    EXPECT_EQ(m.mem[0x1FF], 0xC0);
    EXPECT_EQ(m.mem[0x1FE], 0x00);
    EXPECT_EQ(m.mem[0x1FD], R | C);
    EXPECT_EQ(r.p, R | I | C);
    EXPECT_EQ(r.pending_ints, 0);
}

TEST(CpuRun, IrqWaitsWhileIIsSet) {
    Machine m;
    install_vectors(m);
    m.ctx.p = R | I;
    m.ctx.pending_ints = IRQ_MASK;
    m.start(0xC000);
    EXPECT_EQ(nes6502_execute(1), 2);
    cpustate_t r = Machine::regs();
    EXPECT_EQ(r.pc, 0xC001u);
    EXPECT_EQ(r.s, 0xFF);
    EXPECT_EQ(r.pending_ints, IRQ_MASK);
}

// Bits above the two request bits are kept but request nothing.
TEST(CpuRun, OtherPendingBitsTakeNoInterrupt) {
    Machine m;
    install_vectors(m);
    m.ctx.pending_ints = 0x04;
    m.start(0xC000);
    EXPECT_EQ(nes6502_execute(1), 2);
    cpustate_t r = Machine::regs();
    EXPECT_EQ(r.pc, 0xC001u);
    EXPECT_EQ(r.s, 0xFF);
    EXPECT_EQ(r.pending_ints, 0x04);
}

TEST(CpuRun, NmiIsTakenFirstAndWhateverI) {
    Machine m;
    install_vectors(m);
    m.ctx.p = R;
    m.start(0xC000);
    nes6502_irq();
    nes6502_nmi();
    EXPECT_EQ(nes6502_execute(1), 9);
    cpustate_t r = Machine::regs();
    EXPECT_EQ(r.pc, 0xE001u);
    EXPECT_EQ(r.pending_ints, IRQ_MASK);  // the entry set I, so the IRQ waits
    EXPECT_EQ(nes6502_execute(1), 2);
    EXPECT_EQ(Machine::regs().pc, 0xE002u);

    Machine m2;  // NMI with I set
    install_vectors(m2);
    m2.ctx.p = R | I;
    m2.ctx.pending_ints = NMI_MASK;
    m2.start(0xC000);
    EXPECT_EQ(nes6502_execute(1), 9);
    EXPECT_EQ(Machine::regs().pc, 0xE001u);
}

TEST(CpuRun, TwoIrqCallsMakeOneEntry) {
    Machine m;
    install_vectors(m);
    m.load(0xD000, {0xEA, 0xEA, 0xEA});
    m.start(0xC000);
    nes6502_irq();
    nes6502_irq();
    EXPECT_EQ(nes6502_execute(9 + 2 + 2), 13);
    cpustate_t r = Machine::regs();
    EXPECT_EQ(r.s, 0xFC);
    EXPECT_EQ(r.pc, 0xD003u);
    EXPECT_EQ(r.pending_ints, 0);
}

TEST(CpuRun, HaltingOpcodeEndsTheRun) {
    Machine m;
    m.load(0xC000, {0xEA, 0xEA, 0xF2, 0xEA});
    m.start(0xC000);
    EXPECT_EQ(nes6502_execute(100), 4);
    EXPECT_EQ(Machine::regs().pc, 0xC003u);
}

TEST(CpuRun, EveryHaltingOpcodeStopsWithoutCountingItsStep) {
    for (uint8_t op : {0x02, 0x12, 0x22, 0x32, 0x42, 0x52, 0x62, 0x72, 0x92, 0xB2, 0xD2, 0xF2}) {
        SCOPED_TRACE(op);
        Machine m;
        m.load(0xC000, {op, 0xEA});
        m.ctx.a = 0x5A;
        m.start(0xC000);
        uint32_t before = nes6502_getcycles(false);
        EXPECT_EQ(nes6502_execute(100), 0);
        EXPECT_EQ(nes6502_getcycles(false), before);
        cpustate_t r = Machine::regs();
        EXPECT_EQ(r.pc, 0xC001u);
        EXPECT_EQ(r.a, 0x5A);
    }
}

TEST(CpuRun, IrqIntoHaltingRoutineCountsNothing) {
    Machine m;
    install_vectors(m);
    m.load(0xD000, {0xF2});
    m.ctx.pending_ints = IRQ_MASK;
    m.start(0xC000);
    EXPECT_EQ(nes6502_execute(100), 0);
    cpustate_t r = Machine::regs();
    EXPECT_EQ(r.s, 0xFC);
    EXPECT_EQ(r.pc, 0xD001u);
}

// The tune driver's way of running a routine: a JSR stub with a halting
// opcode behind it. The routine sums 10 + 9 + ... + 1.
TEST(CpuRun, CallStubRunsARoutineAndHaltsOnItsReturn) {
    Machine m;
    m.load(0x5000, {0x20, 0x00, 0x80, 0xF2});  // JSR $8000 ; HLT
    m.load(0x8000, {
                       0xA9, 0x00,  // LDA #$00
                       0xA2, 0x0A,  // LDX #$0A
                       0x86, 0x10,  // STX $10
                       0x18,        // loop: CLC
                       0x65, 0x10,  // ADC $10
                       0xC6, 0x10,  // DEC $10
                       0xD0, 0xF9,  // BNE loop
                       0x60,        // RTS
                   });
    m.start(0x5000);
    // JSR 6, set-up 7, ten passes of 10, nine taken branches 3, one not 2, RTS 6
    EXPECT_EQ(nes6502_execute(29829), 6 + 7 + 100 + 27 + 2 + 6);
    cpustate_t r = Machine::regs();
    EXPECT_EQ(r.a, 55);
    EXPECT_EQ(r.pc, 0x5004u);
    EXPECT_EQ(r.s, 0xFF);
    EXPECT_EQ(r.p, R | Z);
}

TEST(CpuRun, PcWrapsAtTheTopOfTheAddressSpace) {
    Machine m;
    m.load(0xFFFF, {0xA9});  // LDA #$42 with its operand at $0000
    m.mem[0x0000] = 0x42;
    m.start(0xFFFF);
    EXPECT_EQ(nes6502_execute(1), 2);
    EXPECT_EQ(Machine::regs().pc, 0x0001u);
    EXPECT_EQ(Machine::regs().a, 0x42);

    Machine m2;
    m2.load(0xFFF0, {0xD0, 0x20});  // BNE +$20 from $FFF2 -> $0012
    m2.start(0xFFF0);
    EXPECT_EQ(nes6502_execute(1), 4);
    EXPECT_EQ(Machine::regs().pc, 0x0012u);

    Machine m3;
    m3.load(0xFFFE, {0x4C, 0x34});  // JMP $xx34 with its high byte at $0000
    m3.mem[0x0000] = 0x12;
    m3.start(0xFFFE);
    nes6502_execute(1);
    EXPECT_EQ(Machine::regs().pc, 0x1234u);

    Machine m4;  // a PC loaded above 16 bits runs from its low 16 bits
    m4.load(0x2000, {0xEA});
    m4.start(0x2000);
    m4.ctx.pc = 0x12000;
    nes6502_setcontext(&m4.ctx);
    EXPECT_EQ(nes6502_execute(1), 2);
    EXPECT_EQ(Machine::regs().pc, 0x2001u);
}

// Instruction lengths, row = high nibble, column = low nibble; written down
// apart from the core so that a wrong mode in its switch shows up here.
static constexpr uint8_t length_grid[256] = {
    //  0  1  2  3  4  5  6  7  8  9  A  B  C  D  E  F
    2, 2, 1, 2, 2, 2, 2, 2, 1, 2, 1, 2, 3, 3, 3, 3,  // 0
    2, 2, 1, 2, 2, 2, 2, 2, 1, 3, 1, 3, 3, 3, 3, 3,  // 1
    3, 2, 1, 2, 2, 2, 2, 2, 1, 2, 1, 2, 3, 3, 3, 3,  // 2
    2, 2, 1, 2, 2, 2, 2, 2, 1, 3, 1, 3, 3, 3, 3, 3,  // 3
    1, 2, 1, 2, 2, 2, 2, 2, 1, 2, 1, 2, 3, 3, 3, 3,  // 4
    2, 2, 1, 2, 2, 2, 2, 2, 1, 3, 1, 3, 3, 3, 3, 3,  // 5
    1, 2, 1, 2, 2, 2, 2, 2, 1, 2, 1, 2, 3, 3, 3, 3,  // 6
    2, 2, 1, 2, 2, 2, 2, 2, 1, 3, 1, 3, 3, 3, 3, 3,  // 7
    2, 2, 2, 2, 2, 2, 2, 2, 1, 2, 1, 2, 3, 3, 3, 3,  // 8
    2, 2, 1, 2, 2, 2, 2, 2, 1, 3, 1, 3, 3, 3, 3, 3,  // 9
    2, 2, 2, 2, 2, 2, 2, 2, 1, 2, 1, 2, 3, 3, 3, 3,  // A
    2, 2, 1, 2, 2, 2, 2, 2, 1, 3, 1, 3, 3, 3, 3, 3,  // B
    2, 2, 2, 2, 2, 2, 2, 2, 1, 2, 1, 2, 3, 3, 3, 3,  // C
    2, 2, 1, 2, 2, 2, 2, 2, 1, 3, 1, 3, 3, 3, 3, 3,  // D
    2, 2, 2, 2, 2, 2, 2, 2, 1, 2, 1, 2, 3, 3, 3, 3,  // E
    2, 2, 1, 2, 2, 2, 2, 2, 1, 3, 1, 3, 3, 3, 3, 3,  // F
};

// Cycles from the clean state below (no page crossed; with P = $20 the
// branches BPL, BVC, BCC, BNE are taken to the same page, the others not;
// halting opcodes count nothing).
static constexpr uint8_t clean_cycles_grid[256] = {
    //  0  1  2  3  4  5  6  7  8  9  A  B  C  D  E  F
    7, 6, 0, 8, 3, 3, 5, 5, 3, 2, 2, 2, 4, 4, 6, 6,  // 0
    3, 5, 0, 8, 4, 4, 6, 6, 2, 4, 2, 7, 4, 4, 7, 7,  // 1
    6, 6, 0, 8, 3, 3, 5, 5, 4, 2, 2, 2, 4, 4, 6, 6,  // 2
    2, 5, 0, 8, 4, 4, 6, 6, 2, 4, 2, 7, 4, 4, 7, 7,  // 3
    6, 6, 0, 8, 3, 3, 5, 5, 3, 2, 2, 2, 3, 4, 6, 6,  // 4
    3, 5, 0, 8, 4, 4, 6, 6, 2, 4, 2, 7, 4, 4, 7, 7,  // 5
    6, 6, 0, 8, 3, 3, 5, 5, 4, 2, 2, 2, 5, 4, 6, 6,  // 6
    2, 5, 0, 8, 4, 4, 6, 6, 2, 4, 2, 7, 4, 4, 7, 7,  // 7
    2, 6, 2, 6, 3, 3, 3, 3, 2, 2, 2, 2, 4, 4, 4, 4,  // 8
    3, 6, 0, 6, 4, 4, 4, 4, 2, 5, 2, 5, 5, 5, 5, 5,  // 9
    2, 6, 2, 6, 3, 3, 3, 3, 2, 2, 2, 2, 4, 4, 4, 4,  // A
    2, 5, 0, 5, 4, 4, 4, 4, 2, 4, 2, 4, 4, 4, 4, 4,  // B
    2, 6, 2, 8, 3, 3, 5, 5, 2, 2, 2, 2, 4, 4, 6, 6,  // C
    3, 5, 0, 8, 4, 4, 6, 6, 2, 4, 2, 7, 4, 4, 7, 7,  // D
    2, 6, 2, 8, 3, 3, 5, 5, 2, 2, 2, 2, 4, 4, 6, 6,  // E
    2, 5, 0, 8, 4, 4, 6, 6, 2, 4, 2, 7, 4, 4, 7, 7,  // F
};

// Each opcode once from all-zero memory, zero registers, P = $20, S = $FF,
// operand bytes $00: no opcode may fall through to a wrong or missing case.
TEST(CpuRun, EachOpcodeOnceFromACleanState) {
    for (int op = 0; op < 256; op++) {
        SCOPED_TRACE(op);
        Machine m;
        m.load(0xC000, {(uint8_t)op});
        m.start(0xC000);
        int32_t cycles = nes6502_execute(1);
        uint32_t pc = Machine::regs().pc;
        bool halts = (op & 0x0F) == 0x02 && op != 0x82 && op != 0xA2 && op != 0xC2 && op != 0xE2;
        uint32_t want_pc;
        switch (op) {
        case 0x00:
        case 0x20:
        case 0x40:
        case 0x4C:
        case 0x6C:  // to $0000 (vector, operand, stack)
            want_pc = 0x0000;
            break;
        case 0x60:  // RTS: pulled $0000, + 1
            want_pc = 0x0001;
            break;
        default: want_pc = halts ? 0xC001 : 0xC000 + length_grid[op];
        }
        EXPECT_EQ(pc, want_pc);
        EXPECT_EQ(cycles, clean_cycles_grid[op]);
    }
}

}  // namespace
