// fuzz_nsf_play: arbitrary bytes played as an NSF song. The signature is
// forced so that every input loads, the expansion byte is folded onto the
// chip values (1 VRC6, 2 VRC7, 4 FDS, 8 MMC5, or none) so that the chips
// are reached, then the first song's track is started and 60 frames are
// rendered at 44100 Hz, 16-bit. Covers the memory map, bank switching with
// any bank numbers, the CPU and the sound code.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "nsf/nsf.h"

// Chip values the expansion byte is folded onto (low bits of the input byte).
static constexpr uint8_t chip_values[8] = {0, 1, 2, 4, 8, 0, 3, 16};
// Largest frame: 44100 Hz / the slowest play rate (1000000 / 65535 = 15 Hz).
static constexpr int32_t MAX_FRAME_SAMPLES = 44100 / 15;
// Largest image played, in bytes: past this only the copy costs more.
static constexpr size_t MAX_IMAGE_BYTES = 1u << 20;

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    nsf_init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > MAX_IMAGE_BYTES)
        return 0;
    std::vector<uint8_t> image(data, data + size);
    if (image.size() < NSF_HEADER_SIZE)
        image.resize(NSF_HEADER_SIZE, 0);
    std::memcpy(image.data(), "NESM\x1A", 5);
    image[0x7B] = chip_values[image[0x7B] & 7];
    const int32_t filter = image[0x7C] % 3;

    nsffile_t *nsf = nsf_load(nullptr, image.data(), static_cast<int32_t>(image.size()));
    if (nsf == nullptr)
        return 0;
    if (!nsf_playtrack(nsf, nsf->first_song, 44100, 16))
        return 0;  // the record has been released
    for (int32_t chan = 0; chan < 6; chan++)
        nsf_setchan(nsf, chan, 1);
    nsf_setfilter(nsf, filter);

    static int16_t pcm[MAX_FRAME_SAMPLES];
    const int32_t samples = 44100 / nsf->play_rate;
    for (int frame = 0; frame < 60; frame++) {
        nsf_frame(nsf);
        nsf->render(pcm, samples);
    }
    nsf_free(&nsf);
    return 0;
}
