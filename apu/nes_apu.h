// nes_apu: the console's sound unit (2A03 APU).
//
// (Module header comment to be completed by the sound-unit author.)
#ifndef CHIPLARK_NES_APU_H
#define CHIPLARK_NES_APU_H

#include <cstdint>
#include "cpu/nes6502.h"

// One expansion sound chip, attached to the sound unit. Each chip module
// defines one constant record of this type.
typedef struct {
    void (*init_fn)(void);       // once, when attached by apu_setext
    void (*shutdown_fn)(void);   // when the unit is destroyed
    void (*reset_fn)(void);      // last step of every apu_reset
    int32_t (*render_fn)(void);  // next output sample; advances the chip one sample
    const memread_t *read_ranges;   // null, or a list ended by {-1, -1, null}
    const memwrite_t *write_ranges; // null, or a list ended by {-1, -1, null}
} extsound_t;

// Render operation: fills buffer with num_samples samples.
typedef void (*apu_render_t)(void *buffer, int num_samples);

// --- channel records, apustate_t: defined by the sound-unit module ---
struct apustate_t;
typedef struct apustate_t apustate_t;

apustate_t *apu_create(int sample_rate, int refresh_rate, int sample_bits);
void apu_destroy(apustate_t *unit);
void apu_setext(apustate_t *unit, const extsound_t *chip);
void apu_reset(void);
void apu_setfilter(int kind);
void apu_setchan(int index, bool on);
int32_t apu_getcyclerate(void);
apustate_t *apu_getcontext(void);
void apu_setcontext(apustate_t *unit);
void apu_getpcmdata(void **buffer, int *num_samples, int *sample_bits);
void apu_build_luts(int num_samples);
void apu_write(uint32_t address, uint8_t value);
uint8_t apu_read(uint32_t address);
void apu_process(void *buffer, int num_samples);
void apu_regwrite(uint32_t address, uint8_t value);

#endif
