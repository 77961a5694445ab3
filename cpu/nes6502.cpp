// nes6502: the 6502 core of the console's 2A03 (NMOS instruction set, all
// 256 opcodes, no decimal arithmetic).
//
// Calling order: nes6502_init once (flag_table), nes6502_setcontext, then
// nes6502_execute(budget) as often as wanted; nes6502_getcontext copies the
// machine back out. Time is counted in CPU cycles; total_cycles is a 32-bit
// running count that wraps.
//
// Memory. The user's page table (16 entries of 4 KB) is turned into an
// internal map when a context is loaded: for every page a read pointer, a
// write pointer and an offset mask.
//  - A null entry has no memory: reads and fetches see OPEN_BUS_VALUE from a
//    constant page, writes land in a scratch page nobody reads.
//  - A block smaller than 4 KB (page_bytes) is mirrored across its window,
//    masked by the largest power of two that fits, so no access leaves it.
// Fetches, vectors, JMP (ind) targets, zero page, stack and data reads from
// $8000 up use the map directly; data reads of $0800-$7FFF and data writes
// of $0800-$FFFF scan the handler lists (first match wins) and fall back to
// the map. A record without a handler is passed over, and a null list is
// taken as an empty one.
//
// Re-entry. nes6502_execute keeps PC, A, X, Y, P and S in locals. Handlers
// it calls may load a new context (bank switching), raise the IRQ or charge
// DMA: the map, the lists, int_pending and dma_cycles are read where they
// live, so a new page is in force from the next access on. Register fields
// of a context loaded from inside a handler are overwritten when the run
// returns. total_cycles grows after each step, so a handler reading it sees
// the count up to the start of the instruction making the access.
//
// Not emulated: decimal mode, bus-level dummy reads and writes (each data
// access happens exactly once), the unstable analogue behaviour of the
// undocumented opcodes (fixed results are used).
#include "cpu/nes6502.h"

#include <array>
#include <cstring>

// What a read or fetch sees in a page that has no memory behind it.
static constexpr uint8_t OPEN_BUS_VALUE = 0xFF;

static constexpr uint32_t PAGE_SIZE = 0x1000;  // bytes per page-table entry
static constexpr uint32_t RAM_LIMIT = 0x0800;  // data accesses below go straight to RAM
static constexpr uint32_t ROM_START = 0x8000;  // data reads from here on skip the read list

// ---- module state -------------------------------------------------------

static uint8_t *nes6502_banks[16];      // the user's page entries, as loaded
static uint32_t bank_bytes[16];         // the user's page_bytes, as loaded
static memread_t *pmem_read;
static memwrite_t *pmem_write;
static memread_t *pmr;                  // where the last read scan stopped
static memwrite_t *pmw;                 // where the last write scan stopped

static uint32_t reg_PC;
static uint8_t reg_A, reg_X, reg_Y, reg_P, reg_S;
static uint8_t int_pending;
static int32_t dma_cycles;
static uint32_t total_cycles;
static uint8_t flag_table[256];         // N and Z bits for each result byte

// What pages without memory show to reads and fetches: OPEN_BUS_VALUE throughout.
static constexpr std::array<uint8_t, PAGE_SIZE> open_bus_page = [] {
    std::array<uint8_t, PAGE_SIZE> page{};
    page.fill(OPEN_BUS_VALUE);
    return page;
}();
static uint8_t discard_page[PAGE_SIZE];  // sink for writes to pages without memory

// Internal map, rebuilt from nes6502_banks by every context load. Until the
// first load every page is one without memory.
#define EACH_PAGE(v) v, v, v, v, v, v, v, v, v, v, v, v, v, v, v, v
static const uint8_t *rd_page[16] = {EACH_PAGE(open_bus_page.data())};  // reads and fetches of page p
static uint8_t *wr_page[16] = {EACH_PAGE(discard_page)};                // writes to page p
static uint32_t page_mask[16] = {EACH_PAGE(PAGE_SIZE - 1)};             // offset mask in page p's block
#undef EACH_PAGE

// Base cycles of each opcode, row = high nibble, column = low nibble. Page
// crossings and taken branches add theirs in the switch. The 12 halting
// opcodes are 0: their step is never counted.
static constexpr uint8_t cycle_table[256] = {
//  0  1  2  3  4  5  6  7  8  9  A  B  C  D  E  F
    7, 6, 0, 8, 3, 3, 5, 5, 3, 2, 2, 2, 4, 4, 6, 6,  // 0
    2, 5, 0, 8, 4, 4, 6, 6, 2, 4, 2, 7, 4, 4, 7, 7,  // 1
    6, 6, 0, 8, 3, 3, 5, 5, 4, 2, 2, 2, 4, 4, 6, 6,  // 2
    2, 5, 0, 8, 4, 4, 6, 6, 2, 4, 2, 7, 4, 4, 7, 7,  // 3
    6, 6, 0, 8, 3, 3, 5, 5, 3, 2, 2, 2, 3, 4, 6, 6,  // 4
    2, 5, 0, 8, 4, 4, 6, 6, 2, 4, 2, 7, 4, 4, 7, 7,  // 5
    6, 6, 0, 8, 3, 3, 5, 5, 4, 2, 2, 2, 5, 4, 6, 6,  // 6
    2, 5, 0, 8, 4, 4, 6, 6, 2, 4, 2, 7, 4, 4, 7, 7,  // 7
    2, 6, 2, 6, 3, 3, 3, 3, 2, 2, 2, 2, 4, 4, 4, 4,  // 8
    2, 6, 0, 6, 4, 4, 4, 4, 2, 5, 2, 5, 5, 5, 5, 5,  // 9
    2, 6, 2, 6, 3, 3, 3, 3, 2, 2, 2, 2, 4, 4, 4, 4,  // A
    2, 5, 0, 5, 4, 4, 4, 4, 2, 4, 2, 4, 4, 4, 4, 4,  // B
    2, 6, 2, 8, 3, 3, 5, 5, 2, 2, 2, 2, 4, 4, 6, 6,  // C
    2, 5, 0, 8, 4, 4, 6, 6, 2, 4, 2, 7, 4, 4, 7, 7,  // D
    2, 6, 2, 8, 3, 3, 5, 5, 2, 2, 2, 2, 4, 4, 6, 6,  // E
    2, 5, 0, 8, 4, 4, 6, 6, 2, 4, 2, 7, 4, 4, 7, 7,  // F
};

// ---- memory access outside the run loop -------------------------------

static inline uint8_t map_read(uint32_t address) {
    uint32_t p = (address >> 12) & 15;
    return rd_page[p][address & page_mask[p]];
}

static inline void map_write(uint32_t address, uint8_t value) {
    uint32_t p = (address >> 12) & 15;
    wr_page[p][address & page_mask[p]] = value;
}

// Largest power of two not above the block size, minus one; a full (or
// unknown, 0) size gives the whole 4 KB window.
static uint32_t block_mask(uint32_t bytes) {
    if (bytes == 0 || bytes >= PAGE_SIZE)
        return PAGE_SIZE - 1;
    uint32_t pow = 1;
    while (pow * 2 <= bytes)
        pow *= 2;
    return pow - 1;
}

static void build_map(void) {
    for (int p = 0; p < 16; p++) {
        if (nes6502_banks[p]) {
            rd_page[p] = nes6502_banks[p];
            wr_page[p] = nes6502_banks[p];
            page_mask[p] = block_mask(bank_bytes[p]);
        } else {
            rd_page[p] = open_bus_page.data();
            wr_page[p] = discard_page;
            page_mask[p] = PAGE_SIZE - 1;
        }
    }
}

// Data read of $0800-$7FFF: the first read range holding the address wins;
// with none, the page itself.
__attribute__((noinline)) static uint8_t read_handled(uint32_t address) {
    memread_t *r = pmem_read;
    if (r) {
        for (; r->first != NES6502_END_OF_LIST; r++) {
            if (address >= r->first && address <= r->last && r->handler) {
                pmr = r;
                return r->handler(address);
            }
        }
        pmr = r;
    }
    return map_read(address);
}

// Data write of $0800-$FFFF, resolved the same way through the write list.
__attribute__((noinline)) static void write_handled(uint32_t address, uint8_t value) {
    memwrite_t *w = pmem_write;
    if (w) {
        for (; w->first != NES6502_END_OF_LIST; w++) {
            if (address >= w->first && address <= w->last && w->handler) {
                pmw = w;
                w->handler(address, value);
                return;
            }
        }
        pmw = w;
    }
    map_write(address, value);
}

// ---- interface ----------------------------------------------------------

void nes6502_init(void) {
    for (int v = 0; v < 256; v++)
        flag_table[v] = (v == 0 ? Z_FLAG : 0) | (v & 0x80 ? N_FLAG : 0);
    reg_A = reg_X = reg_Y = 0;
    reg_S = 0xFF;
}

void nes6502_reset(void) {
    reg_P = Z_FLAG | R_FLAG | I_FLAG;
    dma_cycles = 0;
    int_pending = 0;
    reg_PC = map_read(0xFFFC) | (map_read(0xFFFD) << 8);
}

void nes6502_nmi(void) { int_pending |= NMI_MASK; }

void nes6502_irq(void) { int_pending |= IRQ_MASK; }

uint8_t nes6502_getbyte(uint32_t address) { return map_read(address & 0xFFFF); }

uint32_t nes6502_getcycles(bool reset_flag) {
    uint32_t cycles = total_cycles;
    if (reset_flag)
        total_cycles = 0;
    return cycles;
}

void nes6502_setdma(int32_t cycles) {
    dma_cycles = (int32_t)((uint32_t)dma_cycles + (uint32_t)cycles);
}

void nes6502_setcontext(const cpustate_t *context) {
    memcpy(nes6502_banks, context->pages, sizeof nes6502_banks);
    memcpy(bank_bytes, context->page_bytes, sizeof bank_bytes);
    build_map();
    pmem_read = context->readers;
    pmem_write = context->writers;
    dma_cycles = context->dma_stall;
    reg_PC = context->pc;
    reg_A = context->a;
    reg_P = context->p;
    reg_X = context->x;
    reg_Y = context->y;
    reg_S = context->s;
    int_pending = context->pending_ints;
}

void nes6502_getcontext(cpustate_t *context) {
    memcpy(context->pages, nes6502_banks, sizeof nes6502_banks);
    memcpy(context->page_bytes, bank_bytes, sizeof bank_bytes);
    context->readers = pmem_read;
    context->writers = pmem_write;
    context->dma_stall = dma_cycles;
    context->pc = reg_PC;
    context->a = reg_A;
    context->p = reg_P;
    context->x = reg_X;
    context->y = reg_Y;
    context->s = reg_S;
    context->pending_ints = int_pending;
}

// ---- the run loop -------------------------------------------------------
//
// The working registers are locals of nes6502_execute. The helpers below
// either touch memory only (functions) or are small macros over those
// locals, so that nothing takes the registers' addresses and the compiler
// can keep them in machine registers for the whole run.

// Opcode and operand bytes, vectors and JMP (ind) targets: the map only.
static inline uint8_t fetch(uint16_t addr) {
    uint32_t pg = addr >> 12;
    return rd_page[pg][addr & page_mask[pg]];
}

// Two bytes, low first, each through the page of its own address.
static inline uint16_t fetch_word(uint16_t addr) {
    return (uint16_t)(fetch(addr) | (fetch((uint16_t)(addr + 1)) << 8));
}

// Zero page, stack and RAM below $0800: page 0's block directly.
static inline uint8_t ram_rd(uint32_t addr) { return rd_page[0][addr & page_mask[0]]; }
static inline void ram_wr(uint32_t addr, uint8_t v) { wr_page[0][addr & page_mask[0]] = v; }

// The pointer of (ind,X) and (ind),Y. Its high byte comes from z + 1
// without wrapping, so a pointer at $FF takes its high byte from $0100.
static inline uint16_t zp_pointer(uint32_t z) { return (uint16_t)(ram_rd(z) | (ram_rd(z + 1) << 8)); }

static inline uint8_t data_rd(uint32_t addr) {
    if (addr < RAM_LIMIT)
        return ram_rd(addr);
    if (addr >= ROM_START)
        return fetch((uint16_t)addr);
    return read_handled(addr);
}

static inline void data_wr(uint32_t addr, uint8_t v) {
    if (addr < RAM_LIMIT)
        ram_wr(addr, v);
    else
        write_handled(addr, v);
}

// ALU results: the new value or accumulator with the new status byte.
struct vp_t {
    uint8_t v, p;
};

static inline uint8_t nz(uint8_t p, uint8_t v) { return (uint8_t)((p & ~(N_FLAG | Z_FLAG)) | flag_table[v]); }
static inline uint8_t with_c(uint8_t p, bool c) { return (uint8_t)((p & ~C_FLAG) | (c ? C_FLAG : 0)); }

// Binary addition whatever D says; V when both inputs differ in sign from r.
static inline vp_t adc(uint8_t a, uint8_t p, uint8_t m) {
    uint32_t r = (uint32_t)a + m + (p & C_FLAG);
    p = (uint8_t)(p & ~(C_FLAG | V_FLAG));
    p |= (r > 0xFF) ? C_FLAG : 0;
    p |= ((a ^ r) & (m ^ r) & 0x80) ? V_FLAG : 0;
    return {(uint8_t)r, nz(p, (uint8_t)r)};
}

// Binary subtraction with borrow = NOT C; C set when nothing was borrowed.
static inline vp_t sbc(uint8_t a, uint8_t p, uint8_t m) {
    int32_t r = (int32_t)a - m - (1 - (p & C_FLAG));
    p = (uint8_t)(p & ~(C_FLAG | V_FLAG));
    p |= (r >= 0) ? C_FLAG : 0;
    p |= ((a ^ m) & (a ^ r) & 0x80) ? V_FLAG : 0;
    return {(uint8_t)r, nz(p, (uint8_t)r)};
}

static inline uint8_t cmp(uint8_t p, uint8_t reg, uint8_t m) { return nz(with_c(p, reg >= m), (uint8_t)(reg - m)); }

static inline uint8_t bit(uint8_t p, uint8_t a, uint8_t m) {
    return (uint8_t)((p & ~(N_FLAG | V_FLAG | Z_FLAG)) | (m & (N_FLAG | V_FLAG)) | ((a & m) ? 0 : Z_FLAG));
}

static inline vp_t asl(uint8_t p, uint8_t m) {
    uint8_t r = (uint8_t)(m << 1);
    return {r, nz(with_c(p, m & 0x80), r)};
}
static inline vp_t lsr(uint8_t p, uint8_t m) {
    uint8_t r = m >> 1;
    return {r, nz(with_c(p, m & 0x01), r)};
}
static inline vp_t rol(uint8_t p, uint8_t m) {
    uint8_t r = (uint8_t)((m << 1) | (p & C_FLAG));
    return {r, nz(with_c(p, m & 0x80), r)};
}
static inline vp_t ror(uint8_t p, uint8_t m) {
    uint8_t r = (uint8_t)((m >> 1) | ((p & C_FLAG) << 7));
    return {r, nz(with_c(p, m & 0x01), r)};
}
static inline vp_t inc(uint8_t p, uint8_t m) { return {(uint8_t)(m + 1), nz(p, (uint8_t)(m + 1))}; }
static inline vp_t dec(uint8_t p, uint8_t m) { return {(uint8_t)(m - 1), nz(p, (uint8_t)(m - 1))}; }

// SHA, SHX, SHY and TAS store a value ANDed with the target's high byte + 1.
static inline uint8_t high_plus_1(uint32_t addr) { return (uint8_t)((addr >> 8) + 1); }

// -- operand fetch and addressing modes: each sets ea and charges the
//    page-crossing cycle of the indexed forms --
#define FETCH_OP() fetch(pc++)
#define AM_ZP() (ea = FETCH_OP())
#define AM_ZPX() (ea = (uint8_t)(FETCH_OP() + x))
#define AM_ZPY() (ea = (uint8_t)(FETCH_OP() + y))
#define AM_ABS() (ea = fetch_word(pc), pc += 2)
#define INDEXED(index) (ea = (uint16_t)(base + (index)), step += ((ea ^ base) >> 8) != 0)
#define AM_ABSX() (base = fetch_word(pc), pc += 2, INDEXED(x))
#define AM_ABSY() (base = fetch_word(pc), pc += 2, INDEXED(y))
#define AM_INDX() (ea = zp_pointer((uint8_t)(FETCH_OP() + x)))
#define AM_INDY() (base = zp_pointer(FETCH_OP()), INDEXED(y))

// -- operations on the working registers --
#define LD(reg, m) (reg = (m), p = nz(p, reg))
#define OP_ORA(m) (a |= (m), p = nz(p, a))
#define OP_AND(m) (a &= (m), p = nz(p, a))
#define OP_EOR(m) (a ^= (m), p = nz(p, a))
#define OP_ADC(m) (res = adc(a, p, (m)), a = res.v, p = res.p)
#define OP_SBC(m) (res = sbc(a, p, (m)), a = res.v, p = res.p)
#define OP_CMP(m) (p = cmp(p, a, (m)))
#define ON_REG(reg, fn) (res = fn(p, reg), reg = res.v, p = res.p)
// Read-modify-write: one read and one write of the operand; `then` takes
// the new value on to the accumulator in the combined opcodes.
#define RMW(fn) (res = fn(p, data_rd(ea)), p = res.p, data_wr(ea, res.v))
#define RMW_ZP(fn) (res = fn(p, ram_rd(ea)), p = res.p, ram_wr(ea, res.v))
#define RMW_THEN(fn, then) (RMW(fn), then(res.v))
#define RMW_ZP_THEN(fn, then) (RMW_ZP(fn), then(res.v))
#define PUSH(v) (ram_wr(0x100u | s, (v)), s--)
#define PULL() (s++, ram_rd(0x100u | s))
#define BRANCH(cond)                                                \
    do {                                                            \
        int8_t offset = (int8_t)FETCH_OP();                         \
        if (cond) {                                                 \
            uint16_t target = (uint16_t)(pc + offset);              \
            step += 1 + (((target ^ pc) >> 8) != 0);                \
            pc = target;                                            \
        }                                                           \
    } while (0)
#define INTERRUPT(vector)                                           \
    do {                                                            \
        PUSH((uint8_t)(pc >> 8));                                   \
        PUSH((uint8_t)pc);                                          \
        p &= (uint8_t)~B_FLAG;                                      \
        PUSH(p);                                                    \
        p |= I_FLAG;                                                \
        pc = fetch_word(vector);                                    \
        step = 7;                                                   \
    } while (0)

int32_t nes6502_execute(int32_t budget) {
    if (budget <= 0)
        return 0;

    const uint32_t start_cycles = total_cycles;
    int64_t remaining = budget;      // 64 bits: a negative DMA charge cannot overflow it
    uint16_t pc = (uint16_t)reg_PC;  // 16 bits: runs past $FFFF wrap to $0000
    uint8_t a = reg_A, x = reg_X, y = reg_Y, p = reg_P, s = reg_S;
    uint32_t ea = 0;                 // effective address of the instruction
    uint16_t base = 0;               // indexed modes: the address before the index
    vp_t res = {0, 0};

    while (remaining > 0) {
        if (dma_cycles != 0) {
            if (dma_cycles >= remaining) {
                dma_cycles = (int32_t)(dma_cycles - remaining);
                total_cycles += (uint32_t)remaining;
                break;
            }
            remaining -= dma_cycles;
            total_cycles += (uint32_t)dma_cycles;
            dma_cycles = 0;
        }

        int32_t step = 0;
        if (int_pending != 0) {
            if (int_pending & NMI_MASK) {
                INTERRUPT(0xFFFA);
                int_pending &= (uint8_t)~NMI_MASK;
            } else if ((int_pending & IRQ_MASK) && !(p & I_FLAG)) {
                INTERRUPT(0xFFFE);
                int_pending &= (uint8_t)~IRQ_MASK;
            }
        }

        uint8_t opcode = FETCH_OP();
        step += cycle_table[opcode];

        // One opcode per line, so the switch reads as a table of the instruction set.
        // clang-format off
        switch (opcode) {
        // ---- loads ----
        case 0xA9: LD(a, FETCH_OP()); break;                        // LDA #imm
        case 0xA5: AM_ZP(); LD(a, ram_rd(ea)); break;               // LDA zp
        case 0xB5: AM_ZPX(); LD(a, ram_rd(ea)); break;              // LDA zp,X
        case 0xAD: AM_ABS(); LD(a, data_rd(ea)); break;             // LDA abs
        case 0xBD: AM_ABSX(); LD(a, data_rd(ea)); break;            // LDA abs,X
        case 0xB9: AM_ABSY(); LD(a, data_rd(ea)); break;            // LDA abs,Y
        case 0xA1: AM_INDX(); LD(a, data_rd(ea)); break;            // LDA (ind,X)
        case 0xB1: AM_INDY(); LD(a, data_rd(ea)); break;            // LDA (ind),Y
        case 0xA2: LD(x, FETCH_OP()); break;                        // LDX #imm
        case 0xA6: AM_ZP(); LD(x, ram_rd(ea)); break;               // LDX zp
        case 0xB6: AM_ZPY(); LD(x, ram_rd(ea)); break;              // LDX zp,Y
        case 0xAE: AM_ABS(); LD(x, data_rd(ea)); break;             // LDX abs
        case 0xBE: AM_ABSY(); LD(x, data_rd(ea)); break;            // LDX abs,Y
        case 0xA0: LD(y, FETCH_OP()); break;                        // LDY #imm
        case 0xA4: AM_ZP(); LD(y, ram_rd(ea)); break;               // LDY zp
        case 0xB4: AM_ZPX(); LD(y, ram_rd(ea)); break;              // LDY zp,X
        case 0xAC: AM_ABS(); LD(y, data_rd(ea)); break;             // LDY abs
        case 0xBC: AM_ABSX(); LD(y, data_rd(ea)); break;            // LDY abs,X

        // ---- stores ----
        case 0x85: AM_ZP(); ram_wr(ea, a); break;                   // STA zp
        case 0x95: AM_ZPX(); ram_wr(ea, a); break;                  // STA zp,X
        case 0x8D: AM_ABS(); data_wr(ea, a); break;                 // STA abs
        case 0x9D: AM_ABSX(); data_wr(ea, a); break;                // STA abs,X
        case 0x99: AM_ABSY(); data_wr(ea, a); break;                // STA abs,Y
        case 0x81: AM_INDX(); data_wr(ea, a); break;                // STA (ind,X)
        case 0x91: AM_INDY(); data_wr(ea, a); break;                // STA (ind),Y
        case 0x86: AM_ZP(); ram_wr(ea, x); break;                   // STX zp
        case 0x96: AM_ZPY(); ram_wr(ea, x); break;                  // STX zp,Y
        case 0x8E: AM_ABS(); data_wr(ea, x); break;                 // STX abs
        case 0x84: AM_ZP(); ram_wr(ea, y); break;                   // STY zp
        case 0x94: AM_ZPX(); ram_wr(ea, y); break;                  // STY zp,X
        case 0x8C: AM_ABS(); data_wr(ea, y); break;                 // STY abs

        // ---- transfers ----
        case 0xAA: LD(x, a); break;                                 // TAX
        case 0xA8: LD(y, a); break;                                 // TAY
        case 0x8A: LD(a, x); break;                                 // TXA
        case 0x98: LD(a, y); break;                                 // TYA
        case 0xBA: LD(x, s); break;                                 // TSX
        case 0x9A: s = x; break;                                    // TXS

        // ---- stack ----
        case 0x48: PUSH(a); break;                                  // PHA
        case 0x08: PUSH(p | B_FLAG); break;                         // PHP
        case 0x68: LD(a, PULL()); break;                            // PLA
        case 0x28: p = PULL() | R_FLAG; break;                      // PLP

        // ---- logic and arithmetic ----
        case 0x09: OP_ORA(FETCH_OP()); break;                       // ORA #imm
        case 0x05: AM_ZP(); OP_ORA(ram_rd(ea)); break;              // ORA zp
        case 0x15: AM_ZPX(); OP_ORA(ram_rd(ea)); break;             // ORA zp,X
        case 0x0D: AM_ABS(); OP_ORA(data_rd(ea)); break;            // ORA abs
        case 0x1D: AM_ABSX(); OP_ORA(data_rd(ea)); break;           // ORA abs,X
        case 0x19: AM_ABSY(); OP_ORA(data_rd(ea)); break;           // ORA abs,Y
        case 0x01: AM_INDX(); OP_ORA(data_rd(ea)); break;           // ORA (ind,X)
        case 0x11: AM_INDY(); OP_ORA(data_rd(ea)); break;           // ORA (ind),Y
        case 0x29: OP_AND(FETCH_OP()); break;                       // AND #imm
        case 0x25: AM_ZP(); OP_AND(ram_rd(ea)); break;              // AND zp
        case 0x35: AM_ZPX(); OP_AND(ram_rd(ea)); break;             // AND zp,X
        case 0x2D: AM_ABS(); OP_AND(data_rd(ea)); break;            // AND abs
        case 0x3D: AM_ABSX(); OP_AND(data_rd(ea)); break;           // AND abs,X
        case 0x39: AM_ABSY(); OP_AND(data_rd(ea)); break;           // AND abs,Y
        case 0x21: AM_INDX(); OP_AND(data_rd(ea)); break;           // AND (ind,X)
        case 0x31: AM_INDY(); OP_AND(data_rd(ea)); break;           // AND (ind),Y
        case 0x49: OP_EOR(FETCH_OP()); break;                       // EOR #imm
        case 0x45: AM_ZP(); OP_EOR(ram_rd(ea)); break;              // EOR zp
        case 0x55: AM_ZPX(); OP_EOR(ram_rd(ea)); break;             // EOR zp,X
        case 0x4D: AM_ABS(); OP_EOR(data_rd(ea)); break;            // EOR abs
        case 0x5D: AM_ABSX(); OP_EOR(data_rd(ea)); break;           // EOR abs,X
        case 0x59: AM_ABSY(); OP_EOR(data_rd(ea)); break;           // EOR abs,Y
        case 0x41: AM_INDX(); OP_EOR(data_rd(ea)); break;           // EOR (ind,X)
        case 0x51: AM_INDY(); OP_EOR(data_rd(ea)); break;           // EOR (ind),Y
        case 0x69: OP_ADC(FETCH_OP()); break;                       // ADC #imm
        case 0x65: AM_ZP(); OP_ADC(ram_rd(ea)); break;              // ADC zp
        case 0x75: AM_ZPX(); OP_ADC(ram_rd(ea)); break;             // ADC zp,X
        case 0x6D: AM_ABS(); OP_ADC(data_rd(ea)); break;            // ADC abs
        case 0x7D: AM_ABSX(); OP_ADC(data_rd(ea)); break;           // ADC abs,X
        case 0x79: AM_ABSY(); OP_ADC(data_rd(ea)); break;           // ADC abs,Y
        case 0x61: AM_INDX(); OP_ADC(data_rd(ea)); break;           // ADC (ind,X)
        case 0x71: AM_INDY(); OP_ADC(data_rd(ea)); break;           // ADC (ind),Y
        case 0xE9:                                                  // SBC #imm
        case 0xEB: OP_SBC(FETCH_OP()); break;                       // SBC #imm (undocumented twin)
        case 0xE5: AM_ZP(); OP_SBC(ram_rd(ea)); break;              // SBC zp
        case 0xF5: AM_ZPX(); OP_SBC(ram_rd(ea)); break;             // SBC zp,X
        case 0xED: AM_ABS(); OP_SBC(data_rd(ea)); break;            // SBC abs
        case 0xFD: AM_ABSX(); OP_SBC(data_rd(ea)); break;           // SBC abs,X
        case 0xF9: AM_ABSY(); OP_SBC(data_rd(ea)); break;           // SBC abs,Y
        case 0xE1: AM_INDX(); OP_SBC(data_rd(ea)); break;           // SBC (ind,X)
        case 0xF1: AM_INDY(); OP_SBC(data_rd(ea)); break;           // SBC (ind),Y
        case 0xC9: OP_CMP(FETCH_OP()); break;                       // CMP #imm
        case 0xC5: AM_ZP(); OP_CMP(ram_rd(ea)); break;              // CMP zp
        case 0xD5: AM_ZPX(); OP_CMP(ram_rd(ea)); break;             // CMP zp,X
        case 0xCD: AM_ABS(); OP_CMP(data_rd(ea)); break;            // CMP abs
        case 0xDD: AM_ABSX(); OP_CMP(data_rd(ea)); break;           // CMP abs,X
        case 0xD9: AM_ABSY(); OP_CMP(data_rd(ea)); break;           // CMP abs,Y
        case 0xC1: AM_INDX(); OP_CMP(data_rd(ea)); break;           // CMP (ind,X)
        case 0xD1: AM_INDY(); OP_CMP(data_rd(ea)); break;           // CMP (ind),Y
        case 0xE0: p = cmp(p, x, FETCH_OP()); break;                // CPX #imm
        case 0xE4: AM_ZP(); p = cmp(p, x, ram_rd(ea)); break;       // CPX zp
        case 0xEC: AM_ABS(); p = cmp(p, x, data_rd(ea)); break;     // CPX abs
        case 0xC0: p = cmp(p, y, FETCH_OP()); break;                // CPY #imm
        case 0xC4: AM_ZP(); p = cmp(p, y, ram_rd(ea)); break;       // CPY zp
        case 0xCC: AM_ABS(); p = cmp(p, y, data_rd(ea)); break;     // CPY abs
        case 0x24: AM_ZP(); p = bit(p, a, ram_rd(ea)); break;       // BIT zp
        case 0x2C: AM_ABS(); p = bit(p, a, data_rd(ea)); break;     // BIT abs

        // ---- shifts, rotates, increments ----
        case 0x0A: ON_REG(a, asl); break;                           // ASL A
        case 0x06: AM_ZP(); RMW_ZP(asl); break;                     // ASL zp
        case 0x16: AM_ZPX(); RMW_ZP(asl); break;                    // ASL zp,X
        case 0x0E: AM_ABS(); RMW(asl); break;                       // ASL abs
        case 0x1E: AM_ABSX(); RMW(asl); break;                      // ASL abs,X
        case 0x4A: ON_REG(a, lsr); break;                           // LSR A
        case 0x46: AM_ZP(); RMW_ZP(lsr); break;                     // LSR zp
        case 0x56: AM_ZPX(); RMW_ZP(lsr); break;                    // LSR zp,X
        case 0x4E: AM_ABS(); RMW(lsr); break;                       // LSR abs
        case 0x5E: AM_ABSX(); RMW(lsr); break;                      // LSR abs,X
        case 0x2A: ON_REG(a, rol); break;                           // ROL A
        case 0x26: AM_ZP(); RMW_ZP(rol); break;                     // ROL zp
        case 0x36: AM_ZPX(); RMW_ZP(rol); break;                    // ROL zp,X
        case 0x2E: AM_ABS(); RMW(rol); break;                       // ROL abs
        case 0x3E: AM_ABSX(); RMW(rol); break;                      // ROL abs,X
        case 0x6A: ON_REG(a, ror); break;                           // ROR A
        case 0x66: AM_ZP(); RMW_ZP(ror); break;                     // ROR zp
        case 0x76: AM_ZPX(); RMW_ZP(ror); break;                    // ROR zp,X
        case 0x6E: AM_ABS(); RMW(ror); break;                       // ROR abs
        case 0x7E: AM_ABSX(); RMW(ror); break;                      // ROR abs,X
        case 0xE6: AM_ZP(); RMW_ZP(inc); break;                     // INC zp
        case 0xF6: AM_ZPX(); RMW_ZP(inc); break;                    // INC zp,X
        case 0xEE: AM_ABS(); RMW(inc); break;                       // INC abs
        case 0xFE: AM_ABSX(); RMW(inc); break;                      // INC abs,X
        case 0xC6: AM_ZP(); RMW_ZP(dec); break;                     // DEC zp
        case 0xD6: AM_ZPX(); RMW_ZP(dec); break;                    // DEC zp,X
        case 0xCE: AM_ABS(); RMW(dec); break;                       // DEC abs
        case 0xDE: AM_ABSX(); RMW(dec); break;                      // DEC abs,X
        case 0xE8: ON_REG(x, inc); break;                           // INX
        case 0xC8: ON_REG(y, inc); break;                           // INY
        case 0xCA: ON_REG(x, dec); break;                           // DEX
        case 0x88: ON_REG(y, dec); break;                           // DEY

        // ---- flags ----
        case 0x18: p &= (uint8_t)~C_FLAG; break;                    // CLC
        case 0x38: p |= C_FLAG; break;                              // SEC
        case 0x58: p &= (uint8_t)~I_FLAG; break;                    // CLI
        case 0x78: p |= I_FLAG; break;                              // SEI
        case 0xB8: p &= (uint8_t)~V_FLAG; break;                    // CLV
        case 0xD8: p &= (uint8_t)~D_FLAG; break;                    // CLD
        case 0xF8: p |= D_FLAG; break;                              // SED

        // ---- branches ----
        case 0x10: BRANCH(!(p & N_FLAG)); break;                    // BPL
        case 0x30: BRANCH(p & N_FLAG); break;                       // BMI
        case 0x50: BRANCH(!(p & V_FLAG)); break;                    // BVC
        case 0x70: BRANCH(p & V_FLAG); break;                       // BVS
        case 0x90: BRANCH(!(p & C_FLAG)); break;                    // BCC
        case 0xB0: BRANCH(p & C_FLAG); break;                       // BCS
        case 0xD0: BRANCH(!(p & Z_FLAG)); break;                    // BNE
        case 0xF0: BRANCH(p & Z_FLAG); break;                       // BEQ

        // ---- jumps, calls, interrupts ----
        case 0x4C: pc = fetch_word(pc); break;                      // JMP abs
        case 0x6C: {                                                // JMP (ind)
            // The pointer's high byte never carries into the next page:
            // ($30FF) takes its high byte from $3000.
            uint16_t w = fetch_word(pc);
            uint16_t w_hi = (uint16_t)((w & 0xFF00) | ((w + 1) & 0x00FF));
            pc = (uint16_t)(fetch(w) | (fetch(w_hi) << 8));
            break;
        }
        case 0x20: {                                                // JSR abs
            uint16_t target = fetch_word(pc);
            pc++;  // now the address of JSR's last byte, which is pushed
            PUSH((uint8_t)(pc >> 8));
            PUSH((uint8_t)pc);
            pc = target;
            break;
        }
        case 0x60: {                                                // RTS
            uint16_t lo = PULL();
            pc = (uint16_t)((lo | (PULL() << 8)) + 1);
            break;
        }
        case 0x40: {                                                // RTI
            p = PULL() | R_FLAG;
            uint16_t lo = PULL();
            pc = (uint16_t)(lo | (PULL() << 8));
            break;
        }
        case 0x00:                                                  // BRK
            // The byte after BRK is skipped; B stays set in P.
            pc++;
            PUSH((uint8_t)(pc >> 8));
            PUSH((uint8_t)pc);
            PUSH(p | B_FLAG);
            p |= B_FLAG | I_FLAG;
            pc = fetch_word(0xFFFE);
            break;
        case 0xEA: break;                                           // NOP

        // ---- undocumented: read-modify-write combinations ----
        case 0x07: AM_ZP(); RMW_ZP_THEN(asl, OP_ORA); break;        // SLO zp
        case 0x17: AM_ZPX(); RMW_ZP_THEN(asl, OP_ORA); break;       // SLO zp,X
        case 0x0F: AM_ABS(); RMW_THEN(asl, OP_ORA); break;          // SLO abs
        case 0x1F: AM_ABSX(); RMW_THEN(asl, OP_ORA); break;         // SLO abs,X
        case 0x1B: AM_ABSY(); RMW_THEN(asl, OP_ORA); break;         // SLO abs,Y
        case 0x03: AM_INDX(); RMW_THEN(asl, OP_ORA); break;         // SLO (ind,X)
        case 0x13: AM_INDY(); RMW_THEN(asl, OP_ORA); break;         // SLO (ind),Y
        case 0x27: AM_ZP(); RMW_ZP_THEN(rol, OP_AND); break;        // RLA zp
        case 0x37: AM_ZPX(); RMW_ZP_THEN(rol, OP_AND); break;       // RLA zp,X
        case 0x2F: AM_ABS(); RMW_THEN(rol, OP_AND); break;          // RLA abs
        case 0x3F: AM_ABSX(); RMW_THEN(rol, OP_AND); break;         // RLA abs,X
        case 0x3B: AM_ABSY(); RMW_THEN(rol, OP_AND); break;         // RLA abs,Y
        case 0x23: AM_INDX(); RMW_THEN(rol, OP_AND); break;         // RLA (ind,X)
        case 0x33: AM_INDY(); RMW_THEN(rol, OP_AND); break;         // RLA (ind),Y
        case 0x47: AM_ZP(); RMW_ZP_THEN(lsr, OP_EOR); break;        // SRE zp
        case 0x57: AM_ZPX(); RMW_ZP_THEN(lsr, OP_EOR); break;       // SRE zp,X
        case 0x4F: AM_ABS(); RMW_THEN(lsr, OP_EOR); break;          // SRE abs
        case 0x5F: AM_ABSX(); RMW_THEN(lsr, OP_EOR); break;         // SRE abs,X
        case 0x5B: AM_ABSY(); RMW_THEN(lsr, OP_EOR); break;         // SRE abs,Y
        case 0x43: AM_INDX(); RMW_THEN(lsr, OP_EOR); break;         // SRE (ind,X)
        case 0x53: AM_INDY(); RMW_THEN(lsr, OP_EOR); break;         // SRE (ind),Y
        case 0x67: AM_ZP(); RMW_ZP_THEN(ror, OP_ADC); break;        // RRA zp
        case 0x77: AM_ZPX(); RMW_ZP_THEN(ror, OP_ADC); break;       // RRA zp,X
        case 0x6F: AM_ABS(); RMW_THEN(ror, OP_ADC); break;          // RRA abs
        case 0x7F: AM_ABSX(); RMW_THEN(ror, OP_ADC); break;         // RRA abs,X
        case 0x7B: AM_ABSY(); RMW_THEN(ror, OP_ADC); break;         // RRA abs,Y
        case 0x63: AM_INDX(); RMW_THEN(ror, OP_ADC); break;         // RRA (ind,X)
        case 0x73: AM_INDY(); RMW_THEN(ror, OP_ADC); break;         // RRA (ind),Y
        case 0xC7: AM_ZP(); RMW_ZP_THEN(dec, OP_CMP); break;        // DCP zp
        case 0xD7: AM_ZPX(); RMW_ZP_THEN(dec, OP_CMP); break;       // DCP zp,X
        case 0xCF: AM_ABS(); RMW_THEN(dec, OP_CMP); break;          // DCP abs
        case 0xDF: AM_ABSX(); RMW_THEN(dec, OP_CMP); break;         // DCP abs,X
        case 0xDB: AM_ABSY(); RMW_THEN(dec, OP_CMP); break;         // DCP abs,Y
        case 0xC3: AM_INDX(); RMW_THEN(dec, OP_CMP); break;         // DCP (ind,X)
        case 0xD3: AM_INDY(); RMW_THEN(dec, OP_CMP); break;         // DCP (ind),Y
        case 0xE7: AM_ZP(); RMW_ZP_THEN(inc, OP_SBC); break;        // ISB zp
        case 0xF7: AM_ZPX(); RMW_ZP_THEN(inc, OP_SBC); break;       // ISB zp,X
        case 0xEF: AM_ABS(); RMW_THEN(inc, OP_SBC); break;          // ISB abs
        case 0xFF: AM_ABSX(); RMW_THEN(inc, OP_SBC); break;         // ISB abs,X
        case 0xFB: AM_ABSY(); RMW_THEN(inc, OP_SBC); break;         // ISB abs,Y
        case 0xE3: AM_INDX(); RMW_THEN(inc, OP_SBC); break;         // ISB (ind,X)
        case 0xF3: AM_INDY(); RMW_THEN(inc, OP_SBC); break;         // ISB (ind),Y

        // ---- undocumented: combined loads and stores ----
        case 0x87: AM_ZP(); ram_wr(ea, a & x); break;               // SAX zp
        case 0x97: AM_ZPY(); ram_wr(ea, a & x); break;              // SAX zp,Y
        case 0x8F: AM_ABS(); data_wr(ea, a & x); break;             // SAX abs
        case 0x83: AM_INDX(); data_wr(ea, a & x); break;            // SAX (ind,X)
        case 0xA7: AM_ZP(); LD(a, ram_rd(ea)); x = a; break;        // LAX zp
        case 0xB7: AM_ZPY(); LD(a, ram_rd(ea)); x = a; break;       // LAX zp,Y
        case 0xAF: AM_ABS(); LD(a, data_rd(ea)); x = a; break;      // LAX abs
        case 0xBF: AM_ABSY(); LD(a, data_rd(ea)); x = a; break;     // LAX abs,Y
        case 0xA3: AM_INDX(); LD(a, data_rd(ea)); x = a; break;     // LAX (ind,X)
        case 0xB3: AM_INDY(); LD(a, data_rd(ea)); x = a; break;     // LAX (ind),Y
        case 0xBB: AM_ABSY(); LD(a, data_rd(ea) & s); x = s = a; break;  // LAS abs,Y
        case 0x9F: AM_ABSY(); data_wr(ea, a & x & high_plus_1(ea)); break;  // SHA abs,Y
        case 0x93: AM_INDY(); data_wr(ea, a & x & high_plus_1(ea)); break;  // SHA (ind),Y
        case 0x9E: AM_ABSY(); data_wr(ea, x & high_plus_1(ea)); break;      // SHX abs,Y
        case 0x9C: AM_ABSX(); data_wr(ea, y & high_plus_1(ea)); break;      // SHY abs,X
        case 0x9B: AM_ABSY(); s = a & x; data_wr(ea, s & high_plus_1(ea)); break;  // TAS abs,Y

        // ---- undocumented: immediate operations ----
        case 0x0B:                                                  // ANC #imm
        case 0x2B:                                                  // ANC #imm
            OP_AND(FETCH_OP());
            p = with_c(p, a & 0x80);
            break;
        case 0x4B:                                                  // ALR #imm
            a &= FETCH_OP();
            ON_REG(a, lsr);
            break;
        case 0x6B: {                                                // ARR #imm
            uint8_t m = a & FETCH_OP();
            a = (uint8_t)((m >> 1) | ((p & C_FLAG) << 7));
            p = (uint8_t)(nz(p, a) & ~(C_FLAG | V_FLAG));
            p |= (a & 0x40) ? C_FLAG : 0;
            p |= (((a >> 6) ^ (a >> 5)) & 1) ? V_FLAG : 0;
            break;
        }
        case 0x8B: LD(a, (a | 0xEE) & x & FETCH_OP()); break;      // XAA #imm
        case 0xAB: LD(a, (a | 0xEE) & FETCH_OP()); x = a; break;   // LXA #imm
        case 0xCB: {                                                // AXS #imm
            uint8_t m = FETCH_OP();
            uint8_t ax = a & x;
            p = with_c(p, ax >= m);
            LD(x, (uint8_t)(ax - m));
            break;
        }

        // ---- undocumented: no-operations, no memory access ----
        case 0x1A: case 0x3A: case 0x5A:                            // NOP
        case 0x7A: case 0xDA: case 0xFA:                            // NOP
            break;
        case 0x80: case 0x82: case 0x89: case 0xC2: case 0xE2:      // NOP #imm
        case 0x04: case 0x44: case 0x64:                            // NOP zp
        case 0x14: case 0x34: case 0x54:                            // NOP zp,X
        case 0x74: case 0xD4: case 0xF4:                            // NOP zp,X
            pc++;
            break;
        case 0x0C:                                                  // NOP abs
        case 0x1C: case 0x3C: case 0x5C:                            // NOP abs,X (no crossing cycle)
        case 0x7C: case 0xDC: case 0xFC:                            // NOP abs,X
            pc += 2;
            break;

        // ---- halting opcodes: end the run, step not counted ----
        case 0x02: case 0x12: case 0x22: case 0x32:                 // HLT
        case 0x42: case 0x52: case 0x62: case 0x72:                 // HLT
        case 0x92: case 0xB2: case 0xD2: case 0xF2:                 // HLT
            goto halted;
        }
        // clang-format on

        remaining -= step;
        total_cycles += (uint32_t)step;
    }
halted:
    reg_PC = pc;
    reg_A = a;
    reg_X = x;
    reg_Y = y;
    reg_P = p;
    reg_S = s;
    return (int32_t)(total_cycles - start_cycles);
}
