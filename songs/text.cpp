// text: time forms and safe file names.
#include "songs/text.h"

namespace songs {

bool parse_time(std::string_view, int64_t *) { return false; }
std::string format_time(int64_t) { return "-"; }
std::string song_file_name(int32_t, int32_t, std::string_view, std::string_view) { return {}; }
void number_clashes(std::vector<std::string> *) {}

}  // namespace songs
