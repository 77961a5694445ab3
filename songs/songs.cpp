// songs: opening a file and building its song list.
#include "songs/songs.h"

#include "songs/m3u.h"
#include "songs/nsfe.h"

namespace songs {

const char *source_name(Source source) {
    switch (source) {
    case Source::None: return "-";
    case Source::Header: return "header";
    case Source::Playlist: return "playlist";
    case Source::Nsfe: return "nsfe";
    case Source::Nsf2: return "nsf2";
    case Source::Silence: return "silence";
    case Source::Loop: return "loop";
    case Source::Default: return "default";
    case Source::Forced: return "forced";
    }
    return "-";
}

const char *format_name(Format format) {
    switch (format) {
    case Format::Nsf: return "NSF";
    case Format::Nsf2: return "NSF2";
    case Format::Nsfe: return "NSFe";
    }
    return "NSF";
}

const char *region_name(Region region) {
    switch (region) {
    case Region::Ntsc: return "NTSC";
    case Region::Pal: return "PAL";
    case Region::Dual: return "NTSC/PAL";
    }
    return "NTSC";
}

const Song *FileInfo::song(int32_t number) const {
    for (const Song &s : songs)
        if (s.number == number)
            return &s;
    return nullptr;
}

bool open_file(const std::string &, const OpenOptions &, FileInfo *, std::string *error) {
    *error = "not implemented yet";
    return false;
}

bool open_bytes(const uint8_t *, size_t, FileInfo *, std::string *error) {
    *error = "not implemented yet";
    return false;
}

void apply_playlist(FileInfo *, std::string_view, const std::string &) {}

std::string display_title(const FileInfo &, const Song &song) { return song.title; }

std::string playlist_beside(const std::string &path) { return path + ".m3u"; }

}  // namespace songs
