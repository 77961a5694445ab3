// fuzz_sound: the sound unit and each expansion chip driven by a random
// script of register writes, renders and control calls, without the NSF
// machine in front. The first bytes choose the chip (none, VRC6, VRC7, FDS,
// MMC5), the output rate, the sample width and the filter; then every three
// bytes are one step:
//   op & 7 = 0, 1  queued write to the sound unit's $4000-$4017 (apu_write)
//   op & 7 = 2     write to one of the chip's registers, through the handler
//                  that its write list names for that address
//   op & 7 = 3     read through the chip's read list or $4000-$4017, or one
//                  sample of a channel's per-sample generator
//   op & 7 = 4     render up to one frame (a heap buffer of exactly that
//                  many samples, so any overrun is caught)
//   op & 7 = 5     the CPU runs NOPs for some cycles, so that queued writes
//                  get later stamps and DMC fetches read its memory
//   op & 7 = 6     a channel group on or off, or the filter kind
//   op & 7 = 7     apu_reset
// Bounds are checked by the sanitizers; the unit is made fresh per input.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "apu/nes_apu.h"
#include "cpu/nes6502.h"
#include "ext/fds_snd.h"
#include "ext/mmc5_snd.h"
#include "ext/vrc7_snd.h"
#include "ext/vrcvisnd.h"

namespace {

// The chips a script can attach; null plays the sound unit alone.
const extsound_t *const chips[5] = {nullptr, &vrcvi_ext, &vrc7_ext, &fds_ext, &mmc5_ext};
// Output rates the player offers, plus an odd one, in Hz.
constexpr int32_t rates[5] = {11025, 22050, 44100, 48000, 8000};
// Play rates a song may ask for, in Hz.
constexpr int32_t frame_rates[4] = {60, 50, 15, 240};
// Steps past this count add nothing but time.
constexpr size_t max_steps = 4096;

// A flat 64 KB of NOPs ($EA) for the CPU that stamps the writes; the DMC
// reads its samples from it through the page table.
struct Machine {
    std::vector<uint8_t> memory = std::vector<uint8_t>(0x10000, 0xEA);
    memread_t no_reads[1] = {{NES6502_END_OF_LIST, NES6502_END_OF_LIST, nullptr}};
    memwrite_t no_writes[1] = {{NES6502_END_OF_LIST, NES6502_END_OF_LIST, nullptr}};
    cpustate_t context{};
    Machine() {
        for (int32_t p = 0; p < 16; p++)
            context.pages[p] = &memory[static_cast<size_t>(p) * 0x1000];
        context.readers = no_reads;
        context.writers = no_writes;
        nes6502_init();
        nes6502_setcontext(&context);
        nes6502_reset();
    }
};

// Number of entries before the end record of a handler list.
template <typename Range>
int32_t range_count(const Range *list) {
    int32_t n = 0;
    while (list != nullptr && list[n].first != NES6502_END_OF_LIST)
        n++;
    return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 3)
        return 0;
    static Machine machine;
    const extsound_t *chip = chips[data[0] % 5];
    const int32_t rate = rates[data[1] % 5];
    const int32_t bits = (data[1] & 0x80) ? 8 : 16;
    const int32_t frame_rate = frame_rates[(data[1] >> 3) & 3];
    apustate_t *unit = apu_create(rate, frame_rate, bits);
    if (unit == nullptr)
        return 0;
    apu_setext(unit, chip);
    apu_reset();
    apu_setfilter(data[2] % 3);
    const int32_t writers = chip != nullptr ? range_count(chip->write_ranges) : 0;
    const int32_t readers = chip != nullptr ? range_count(chip->read_ranges) : 0;

    const uint8_t *step = data + 3;
    const size_t steps = (size - 3) / 3 < max_steps ? (size - 3) / 3 : max_steps;
    for (size_t i = 0; i < steps; i++, step += 3) {
        const uint8_t op = step[0];
        const uint8_t a = step[1];
        const uint8_t v = step[2];
        switch (op & 7) {
        case 0:
        case 1: apu_write(0x4000u + a % 0x18u, v); break;
        case 2:
            if (writers > 0) {
                const memwrite_t &r = chip->write_ranges[(op >> 3) % writers];
                const uint32_t span = r.last - r.first + 1;
                r.handler(r.first + ((static_cast<uint32_t>(a) << 8 | (op >> 3)) % span), v);
            }
            break;
        case 3:
            if (readers > 0 && (op & 0x18) == 0x08) {
                const memread_t &r = chip->read_ranges[(op >> 5) % readers];
                (void)r.handler(r.first + a % (r.last - r.first + 1));
            } else if ((op & 0x18) == 0x10) {
                // The per-sample generators, between the render's spans.
                switch (a & 3) {
                case 0: (void)apu_rectangle(&unit->square[(a >> 2) & 1]); break;
                case 1: (void)apu_triangle(&unit->tri); break;
                case 2: (void)apu_noise(&unit->noise); break;
                default: (void)apu_dmc(&unit->dpcm); break;
                }
            } else {
                (void)apu_read(0x4000u + a % 0x18u);
            }
            break;
        case 4: {
            const int32_t n = (a | (v << 8)) % (unit->frame_samples + 1);
            std::vector<uint8_t> buffer(static_cast<size_t>(n) * (bits == 16 ? 2 : 1));
            apu_process(buffer.data(), n);
            break;
        }
        case 5: nes6502_execute(a * 16 + v); break;
        case 6:
            if (op & 8)
                apu_setfilter(a % 3);
            else
                apu_setchan(a % 6, v & 1);
            break;
        default: apu_reset(); break;
        }
    }
    // One whole frame after the script, as the player renders it.
    std::vector<uint8_t> frame(static_cast<size_t>(unit->frame_samples) * (bits == 16 ? 2 : 1));
    apu_process(frame.data(), unit->frame_samples);
    apu_destroy(unit);
    apu_setcontext(nullptr);
    return 0;
}
