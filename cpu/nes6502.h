// nes6502: the one 6502 processor of the system, the CPU of the console's 2A03.
//
// NMOS 6502 instruction set with the undocumented opcodes, without decimal
// arithmetic (the D flag is stored but never acted on). There is exactly one
// CPU; its registers, page table and handler lists are module-level state.
// A user keeps a machine in a cpustate_t, loads it with nes6502_setcontext,
// runs it with nes6502_execute and copies it back with nes6502_getcontext.
//
// Calling order: nes6502_init once (it builds flag_table), then
// nes6502_setcontext before the first nes6502_execute.
//
// Memory: the 64 KB address space is 16 pages of 4 KB (nes6502_banks).
// Fetches, zero page, stack and data reads from $8000 up use the page table
// directly; data reads of $0800-$7FFF and data writes of $0800-$FFFF scan the
// handler lists first (first matching range wins) and fall back to the page.
// Data accesses below $0800 go straight to the RAM block of page 0.
// A null page entry reads as open bus ($FF) and drops writes; a block
// smaller than 4 KB (page_bytes) is mirrored within itself. A null handler
// list is empty; a record without a handler is passed over.
//
// Time is counted in CPU cycles (1789772.727 Hz = 21.477 MHz / 12 on NTSC).
// total_cycles is a running 32-bit count that wraps modulo 2^32.
//
// Handlers may call back into the core while nes6502_execute runs: the page
// table, handler lists, pending interrupts and DMA count are read live, the
// working registers are not (see nes6502.cpp).
#ifndef CHIPLARK_NES6502_H
#define CHIPLARK_NES6502_H

#include <cstdint>

// A handler list ends with a record whose first is NES6502_END_OF_LIST.
#define NES6502_END_OF_LIST 0xFFFFFFFFu

typedef struct {
    uint32_t first;  // lowest address served, inclusive
    uint32_t last;   // highest address served, inclusive
    uint8_t (*handler)(uint32_t address);
} memread_t;

typedef struct {
    uint32_t first;
    uint32_t last;
    void (*handler)(uint32_t address, uint8_t value);
} memwrite_t;

// A CPU context, the state a user keeps between runs.
typedef struct {
    uint8_t *pages[16];   // page table entries 0 to 15, 4 KB each
    memread_t *readers;   // read-handler list, ended by the end record
    memwrite_t *writers;  // write-handler list, ended by the end record
    int32_t dma_stall;    // DMA stall cycles still owed
    uint32_t pc;          // program counter (a 16-bit address)
    uint8_t a, p, x, y, s;
    uint8_t pending_ints;  // bit 0 NMI, bit 1 IRQ
    // Bytes of memory behind each page entry; 0 means a full 4 KB window.
    // A smaller block (the console's 2 KB of RAM in page 0) is seen mirrored
    // across its window, so no access ever leaves the block. A null entry
    // has no memory: reads see open bus and writes are dropped.
    uint32_t page_bytes[16];
} cpustate_t;

// Status flag bits of P.
#define N_FLAG 0x80
#define V_FLAG 0x40
#define R_FLAG 0x20  // bit 5: set by reset, PLP and RTI
#define B_FLAG 0x10
#define D_FLAG 0x08
#define I_FLAG 0x04
#define Z_FLAG 0x02
#define C_FLAG 0x01

// Pending-interrupt bits.
#define NMI_MASK 0x01
#define IRQ_MASK 0x02

// Builds flag_table, sets A, X, Y to 0 and S to $FF; P, PC, interrupts, DMA
// and the cycle count are untouched. Must run once before any instruction.
void nes6502_init(void);
// P = $26, DMA 0, no pending interrupts, PC from $FFFC-$FFFD (page 15).
void nes6502_reset(void);
// Raise the NMI (bit 0 of the pending interrupts).
void nes6502_nmi(void);
// Raise the IRQ (bit 1); it stays raised until the CPU takes it.
void nes6502_irq(void);
// Byte (address AND $FFF) of page (address >> 12); no handler. address < $10000.
uint8_t nes6502_getbyte(uint32_t address);
// The running cycle count; reset to 0 after reading when the flag is true.
uint32_t nes6502_getcycles(bool reset_flag);
// Add stall cycles, charged at the next instruction boundary.
void nes6502_setdma(int32_t cycles);
void nes6502_setcontext(const cpustate_t *context);
void nes6502_getcontext(cpustate_t *context);
// Run for a budget of cycles; returns the cycles elapsed (may exceed the
// budget by the last instruction). A budget of 0 or less returns 0 at once.
int32_t nes6502_execute(int32_t budget);

#endif
