// fuzz_cpu: random 6502 code run in short stretches, with bank switches,
// interrupts and DMA stalls between and during them. Each input is a few
// thousand CPU cycles, so thousands of inputs run per second.
//
// Input: the whole input is the code and data; its first 75 bytes (zero
// when the input is shorter) also steer the run:
//   [0]      bit 7: the bare CPU machine below instead of the NSF machine;
//            bits 0-2: the expansion chip (folded onto 1 VRC6, 2 VRC7,
//            4 FDS, 8 MMC5 or none); bit 3: PAL
//   [1..8]   NSF: the initial banks; bare: the sixteen page sizes, a nibble
//            each (an index into block_sizes, 0 for no memory)
//   [9..10]  NSF: the load address (folded into $8000-$FFFF)
//   [11..74] eight runs of eight bytes: budget (64 + 16 x the byte
//            cycles), PC low, PC high (XOR the load address, so that zeros
//            start at the code), A, X, Y, P, events (bit 0 IRQ, bit 1 NMI,
//            bit 2 a DMA stall of bits 5-7 + 1 cycles, bit 3 a bank write
//            of Y to register $5FF6 + bits 4-7 mod 10 through the memory
//            map's write list)
// NSF: the input is the song data from the load address on; bare: the
// blocks are filled with it, over and over.
//
// NSF machine: the song is loaded and started with the real memory map
// (RAM mirrors, sound registers, bank registers, the chip's ranges, the
// catch-alls); its init routine returns at once, then each run starts at
// its own PC, and the code's own stores reach the bank registers too. One
// frame is rendered halfway, so the sample channel's fetches, stalls and
// IRQ happen between runs.
//
// Bare machine: blocks of exact, odd sizes (and pages without memory)
// under a handler that swaps any page for any block on writes to
// $5000-$5FFF, and sound-register stand-ins that raise the IRQ and charge
// DMA from inside the run.
//
// Under ASan and UBSan every access the core makes is checked against the
// block it lands in, so any read or write outside the memory a page entry
// points at is a finding.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "nsf/nsf.h"

namespace {

constexpr size_t CONTROL_BYTES = 75;
constexpr int RUNS = 8;
constexpr uint32_t END = NES6502_END_OF_LIST;

// Chip values the low bits of byte 0 are folded onto.
constexpr uint8_t chip_values[8] = {0, 1, 2, 4, 8, 0, 3, 16};
// Block sizes of the bare machine, by nibble; 0 means no memory.
constexpr uint32_t block_sizes[16] = {0, 1, 2, 3, 100, 255, 256, 300, 1000, 2047, 2048, 2049, 4095, 4096, 4096, 4096};
// Largest frame: 44100 Hz / the slowest play rate (1000000 / 65535 = 15 Hz).
constexpr int32_t MAX_FRAME_SAMPLES = 44100 / 15;

struct Run {
    int32_t budget;
    uint16_t pc;
    uint8_t a, x, y, p, events;
};

Run run_at(const uint8_t *control, int i, uint16_t start) {
    const uint8_t *r = control + 11 + 8 * i;
    return {64 + 16 * r[0], (uint16_t)((r[1] | r[2] << 8) ^ start), r[3], r[4], r[5], r[6], r[7]};
}

// Loads the run's registers into the CPU, raises what it asks for, runs it.
void start_run(const Run &r) {
    cpustate_t c;
    nes6502_getcontext(&c);
    c.pc = r.pc;
    c.a = r.a;
    c.x = r.x;
    c.y = r.y;
    c.p = r.p;
    nes6502_setcontext(&c);
    if (r.events & 1)
        nes6502_irq();
    if (r.events & 2)
        nes6502_nmi();
    if (r.events & 4)
        nes6502_setdma(((r.events >> 5) & 7) + 1);
}

// A bank write the way the CPU makes one: through the write list.
void list_write(uint32_t address, uint8_t value) {
    cpustate_t c;
    nes6502_getcontext(&c);
    for (memwrite_t *w = c.writers; w != nullptr && w->first != END; w++) {
        if (address >= w->first && address <= w->last && w->handler) {
            w->handler(address, value);
            return;
        }
    }
}

void play_nsf(const uint8_t *control, const uint8_t *data, size_t size) {
    std::vector<uint8_t> image(NSF_HEADER_SIZE + size, 0);
    std::memcpy(image.data(), "NESM\x1A", 5);
    image[5] = 1;  // version
    image[6] = 1;  // one song
    image[7] = 1;
    const uint16_t load = (uint16_t)(0x8000 | ((control[10] << 8 | control[9]) & 0x7FFF));
    image[8] = (uint8_t)load, image[9] = (uint8_t)(load >> 8);
    // Init and play point at the call stub's own halting byte: the routine
    // called returns at once, so every run below starts where its PC says.
    image[0x0A] = 0x03, image[0x0B] = 0x50;
    image[0x0C] = 0x03, image[0x0D] = 0x50;
    image[0x6E] = 0x0A, image[0x6F] = 0x41;  // 16666 us: 60 Hz
    std::memcpy(&image[0x70], control + 1, 8);
    image[0x78] = 0x1A, image[0x79] = 0x4E;
    image[0x7A] = (control[0] >> 3) & 1;
    image[0x7B] = chip_values[control[0] & 7];
    if (size > 0)
        std::memcpy(&image[NSF_HEADER_SIZE], data, size);

    nsffile_t *nsf = nsf_load(nullptr, image.data(), static_cast<int32_t>(image.size()));
    if (nsf == nullptr)
        return;
    if (!nsf_playtrack(nsf, 1, 44100, 16))
        return;  // the record has been released
    static int16_t pcm[MAX_FRAME_SAMPLES];
    for (int i = 0; i < RUNS; i++) {
        Run r = run_at(control, i, load);
        if (r.events & 8)
            list_write(0x5FF6 + (r.events >> 4) % 10, r.y);
        start_run(r);
        nes6502_execute(r.budget);
        if (i == RUNS / 2) {  // one frame as the player makes it
            nsf_frame(nsf);
            nsf->render(pcm, 44100 / nsf->play_rate);
        }
    }
    nsf_free(&nsf);
}

// ---- the bare machine ----

std::vector<std::unique_ptr<uint8_t[]>> blocks;  // exact sizes: an overrun is caught
std::vector<uint32_t> sizes;

void bare_bank_write(uint32_t address, uint8_t value) {
    cpustate_t c;
    nes6502_getcontext(&c);
    size_t pick = value % (blocks.size() + 1);
    bool none = pick == blocks.size();
    c.pages[address & 15] = none ? nullptr : blocks[pick].get();
    c.page_bytes[address & 15] = none ? 0 : sizes[pick];
    nes6502_setcontext(&c);
}
void bare_irq_write(uint32_t, uint8_t value) {
    if (value & 1)
        nes6502_irq();
    if (value & 2)
        nes6502_setdma(value >> 5);
}
uint8_t bare_read(uint32_t address) { return (uint8_t)(address ^ (address >> 8)); }

memread_t bare_reads[] = {{0x2000, 0x3FFF, bare_read}, {END, END, nullptr}};
memwrite_t bare_writes[] = {{0x4000, 0x4017, bare_irq_write}, {0x5000, 0x5FFF, bare_bank_write}, {END, END, nullptr}};

void play_bare(const uint8_t *control, const uint8_t *data, size_t size) {
    blocks.clear();
    sizes.clear();
    cpustate_t c{};
    for (int page = 0; page < 16; page++) {
        uint32_t bytes = block_sizes[(control[1 + page / 2] >> (4 * (page & 1))) & 15];
        if (bytes == 0)
            continue;
        blocks.push_back(std::make_unique<uint8_t[]>(bytes));
        sizes.push_back(bytes);
        // The input over and over (each block from its own place in it), in
        // doubling copies: a byte loop here would cost more than the run
        // itself under the coverage counters.
        uint8_t *block = blocks.back().get();
        std::memset(block, 0, bytes);
        if (size > 0) {
            size_t from = (size_t)page * 97 % size;
            size_t filled = std::min<size_t>(size - from, bytes);
            std::memcpy(block, data + from, filled);
            size_t wrap = std::min<size_t>(from, bytes - filled);
            std::memcpy(block + filled, data, wrap);
            filled += wrap;
            while (filled < bytes) {
                size_t n = std::min<size_t>(filled, bytes - filled);
                std::memcpy(block + filled, block, n);
                filled += n;
            }
        }
        c.pages[page] = blocks.back().get();
        c.page_bytes[page] = bytes;
    }
    c.readers = bare_reads;
    c.writers = bare_writes;
    nes6502_setcontext(&c);
    for (int i = 0; i < RUNS; i++) {
        Run r = run_at(control, i, 0x8000);
        if (r.events & 8)
            bare_bank_write(0x5000 + (r.events >> 4), r.y);
        start_run(r);
        nes6502_execute(r.budget);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    nsf_init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *input, size_t size) {
    uint8_t control[CONTROL_BYTES] = {};
    std::memcpy(control, input, size < CONTROL_BYTES ? size : CONTROL_BYTES);
    if (size > (1u << 20))
        return 0;
    if (control[0] & 0x80)
        play_bare(control, input, size);
    else
        play_nsf(control, input, size);
    return 0;
}
