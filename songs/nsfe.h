// nsfe: the NSFe chunk format, and the NSFe-style metadata chunks that
// NSF2 files carry after their program.
//
// A chunk is a 32-bit little-endian length, a four-byte name, then its
// data. Names starting with a capital letter must be understood
// (INFO DATA NEND BANK RATE NSF2); an unknown one makes the file
// unplayable. Lower-case names are optional (plst psfx time fade tlbl
// taut auth text regn); unknown ones are skipped.
#ifndef CHIPLARK_SONGS_NSFE_H
#define CHIPLARK_SONGS_NSFE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "songs/songs.h"

namespace songs {

// True when data starts with the NSFe signature "NSFE".
bool is_nsfe(const uint8_t *data, size_t size);

// Reads an NSFe file into *out (format Nsfe, texts, songs, nsf_image);
// false with *error for a file that cannot be played: no signature, an
// unknown capital chunk, a missing or short INFO (under 9 bytes), a
// missing DATA, a chunk running past the end of the file or a song count
// of 0. "plst" entries naming songs that do not exist are skipped with a
// warning.
bool read_nsfe(const uint8_t *data, size_t size, FileInfo *out, std::string *error);

// Reads the metadata chunks that follow an NSF2 program (size bytes at
// data, running up to the end of the file) into *info, which already holds
// the header's answers and one Song per track; answers come with Source
// Nsf2. false with *error for truncated chunks or an unknown capital
// chunk (which stops playback only when the header sets
// NSF2_METADATA_CRITICAL; otherwise the caller may warn and go on).
bool read_nsf2_metadata(const uint8_t *data, size_t size, FileInfo *info, std::string *error);

}  // namespace songs

#endif
