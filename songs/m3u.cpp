// m3u: extended M3U playlists.
#include "songs/m3u.h"

namespace songs {

M3uList parse_m3u(std::string_view) { return {}; }

}  // namespace songs
