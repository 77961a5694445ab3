// nsf: the NSF machine: file format and loader, memory map and bank
// switching, and the tune driver that runs a song's init and play routines.
//
// An NSF file is a 128-byte header followed by a game's 6502 sound driver and
// music data. nsf_load copies it into a song record (nsffile_t) that owns the
// data, a CPU context with 2 KB of work RAM and three 4 KB blocks for
// $5000-$7FFF. A tune is played by calling its init routine once, with the
// song number in A, and its play routine once per frame.
//
// Calling order: nsf_init once (prepares the CPU core); nsf_load; then
// nsf_playtrack (current song, sound unit, expansion chip, handler lists,
// banks, init routine); then per frame nsf_frame followed by the record's
// render operation for one frame of samples; finally nsf_free. Records loaded
// only to read the header go straight from nsf_load to nsf_free and touch no
// module-level state.
//
// Time: each CPU run (init or frame) gets 29829 CPU cycles, a little over one
// NTSC frame (1789772.727 Hz / 60 = 29829.5); a routine that returns ends the
// run early at the halting opcode planted after its call.
//
// Memory map: page 0 is the 2 KB RAM (mirrored to $1FFF by handlers), pages
// 1-4 have no memory, page 5 holds the call stub and RAM at $5C00-$5FFF,
// pages 6-7 are RAM unless switched, pages 8-15 show 4 KB banks of song data.
// Writes to $5FF6-$5FFF switch the banks of pages 6 to 15. The song data lives
// in a zero-padded block: (load_address AND $FFF) zero bytes before it, zero
// bytes after it up to a whole 4 KB bank, then one more 4 KB zero bank. Every
// window lies wholly inside that block; a bank beyond the data shows the
// trailing zero bank, so no access ever leaves the block.
//
// Not done here: rendering (the sound unit's render operation, called by the
// plugin), any thread safety (one song plays at a time, calls never overlap),
// and checks on what the tune does (a runaway routine is just cut off).
#ifndef CHIPLARK_NSF_H
#define CHIPLARK_NSF_H

#include <cstdint>
#include "apu/nes_apu.h"
#include "cpu/nes6502.h"

#define NSF_HEADER_SIZE 0x80

// The header's expansion_chip bits, one per sound chip a cartridge or the
// disk system adds. The player attaches a chip only when the byte is exactly
// one of VRC6, VRC7, FDS (a silent placeholder) or MMC5; N163 and Sunsoft 5B
// are named so that a file's chips can be shown, and are not played.
#define NSF_CHIP_VRC6 0x01
#define NSF_CHIP_VRC7 0x02
#define NSF_CHIP_FDS 0x04
#define NSF_CHIP_MMC5 0x08
#define NSF_CHIP_N163 0x10
#define NSF_CHIP_5B 0x20

// A loaded NSF song. The first 128 bytes are the file header exactly as read.
typedef struct {
    uint8_t signature[5];  // "NESM" $1A
    uint8_t format_version;
    uint8_t song_total;
    uint8_t first_song;
    uint16_t load_address;
    uint16_t init_address;
    uint16_t play_address;
    uint8_t title_text[32];  // NUL-padded; 32 bytes may have no terminator
    uint8_t author_text[32];
    uint8_t rights_text[32];
    uint16_t ntsc_period;  // microseconds between play calls (NTSC)
    uint8_t initial_banks[8];
    uint16_t pal_period;     // microseconds between play calls (PAL)
    uint8_t region_flags;    // bit 0: PAL song
    uint8_t expansion_chip;  // NSF_CHIP_* bits; only a single VRC6/VRC7/FDS/MMC5 bit plays
    uint8_t spare[4];
    // --- end of header ---
    uint8_t *rom_image;  // the song data (file bytes from $80 on), owned
    int32_t image_length;
    int32_t play_rate;    // play calls per second, Hz
    uint8_t active_song;  // counting from 1
    uint8_t uses_banks;
    cpustate_t *cpu_ctx;     // owned, with the four blocks below
    apustate_t *sound_unit;  // owned; null until a track starts
    apu_render_t render;     // the sound unit's render operation
    // The four blocks the record owns, kept apart from the page table since
    // bank switching can point pages 6 and 7 elsewhere.
    uint8_t *ram_block;      // 2 KB, $0000-$07FF
    uint8_t *page_block[3];  // 4 KB each, $5000, $6000, $7000
    // The allocation behind rom_image: rom_banks whole 4 KB banks (the front
    // padding, the data and its zero tail) followed by one 4 KB zero bank
    // that every window beyond the data shows. rom_image points inside it.
    uint8_t *rom_block;
    int32_t rom_banks;
} nsffile_t;

// Loads from memory when source is non-null (filename ignored), else from the
// named file (retried with ".nsf" appended when the name has no '.'). A file
// of exactly 128 bytes is accepted with empty song data. Null on any failure,
// with nothing left open or allocated.
nsffile_t *nsf_load(const char *filename, const void *source, int32_t length);
// Releases the record's CPU context and its four blocks; cpu_ctx becomes null.
void nes_shutdown(nsffile_t *nsf);

void nsf_init(void);
// Starts a track. Returns false when no sound unit could be made: the record
// has then been released and the caller must drop its pointer unused.
bool nsf_playtrack(nsffile_t *nsf, int32_t track, int32_t sample_rate, int32_t sample_bits);
void nsf_inittune(nsffile_t *nsf);
// Runs the play routine once; returns the CPU cycles run (0 for a record
// with no track started).
int32_t nsf_frame(nsffile_t *nsf);
void nsf_setchan(nsffile_t *nsf, int32_t chan, uint8_t enabled);
void nsf_setfilter(nsffile_t *nsf, int32_t filter);
void nsf_free(nsffile_t **pnsf);

// Memory map.
extern memread_t nsf_readhandler[];
extern memwrite_t nsf_writehandler[];
void build_address_handlers(nsffile_t *nsf);
void nsf_bankswitch(uint32_t address, uint8_t value);
uint8_t read_mirrored_ram(uint32_t address);
void write_mirrored_ram(uint32_t address, uint8_t value);
uint8_t invalid_read(uint32_t address);
void invalid_write(uint32_t address, uint8_t value);

#endif
