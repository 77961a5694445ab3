// fuzz_nsfe: arbitrary bytes opened as a song file (NSF, NSF2 with its
// metadata chunks, NSFe), as they are and with the NSFe signature put in
// front, so that any input is also read as a stream of chunks. Finds reads
// past the input and chunk lengths taken on trust; an NSFe file that opens
// must give an NSF image the core loads, with the same song count.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "nsf/nsf.h"
#include "songs/songs.h"

static void open_one(const uint8_t *data, size_t size) {
    songs::FileInfo info;
    std::string error;
    if (!songs::open_bytes(data, size, &info, &error)) {
        if (error.empty())
            std::abort();  // a refusal always says why
        return;
    }
    if (info.songs.empty() || info.song_count < 1 || info.song_count > 255)
        std::abort();
    for (const songs::Song &s : info.songs)
        if (s.number < 1 || s.number > info.song_count)
            std::abort();
    if (info.format == songs::Format::Nsfe) {
        nsffile_t *nsf = nsf_load(nullptr, info.nsf_image.data(), static_cast<int32_t>(info.nsf_image.size()));
        if (nsf == nullptr || nsf->song_total != info.song_count || nsf->play_rate != info.play_rate_hz)
            std::abort();
        nsf_free(&nsf);
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > (1u << 20))
        return 0;
    open_one(data, size);
    std::vector<uint8_t> chunks(size + 4);
    std::memcpy(chunks.data(), "NSFE", 4);
    if (size > 0)
        std::memcpy(chunks.data() + 4, data, size);
    open_one(chunks.data(), chunks.size());
    return 0;
}
