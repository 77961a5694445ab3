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
// the map. A record with a null handler ends a list like the end record.
//
// Re-entry. nes6502_execute keeps PC, A, X, Y, P, S and the cycle count in
// locals. Handlers it calls may load a new context (bank switching), raise
// the IRQ or charge DMA: the map, the lists, int_pending and dma_cycles are
// read where they live, so a new page is in force from the next access on.
// Register fields of a context loaded from inside a handler are overwritten
// when the run returns. total_cycles is published before every handler call
// (the count up to the start of the current instruction) and read back after.
//
// Not emulated: decimal mode, bus-level dummy reads and writes (each data
// access happens exactly once), the unstable analogue behaviour of the
// undocumented opcodes (fixed results are used).
#include "cpu/nes6502.h"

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

// Internal map, rebuilt from nes6502_banks by every context load.
static const uint8_t *rd_page[16];      // where reads and fetches of page p go
static uint8_t *wr_page[16];            // where writes to page p go
static uint32_t page_mask[16];          // offset mask within page p's block

static const uint8_t open_bus_page[PAGE_SIZE] = {
#define OB8 OPEN_BUS_VALUE, OPEN_BUS_VALUE, OPEN_BUS_VALUE, OPEN_BUS_VALUE, \
            OPEN_BUS_VALUE, OPEN_BUS_VALUE, OPEN_BUS_VALUE, OPEN_BUS_VALUE
#define OB64 OB8, OB8, OB8, OB8, OB8, OB8, OB8, OB8
#define OB512 OB64, OB64, OB64, OB64, OB64, OB64, OB64, OB64
    OB512, OB512, OB512, OB512, OB512, OB512, OB512, OB512
#undef OB512
#undef OB64
#undef OB8
};
static uint8_t discard_page[PAGE_SIZE];  // sink for writes to pages without memory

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
            rd_page[p] = open_bus_page;
            wr_page[p] = discard_page;
            page_mask[p] = PAGE_SIZE - 1;
        }
    }
}

// Data read of $0800-$7FFF: the first read range holding the address wins;
// with none, the page itself.
static uint8_t read_handled(uint32_t address) {
    memread_t *r = pmem_read;
    if (r) {
        for (; r->first != NES6502_END_OF_LIST && r->handler; r++) {
            if (address >= r->first && address <= r->last) {
                pmr = r;
                return r->handler(address);
            }
        }
        pmr = r;
    }
    return map_read(address);
}

// Data write of $0800-$FFFF, resolved the same way through the write list.
static void write_handled(uint32_t address, uint8_t value) {
    memwrite_t *w = pmem_write;
    if (w) {
        for (; w->first != NES6502_END_OF_LIST && w->handler; w++) {
            if (address >= w->first && address <= w->last) {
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

#define INLINE __attribute__((always_inline))

int32_t nes6502_execute(int32_t budget) {
    if (budget <= 0)
        return 0;

    const uint32_t start_cycles = total_cycles;
    uint32_t tc = start_cycles;      // working copy of total_cycles
    int32_t remaining = budget;
    uint16_t pc = (uint16_t)reg_PC;  // 16 bits: runs past $FFFF wrap to $0000
    uint8_t a = reg_A, x = reg_X, y = reg_Y, p = reg_P, s = reg_S;
    int32_t step = 0;

    // -- memory --
    auto fetch = [&](uint16_t addr) INLINE -> uint8_t {
        uint32_t pg = addr >> 12;
        return rd_page[pg][addr & page_mask[pg]];
    };
    auto fetch_op = [&]() INLINE -> uint8_t { return fetch(pc++); };
    auto fetch_word = [&]() INLINE -> uint16_t {
        uint16_t lo = fetch(pc++);
        return (uint16_t)(lo | (fetch(pc++) << 8));
    };
    // Zero page, stack and the RAM below $0800: page 0's block directly.
    auto ram_rd = [&](uint32_t addr) INLINE -> uint8_t { return rd_page[0][addr & page_mask[0]]; };
    auto ram_wr = [&](uint32_t addr, uint8_t v) INLINE { wr_page[0][addr & page_mask[0]] = v; };
    auto push = [&](uint8_t v) INLINE { ram_wr(0x100u | s, v); s--; };
    auto pull = [&]() INLINE -> uint8_t { s++; return ram_rd(0x100u | s); };

    auto rd = [&](uint32_t addr) INLINE -> uint8_t {
        if (addr < RAM_LIMIT)
            return ram_rd(addr);
        if (addr >= ROM_START)
            return fetch((uint16_t)addr);
        total_cycles = tc;
        uint8_t v = read_handled(addr);
        tc = total_cycles;
        return v;
    };
    auto wr = [&](uint32_t addr, uint8_t v) INLINE {
        if (addr < RAM_LIMIT) {
            ram_wr(addr, v);
            return;
        }
        total_cycles = tc;
        write_handled(addr, v);
        tc = total_cycles;
    };

    // -- addressing modes: each gives the effective address and charges the
    //    page-crossing cycle of the indexed forms --
    auto ea_zp = [&]() INLINE -> uint32_t { return fetch_op(); };
    auto ea_zpx = [&]() INLINE -> uint32_t { return (uint8_t)(fetch_op() + x); };
    auto ea_zpy = [&]() INLINE -> uint32_t { return (uint8_t)(fetch_op() + y); };
    auto ea_abs = [&]() INLINE -> uint32_t { return fetch_word(); };
    auto ea_indexed = [&](uint16_t base, uint8_t index) INLINE -> uint32_t {
        uint16_t ea = (uint16_t)(base + index);
        step += ((ea ^ base) >> 8) != 0;
        return ea;
    };
    auto ea_absx = [&]() INLINE -> uint32_t { return ea_indexed(fetch_word(), x); };
    auto ea_absy = [&]() INLINE -> uint32_t { return ea_indexed(fetch_word(), y); };
    // The pointer's high byte comes from z + 1 without wrapping, so a
    // pointer at $FF takes its high byte from $0100.
    auto zp_pointer = [&](uint32_t z) INLINE -> uint16_t {
        return (uint16_t)(ram_rd(z) | (ram_rd(z + 1) << 8));
    };
    auto ea_indx = [&]() INLINE -> uint32_t { return zp_pointer((uint8_t)(fetch_op() + x)); };
    auto ea_indy = [&]() INLINE -> uint32_t { return ea_indexed(zp_pointer(fetch_op()), y); };

    // -- operations --
    auto set_nz = [&](uint8_t v) INLINE { p = (uint8_t)((p & ~(N_FLAG | Z_FLAG)) | flag_table[v]); };
    auto set_c = [&](bool c) INLINE { p = (uint8_t)((p & ~C_FLAG) | (c ? C_FLAG : 0)); };
    auto op_ora = [&](uint8_t m) INLINE { a |= m; set_nz(a); };
    auto op_and = [&](uint8_t m) INLINE { a &= m; set_nz(a); };
    auto op_eor = [&](uint8_t m) INLINE { a ^= m; set_nz(a); };
    auto op_adc = [&](uint8_t m) INLINE {
        uint32_t r = (uint32_t)a + m + (p & C_FLAG);
        p = (uint8_t)(p & ~(C_FLAG | V_FLAG));
        p |= (r > 0xFF) ? C_FLAG : 0;
        p |= ((a ^ r) & (m ^ r) & 0x80) ? V_FLAG : 0;
        a = (uint8_t)r;
        set_nz(a);
    };
    auto op_sbc = [&](uint8_t m) INLINE {
        int32_t r = (int32_t)a - m - (1 - (p & C_FLAG));
        p = (uint8_t)(p & ~(C_FLAG | V_FLAG));
        p |= (r >= 0) ? C_FLAG : 0;
        p |= ((a ^ m) & (a ^ r) & 0x80) ? V_FLAG : 0;
        a = (uint8_t)r;
        set_nz(a);
    };
    auto op_cmp = [&](uint8_t reg, uint8_t m) INLINE {
        set_c(reg >= m);
        set_nz((uint8_t)(reg - m));
    };
    auto op_bit = [&](uint8_t m) INLINE {
        p = (uint8_t)((p & ~(N_FLAG | V_FLAG | Z_FLAG)) | (m & (N_FLAG | V_FLAG)) |
                      ((a & m) ? 0 : Z_FLAG));
    };
    auto op_asl = [&](uint8_t m) INLINE -> uint8_t {
        set_c(m & 0x80);
        m = (uint8_t)(m << 1);
        set_nz(m);
        return m;
    };
    auto op_lsr = [&](uint8_t m) INLINE -> uint8_t {
        set_c(m & 0x01);
        m >>= 1;
        set_nz(m);
        return m;
    };
    auto op_rol = [&](uint8_t m) INLINE -> uint8_t {
        uint8_t r = (uint8_t)((m << 1) | (p & C_FLAG));
        set_c(m & 0x80);
        set_nz(r);
        return r;
    };
    auto op_ror = [&](uint8_t m) INLINE -> uint8_t {
        uint8_t r = (uint8_t)((m >> 1) | ((p & C_FLAG) << 7));
        set_c(m & 0x01);
        set_nz(r);
        return r;
    };
    auto op_inc = [&](uint8_t m) INLINE -> uint8_t { m++; set_nz(m); return m; };
    auto op_dec = [&](uint8_t m) INLINE -> uint8_t { m--; set_nz(m); return m; };
    auto branch = [&](bool taken) INLINE {
        int8_t offset = (int8_t)fetch_op();
        if (taken) {
            uint16_t target = (uint16_t)(pc + offset);
            step += 1 + (((target ^ pc) >> 8) != 0);
            pc = target;
        }
    };
    // Read-modify-write on a data address: one read, one write.
    auto rmw = [&](uint32_t addr, auto fn) INLINE -> uint8_t {
        uint8_t v = fn(rd(addr));
        wr(addr, v);
        return v;
    };
    auto rmw_zp = [&](uint32_t addr, auto fn) INLINE -> uint8_t {
        uint8_t v = fn(ram_rd(addr));
        ram_wr(addr, v);
        return v;
    };
    // Undocumented RMW combinations.
    auto op_slo = [&](uint8_t m) INLINE -> uint8_t { m = op_asl(m); op_ora(m); return m; };
    auto op_rla = [&](uint8_t m) INLINE -> uint8_t { m = op_rol(m); op_and(m); return m; };
    auto op_sre = [&](uint8_t m) INLINE -> uint8_t { m = op_lsr(m); op_eor(m); return m; };
    auto op_rra = [&](uint8_t m) INLINE -> uint8_t { m = op_ror(m); op_adc(m); return m; };
    auto op_dcp = [&](uint8_t m) INLINE -> uint8_t { m--; op_cmp(a, m); return m; };
    auto op_isb = [&](uint8_t m) INLINE -> uint8_t { m++; op_sbc(m); return m; };
    auto op_lax = [&](uint8_t m) INLINE { a = x = m; set_nz(m); };
    // SHA, SHX, SHY, TAS store a value ANDed with the target's high byte + 1.
    auto high_plus_1 = [](uint32_t addr) INLINE -> uint8_t { return (uint8_t)((addr >> 8) + 1); };
    auto interrupt = [&](uint16_t vector) INLINE {
        push((uint8_t)(pc >> 8));
        push((uint8_t)pc);
        p &= (uint8_t)~B_FLAG;
        push(p);
        p |= I_FLAG;
        pc = (uint16_t)(fetch(vector) | (fetch((uint16_t)(vector + 1)) << 8));
        step = 7;
    };

    while (remaining > 0) {
        if (dma_cycles != 0) {
            if (dma_cycles >= remaining) {
                dma_cycles -= remaining;
                tc += (uint32_t)remaining;
                break;
            }
            remaining -= dma_cycles;
            tc += (uint32_t)dma_cycles;
            dma_cycles = 0;
        }

        step = 0;
        if (int_pending != 0) {
            if (int_pending & NMI_MASK) {
                interrupt(0xFFFA);
                int_pending &= (uint8_t)~NMI_MASK;
            } else if (!(p & I_FLAG)) {
                interrupt(0xFFFE);
                int_pending &= (uint8_t)~IRQ_MASK;
            }
        }

        uint8_t opcode = fetch_op();
        step += cycle_table[opcode];
        uint32_t ea;

        switch (opcode) {
        // ---- loads ----
        case 0xA9: a = fetch_op(); set_nz(a); break;            // LDA #imm
        case 0xA5: a = ram_rd(ea_zp()); set_nz(a); break;       // LDA zp
        case 0xB5: a = ram_rd(ea_zpx()); set_nz(a); break;      // LDA zp,X
        case 0xAD: a = rd(ea_abs()); set_nz(a); break;          // LDA abs
        case 0xBD: a = rd(ea_absx()); set_nz(a); break;         // LDA abs,X
        case 0xB9: a = rd(ea_absy()); set_nz(a); break;         // LDA abs,Y
        case 0xA1: a = rd(ea_indx()); set_nz(a); break;         // LDA (ind,X)
        case 0xB1: a = rd(ea_indy()); set_nz(a); break;         // LDA (ind),Y
        case 0xA2: x = fetch_op(); set_nz(x); break;            // LDX #imm
        case 0xA6: x = ram_rd(ea_zp()); set_nz(x); break;       // LDX zp
        case 0xB6: x = ram_rd(ea_zpy()); set_nz(x); break;      // LDX zp,Y
        case 0xAE: x = rd(ea_abs()); set_nz(x); break;          // LDX abs
        case 0xBE: x = rd(ea_absy()); set_nz(x); break;         // LDX abs,Y
        case 0xA0: y = fetch_op(); set_nz(y); break;            // LDY #imm
        case 0xA4: y = ram_rd(ea_zp()); set_nz(y); break;       // LDY zp
        case 0xB4: y = ram_rd(ea_zpx()); set_nz(y); break;      // LDY zp,X
        case 0xAC: y = rd(ea_abs()); set_nz(y); break;          // LDY abs
        case 0xBC: y = rd(ea_absx()); set_nz(y); break;         // LDY abs,X

        // ---- stores ----
        case 0x85: ram_wr(ea_zp(), a); break;                   // STA zp
        case 0x95: ram_wr(ea_zpx(), a); break;                  // STA zp,X
        case 0x8D: wr(ea_abs(), a); break;                      // STA abs
        case 0x9D: wr(ea_absx(), a); break;                     // STA abs,X
        case 0x99: wr(ea_absy(), a); break;                     // STA abs,Y
        case 0x81: wr(ea_indx(), a); break;                     // STA (ind,X)
        case 0x91: wr(ea_indy(), a); break;                     // STA (ind),Y
        case 0x86: ram_wr(ea_zp(), x); break;                   // STX zp
        case 0x96: ram_wr(ea_zpy(), x); break;                  // STX zp,Y
        case 0x8E: wr(ea_abs(), x); break;                      // STX abs
        case 0x84: ram_wr(ea_zp(), y); break;                   // STY zp
        case 0x94: ram_wr(ea_zpx(), y); break;                  // STY zp,X
        case 0x8C: wr(ea_abs(), y); break;                      // STY abs

        // ---- transfers ----
        case 0xAA: x = a; set_nz(x); break;                     // TAX
        case 0xA8: y = a; set_nz(y); break;                     // TAY
        case 0x8A: a = x; set_nz(a); break;                     // TXA
        case 0x98: a = y; set_nz(a); break;                     // TYA
        case 0xBA: x = s; set_nz(x); break;                     // TSX
        case 0x9A: s = x; break;                                // TXS

        // ---- stack ----
        case 0x48: push(a); break;                              // PHA
        case 0x08: push(p | B_FLAG); break;                     // PHP
        case 0x68: a = pull(); set_nz(a); break;                // PLA
        case 0x28: p = pull() | R_FLAG; break;                  // PLP

        // ---- logic and arithmetic ----
        case 0x09: op_ora(fetch_op()); break;                   // ORA #imm
        case 0x05: op_ora(ram_rd(ea_zp())); break;              // ORA zp
        case 0x15: op_ora(ram_rd(ea_zpx())); break;             // ORA zp,X
        case 0x0D: op_ora(rd(ea_abs())); break;                 // ORA abs
        case 0x1D: op_ora(rd(ea_absx())); break;                // ORA abs,X
        case 0x19: op_ora(rd(ea_absy())); break;                // ORA abs,Y
        case 0x01: op_ora(rd(ea_indx())); break;                // ORA (ind,X)
        case 0x11: op_ora(rd(ea_indy())); break;                // ORA (ind),Y
        case 0x29: op_and(fetch_op()); break;                   // AND #imm
        case 0x25: op_and(ram_rd(ea_zp())); break;              // AND zp
        case 0x35: op_and(ram_rd(ea_zpx())); break;             // AND zp,X
        case 0x2D: op_and(rd(ea_abs())); break;                 // AND abs
        case 0x3D: op_and(rd(ea_absx())); break;                // AND abs,X
        case 0x39: op_and(rd(ea_absy())); break;                // AND abs,Y
        case 0x21: op_and(rd(ea_indx())); break;                // AND (ind,X)
        case 0x31: op_and(rd(ea_indy())); break;                // AND (ind),Y
        case 0x49: op_eor(fetch_op()); break;                   // EOR #imm
        case 0x45: op_eor(ram_rd(ea_zp())); break;              // EOR zp
        case 0x55: op_eor(ram_rd(ea_zpx())); break;             // EOR zp,X
        case 0x4D: op_eor(rd(ea_abs())); break;                 // EOR abs
        case 0x5D: op_eor(rd(ea_absx())); break;                // EOR abs,X
        case 0x59: op_eor(rd(ea_absy())); break;                // EOR abs,Y
        case 0x41: op_eor(rd(ea_indx())); break;                // EOR (ind,X)
        case 0x51: op_eor(rd(ea_indy())); break;                // EOR (ind),Y
        case 0x69: op_adc(fetch_op()); break;                   // ADC #imm
        case 0x65: op_adc(ram_rd(ea_zp())); break;              // ADC zp
        case 0x75: op_adc(ram_rd(ea_zpx())); break;             // ADC zp,X
        case 0x6D: op_adc(rd(ea_abs())); break;                 // ADC abs
        case 0x7D: op_adc(rd(ea_absx())); break;                // ADC abs,X
        case 0x79: op_adc(rd(ea_absy())); break;                // ADC abs,Y
        case 0x61: op_adc(rd(ea_indx())); break;                // ADC (ind,X)
        case 0x71: op_adc(rd(ea_indy())); break;                // ADC (ind),Y
        case 0xE9:                                              // SBC #imm
        case 0xEB: op_sbc(fetch_op()); break;                   // SBC #imm (undocumented twin)
        case 0xE5: op_sbc(ram_rd(ea_zp())); break;              // SBC zp
        case 0xF5: op_sbc(ram_rd(ea_zpx())); break;             // SBC zp,X
        case 0xED: op_sbc(rd(ea_abs())); break;                 // SBC abs
        case 0xFD: op_sbc(rd(ea_absx())); break;                // SBC abs,X
        case 0xF9: op_sbc(rd(ea_absy())); break;                // SBC abs,Y
        case 0xE1: op_sbc(rd(ea_indx())); break;                // SBC (ind,X)
        case 0xF1: op_sbc(rd(ea_indy())); break;                // SBC (ind),Y
        case 0xC9: op_cmp(a, fetch_op()); break;                // CMP #imm
        case 0xC5: op_cmp(a, ram_rd(ea_zp())); break;           // CMP zp
        case 0xD5: op_cmp(a, ram_rd(ea_zpx())); break;          // CMP zp,X
        case 0xCD: op_cmp(a, rd(ea_abs())); break;              // CMP abs
        case 0xDD: op_cmp(a, rd(ea_absx())); break;             // CMP abs,X
        case 0xD9: op_cmp(a, rd(ea_absy())); break;             // CMP abs,Y
        case 0xC1: op_cmp(a, rd(ea_indx())); break;             // CMP (ind,X)
        case 0xD1: op_cmp(a, rd(ea_indy())); break;             // CMP (ind),Y
        case 0xE0: op_cmp(x, fetch_op()); break;                // CPX #imm
        case 0xE4: op_cmp(x, ram_rd(ea_zp())); break;           // CPX zp
        case 0xEC: op_cmp(x, rd(ea_abs())); break;              // CPX abs
        case 0xC0: op_cmp(y, fetch_op()); break;                // CPY #imm
        case 0xC4: op_cmp(y, ram_rd(ea_zp())); break;           // CPY zp
        case 0xCC: op_cmp(y, rd(ea_abs())); break;              // CPY abs
        case 0x24: op_bit(ram_rd(ea_zp())); break;              // BIT zp
        case 0x2C: op_bit(rd(ea_abs())); break;                 // BIT abs

        // ---- shifts, rotates, increments ----
        case 0x0A: a = op_asl(a); break;                        // ASL A
        case 0x06: rmw_zp(ea_zp(), op_asl); break;              // ASL zp
        case 0x16: rmw_zp(ea_zpx(), op_asl); break;             // ASL zp,X
        case 0x0E: rmw(ea_abs(), op_asl); break;                // ASL abs
        case 0x1E: rmw(ea_absx(), op_asl); break;               // ASL abs,X
        case 0x4A: a = op_lsr(a); break;                        // LSR A
        case 0x46: rmw_zp(ea_zp(), op_lsr); break;              // LSR zp
        case 0x56: rmw_zp(ea_zpx(), op_lsr); break;             // LSR zp,X
        case 0x4E: rmw(ea_abs(), op_lsr); break;                // LSR abs
        case 0x5E: rmw(ea_absx(), op_lsr); break;               // LSR abs,X
        case 0x2A: a = op_rol(a); break;                        // ROL A
        case 0x26: rmw_zp(ea_zp(), op_rol); break;              // ROL zp
        case 0x36: rmw_zp(ea_zpx(), op_rol); break;             // ROL zp,X
        case 0x2E: rmw(ea_abs(), op_rol); break;                // ROL abs
        case 0x3E: rmw(ea_absx(), op_rol); break;               // ROL abs,X
        case 0x6A: a = op_ror(a); break;                        // ROR A
        case 0x66: rmw_zp(ea_zp(), op_ror); break;              // ROR zp
        case 0x76: rmw_zp(ea_zpx(), op_ror); break;             // ROR zp,X
        case 0x6E: rmw(ea_abs(), op_ror); break;                // ROR abs
        case 0x7E: rmw(ea_absx(), op_ror); break;               // ROR abs,X
        case 0xE6: rmw_zp(ea_zp(), op_inc); break;              // INC zp
        case 0xF6: rmw_zp(ea_zpx(), op_inc); break;             // INC zp,X
        case 0xEE: rmw(ea_abs(), op_inc); break;                // INC abs
        case 0xFE: rmw(ea_absx(), op_inc); break;               // INC abs,X
        case 0xC6: rmw_zp(ea_zp(), op_dec); break;              // DEC zp
        case 0xD6: rmw_zp(ea_zpx(), op_dec); break;             // DEC zp,X
        case 0xCE: rmw(ea_abs(), op_dec); break;                // DEC abs
        case 0xDE: rmw(ea_absx(), op_dec); break;               // DEC abs,X
        case 0xE8: x = op_inc(x); break;                        // INX
        case 0xC8: y = op_inc(y); break;                        // INY
        case 0xCA: x = op_dec(x); break;                        // DEX
        case 0x88: y = op_dec(y); break;                        // DEY

        // ---- flags ----
        case 0x18: p &= (uint8_t)~C_FLAG; break;                // CLC
        case 0x38: p |= C_FLAG; break;                          // SEC
        case 0x58: p &= (uint8_t)~I_FLAG; break;                // CLI
        case 0x78: p |= I_FLAG; break;                          // SEI
        case 0xB8: p &= (uint8_t)~V_FLAG; break;                // CLV
        case 0xD8: p &= (uint8_t)~D_FLAG; break;                // CLD
        case 0xF8: p |= D_FLAG; break;                          // SED

        // ---- branches ----
        case 0x10: branch(!(p & N_FLAG)); break;                // BPL
        case 0x30: branch(p & N_FLAG); break;                   // BMI
        case 0x50: branch(!(p & V_FLAG)); break;                // BVC
        case 0x70: branch(p & V_FLAG); break;                   // BVS
        case 0x90: branch(!(p & C_FLAG)); break;                // BCC
        case 0xB0: branch(p & C_FLAG); break;                   // BCS
        case 0xD0: branch(!(p & Z_FLAG)); break;                // BNE
        case 0xF0: branch(p & Z_FLAG); break;                   // BEQ

        // ---- jumps, calls, interrupts ----
        case 0x4C: pc = fetch_word(); break;                    // JMP abs
        case 0x6C: {                                            // JMP (ind)
            // The pointer's high byte never carries into the next page:
            // ($30FF) takes its high byte from $3000.
            uint16_t w = fetch_word();
            uint16_t w_hi = (uint16_t)((w & 0xFF00) | ((w + 1) & 0x00FF));
            pc = (uint16_t)(fetch(w) | (fetch(w_hi) << 8));
            break;
        }
        case 0x20: {                                            // JSR abs
            uint16_t target = fetch_word();
            uint16_t last = (uint16_t)(pc - 1);  // address of JSR's last byte
            push((uint8_t)(last >> 8));
            push((uint8_t)last);
            pc = target;
            break;
        }
        case 0x60: {                                            // RTS
            uint16_t lo = pull();
            pc = (uint16_t)((lo | (pull() << 8)) + 1);
            break;
        }
        case 0x40: {                                            // RTI
            p = pull() | R_FLAG;
            uint16_t lo = pull();
            pc = (uint16_t)(lo | (pull() << 8));
            break;
        }
        case 0x00: {                                            // BRK
            // The byte after BRK is skipped; B stays set in P.
            pc++;
            push((uint8_t)(pc >> 8));
            push((uint8_t)pc);
            push(p | B_FLAG);
            p |= B_FLAG | I_FLAG;
            pc = (uint16_t)(fetch(0xFFFE) | (fetch(0xFFFF) << 8));
            break;
        }
        case 0xEA: break;                                       // NOP

        // ---- undocumented: read-modify-write combinations ----
        case 0x07: rmw_zp(ea_zp(), op_slo); break;              // SLO zp
        case 0x17: rmw_zp(ea_zpx(), op_slo); break;             // SLO zp,X
        case 0x0F: rmw(ea_abs(), op_slo); break;                // SLO abs
        case 0x1F: rmw(ea_absx(), op_slo); break;               // SLO abs,X
        case 0x1B: rmw(ea_absy(), op_slo); break;               // SLO abs,Y
        case 0x03: rmw(ea_indx(), op_slo); break;               // SLO (ind,X)
        case 0x13: rmw(ea_indy(), op_slo); break;               // SLO (ind),Y
        case 0x27: rmw_zp(ea_zp(), op_rla); break;              // RLA zp
        case 0x37: rmw_zp(ea_zpx(), op_rla); break;             // RLA zp,X
        case 0x2F: rmw(ea_abs(), op_rla); break;                // RLA abs
        case 0x3F: rmw(ea_absx(), op_rla); break;               // RLA abs,X
        case 0x3B: rmw(ea_absy(), op_rla); break;               // RLA abs,Y
        case 0x23: rmw(ea_indx(), op_rla); break;               // RLA (ind,X)
        case 0x33: rmw(ea_indy(), op_rla); break;               // RLA (ind),Y
        case 0x47: rmw_zp(ea_zp(), op_sre); break;              // SRE zp
        case 0x57: rmw_zp(ea_zpx(), op_sre); break;             // SRE zp,X
        case 0x4F: rmw(ea_abs(), op_sre); break;                // SRE abs
        case 0x5F: rmw(ea_absx(), op_sre); break;               // SRE abs,X
        case 0x5B: rmw(ea_absy(), op_sre); break;               // SRE abs,Y
        case 0x43: rmw(ea_indx(), op_sre); break;               // SRE (ind,X)
        case 0x53: rmw(ea_indy(), op_sre); break;               // SRE (ind),Y
        case 0x67: rmw_zp(ea_zp(), op_rra); break;              // RRA zp
        case 0x77: rmw_zp(ea_zpx(), op_rra); break;             // RRA zp,X
        case 0x6F: rmw(ea_abs(), op_rra); break;                // RRA abs
        case 0x7F: rmw(ea_absx(), op_rra); break;               // RRA abs,X
        case 0x7B: rmw(ea_absy(), op_rra); break;               // RRA abs,Y
        case 0x63: rmw(ea_indx(), op_rra); break;               // RRA (ind,X)
        case 0x73: rmw(ea_indy(), op_rra); break;               // RRA (ind),Y
        case 0xC7: rmw_zp(ea_zp(), op_dcp); break;              // DCP zp
        case 0xD7: rmw_zp(ea_zpx(), op_dcp); break;             // DCP zp,X
        case 0xCF: rmw(ea_abs(), op_dcp); break;                // DCP abs
        case 0xDF: rmw(ea_absx(), op_dcp); break;               // DCP abs,X
        case 0xDB: rmw(ea_absy(), op_dcp); break;               // DCP abs,Y
        case 0xC3: rmw(ea_indx(), op_dcp); break;               // DCP (ind,X)
        case 0xD3: rmw(ea_indy(), op_dcp); break;               // DCP (ind),Y
        case 0xE7: rmw_zp(ea_zp(), op_isb); break;              // ISB zp
        case 0xF7: rmw_zp(ea_zpx(), op_isb); break;             // ISB zp,X
        case 0xEF: rmw(ea_abs(), op_isb); break;                // ISB abs
        case 0xFF: rmw(ea_absx(), op_isb); break;               // ISB abs,X
        case 0xFB: rmw(ea_absy(), op_isb); break;               // ISB abs,Y
        case 0xE3: rmw(ea_indx(), op_isb); break;               // ISB (ind,X)
        case 0xF3: rmw(ea_indy(), op_isb); break;               // ISB (ind),Y

        // ---- undocumented: combined loads and stores ----
        case 0x87: ram_wr(ea_zp(), a & x); break;               // SAX zp
        case 0x97: ram_wr(ea_zpy(), a & x); break;              // SAX zp,Y
        case 0x8F: wr(ea_abs(), a & x); break;                  // SAX abs
        case 0x83: wr(ea_indx(), a & x); break;                 // SAX (ind,X)
        case 0xA7: op_lax(ram_rd(ea_zp())); break;              // LAX zp
        case 0xB7: op_lax(ram_rd(ea_zpy())); break;             // LAX zp,Y
        case 0xAF: op_lax(rd(ea_abs())); break;                 // LAX abs
        case 0xBF: op_lax(rd(ea_absy())); break;                // LAX abs,Y
        case 0xA3: op_lax(rd(ea_indx())); break;                // LAX (ind,X)
        case 0xB3: op_lax(rd(ea_indy())); break;                // LAX (ind),Y
        case 0xBB:                                              // LAS abs,Y
            a = x = s = rd(ea_absy()) & s;
            set_nz(a);
            break;
        case 0x9F:                                              // SHA abs,Y
            ea = ea_absy();
            wr(ea, a & x & high_plus_1(ea));
            break;
        case 0x93:                                              // SHA (ind),Y
            ea = ea_indy();
            wr(ea, a & x & high_plus_1(ea));
            break;
        case 0x9E:                                              // SHX abs,Y
            ea = ea_absy();
            wr(ea, x & high_plus_1(ea));
            break;
        case 0x9C:                                              // SHY abs,X
            ea = ea_absx();
            wr(ea, y & high_plus_1(ea));
            break;
        case 0x9B:                                              // TAS abs,Y
            ea = ea_absy();
            s = a & x;
            wr(ea, s & high_plus_1(ea));
            break;

        // ---- undocumented: immediate operations ----
        case 0x0B:                                              // ANC #imm
        case 0x2B:                                              // ANC #imm
            op_and(fetch_op());
            set_c(a & 0x80);
            break;
        case 0x4B:                                              // ALR #imm
            a &= fetch_op();
            a = op_lsr(a);
            break;
        case 0x6B: {                                            // ARR #imm
            uint8_t m = a & fetch_op();
            a = (uint8_t)((m >> 1) | ((p & C_FLAG) << 7));
            set_nz(a);
            p = (uint8_t)(p & ~(C_FLAG | V_FLAG));
            p |= (a & 0x40) ? C_FLAG : 0;
            p |= ((a >> 6) ^ (a >> 5)) & 1 ? V_FLAG : 0;
            break;
        }
        case 0x8B:                                              // XAA #imm
            a = (a | 0xEE) & x & fetch_op();
            set_nz(a);
            break;
        case 0xAB:                                              // LXA #imm
            a = x = (a | 0xEE) & fetch_op();
            set_nz(a);
            break;
        case 0xCB: {                                            // AXS #imm
            uint8_t m = fetch_op();
            uint8_t ax = a & x;
            set_c(ax >= m);
            x = (uint8_t)(ax - m);
            set_nz(x);
            break;
        }

        // ---- undocumented: no-operations, no memory access ----
        case 0x1A: case 0x3A: case 0x5A:                        // NOP
        case 0x7A: case 0xDA: case 0xFA:                        // NOP
            break;
        case 0x80: case 0x82: case 0x89: case 0xC2: case 0xE2:  // NOP #imm
        case 0x04: case 0x44: case 0x64:                        // NOP zp
        case 0x14: case 0x34: case 0x54:                        // NOP zp,X
        case 0x74: case 0xD4: case 0xF4:                        // NOP zp,X
            pc++;
            break;
        case 0x0C:                                              // NOP abs
        case 0x1C: case 0x3C: case 0x5C:                        // NOP abs,X (no crossing cycle)
        case 0x7C: case 0xDC: case 0xFC:                        // NOP abs,X
            pc += 2;
            break;

        // ---- halting opcodes: end the run, step not counted ----
        case 0x02: case 0x12: case 0x22: case 0x32:             // HLT
        case 0x42: case 0x52: case 0x62: case 0x72:             // HLT
        case 0x92: case 0xB2: case 0xD2: case 0xF2:             // HLT
            goto halted;
        }

        remaining -= step;
        tc += (uint32_t)step;
    }
halted:
    total_cycles = tc;
    reg_PC = pc;
    reg_A = a;
    reg_X = x;
    reg_Y = y;
    reg_P = p;
    reg_S = s;
    return (int32_t)(tc - start_cycles);
}
