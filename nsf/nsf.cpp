// nsf: loader, memory map and tune driver of the NSF machine (see nsf.h).
#include "nsf/nsf.h"

#include <bit>
#include <climits>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "ext/fds_snd.h"
#include "ext/mmc5_snd.h"
#include "ext/vrc7_snd.h"
#include "ext/vrcvisnd.h"
#include "nsf/log.h"
#include "nsf/memguard.h"

// The record starts with the file header byte for byte; the loader copies
// the 128 bytes straight in, so the field offsets must match the file.
static_assert(offsetof(nsffile_t, load_address) == 0x08);
static_assert(offsetof(nsffile_t, title_text) == 0x0E);
static_assert(offsetof(nsffile_t, ntsc_period) == 0x6E);
static_assert(offsetof(nsffile_t, initial_banks) == 0x70);
static_assert(offsetof(nsffile_t, pal_period) == 0x78);
static_assert(offsetof(nsffile_t, expansion_chip) == 0x7B);
static_assert(offsetof(nsffile_t, rom_image) == NSF_HEADER_SIZE);

// The five bytes every NSF file starts with: "NESM" and the DOS end-of-file mark.
static constexpr uint8_t nsf_signature[5] = {'N', 'E', 'S', 'M', 0x1A};
// One page of the CPU's address space, and one bank of song data, in bytes.
static constexpr int32_t BANK_BYTES = 0x1000;
// The console's work RAM, $0000-$07FF, in bytes.
static constexpr int32_t RAM_BYTES = 0x800;
// CPU cycles per init or play run: one NTSC frame, 1789772.727 Hz / 60.
static constexpr int32_t RUN_BUDGET = 29829;
// Where the call stub sits: the start of the $5000 page.
static constexpr uint16_t STUB_ADDRESS = 0x5000;
// Largest song data accepted, in bytes: room is left for the front padding,
// the zero tail and the trailing zero bank within one int-sized block.
static constexpr int64_t MAX_DATA_BYTES = INT32_MAX - 3 * BANK_BYTES;
// Handler ranges copied into each list before the catch-alls.
static constexpr int32_t MAX_COPIED_RANGES = 32;
// Bank registers: $5FF6 selects the bank of page 6 ($6000) ... $5FFF page 15.
static constexpr int32_t FIRST_SWITCHED_PAGE = 6;

// The song being played: the one whose RAM the mirror handlers use and whose
// pages the bank registers switch.
static nsffile_t *cur_nsf = nullptr;

// ---------------------------------------------------------------- loader

// Name tried when the given one cannot be opened: ".nsf" appended when the
// name holds no '.' at all (a '.' in a directory name counts), else a copy.
static char *second_file_name(const char *name) {
    size_t length = std::strlen(name);
    bool extend = std::strchr(name, '.') == nullptr;
    size_t bytes = length + (extend ? 5 : 1);
    if (bytes > static_cast<size_t>(INT_MAX))
        return nullptr;
    char *second = static_cast<char *>(mem_alloc(static_cast<int>(bytes)));
    if (second == nullptr)
        return nullptr;
    std::memcpy(second, name, length);
    if (extend)
        std::memcpy(second + length, ".nsf", 4);
    return second;
}

static void close_source(FILE **file, char **second_name) {
    if (*file != nullptr) {
        std::fclose(*file);
        *file = nullptr;
    }
    if (*second_name != nullptr)
        mem_free(reinterpret_cast<void **>(second_name));
}

// Header fields are little-endian in the file and in the record.
static void take_header(nsffile_t *nsf, const uint8_t *header) {
    std::memcpy(nsf, header, NSF_HEADER_SIZE);
    if constexpr (std::endian::native == std::endian::big) {
        auto fix = [](uint16_t &field) { field = static_cast<uint16_t>((field >> 8) | (field << 8)); };
        fix(nsf->load_address);
        fix(nsf->init_address);
        fix(nsf->play_address);
        fix(nsf->ntsc_period);
        fix(nsf->pal_period);
    }
}

// Allocates the padded block behind rom_image for data_length bytes of song
// data. False for a negative or oversized length, or when memory runs out.
static bool alloc_song_data(nsffile_t *nsf, int64_t data_length) {
    if (data_length < 0 || data_length > MAX_DATA_BYTES)
        return false;
    int32_t front = nsf->load_address & 0x0FFF;
    int32_t length = static_cast<int32_t>(data_length);
    int32_t banks = static_cast<int32_t>((static_cast<int64_t>(front) + length + BANK_BYTES - 1) / BANK_BYTES);
    uint8_t *block = static_cast<uint8_t *>(mem_alloc((banks + 1) * BANK_BYTES));
    if (block == nullptr)
        return false;
    nsf->rom_block = block;
    nsf->rom_banks = banks;
    nsf->rom_image = block + front;
    nsf->image_length = length;
    return true;
}

static void free_song_data(nsffile_t *nsf) {
    if (nsf->rom_block != nullptr)
        mem_release(&nsf->rom_block);
    nsf->rom_image = nullptr;
    nsf->image_length = 0;
    nsf->rom_banks = 0;
}

static int32_t derive_play_rate(const nsffile_t *nsf) {
    if (nsf->region_flags & 0x01)
        return nsf->pal_period != 0 ? 1000000 / nsf->pal_period : 50;
    return nsf->ntsc_period != 0 ? 1000000 / nsf->ntsc_period : 60;
}

// The CPU context with its four zero-filled blocks. False when memory runs
// out; what was allocated stays in the record for nes_shutdown to release.
static bool equip_cpu(nsffile_t *nsf) {
    cpustate_t *ctx = static_cast<cpustate_t *>(mem_alloc(sizeof(cpustate_t)));
    if (ctx == nullptr)
        return false;
    nsf->cpu_ctx = ctx;
    ctx->readers = nsf_readhandler;
    ctx->writers = nsf_writehandler;
    nsf->ram_block = static_cast<uint8_t *>(mem_alloc(RAM_BYTES));
    if (nsf->ram_block == nullptr)
        return false;
    ctx->pages[0] = nsf->ram_block;
    // The 2 KB block is seen mirrored within its 4 KB page, never read past.
    ctx->page_bytes[0] = RAM_BYTES;
    for (int32_t i = 0; i < 3; i++) {
        nsf->page_block[i] = static_cast<uint8_t *>(mem_alloc(BANK_BYTES));
        if (nsf->page_block[i] == nullptr)
            return false;
        ctx->pages[5 + i] = nsf->page_block[i];
    }
    return true;
}

nsffile_t *nsf_load(const char *filename, const void *source, int32_t length) {
    if (filename == nullptr && source == nullptr)
        return nullptr;

    FILE *file = nullptr;
    char *second_name = nullptr;
    const char *opened_name = filename;
    if (source == nullptr) {
        file = std::fopen(filename, "rb");
        if (file == nullptr) {
            second_name = second_file_name(filename);
            if (second_name == nullptr)
                return nullptr;
            file = std::fopen(second_name, "rb");
            if (file == nullptr) {
                log_printf("could not find file '%s'\n", second_name);
                close_source(&file, &second_name);
                return nullptr;
            }
            opened_name = second_name;
        }
    }

    nsffile_t *nsf = static_cast<nsffile_t *>(mem_alloc(sizeof(nsffile_t)));
    if (nsf == nullptr) {
        close_source(&file, &second_name);
        return nullptr;
    }

    // A short file or source gives only the bytes it has; the rest stays zero.
    uint8_t header[NSF_HEADER_SIZE] = {};
    if (file != nullptr) {
        size_t got = std::fread(header, 1, sizeof header, file);
        (void)got;
    } else if (length > 0) {
        std::memcpy(header, source, length < NSF_HEADER_SIZE ? static_cast<size_t>(length) : sizeof header);
    }
    take_header(nsf, header);

    if (std::memcmp(nsf->signature, nsf_signature, sizeof nsf_signature) != 0) {
        if (file != nullptr)
            log_printf("%s is not an NSF format file\n", opened_name);
        mem_release(&nsf);
        close_source(&file, &second_name);
        return nullptr;
    }

    int64_t data_length;
    if (file != nullptr) {
        long file_size = -1;
        if (std::fseek(file, 0, SEEK_END) == 0)
            file_size = std::ftell(file);
        data_length = file_size < 0 ? -1 : static_cast<int64_t>(file_size) - NSF_HEADER_SIZE;
    } else {
        data_length = static_cast<int64_t>(length) - NSF_HEADER_SIZE;
    }

    if (!alloc_song_data(nsf, data_length)) {
        log_printf("error allocating memory for NSF data\n");
        mem_release(&nsf);
        close_source(&file, &second_name);
        return nullptr;
    }

    if (file != nullptr) {
        // A file that shrank meanwhile leaves the rest of the data zero.
        if (std::fseek(file, NSF_HEADER_SIZE, SEEK_SET) == 0) {
            size_t got = std::fread(nsf->rom_image, 1, static_cast<size_t>(nsf->image_length), file);
            (void)got;
        }
        close_source(&file, &second_name);
    } else if (nsf->image_length > 0) {
        std::memcpy(nsf->rom_image, static_cast<const uint8_t *>(source) + NSF_HEADER_SIZE,
                    static_cast<size_t>(nsf->image_length));
    }

    nsf->active_song = nsf->first_song;
    nsf->play_rate = derive_play_rate(nsf);
    nsf->uses_banks = 0;
    for (uint8_t bank : nsf->initial_banks)
        if (bank != 0)
            nsf->uses_banks = 1;
    nsf->sound_unit = nullptr;
    nsf->render = nullptr;

    if (!equip_cpu(nsf)) {
        nes_shutdown(nsf);
        free_song_data(nsf);
        mem_release(&nsf);
        return nullptr;
    }
    return nsf;
}

void nes_shutdown(nsffile_t *nsf) {
    if (nsf == nullptr || nsf->cpu_ctx == nullptr)
        return;
    if (nsf->ram_block != nullptr)
        mem_release(&nsf->ram_block);
    for (uint8_t *&block : nsf->page_block)
        if (block != nullptr)
            mem_release(&block);
    mem_release(&nsf->cpu_ctx);
}

// ------------------------------------------------------------ memory map

// The console's own ranges, ahead of any chip: RAM mirrors, the sound
// unit's registers and (writes only) the bank registers.
static constexpr memread_t default_readhandler[] = {
    {0x0800, 0x1FFF, read_mirrored_ram},
    {0x4000, 0x4017, apu_read},
    {NES6502_END_OF_LIST, NES6502_END_OF_LIST, nullptr},
};
static constexpr memwrite_t default_writehandler[] = {
    {0x0800, 0x1FFF, write_mirrored_ram},
    {0x4000, 0x4017, apu_write},
    {0x5FF6, 0x5FFF, nsf_bankswitch},
    {NES6502_END_OF_LIST, NES6502_END_OF_LIST, nullptr},
};

// Room for the copied ranges, the catch-alls (one read, two write) and the end.
memread_t nsf_readhandler[MAX_COPIED_RANGES + 2];
memwrite_t nsf_writehandler[MAX_COPIED_RANGES + 3];

// Appends src's ranges up to its end (a null handler, or the end mark that
// would otherwise cut the list short for the CPU), at most 32 in all.
template <typename Range>
static int32_t append_ranges(Range *dest, int32_t count, const Range *src) {
    if (src == nullptr)
        return count;
    for (; count < MAX_COPIED_RANGES && src->handler != nullptr && src->first != NES6502_END_OF_LIST; ++src)
        dest[count++] = *src;
    return count;
}

// The chip record for an exact expansion byte; combinations select none.
static const extsound_t *chip_for(uint8_t expansion_chip) {
    switch (expansion_chip) {
    case NSF_CHIP_VRC6: return &vrcvi_ext;
    case NSF_CHIP_VRC7: return &vrc7_ext;
    case NSF_CHIP_FDS: return &fds_ext;
    case NSF_CHIP_MMC5: return &mmc5_ext;
    default: return nullptr;
    }
}

void build_address_handlers(nsffile_t *nsf) {
    const extsound_t *chip = (nsf != nullptr && nsf->sound_unit != nullptr) ? nsf->sound_unit->expansion : nullptr;

    std::memset(nsf_readhandler, 0, sizeof nsf_readhandler);
    std::memset(nsf_writehandler, 0, sizeof nsf_writehandler);

    int32_t n = append_ranges(nsf_readhandler, 0, default_readhandler);
    n = append_ranges(nsf_readhandler, n, chip != nullptr ? chip->read_ranges : nullptr);
    nsf_readhandler[n++] = {0x2000, 0x5BFF, invalid_read};
    nsf_readhandler[n] = {NES6502_END_OF_LIST, NES6502_END_OF_LIST, nullptr};

    n = append_ranges(nsf_writehandler, 0, default_writehandler);
    n = append_ranges(nsf_writehandler, n, chip != nullptr ? chip->write_ranges : nullptr);
    nsf_writehandler[n++] = {0x2000, 0x5BFF, invalid_write};
    nsf_writehandler[n++] = {0x8000, 0xFFFF, invalid_write};
    nsf_writehandler[n] = {NES6502_END_OF_LIST, NES6502_END_OF_LIST, nullptr};
}

// Bank n starts at byte n * 4096 - (load_address AND $FFF) of the data,
// which is byte n * 4096 of the padded block. A bank that is not wholly in
// the block shows the zero bank after it.
static uint8_t *bank_window(const nsffile_t *nsf, uint8_t bank) {
    int32_t index = bank < nsf->rom_banks ? bank : nsf->rom_banks;
    return nsf->rom_block + static_cast<ptrdiff_t>(index) * BANK_BYTES;
}

// Points one page at a bank through the CPU's live context, so that the
// change holds from the next access on, also in the middle of a run.
static void map_bank(nsffile_t *nsf, int32_t page, uint8_t bank) {
    cpustate_t *ctx = nsf->cpu_ctx;
    nes6502_getcontext(ctx);
    ctx->pages[page] = bank_window(nsf, bank);
    ctx->page_bytes[page] = 0;
    nes6502_setcontext(ctx);
}

void nsf_bankswitch(uint32_t address, uint8_t value) {
    if (cur_nsf == nullptr || cur_nsf->cpu_ctx == nullptr)
        return;
    int32_t page = static_cast<int32_t>(address & 0x0F);
    // Only $5FF6-$5FFF are bank registers; RAM, the registers and the call
    // stub in pages 0 to 5 are never switched away.
    if (page < FIRST_SWITCHED_PAGE)
        return;
    map_bank(cur_nsf, page, value);
}

uint8_t read_mirrored_ram(uint32_t address) {
    if (cur_nsf == nullptr || cur_nsf->cpu_ctx == nullptr)
        return 0xFF;
    return cur_nsf->cpu_ctx->pages[0][address & 0x07FF];
}

void write_mirrored_ram(uint32_t address, uint8_t value) {
    if (cur_nsf == nullptr || cur_nsf->cpu_ctx == nullptr)
        return;
    cur_nsf->cpu_ctx->pages[0][address & 0x07FF] = value;
}

uint8_t invalid_read(uint32_t) { return 0xFF; }

void invalid_write(uint32_t, uint8_t) {}

// ---------------------------------------------------------- tune driver

void nsf_init(void) { nes6502_init(); }

// JSR routine, then the halting opcode $F2 that ends the run on return.
static void plant_stub(nsffile_t *nsf, uint16_t routine) {
    uint8_t *stub = nsf->page_block[0] + (STUB_ADDRESS & 0x0FFF);
    stub[0] = 0x20;
    stub[1] = static_cast<uint8_t>(routine & 0xFF);
    stub[2] = static_cast<uint8_t>(routine >> 8);
    stub[3] = 0xF2;
}

// Releases everything the record owns, the record too.
static void release_record(nsffile_t *nsf) {
    if (nsf->sound_unit != nullptr) {
        apu_destroy(nsf->sound_unit);
        nsf->sound_unit = nullptr;
    }
    nes_shutdown(nsf);
    free_song_data(nsf);
    if (cur_nsf == nsf)
        cur_nsf = nullptr;
    mem_release(&nsf);
}

bool nsf_playtrack(nsffile_t *nsf, int32_t track, int32_t sample_rate, int32_t sample_bits) {
    if (nsf == nullptr)
        return false;
    if (nsf->cpu_ctx == nullptr) {
        // Nothing to run on: released like a failed start, so that false
        // always means the caller's pointer is gone.
        release_record(nsf);
        return false;
    }
    cur_nsf = nsf;
    if (nsf->sound_unit != nullptr) {
        apu_destroy(nsf->sound_unit);
        nsf->sound_unit = nullptr;
    }
    nsf->sound_unit = apu_create(sample_rate, nsf->play_rate, sample_bits);
    if (nsf->sound_unit == nullptr) {
        release_record(nsf);
        return false;
    }
    apu_setext(nsf->sound_unit, chip_for(nsf->expansion_chip));
    build_address_handlers(nsf);
    nsf->render = nsf->sound_unit->render;
    nes6502_setcontext(nsf->cpu_ctx);

    if (track > nsf->song_total)
        track = nsf->song_total;
    else if (track < 1)
        track = 1;
    nsf->active_song = static_cast<uint8_t>(track);

    apu_reset();
    nsf_inittune(nsf);
    return true;
}

void nsf_inittune(nsffile_t *nsf) {
    if (nsf == nullptr || nsf->cpu_ctx == nullptr)
        return;
    std::memset(nsf->ram_block, 0, RAM_BYTES);
    std::memset(nsf->page_block[1], 0, BANK_BYTES);
    std::memset(nsf->page_block[2], 0, BANK_BYTES);

    if (nsf->uses_banks) {
        // FDS songs run from RAM at $6000-$DFFF; the last two banks also fill
        // the $6000 and $7000 pages.
        if (nsf->expansion_chip == NSF_CHIP_FDS) {
            map_bank(nsf, 6, nsf->initial_banks[6]);
            map_bank(nsf, 7, nsf->initial_banks[7]);
        }
        for (int32_t i = 0; i < 8; i++)
            map_bank(nsf, 8 + i, nsf->initial_banks[i]);
    } else {
        for (int32_t i = 0; i < 8; i++)
            map_bank(nsf, 8 + i, static_cast<uint8_t>(i));
        // Then the data in one piece from its load address on. Pages below
        // $6000 hold RAM, registers and the call stub and are left alone.
        int32_t first_page = nsf->load_address >> 12;
        int32_t last_page = (nsf->load_address + nsf->image_length - 1) >> 12;
        int32_t count = (last_page - first_page + 1) & 0xFF;
        for (int32_t i = 0; i < count; i++) {
            int32_t page = (first_page + i) & 0x0F;
            if (page >= FIRST_SWITCHED_PAGE)
                map_bank(nsf, page, static_cast<uint8_t>(i));
        }
    }

    cpustate_t *ctx = nsf->cpu_ctx;
    nes6502_getcontext(ctx);
    plant_stub(nsf, nsf->init_address);
    ctx->pc = STUB_ADDRESS;
    ctx->a = static_cast<uint8_t>(nsf->active_song - 1);
    ctx->x = nsf->region_flags & 0x01;
    ctx->y = 0;
    ctx->s = 0xFF;
    nes6502_setcontext(ctx);
    nes6502_execute(RUN_BUDGET);
}

int32_t nsf_frame(nsffile_t *nsf) {
    // Only the current song's context is loaded in the CPU.
    if (nsf == nullptr || nsf != cur_nsf || nsf->cpu_ctx == nullptr || nsf->sound_unit == nullptr)
        return 0;
    cpustate_t *ctx = nsf->cpu_ctx;
    nes6502_getcontext(ctx);
    plant_stub(nsf, nsf->play_address);
    ctx->pc = STUB_ADDRESS;
    ctx->a = 0;
    ctx->x = 0;
    ctx->y = 0;
    ctx->s = 0xFF;
    nes6502_setcontext(ctx);
    return nes6502_execute(RUN_BUDGET);
}

// Channel groups: 0 square 1, 1 square 2, 2 triangle, 3 noise, 4 samples, 5 chip.
void nsf_setchan(nsffile_t *nsf, int32_t chan, uint8_t enabled) {
    if (nsf == nullptr || nsf->sound_unit == nullptr || chan < 0 || chan > 5)
        return;
    cur_nsf = nsf;
    apu_setcontext(nsf->sound_unit);
    apu_setchan(chan, enabled != 0);
}

void nsf_setfilter(nsffile_t *nsf, int32_t filter) {
    if (nsf == nullptr || nsf->sound_unit == nullptr)
        return;
    cur_nsf = nsf;
    apu_setcontext(nsf->sound_unit);
    apu_setfilter(filter);
}

void nsf_free(nsffile_t **pnsf) {
    if (pnsf == nullptr || *pnsf == nullptr)
        return;
    release_record(*pnsf);
    *pnsf = nullptr;
}
