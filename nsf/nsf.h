// nsf: the NSF machine: file format and loader, memory map and bank
// switching, and the tune driver that runs a song's init and play routines.
//
// (Module header comment to be completed by the NSF-machine author.)
#ifndef CHIPLARK_NSF_H
#define CHIPLARK_NSF_H

#include <cstdint>
#include "cpu/nes6502.h"
#include "apu/nes_apu.h"

#define NSF_HEADER_SIZE 0x80

// A loaded NSF song. The first 128 bytes are the file header exactly as read.
typedef struct {
    uint8_t signature[5];     // "NESM" $1A
    uint8_t format_version;
    uint8_t song_total;
    uint8_t first_song;
    uint16_t load_address;
    uint16_t init_address;
    uint16_t play_address;
    uint8_t title_text[32];   // NUL-padded; 32 bytes may have no terminator
    uint8_t author_text[32];
    uint8_t rights_text[32];
    uint16_t ntsc_period;     // microseconds between play calls (NTSC)
    uint8_t initial_banks[8];
    uint16_t pal_period;      // microseconds between play calls (PAL)
    uint8_t region_flags;     // bit 0: PAL song
    uint8_t expansion_chip;   // 1 VRC6, 2 VRC7, 4 FDS, 8 MMC5; anything else none
    uint8_t spare[4];
    // --- end of header ---
    uint8_t *rom_image;       // the song data, owned
    int32_t image_length;
    int32_t play_rate;        // play calls per second, Hz
    uint8_t active_song;      // counting from 1
    uint8_t uses_banks;
    cpustate_t *cpu_ctx;      // owned, with the four blocks below
    apustate_t *sound_unit;   // owned; null until a track starts
    apu_render_t render;      // the sound unit's render operation
    // The four blocks the record owns, kept apart from the page table since
    // bank switching can point pages 6 and 7 elsewhere.
    uint8_t *ram_block;       // 2 KB, $0000-$07FF
    uint8_t *page_block[3];   // 4 KB each, $5000, $6000, $7000
} nsffile_t;

nsffile_t *nsf_load(const char *filename, const void *source, int32_t length);
void nes_shutdown(nsffile_t *nsf);

void nsf_init(void);
// Starts a track. Returns false when no sound unit could be made: the record
// has then been released and the caller must drop its pointer unused.
bool nsf_playtrack(nsffile_t *nsf, int32_t track, int32_t sample_rate, int32_t sample_bits);
void nsf_inittune(nsffile_t *nsf);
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
