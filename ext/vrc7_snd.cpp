// vrc7_snd: VRC7 register file and its translation to the FM chip (see vrc7_snd.h).
#include "ext/vrc7_snd.h"

#include "nsf/memguard.h"

vrc7_state_t vrc7;

static int16_t *buffer;  // one frame of rendered FM samples
static int32_t buflen;   // samples in buffer: the unit's frame_samples at attach
static int32_t sample;   // read position in buffer, 0..buflen

// The FM clock: the VRC7's 3.579545 MHz crystal (the NTSC colour burst).
static constexpr int FM_CLOCK_HZ = 3579545;
// OPLCreate feature bit 0: the waveform select registers ($01, $E0-$F5) work.
static constexpr int FM_FEATURE_WAVESEL = 1;

// Built-in instruments as FM register values, one row per instrument, in the
// byte order of custom: mod/car $20, mod/car $40 (carrier KSL only), mod/car
// $60, mod/car $80, mod/car $E0, channel $C0. Row 0 is never read.
static constexpr uint8_t table[16][11] = {
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
    {0x01, 0x22, 0x23, 0x07, 0xF0, 0xF0, 0x07, 0x18, 0x00, 0x00, 0x00},
    {0x23, 0x01, 0x68, 0x05, 0xF2, 0x74, 0x6C, 0x89, 0x00, 0x00, 0x00},
    {0x13, 0x11, 0x25, 0x00, 0xD2, 0xB2, 0xF4, 0xF4, 0x00, 0x00, 0x00},
    {0x22, 0x21, 0x1B, 0x05, 0xC0, 0xA1, 0x18, 0x08, 0x00, 0x00, 0x00},
    {0x22, 0x21, 0x2C, 0x03, 0xD2, 0xA1, 0x18, 0x57, 0x00, 0x00, 0x00},
    {0x01, 0x22, 0xBA, 0x01, 0xF1, 0xF1, 0x1E, 0x04, 0x00, 0x00, 0x00},
    {0x21, 0x21, 0x28, 0x06, 0xF1, 0xF1, 0x6B, 0x3E, 0x00, 0x00, 0x00},
    {0x27, 0x21, 0x60, 0x00, 0xF0, 0xF0, 0x0D, 0x0F, 0x00, 0x00, 0x00},
    {0x20, 0x21, 0x2B, 0x06, 0x85, 0xF1, 0x6D, 0x89, 0x00, 0x00, 0x00},
    {0x01, 0x21, 0xBF, 0x02, 0x53, 0x62, 0x5F, 0xAE, 0x01, 0x00, 0x00},
    {0x23, 0x21, 0x70, 0x07, 0xD4, 0xA3, 0x4E, 0x64, 0x01, 0x00, 0x00},
    {0x2B, 0x21, 0xA4, 0x07, 0xF6, 0x93, 0x5C, 0x4D, 0x00, 0x00, 0x00},
    {0x21, 0x23, 0xAD, 0x07, 0x77, 0xF1, 0x18, 0x37, 0x00, 0x00, 0x00},
    {0x21, 0x21, 0x2A, 0x03, 0xF3, 0xE2, 0x29, 0x46, 0x00, 0x00, 0x00},
    {0x21, 0x23, 0x37, 0x03, 0xF3, 0xE2, 0x29, 0x46, 0x00, 0x00, 0x00},
};

// FM register bases of the eleven instrument bytes, in patch byte order; the
// first ten are per operator (plus the channel's operator offset), the last
// per channel.
static constexpr uint8_t patch_regs[11] = {0x20, 0x23, 0x40, 0x43, 0x60, 0x63, 0x80, 0x83, 0xE0, 0xE3, 0xC0};
// Patch byte 3 (carrier KSL/TL): only the KSL bits come from the patch.
static constexpr int PATCH_CARRIER_KSL = 3;
static constexpr uint8_t KSL_BITS = 0xC0;

// The FM chip's operator-1 register offset of channels 0-8.
static constexpr uint8_t op_offset[VRC7_CHANNELS] = {0, 1, 2, 8, 9, 10, 16, 17, 18};

static const memwrite_t vrc7_memwrite[] = {
    {0x9010, 0x9010, vrc7_write},
    {0x9030, 0x9030, vrc7_write},
    {NES6502_END_OF_LIST, NES6502_END_OF_LIST, nullptr},
};

const extsound_t vrc7_ext = {vrc7_init, vrc7_shutdown, vrc7_reset, vrc7_process, nullptr, vrc7_memwrite};

// One FM register write: the register number to the address port, then the
// value to the data port. Without a chip the write goes nowhere.
static void fm_write(int reg, int value) {
    if (vrc7.fm == nullptr)
        return;
    OPLWrite(vrc7.fm, 0, reg);
    OPLWrite(vrc7.fm, 1, value);
}

// Every FM register cleared, then $BD = $C0 (AM depth 4.8 dB, vibrato depth
// 14 cents, rhythm off) and $01 = $20 (waveform select on).
static void fm_base_state(void) {
    for (int reg = 0x00; reg <= 0xFF; reg++)
        fm_write(reg, 0);
    fm_write(0xBD, 0xC0);
    fm_write(0x01, 0x20);
}

void load_instrument(int channel, int instrument, int volume) {
    if (channel < 0 || channel >= VRC7_CHANNELS)
        return;
    vrc7_chan_t *ch = &vrc7.chan[channel];
    ch->vol = static_cast<uint8_t>(volume & 0x3F);
    ch->inst = static_cast<uint8_t>(instrument & 0x0F);
    const uint8_t *patch = ch->inst == 0 ? vrc7.custom : table[ch->inst];

    const int op = op_offset[channel];
    for (int i = 0; i < 10; i++) {
        int value = patch[i];
        // The carrier's total level is the channel volume, not the patch's.
        if (i == PATCH_CARRIER_KSL)
            value = (value & KSL_BITS) | ch->vol;
        fm_write(patch_regs[i] + op, value);
    }
    fm_write(patch_regs[10] + channel, patch[10]);
}

// VRC7 $03: bits 6-7 carrier KSL, bit 4 carrier half-sine, bit 3 modulator
// half-sine, bits 0-2 modulator feedback.
static void vrc7_custom_03(uint8_t value) {
    vrc7.custom[3] = static_cast<uint8_t>((vrc7.custom[3] & ~KSL_BITS) | (value & KSL_BITS));
    vrc7.custom[8] = (value >> 3) & 1;
    vrc7.custom[9] = (value >> 4) & 1;
    // FM $C0 keeps feedback in bits 1-3; connection 0 (the modulator is FM).
    vrc7.custom[10] = static_cast<uint8_t>((value & 7) * 2);
}

// Channel n's pitch and key from $1n (F-number low 8 bits) and $2n (bit 0
// F-number bit 8, bits 1-3 octave, bit 4 key on, bit 5 sustain, ignored).
// The 9-bit VRC7 F-number is doubled into the FM chip's 10-bit one.
static void vrc7_frequency(int n) {
    const uint32_t lo = vrc7.regs[0x10 + n];
    const uint32_t hi = vrc7.regs[0x20 + n];
    uint32_t w = ((hi & 1) * 256 + lo) * 2;
    w |= ((hi >> 1) & 7) << 10;
    if (hi & 0x10)
        w |= 0x2000;
    vrc7.chan[n].freq = static_cast<uint16_t>(w);
    fm_write(0xA0 + n, w & 0xFF);
    fm_write(0xB0 + n, w >> 8);
}

// A data write to the latched register.
static void vrc7_data(uint8_t reg, uint8_t value) {
    vrc7.regs[reg] = value;
    if (reg <= 0x07) {
        if (reg == 0x03)
            vrc7_custom_03(value);
        else
            vrc7.custom[reg] = value;
        // $00-$05 reach every channel that plays the user instrument at once;
        // $06 and $07 (release settings) wait for its next instrument load.
        if (reg <= 0x05) {
            for (int c = 0; c < 6; c++)
                if (vrc7.chan[c].inst == 0)
                    load_instrument(c, 0, vrc7.chan[c].vol);
        }
        return;
    }
    const int n = reg & 0x0F;
    switch (reg & 0xF0) {
    case 0x10:
    case 0x20:
        if (n < 6)
            vrc7_frequency(n);
        break;
    case 0x30:
        // High nibble instrument, low nibble volume in 3 dB (4 x 0.75 dB) steps.
        if (n < 6)
            load_instrument(n, value >> 4, (value & 0x0F) * 4);
        break;
    default: break;  // $08-$0F: stored only
    }
}

void vrc7_write(uint32_t address, uint8_t value) {
    // Address line A5 tells $9030 (data) from $9010 (register select).
    if ((address & 0x20) == 0)
        vrc7.latch = value & 0x3F;
    else
        vrc7_data(vrc7.latch, value);
}

// Releases the FM chip and the buffer, whichever exist.
static void vrc7_release(void) {
    if (vrc7.fm != nullptr) {
        fm_base_state();
        OPLDestroy(vrc7.fm);
        vrc7.fm = nullptr;
    }
    if (buffer != nullptr)
        mem_release(&buffer);
}

void vrc7_init(void) {
    vrc7_release();  // a chip attached twice without a shutdown
    buflen = 0;
    const apustate_t *unit = apu_getcontext();
    if (unit == nullptr || unit->frame_samples <= 0)
        return;

    vrc7.fm = OPLCreate(FM_FEATURE_WAVESEL, FM_CLOCK_HZ, unit->out_rate);
    if (vrc7.fm == nullptr)
        return;  // no FM sound for this song
    buffer = static_cast<int16_t *>(mem_alloc(unit->frame_samples * static_cast<int>(sizeof(int16_t))));
    if (buffer == nullptr) {
        OPLDestroy(vrc7.fm);
        vrc7.fm = nullptr;
        return;
    }
    buflen = unit->frame_samples;
    // The position carries over from the previous song, but a shorter frame
    // must not leave it past the end: at buflen the next call renders anew.
    if (sample > buflen || sample < 0)
        sample = buflen;
    fm_base_state();
}

void vrc7_reset(void) { fm_base_state(); }

void vrc7_shutdown(void) {
    vrc7_release();
    buflen = 0;
}

int32_t vrc7_process(void) {
    if (buffer == nullptr)
        return 0;
    if (sample >= buflen) {
        sample -= buflen;
        YM3812UpdateOne(vrc7.fm, buffer, buflen);
    }
    return buffer[sample++];
}

void vrc7_process_span(int32_t *mix, int32_t n, bool add) {
    int32_t i = 0;
    while (i < n) {
        if (buffer != nullptr && sample >= buflen) {
            sample -= buflen;
            YM3812UpdateOne(vrc7.fm, buffer, buflen);
        }
        // The samples left in the frame buffer, copied in one run; without a
        // buffer (or with an empty one) one sample at a time as before.
        const int32_t left = buffer != nullptr ? buflen - sample : 0;
        if (left <= 0 || sample < 0) {
            const int32_t v = vrc7_process();
            mix[i] = add ? static_cast<int32_t>(static_cast<uint32_t>(mix[i]) + static_cast<uint32_t>(v)) : v;
            ++i;
            continue;
        }
        const int32_t take = n - i < left ? n - i : left;
        const int16_t *from = buffer + sample;
        if (add) {
            for (int32_t k = 0; k < take; ++k)
                mix[i + k] = static_cast<int32_t>(static_cast<uint32_t>(mix[i + k]) + static_cast<uint32_t>(from[k]));
        } else {
            for (int32_t k = 0; k < take; ++k)
                mix[i + k] = from[k];
        }
        sample += take;
        i += take;
    }
}

void vrc7_getbuffer(const int16_t **samples, int32_t *length, int32_t *position) {
    if (samples != nullptr)
        *samples = buffer;
    if (length != nullptr)
        *length = buflen;
    if (position != nullptr)
        *position = sample;
}
