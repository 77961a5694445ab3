// nsfe: NSFe files and NSF2 metadata chunks.
#include "songs/nsfe.h"

namespace songs {

bool is_nsfe(const uint8_t *data, size_t size) {
    return size >= 4 && data[0] == 'N' && data[1] == 'S' && data[2] == 'F' && data[3] == 'E';
}

bool read_nsfe(const uint8_t *, size_t, FileInfo *, std::string *error) {
    *error = "not implemented yet";
    return false;
}

bool read_nsf2_metadata(const uint8_t *, size_t, FileInfo *, std::string *error) {
    *error = "not implemented yet";
    return false;
}

}  // namespace songs
