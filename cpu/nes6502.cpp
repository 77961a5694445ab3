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
// Re-entry. nes6502_execute keeps PC, A, X, Y, P and S in locals, and so
// the budget, the running count and what it caches of the map. Handlers it
// calls may load a new context (bank switching), raise the IRQ or charge
// DMA: after every handler call the cached map is dropped and int_pending
// and dma_cycles are looked at again, so a new page is in force from the
// next access on and a new event is taken at the next instruction boundary.
// Register fields of a context loaded from inside a handler are overwritten
// when the run returns. total_cycles is brought up to date before every
// handler call: a handler reading it sees the count up to the start of the
// instruction making the access.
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

static uint8_t *nes6502_banks[16];  // the user's page entries, as loaded
static uint32_t bank_bytes[16];     // the user's page_bytes, as loaded
static memread_t *pmem_read;
static memwrite_t *pmem_write;
static memread_t *pmr;   // where the last read scan stopped
static memwrite_t *pmw;  // where the last write scan stopped

static uint32_t reg_PC;
static uint8_t reg_A, reg_X, reg_Y, reg_P, reg_S;
static uint8_t int_pending;
static int32_t dma_cycles;
static uint32_t total_cycles;
static uint8_t flag_table[256];  // N and Z bits for each result byte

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
// clang-format off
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
// clang-format on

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

// Data read of $0800-$7FFF from inside a run that has counted `now` cycles:
// the first read range holding the address wins; with none, the page
// itself. Out of line, so that the run loop's fast path stays small.
__attribute__((noinline)) static uint8_t read_handled(uint32_t address, uint32_t now) {
    total_cycles = now;  // what a handler sees through nes6502_getcycles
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
__attribute__((noinline)) static void write_handled(uint32_t address, uint8_t value, uint32_t now) {
    total_cycles = now;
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

void nes6502_setdma(int32_t cycles) { dma_cycles = (int32_t)((uint32_t)dma_cycles + (uint32_t)cycles); }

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
// The working registers are locals of nes6502_execute, and so is everything
// the loop needs at every instruction: the budget, the code page and the RAM
// block. The helpers below either touch memory only (functions) or are small
// macros over those locals, so that nothing takes the registers' addresses
// and the compiler can keep them in machine registers for the whole run.
//
// Dispatch. With GCC and clang every opcode's code ends in its own indirect
// jump to the next opcode's (labels as values), so the host's branch
// predictor learns each opcode's successors apart; other compilers get the
// same lines as one switch in a loop. Each line of the table below is one
// opcode and reads as a case label: CASE(A9) is `case 0xA9:`.
//
// Time. Between two visits to the boundary code, the fast path only counts
// `left` down by each instruction's cycles and leaves when it is used up.
// Everything else that must happen at an instruction boundary (owed DMA
// cycles, an interrupt to take, a budget running out) makes `left` 0 by
// moving what was left into `held`, so the one test of `left` catches all
// of them. The running count is derived, not stored: total_cycles equals
// clock_end - (left + held) at every instruction boundary, and is written
// out only before a handler call and at the end of the run.
//
// Code cache. Opcode and operand bytes are read as code_at[PC], one load:
// code_at is the block of PC's page offset back by code_base, and it serves
// the code_end addresses from code_base on, those at which a whole
// instruction (three bytes) lies in one copy of the block. Outside them (a
// page cross, a jump, or a cache dropped because a handler ran and may have
// switched banks) the cache is rebuilt from the map. The cache points at
// the memory itself, so a store into the code ahead is seen. An instruction
// that begins in the last two bytes of a block's copy may take bytes from
// the next page or the next mirror: its three bytes are read, each through
// its own page, into a seam buffer that serves that one address only.

// Opcode and operand bytes outside the code cache, vectors and JMP (ind)
// targets: the map only.
static inline uint8_t fetch(uint16_t addr) {
    uint32_t pg = addr >> 12;
    return rd_page[pg][addr & page_mask[pg]];
}

// Two bytes, low first, each through the page of its own address.
static inline uint16_t fetch_word(uint16_t addr) {
    return (uint16_t)(fetch(addr) | (fetch((uint16_t)(addr + 1)) << 8));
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
// -- memory: RAM through the cached block, handlers with the count brought
//    up to date and everything cached taken as stale afterwards --
#define RAM_RD(addr) ram_rd[(addr)&ram_mask]
#define RAM_WR(addr, v) (ram_wr[(addr)&ram_mask] = (v))
// After a handler: it may have reset the count, charged DMA, raised an
// interrupt, or loaded a context with other pages (bank switching).
#define AFTER_HANDLER()                                                                                              \
    (clock_end = total_cycles + (uint32_t)(left + held),                                                             \
     (dma_cycles != 0 || int_pending != 0) ? (void)(held += left, left = 0) : (void)0, code_end = 0, code_last = -1, \
     ram_rd = rd_page[0], ram_wr = wr_page[0], ram_mask = page_mask[0])
#define NOW() (clock_end - (uint32_t)(left + held))
// Tunes read RAM and their own tables far more often than registers: the
// handler path is laid out of the way.
#define DATA_RD(addr)                                                                                              \
    ((addr) < RAM_LIMIT                        ? RAM_RD(addr)                                                      \
     : __builtin_expect((addr) < ROM_START, 0) ? (handled = read_handled((addr), NOW()), AFTER_HANDLER(), handled) \
                                               : fetch((uint16_t)(addr)))
#define DATA_WR(addr, v) \
    ((addr) < RAM_LIMIT ? (void)RAM_WR(addr, v) : (void)(write_handled((addr), (v), NOW()), AFTER_HANDLER()))

// The pointer of (ind,X) and (ind),Y. Its high byte comes from z + 1
// without wrapping, so a pointer at $FF takes its high byte from $0100.
#define ZP_POINTER(z) (uint16_t)(RAM_RD(z) | (RAM_RD((z) + 1) << 8))

// -- operand fetch and addressing modes: each sets ea; the indexed forms
//    keep the address before the index in base, for the crossing cycle --
#define FETCH_OP() code_at[pc++]
#define AM_ZP() (ea = FETCH_OP())
#define AM_ZPX() (ea = (uint8_t)(FETCH_OP() + x))
#define AM_ZPY() (ea = (uint8_t)(FETCH_OP() + y))
#define AM_ABS() (ea = FETCH_OP(), ea |= (uint32_t)FETCH_OP() << 8)
#define INDEXED(index) (ea = (base + (index)) & 0xFFFF)
// The index crossed a page: the high byte changed.
#define CROSSED() (((ea ^ base) >> 8) != 0)
#define AM_ABSX() (base = FETCH_OP(), base |= (uint32_t)FETCH_OP() << 8, INDEXED(x))
#define AM_ABSY() (base = FETCH_OP(), base |= (uint32_t)FETCH_OP() << 8, INDEXED(y))
#define AM_INDX() (zp = (uint8_t)(FETCH_OP() + x), ea = ZP_POINTER(zp))
#define AM_INDY() (zp = FETCH_OP(), base = ZP_POINTER(zp), INDEXED(y))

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
#define RMW(fn) (res = fn(p, DATA_RD(ea)), p = res.p, DATA_WR(ea, res.v))
#define RMW_ZP(fn) (res = fn(p, RAM_RD(ea)), p = res.p, RAM_WR(ea, res.v))
#define RMW_THEN(fn, then) (RMW(fn), then(res.v))
#define RMW_ZP_THEN(fn, then) (RMW_ZP(fn), then(res.v))
#define PUSH(v) (RAM_WR(0x100u | s, (v)), s--)
#define PULL() (s++, RAM_RD(0x100u | s))
// A taken branch charges its extra cycles at once: no handler runs before
// the instruction ends, so nobody sees the count in between.
#define BRANCH(cond)                                     \
    do {                                                 \
        int8_t offset = (int8_t)FETCH_OP();              \
        if (cond) {                                      \
            uint16_t target = (uint16_t)(pc + offset);   \
            left -= 1 + (((target ^ pc) & 0xFF00) != 0); \
            pc = target;                                 \
        }                                                \
    } while (0)
// Clearing I (CLI, PLP, RTI) can let a waiting IRQ in at the next boundary.
#define WATCH_IRQ() ((int_pending & IRQ_MASK) && !(p & I_FLAG) ? (void)(held += left, left = 0) : (void)0)

// -- dispatch --
#if defined(__GNUC__) && !defined(NES6502_SWITCH_DISPATCH)
#define CASE(op) op_##op:
#define JUMP() goto *dispatch_table[opcode]
#else
#define CASE(op) case 0x##op:
#define JUMP() goto dispatch
#endif
// Fetch and run the opcode at PC, through the code cache when PC is in it.
// After a jump PC may lie anywhere: both ends of the cache are checked.
#define DISPATCH()                      \
    do {                                \
        if (pc - code_base >= code_end) \
            goto new_code_page;         \
        opcode = code_at[pc];           \
        pc++;                           \
        JUMP();                         \
    } while (0)
// Straight on, PC only moves up from a place inside the cache: its top is
// all there is to check.
#define DISPATCH_ON()                \
    do {                             \
        if ((int32_t)pc > code_last) \
            goto new_code_page;      \
        opcode = code_at[pc];        \
        pc++;                        \
        JUMP();                      \
    } while (0)
// End of an instruction: charge its cycles (and a page crossing, NEXT_X),
// then on to the next one unless the boundary code has work. NEXT_J ends
// the instructions that may move PC anywhere (jumps, calls, returns,
// branches).
#define NEXT(op)                     \
    do {                             \
        left -= cycle_table[0x##op]; \
        if (left <= 0)               \
            goto boundary;           \
        DISPATCH_ON();               \
    } while (0)
#define NEXT_X(op)                               \
    do {                                         \
        left -= cycle_table[0x##op] + CROSSED(); \
        if (left <= 0)                           \
            goto boundary;                       \
        DISPATCH_ON();                           \
    } while (0)
#define NEXT_J(op)                   \
    do {                             \
        left -= cycle_table[0x##op]; \
        if (left <= 0)               \
            goto boundary;           \
        DISPATCH();                  \
    } while (0)

// Aligned to a cache line, so that edits elsewhere in the core do not move
// the handlers' jump targets across line boundaries from build to build.
[[gnu::aligned(64)]] int32_t nes6502_execute(int32_t budget) {
    if (budget <= 0)
        return 0;

#if defined(__GNUC__) && !defined(NES6502_SWITCH_DISPATCH)
#define ROW(h)                                                                                              \
    &&op_##h##0, &&op_##h##1, &&op_##h##2, &&op_##h##3, &&op_##h##4, &&op_##h##5, &&op_##h##6, &&op_##h##7, \
        &&op_##h##8, &&op_##h##9, &&op_##h##A, &&op_##h##B, &&op_##h##C, &&op_##h##D, &&op_##h##E, &&op_##h##F
    // Where each opcode's code begins, by opcode.
    static const void *const dispatch_table[256] = {
        ROW(0), ROW(1), ROW(2), ROW(3), ROW(4), ROW(5), ROW(6), ROW(7),
        ROW(8), ROW(9), ROW(A), ROW(B), ROW(C), ROW(D), ROW(E), ROW(F),
    };
#undef ROW
#endif

    const uint32_t start_cycles = total_cycles;
    // 64 bits: a negative DMA charge cannot overflow them.
    int64_t left = budget;  // cycles the fast path may still run
    int64_t held = 0;       // budget set aside while the boundary has work
    int32_t owed = 0;       // an interrupt entry's cycles, charged with its first instruction
    uint32_t clock_end = total_cycles + (uint32_t)budget;  // total_cycles once the budget is spent

    // PC is a 16-bit address, held in 32 bits so that stepping it needs no
    // truncation: an instruction ending at $FFFF leaves it at $10000 (or a
    // little above, from the seam), and it is folded back into 16 bits where
    // the code cache is rebuilt; everything else reads only its low 16 bits.
    uint32_t pc = reg_PC & 0xFFFF;
    uint8_t a = reg_A, x = reg_X, y = reg_Y, p = reg_P, s = reg_S;

    const uint8_t *code_at = nullptr;  // the code cache (see above)
    uint32_t code_base = 0;
    uint32_t code_end = 0;   // number of places the cache serves, from code_base
    int32_t code_last = -1;  // code_base + code_end - 1: the last of them
    uint8_t seam[3];         // an instruction across a block's end
    const uint8_t *ram_rd = rd_page[0];
    uint8_t *ram_wr = wr_page[0];
    uint32_t ram_mask = page_mask[0];

    uint8_t opcode = 0;
    uint32_t ea = 0;      // effective address of the instruction
    uint32_t base = 0;    // indexed modes: the address before the index
    uint32_t zp = 0;      // indirect modes: the pointer's place in zero page
    uint8_t handled = 0;  // a read handler's byte
    vp_t res = {0, 0};

    // Every run begins at the boundary: owed DMA and pending interrupts
    // come first.
    goto boundary;

boundary:
    left += held - owed;
    held = 0;
    owed = 0;
    if (left <= 0)
        goto done;
    if (dma_cycles != 0) {
        if (dma_cycles >= left) {
            dma_cycles = (int32_t)(dma_cycles - left);
            left = 0;
            goto done;
        }
        left -= dma_cycles;
        dma_cycles = 0;
    }
    if (int_pending != 0) {
        uint16_t vector = 0;
        if (int_pending & NMI_MASK) {
            vector = 0xFFFA;
            int_pending &= (uint8_t)~NMI_MASK;
        } else if ((int_pending & IRQ_MASK) && !(p & I_FLAG)) {
            vector = 0xFFFE;
            int_pending &= (uint8_t)~IRQ_MASK;
        }
        if (vector != 0) {
            PUSH((uint8_t)(pc >> 8));
            PUSH((uint8_t)pc);
            p &= (uint8_t)~B_FLAG;
            PUSH(p);
            p |= I_FLAG;
            pc = fetch_word(vector);
            // The entry's 7 cycles count together with the routine's
            // first instruction: back here after it to charge them.
            owed = 7;
            held = left;
            left = 0;
        }
    }
    DISPATCH();

new_code_page : {
    pc &= 0xFFFF;
    uint32_t page = pc >> 12;
    uint32_t mask = page_mask[page];
    uint32_t offset = pc & mask;
    if (offset + 2 <= mask) {
        // The whole instruction lies in this copy of the block.
        code_base = pc - offset;
        code_at = (const uint8_t *)((uintptr_t)rd_page[page] - code_base);
        code_end = mask - 1;
        code_last = (int32_t)(code_base + code_end - 1);
    } else {
        for (uint16_t i = 0; i < 3; i++)
            seam[i] = fetch((uint16_t)(pc + i));
        code_base = pc;
        code_at = (const uint8_t *)((uintptr_t)seam - code_base);
        code_end = 1;
        code_last = (int32_t)code_base;
    }
    opcode = FETCH_OP();
    JUMP();
}

// One opcode per line, so the dispatch reads as a table of the instruction set.
// clang-format off
#if !defined(__GNUC__) || defined(NES6502_SWITCH_DISPATCH)
dispatch:
    switch (opcode) {
#endif
        // ---- loads ----
        CASE(A9) LD(a, FETCH_OP()); NEXT(A9);                       // LDA #imm
        CASE(A5) AM_ZP(); LD(a, RAM_RD(ea)); NEXT(A5);              // LDA zp
        CASE(B5) AM_ZPX(); LD(a, RAM_RD(ea)); NEXT(B5);             // LDA zp,X
        CASE(AD) AM_ABS(); LD(a, DATA_RD(ea)); NEXT(AD);            // LDA abs
        CASE(BD) AM_ABSX(); LD(a, DATA_RD(ea)); NEXT_X(BD);         // LDA abs,X
        CASE(B9) AM_ABSY(); LD(a, DATA_RD(ea)); NEXT_X(B9);         // LDA abs,Y
        CASE(A1) AM_INDX(); LD(a, DATA_RD(ea)); NEXT(A1);           // LDA (ind,X)
        CASE(B1) AM_INDY(); LD(a, DATA_RD(ea)); NEXT_X(B1);         // LDA (ind),Y
        CASE(A2) LD(x, FETCH_OP()); NEXT(A2);                       // LDX #imm
        CASE(A6) AM_ZP(); LD(x, RAM_RD(ea)); NEXT(A6);              // LDX zp
        CASE(B6) AM_ZPY(); LD(x, RAM_RD(ea)); NEXT(B6);             // LDX zp,Y
        CASE(AE) AM_ABS(); LD(x, DATA_RD(ea)); NEXT(AE);            // LDX abs
        CASE(BE) AM_ABSY(); LD(x, DATA_RD(ea)); NEXT_X(BE);         // LDX abs,Y
        CASE(A0) LD(y, FETCH_OP()); NEXT(A0);                       // LDY #imm
        CASE(A4) AM_ZP(); LD(y, RAM_RD(ea)); NEXT(A4);              // LDY zp
        CASE(B4) AM_ZPX(); LD(y, RAM_RD(ea)); NEXT(B4);             // LDY zp,X
        CASE(AC) AM_ABS(); LD(y, DATA_RD(ea)); NEXT(AC);            // LDY abs
        CASE(BC) AM_ABSX(); LD(y, DATA_RD(ea)); NEXT_X(BC);         // LDY abs,X

        // ---- stores ----
        CASE(85) AM_ZP(); RAM_WR(ea, a); NEXT(85);                  // STA zp
        CASE(95) AM_ZPX(); RAM_WR(ea, a); NEXT(95);                 // STA zp,X
        CASE(8D) AM_ABS(); DATA_WR(ea, a); NEXT(8D);                // STA abs
        CASE(9D) AM_ABSX(); DATA_WR(ea, a); NEXT_X(9D);             // STA abs,X
        CASE(99) AM_ABSY(); DATA_WR(ea, a); NEXT_X(99);             // STA abs,Y
        CASE(81) AM_INDX(); DATA_WR(ea, a); NEXT(81);               // STA (ind,X)
        CASE(91) AM_INDY(); DATA_WR(ea, a); NEXT_X(91);             // STA (ind),Y
        CASE(86) AM_ZP(); RAM_WR(ea, x); NEXT(86);                  // STX zp
        CASE(96) AM_ZPY(); RAM_WR(ea, x); NEXT(96);                 // STX zp,Y
        CASE(8E) AM_ABS(); DATA_WR(ea, x); NEXT(8E);                // STX abs
        CASE(84) AM_ZP(); RAM_WR(ea, y); NEXT(84);                  // STY zp
        CASE(94) AM_ZPX(); RAM_WR(ea, y); NEXT(94);                 // STY zp,X
        CASE(8C) AM_ABS(); DATA_WR(ea, y); NEXT(8C);                // STY abs

        // ---- transfers ----
        CASE(AA) LD(x, a); NEXT(AA);                                // TAX
        CASE(A8) LD(y, a); NEXT(A8);                                // TAY
        CASE(8A) LD(a, x); NEXT(8A);                                // TXA
        CASE(98) LD(a, y); NEXT(98);                                // TYA
        CASE(BA) LD(x, s); NEXT(BA);                                // TSX
        CASE(9A) s = x; NEXT(9A);                                   // TXS

        // ---- stack ----
        CASE(48) PUSH(a); NEXT(48);                                 // PHA
        CASE(08) PUSH(p | B_FLAG); NEXT(08);                        // PHP
        CASE(68) LD(a, PULL()); NEXT(68);                           // PLA
        CASE(28) p = PULL() | R_FLAG; WATCH_IRQ(); NEXT(28);        // PLP

        // ---- logic and arithmetic ----
        CASE(09) OP_ORA(FETCH_OP()); NEXT(09);                      // ORA #imm
        CASE(05) AM_ZP(); OP_ORA(RAM_RD(ea)); NEXT(05);             // ORA zp
        CASE(15) AM_ZPX(); OP_ORA(RAM_RD(ea)); NEXT(15);            // ORA zp,X
        CASE(0D) AM_ABS(); OP_ORA(DATA_RD(ea)); NEXT(0D);           // ORA abs
        CASE(1D) AM_ABSX(); OP_ORA(DATA_RD(ea)); NEXT_X(1D);        // ORA abs,X
        CASE(19) AM_ABSY(); OP_ORA(DATA_RD(ea)); NEXT_X(19);        // ORA abs,Y
        CASE(01) AM_INDX(); OP_ORA(DATA_RD(ea)); NEXT(01);          // ORA (ind,X)
        CASE(11) AM_INDY(); OP_ORA(DATA_RD(ea)); NEXT_X(11);        // ORA (ind),Y
        CASE(29) OP_AND(FETCH_OP()); NEXT(29);                      // AND #imm
        CASE(25) AM_ZP(); OP_AND(RAM_RD(ea)); NEXT(25);             // AND zp
        CASE(35) AM_ZPX(); OP_AND(RAM_RD(ea)); NEXT(35);            // AND zp,X
        CASE(2D) AM_ABS(); OP_AND(DATA_RD(ea)); NEXT(2D);           // AND abs
        CASE(3D) AM_ABSX(); OP_AND(DATA_RD(ea)); NEXT_X(3D);        // AND abs,X
        CASE(39) AM_ABSY(); OP_AND(DATA_RD(ea)); NEXT_X(39);        // AND abs,Y
        CASE(21) AM_INDX(); OP_AND(DATA_RD(ea)); NEXT(21);          // AND (ind,X)
        CASE(31) AM_INDY(); OP_AND(DATA_RD(ea)); NEXT_X(31);        // AND (ind),Y
        CASE(49) OP_EOR(FETCH_OP()); NEXT(49);                      // EOR #imm
        CASE(45) AM_ZP(); OP_EOR(RAM_RD(ea)); NEXT(45);             // EOR zp
        CASE(55) AM_ZPX(); OP_EOR(RAM_RD(ea)); NEXT(55);            // EOR zp,X
        CASE(4D) AM_ABS(); OP_EOR(DATA_RD(ea)); NEXT(4D);           // EOR abs
        CASE(5D) AM_ABSX(); OP_EOR(DATA_RD(ea)); NEXT_X(5D);        // EOR abs,X
        CASE(59) AM_ABSY(); OP_EOR(DATA_RD(ea)); NEXT_X(59);        // EOR abs,Y
        CASE(41) AM_INDX(); OP_EOR(DATA_RD(ea)); NEXT(41);          // EOR (ind,X)
        CASE(51) AM_INDY(); OP_EOR(DATA_RD(ea)); NEXT_X(51);        // EOR (ind),Y
        CASE(69) OP_ADC(FETCH_OP()); NEXT(69);                      // ADC #imm
        CASE(65) AM_ZP(); OP_ADC(RAM_RD(ea)); NEXT(65);             // ADC zp
        CASE(75) AM_ZPX(); OP_ADC(RAM_RD(ea)); NEXT(75);            // ADC zp,X
        CASE(6D) AM_ABS(); OP_ADC(DATA_RD(ea)); NEXT(6D);           // ADC abs
        CASE(7D) AM_ABSX(); OP_ADC(DATA_RD(ea)); NEXT_X(7D);        // ADC abs,X
        CASE(79) AM_ABSY(); OP_ADC(DATA_RD(ea)); NEXT_X(79);        // ADC abs,Y
        CASE(61) AM_INDX(); OP_ADC(DATA_RD(ea)); NEXT(61);          // ADC (ind,X)
        CASE(71) AM_INDY(); OP_ADC(DATA_RD(ea)); NEXT_X(71);        // ADC (ind),Y
        CASE(E9)                                                    // SBC #imm
        CASE(EB) OP_SBC(FETCH_OP()); NEXT(EB);                      // SBC #imm (undocumented twin)
        CASE(E5) AM_ZP(); OP_SBC(RAM_RD(ea)); NEXT(E5);             // SBC zp
        CASE(F5) AM_ZPX(); OP_SBC(RAM_RD(ea)); NEXT(F5);            // SBC zp,X
        CASE(ED) AM_ABS(); OP_SBC(DATA_RD(ea)); NEXT(ED);           // SBC abs
        CASE(FD) AM_ABSX(); OP_SBC(DATA_RD(ea)); NEXT_X(FD);        // SBC abs,X
        CASE(F9) AM_ABSY(); OP_SBC(DATA_RD(ea)); NEXT_X(F9);        // SBC abs,Y
        CASE(E1) AM_INDX(); OP_SBC(DATA_RD(ea)); NEXT(E1);          // SBC (ind,X)
        CASE(F1) AM_INDY(); OP_SBC(DATA_RD(ea)); NEXT_X(F1);        // SBC (ind),Y
        CASE(C9) OP_CMP(FETCH_OP()); NEXT(C9);                      // CMP #imm
        CASE(C5) AM_ZP(); OP_CMP(RAM_RD(ea)); NEXT(C5);             // CMP zp
        CASE(D5) AM_ZPX(); OP_CMP(RAM_RD(ea)); NEXT(D5);            // CMP zp,X
        CASE(CD) AM_ABS(); OP_CMP(DATA_RD(ea)); NEXT(CD);           // CMP abs
        CASE(DD) AM_ABSX(); OP_CMP(DATA_RD(ea)); NEXT_X(DD);        // CMP abs,X
        CASE(D9) AM_ABSY(); OP_CMP(DATA_RD(ea)); NEXT_X(D9);        // CMP abs,Y
        CASE(C1) AM_INDX(); OP_CMP(DATA_RD(ea)); NEXT(C1);          // CMP (ind,X)
        CASE(D1) AM_INDY(); OP_CMP(DATA_RD(ea)); NEXT_X(D1);        // CMP (ind),Y
        CASE(E0) p = cmp(p, x, FETCH_OP()); NEXT(E0);               // CPX #imm
        CASE(E4) AM_ZP(); p = cmp(p, x, RAM_RD(ea)); NEXT(E4);      // CPX zp
        CASE(EC) AM_ABS(); p = cmp(p, x, DATA_RD(ea)); NEXT(EC);    // CPX abs
        CASE(C0) p = cmp(p, y, FETCH_OP()); NEXT(C0);               // CPY #imm
        CASE(C4) AM_ZP(); p = cmp(p, y, RAM_RD(ea)); NEXT(C4);      // CPY zp
        CASE(CC) AM_ABS(); p = cmp(p, y, DATA_RD(ea)); NEXT(CC);    // CPY abs
        CASE(24) AM_ZP(); p = bit(p, a, RAM_RD(ea)); NEXT(24);      // BIT zp
        CASE(2C) AM_ABS(); p = bit(p, a, DATA_RD(ea)); NEXT(2C);    // BIT abs

        // ---- shifts, rotates, increments ----
        CASE(0A) ON_REG(a, asl); NEXT(0A);                          // ASL A
        CASE(06) AM_ZP(); RMW_ZP(asl); NEXT(06);                    // ASL zp
        CASE(16) AM_ZPX(); RMW_ZP(asl); NEXT(16);                   // ASL zp,X
        CASE(0E) AM_ABS(); RMW(asl); NEXT(0E);                      // ASL abs
        CASE(1E) AM_ABSX(); RMW(asl); NEXT_X(1E);                   // ASL abs,X
        CASE(4A) ON_REG(a, lsr); NEXT(4A);                          // LSR A
        CASE(46) AM_ZP(); RMW_ZP(lsr); NEXT(46);                    // LSR zp
        CASE(56) AM_ZPX(); RMW_ZP(lsr); NEXT(56);                   // LSR zp,X
        CASE(4E) AM_ABS(); RMW(lsr); NEXT(4E);                      // LSR abs
        CASE(5E) AM_ABSX(); RMW(lsr); NEXT_X(5E);                   // LSR abs,X
        CASE(2A) ON_REG(a, rol); NEXT(2A);                          // ROL A
        CASE(26) AM_ZP(); RMW_ZP(rol); NEXT(26);                    // ROL zp
        CASE(36) AM_ZPX(); RMW_ZP(rol); NEXT(36);                   // ROL zp,X
        CASE(2E) AM_ABS(); RMW(rol); NEXT(2E);                      // ROL abs
        CASE(3E) AM_ABSX(); RMW(rol); NEXT_X(3E);                   // ROL abs,X
        CASE(6A) ON_REG(a, ror); NEXT(6A);                          // ROR A
        CASE(66) AM_ZP(); RMW_ZP(ror); NEXT(66);                    // ROR zp
        CASE(76) AM_ZPX(); RMW_ZP(ror); NEXT(76);                   // ROR zp,X
        CASE(6E) AM_ABS(); RMW(ror); NEXT(6E);                      // ROR abs
        CASE(7E) AM_ABSX(); RMW(ror); NEXT_X(7E);                   // ROR abs,X
        CASE(E6) AM_ZP(); RMW_ZP(inc); NEXT(E6);                    // INC zp
        CASE(F6) AM_ZPX(); RMW_ZP(inc); NEXT(F6);                   // INC zp,X
        CASE(EE) AM_ABS(); RMW(inc); NEXT(EE);                      // INC abs
        CASE(FE) AM_ABSX(); RMW(inc); NEXT_X(FE);                   // INC abs,X
        CASE(C6) AM_ZP(); RMW_ZP(dec); NEXT(C6);                    // DEC zp
        CASE(D6) AM_ZPX(); RMW_ZP(dec); NEXT(D6);                   // DEC zp,X
        CASE(CE) AM_ABS(); RMW(dec); NEXT(CE);                      // DEC abs
        CASE(DE) AM_ABSX(); RMW(dec); NEXT_X(DE);                   // DEC abs,X
        CASE(E8) ON_REG(x, inc); NEXT(E8);                          // INX
        CASE(C8) ON_REG(y, inc); NEXT(C8);                          // INY
        CASE(CA) ON_REG(x, dec); NEXT(CA);                          // DEX
        CASE(88) ON_REG(y, dec); NEXT(88);                          // DEY

        // ---- flags ----
        CASE(18) p &= (uint8_t)~C_FLAG; NEXT(18);                   // CLC
        CASE(38) p |= C_FLAG; NEXT(38);                             // SEC
        CASE(58) p &= (uint8_t)~I_FLAG; WATCH_IRQ(); NEXT(58);      // CLI
        CASE(78) p |= I_FLAG; NEXT(78);                             // SEI
        CASE(B8) p &= (uint8_t)~V_FLAG; NEXT(B8);                   // CLV
        CASE(D8) p &= (uint8_t)~D_FLAG; NEXT(D8);                   // CLD
        CASE(F8) p |= D_FLAG; NEXT(F8);                             // SED

        // ---- branches ----
        CASE(10) BRANCH(!(p & N_FLAG)); NEXT_J(10);                   // BPL
        CASE(30) BRANCH(p & N_FLAG); NEXT_J(30);                      // BMI
        CASE(50) BRANCH(!(p & V_FLAG)); NEXT_J(50);                   // BVC
        CASE(70) BRANCH(p & V_FLAG); NEXT_J(70);                      // BVS
        CASE(90) BRANCH(!(p & C_FLAG)); NEXT_J(90);                   // BCC
        CASE(B0) BRANCH(p & C_FLAG); NEXT_J(B0);                      // BCS
        CASE(D0) BRANCH(!(p & Z_FLAG)); NEXT_J(D0);                   // BNE
        CASE(F0) BRANCH(p & Z_FLAG); NEXT_J(F0);                      // BEQ

        // ---- jumps, calls, interrupts ----
        CASE(4C) AM_ABS(); pc = ea; NEXT_J(4C);                       // JMP abs

        CASE(6C) {                                                  // JMP (ind)
            // The pointer's high byte never carries into the next page:
            // ($30FF) takes its high byte from $3000.
            AM_ABS();
            uint16_t w_hi = (uint16_t)((ea & 0xFF00) | ((ea + 1) & 0x00FF));
            pc = (uint16_t)(fetch((uint16_t)ea) | (fetch(w_hi) << 8));
            NEXT_J(6C);
        }
        CASE(20) {                                                  // JSR abs
            AM_ABS();
            uint16_t last = (uint16_t)(pc - 1);  // JSR's last byte, which is pushed
            PUSH((uint8_t)(last >> 8));
            PUSH((uint8_t)last);
            pc = ea;
            NEXT_J(20);
        }
        CASE(60) {                                                  // RTS
            uint16_t lo = PULL();
            pc = (uint16_t)((lo | (PULL() << 8)) + 1);
            NEXT_J(60);
        }
        CASE(40) {                                                  // RTI
            p = PULL() | R_FLAG;
            uint16_t lo = PULL();
            pc = (uint16_t)(lo | (PULL() << 8));
            WATCH_IRQ();
            NEXT_J(40);
        }
        CASE(00)                                                    // BRK
            // The byte after BRK is skipped; B stays set in P.
            pc++;
            PUSH((uint8_t)(pc >> 8));
            PUSH((uint8_t)pc);
            PUSH(p | B_FLAG);
            p |= B_FLAG | I_FLAG;
            pc = fetch_word(0xFFFE);
            NEXT_J(00);
        CASE(EA) NEXT(EA);                                          // NOP


        // ---- undocumented: read-modify-write combinations ----
        CASE(07) AM_ZP(); RMW_ZP_THEN(asl, OP_ORA); NEXT(07);       // SLO zp
        CASE(17) AM_ZPX(); RMW_ZP_THEN(asl, OP_ORA); NEXT(17);      // SLO zp,X
        CASE(0F) AM_ABS(); RMW_THEN(asl, OP_ORA); NEXT(0F);         // SLO abs
        CASE(1F) AM_ABSX(); RMW_THEN(asl, OP_ORA); NEXT_X(1F);      // SLO abs,X
        CASE(1B) AM_ABSY(); RMW_THEN(asl, OP_ORA); NEXT_X(1B);      // SLO abs,Y
        CASE(03) AM_INDX(); RMW_THEN(asl, OP_ORA); NEXT(03);        // SLO (ind,X)
        CASE(13) AM_INDY(); RMW_THEN(asl, OP_ORA); NEXT_X(13);      // SLO (ind),Y
        CASE(27) AM_ZP(); RMW_ZP_THEN(rol, OP_AND); NEXT(27);       // RLA zp
        CASE(37) AM_ZPX(); RMW_ZP_THEN(rol, OP_AND); NEXT(37);      // RLA zp,X
        CASE(2F) AM_ABS(); RMW_THEN(rol, OP_AND); NEXT(2F);         // RLA abs
        CASE(3F) AM_ABSX(); RMW_THEN(rol, OP_AND); NEXT_X(3F);      // RLA abs,X
        CASE(3B) AM_ABSY(); RMW_THEN(rol, OP_AND); NEXT_X(3B);      // RLA abs,Y
        CASE(23) AM_INDX(); RMW_THEN(rol, OP_AND); NEXT(23);        // RLA (ind,X)
        CASE(33) AM_INDY(); RMW_THEN(rol, OP_AND); NEXT_X(33);      // RLA (ind),Y
        CASE(47) AM_ZP(); RMW_ZP_THEN(lsr, OP_EOR); NEXT(47);       // SRE zp
        CASE(57) AM_ZPX(); RMW_ZP_THEN(lsr, OP_EOR); NEXT(57);      // SRE zp,X
        CASE(4F) AM_ABS(); RMW_THEN(lsr, OP_EOR); NEXT(4F);         // SRE abs
        CASE(5F) AM_ABSX(); RMW_THEN(lsr, OP_EOR); NEXT_X(5F);      // SRE abs,X
        CASE(5B) AM_ABSY(); RMW_THEN(lsr, OP_EOR); NEXT_X(5B);      // SRE abs,Y
        CASE(43) AM_INDX(); RMW_THEN(lsr, OP_EOR); NEXT(43);        // SRE (ind,X)
        CASE(53) AM_INDY(); RMW_THEN(lsr, OP_EOR); NEXT_X(53);      // SRE (ind),Y
        CASE(67) AM_ZP(); RMW_ZP_THEN(ror, OP_ADC); NEXT(67);       // RRA zp
        CASE(77) AM_ZPX(); RMW_ZP_THEN(ror, OP_ADC); NEXT(77);      // RRA zp,X
        CASE(6F) AM_ABS(); RMW_THEN(ror, OP_ADC); NEXT(6F);         // RRA abs
        CASE(7F) AM_ABSX(); RMW_THEN(ror, OP_ADC); NEXT_X(7F);      // RRA abs,X
        CASE(7B) AM_ABSY(); RMW_THEN(ror, OP_ADC); NEXT_X(7B);      // RRA abs,Y
        CASE(63) AM_INDX(); RMW_THEN(ror, OP_ADC); NEXT(63);        // RRA (ind,X)
        CASE(73) AM_INDY(); RMW_THEN(ror, OP_ADC); NEXT_X(73);      // RRA (ind),Y
        CASE(C7) AM_ZP(); RMW_ZP_THEN(dec, OP_CMP); NEXT(C7);       // DCP zp
        CASE(D7) AM_ZPX(); RMW_ZP_THEN(dec, OP_CMP); NEXT(D7);      // DCP zp,X
        CASE(CF) AM_ABS(); RMW_THEN(dec, OP_CMP); NEXT(CF);         // DCP abs
        CASE(DF) AM_ABSX(); RMW_THEN(dec, OP_CMP); NEXT_X(DF);      // DCP abs,X
        CASE(DB) AM_ABSY(); RMW_THEN(dec, OP_CMP); NEXT_X(DB);      // DCP abs,Y
        CASE(C3) AM_INDX(); RMW_THEN(dec, OP_CMP); NEXT(C3);        // DCP (ind,X)
        CASE(D3) AM_INDY(); RMW_THEN(dec, OP_CMP); NEXT_X(D3);      // DCP (ind),Y
        CASE(E7) AM_ZP(); RMW_ZP_THEN(inc, OP_SBC); NEXT(E7);       // ISB zp
        CASE(F7) AM_ZPX(); RMW_ZP_THEN(inc, OP_SBC); NEXT(F7);      // ISB zp,X
        CASE(EF) AM_ABS(); RMW_THEN(inc, OP_SBC); NEXT(EF);         // ISB abs
        CASE(FF) AM_ABSX(); RMW_THEN(inc, OP_SBC); NEXT_X(FF);      // ISB abs,X
        CASE(FB) AM_ABSY(); RMW_THEN(inc, OP_SBC); NEXT_X(FB);      // ISB abs,Y
        CASE(E3) AM_INDX(); RMW_THEN(inc, OP_SBC); NEXT(E3);        // ISB (ind,X)
        CASE(F3) AM_INDY(); RMW_THEN(inc, OP_SBC); NEXT_X(F3);      // ISB (ind),Y

        // ---- undocumented: combined loads and stores ----
        CASE(87) AM_ZP(); RAM_WR(ea, a & x); NEXT(87);              // SAX zp
        CASE(97) AM_ZPY(); RAM_WR(ea, a & x); NEXT(97);             // SAX zp,Y
        CASE(8F) AM_ABS(); DATA_WR(ea, a & x); NEXT(8F);            // SAX abs
        CASE(83) AM_INDX(); DATA_WR(ea, a & x); NEXT(83);           // SAX (ind,X)
        CASE(A7) AM_ZP(); LD(a, RAM_RD(ea)); x = a; NEXT(A7);       // LAX zp
        CASE(B7) AM_ZPY(); LD(a, RAM_RD(ea)); x = a; NEXT(B7);      // LAX zp,Y
        CASE(AF) AM_ABS(); LD(a, DATA_RD(ea)); x = a; NEXT(AF);     // LAX abs
        CASE(BF) AM_ABSY(); LD(a, DATA_RD(ea)); x = a; NEXT_X(BF);  // LAX abs,Y
        CASE(A3) AM_INDX(); LD(a, DATA_RD(ea)); x = a; NEXT(A3);    // LAX (ind,X)
        CASE(B3) AM_INDY(); LD(a, DATA_RD(ea)); x = a; NEXT_X(B3);  // LAX (ind),Y
        CASE(BB) AM_ABSY(); LD(a, DATA_RD(ea) & s); x = s = a; NEXT_X(BB);// LAS abs,Y
        CASE(9F) AM_ABSY(); DATA_WR(ea, a & x & high_plus_1(ea)); NEXT_X(9F);// SHA abs,Y
        CASE(93) AM_INDY(); DATA_WR(ea, a & x & high_plus_1(ea)); NEXT_X(93);// SHA (ind),Y
        CASE(9E) AM_ABSY(); DATA_WR(ea, x & high_plus_1(ea)); NEXT_X(9E);// SHX abs,Y
        CASE(9C) AM_ABSX(); DATA_WR(ea, y & high_plus_1(ea)); NEXT_X(9C);// SHY abs,X
        CASE(9B) AM_ABSY(); s = a & x; DATA_WR(ea, s & high_plus_1(ea)); NEXT_X(9B);// TAS abs,Y

        // ---- undocumented: immediate operations ----

        // ---- undocumented: immediate operations ----
        CASE(0B)                                                    // ANC #imm
        CASE(2B)                                                    // ANC #imm
            OP_AND(FETCH_OP());
            p = with_c(p, a & 0x80);
            NEXT(0B);
        CASE(4B)                                                    // ALR #imm
            a &= FETCH_OP();
            ON_REG(a, lsr);
            NEXT(4B);
        CASE(6B) {                                                  // ARR #imm
            uint8_t m = a & FETCH_OP();
            a = (uint8_t)((m >> 1) | ((p & C_FLAG) << 7));
            p = (uint8_t)(nz(p, a) & ~(C_FLAG | V_FLAG));
            p |= (a & 0x40) ? C_FLAG : 0;
            p |= (((a >> 6) ^ (a >> 5)) & 1) ? V_FLAG : 0;
            NEXT(6B);
        }
        CASE(8B) LD(a, (a | 0xEE) & x & FETCH_OP()); NEXT(8B);      // XAA #imm
        CASE(AB) LD(a, (a | 0xEE) & FETCH_OP()); x = a; NEXT(AB);   // LXA #imm
        CASE(CB) {                                                  // AXS #imm
            uint8_t m = FETCH_OP();
            uint8_t ax = a & x;
            p = with_c(p, ax >= m);
            LD(x, (uint8_t)(ax - m));
            NEXT(CB);
        }

        // ---- undocumented: no-operations, no memory access ----
        CASE(1A) CASE(3A) CASE(5A)                                  // NOP
        CASE(7A) CASE(DA) CASE(FA)                                  // NOP
            NEXT(1A);
        CASE(80) CASE(82) CASE(89) CASE(C2) CASE(E2)                // NOP #imm
            pc++;
            NEXT(80);
        CASE(04) CASE(44) CASE(64)                                  // NOP zp
            pc++;
            NEXT(04);
        CASE(14) CASE(34) CASE(54)                                  // NOP zp,X
        CASE(74) CASE(D4) CASE(F4)                                  // NOP zp,X
            pc++;
            NEXT(14);
        CASE(0C)                                                    // NOP abs
        CASE(1C) CASE(3C) CASE(5C)                                  // NOP abs,X (no crossing cycle)
        CASE(7C) CASE(DC) CASE(FC)                                  // NOP abs,X
            pc += 2;
            NEXT(0C);

        // ---- halting opcodes: end the run, step not counted ----
        CASE(02) CASE(12) CASE(22) CASE(32)                         // HLT
        CASE(42) CASE(52) CASE(62) CASE(72)                         // HLT
        CASE(92) CASE(B2) CASE(D2) CASE(F2)                         // HLT
            goto done;
#if !defined(__GNUC__) || defined(NES6502_SWITCH_DISPATCH)
    }
#endif
    // clang-format on

done:
    // A halt leaves the interrupt entry made in its step uncounted.
    total_cycles = NOW();
    reg_PC = pc & 0xFFFF;
    reg_A = a;
    reg_X = x;
    reg_Y = y;
    reg_P = p;
    reg_S = s;
    return (int32_t)(total_cycles - start_cycles);
}
