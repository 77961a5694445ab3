// songs: opening a file and building its song list.
#include "songs/songs.h"

#include <cstring>
#include <fstream>
#include <iterator>

#include "songs/m3u.h"
#include "songs/nsfe.h"

namespace songs {

// Largest file read: an NSF2 program may be 16 MB (24-bit length) plus
// its metadata; anything far beyond is not a tune.
static constexpr size_t MAX_FILE_BYTES = 32u << 20;
// Largest playlist read: thousands of lines are already far more than
// any rip holds.
static constexpr size_t MAX_PLAYLIST_BYTES = 1u << 20;
// Playlist entries naming missing songs that get a warning each.
static constexpr size_t MAX_MISSING_WARNINGS = 5;

// No case is a default, so a compiler can warn when a new Source lacks a name; the return after
// the switch only serves values outside the enumerators.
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

// Scans by number rather than indexing, because a playlist may reorder, drop or repeat songs; the
// first match wins. The pointer goes into the songs vector, so it must not be kept across a change
// to that list.
const Song *FileInfo::song(int32_t number) const {
    for (const Song &s : songs)
        if (s.number == number)
            return &s;
    return nullptr;
}

static uint16_t le16(const uint8_t *p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// A 32-byte header text: up to its first NUL, all 32 bytes when it has none.
static std::string header_text(const uint8_t *field) {
    const void *nul = std::memchr(field, 0, 32);
    size_t len = nul ? static_cast<size_t>(static_cast<const uint8_t *>(nul) - field) : 32;
    return std::string(reinterpret_cast<const char *>(field), len);
}

// Reads the NSF header (and for NSF2 its metadata) into *out.
static bool read_nsf(const uint8_t *data, size_t size, FileInfo *out, std::string *error) {
    // The fixed offsets read below end at 0x7F, so this one check covers the whole header.
    if (size < 128) {
        *error = "too short for an NSF header (" + std::to_string(size) + " bytes)";
        return false;
    }
    FileInfo info;
    info.format = Format::Nsf;
    info.song_count = data[0x06];
    info.start_song = data[0x07];
    info.load_address = le16(data + 0x08);
    info.init_address = le16(data + 0x0A);
    info.play_address = le16(data + 0x0C);
    info.title = header_text(data + 0x0E);
    info.artist = header_text(data + 0x2E);
    info.copyright = header_text(data + 0x4E);
    info.text_source = Source::Header;
    info.ntsc_period_us = le16(data + 0x6E);
    std::memcpy(info.initial_banks, data + 0x70, 8);
    info.pal_period_us = le16(data + 0x78);
    info.region_flags = data[0x7A];
    info.chip = data[0x7B];
    // The dual bit is tested first, so flags of 3 give Region::Dual, while the rate below still
    // uses the PAL period because bit 0 is set.
    info.region = (info.region_flags & 2) ? Region::Dual : (info.region_flags & 1) ? Region::Pal : Region::Ntsc;
    // The add-on's play rate: bit 0 of the region byte alone picks the period.
    bool pal = (info.region_flags & 1) != 0;
    uint16_t period = pal ? info.pal_period_us : info.ntsc_period_us;
    // Integer division drops the fraction: a period of 16639 gives 60 and 19997 gives 50. A zero
    // period takes the usual rate instead of dividing by zero.
    info.play_rate_hz = period ? 1000000 / period : (pal ? 50 : 60);
    // Everything after the header counts as program until an NSF2 length narrows it below.
    info.program_length = static_cast<int64_t>(size - 128);
    if (info.song_count == 0) {
        *error = "the file holds no songs";
        return false;
    }
    // A start song out of range is replaced by the first song rather than refused; it follows the
    // zero check so that song 1 is known to exist.
    if (info.start_song < 1 || info.start_song > info.song_count)
        info.start_song = 1;
    // read_nsf2_metadata expects one Song per track to be there already, so the list is filled
    // before the NSF2 part.
    for (int32_t n = 1; n <= info.song_count; n++) {
        Song s;
        s.number = n;
        info.songs.push_back(s);
    }

    if (data[0x05] == 2) {
        info.format = Format::Nsf2;
        info.nsf2_flags = data[0x7C];
        // A 24-bit little-endian length: bytes 00 80 01 give 0x018000, or 98304. Zero means no
        // metadata is looked for, and program_length stays the rest of the file.
        size_t length = static_cast<size_t>(data[0x7D] | data[0x7E] << 8 | data[0x7F] << 16);
        if (length != 0) {
            // Metadata chunks follow the program. A program length past the
            // end, or broken chunks, only lose the metadata, unless the
            // header says the metadata is needed to play.
            std::string why;
            bool ok;
            // Subtracting from size cannot wrap, as size is at least 128 here. The test must come
            // before the call below, whose pointer and remaining size rely on it; a length equal
            // to the rest leaves zero metadata bytes.
            if (length > size - 128) {
                why = "program length " + std::to_string(length) + " runs past the end of the file";
                ok = false;
            } else {
                info.program_length = static_cast<int64_t>(length);
                // The chunks are read into a copy, so a failure halfway leaves none of their
                // answers in info.
                FileInfo meta = info;
                ok = read_nsf2_metadata(data + 128 + length, size - 128 - length, &meta, &why);
                if (ok)
                    info = std::move(meta);
            }
            if (!ok) {
                if (info.nsf2_flags & NSF2_METADATA_CRITICAL) {
                    *error = "NSF2 metadata: " + why;
                    return false;
                }
                info.warnings.push_back("NSF2 metadata ignored: " + why);
            }
        }
    }
    *out = std::move(info);
    return true;
}

bool open_bytes(const uint8_t *data, size_t size, FileInfo *out, std::string *error) {
    static const uint8_t NSF_SIGNATURE[5] = {'N', 'E', 'S', 'M', 0x1A};
    // The size test comes first so that memcmp is never handed short or null data.
    if (size >= 5 && std::memcmp(data, NSF_SIGNATURE, 5) == 0)
        return read_nsf(data, size, out, error);
    if (is_nsfe(data, size))
        return read_nsfe(data, size, out, error);
    *error = "not an NSF, NSF2 or NSFe file";
    return false;
}

// Reads a whole file, at most limit bytes; false with *error otherwise.
static bool read_whole(const std::string &path, size_t limit, std::string *bytes, std::string *error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = "cannot be opened for reading";
        return false;
    }
    in.seekg(0, std::ios::end);
    // tellg answers -1 on failure, which must be ruled out before the unsigned cast in the limit
    // check. That check in turn precedes the allocation.
    std::streamoff size = in.tellg();
    if (size < 0) {
        *error = "cannot be read";
        return false;
    }
    if (static_cast<uint64_t>(size) > limit) {
        *error = "is too large (" + std::to_string(size) + " bytes)";
        return false;
    }
    in.seekg(0, std::ios::beg);
    bytes->assign(static_cast<size_t>(size), '\0');
    // An empty file is a success with no bytes. A read that delivers fewer than size bytes fails,
    // so zero padding is not passed off as file content.
    if (size > 0 && !in.read(bytes->data(), size)) {
        *error = "cannot be read";
        return false;
    }
    return true;
}

bool open_file(const std::string &path, const OpenOptions &options, FileInfo *out, std::string *error) {
    std::string bytes;
    if (!read_whole(path, MAX_FILE_BYTES, &bytes, error))
        return false;
    FileInfo info;
    if (!open_bytes(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size(), &info, error))
        return false;

    std::string playlist = options.playlist;
    // Recorded before playlist may be filled with the path beside the file, since it later decides
    // whether an unreadable playlist is an error or just a warning.
    bool named = !playlist.empty();
    if (!named && options.auto_playlist) {
        playlist = playlist_beside(path);
        // Trying to open the file tells whether it is there; if not, it is dropped without a
        // warning. One that opens but is too large or fails to read gets a warning below.
        if (!std::ifstream(playlist).good())
            playlist.clear();
    }
    if (!playlist.empty()) {
        std::string text, why;
        if (read_whole(playlist, MAX_PLAYLIST_BYTES, &text, &why)) {
            apply_playlist(&info, text, playlist);
        } else if (named) {
            *error = "playlist " + playlist + " " + why;
            return false;
        } else {
            info.warnings.push_back("playlist " + playlist + " " + why);
        }
    }
    *out = std::move(info);
    return true;
}

// Builds the new list aside while looking up songs in the old one, and swaps it in only at the
// end.
void apply_playlist(FileInfo *info, std::string_view m3u_text, const std::string &name) {
    M3uList list = parse_m3u(m3u_text);
    for (std::string &w : list.warnings)
        info->warnings.push_back(std::move(w));
    std::vector<Song> songs;
    size_t missing = 0;
    for (const M3uEntry &e : list.entries) {
        // Compared with the file's song count, not the list's length, because the list may already
        // be a subset.
        if (e.track > info->song_count) {
            // As with malformed lines: a few named, the rest counted.
            if (++missing <= MAX_MISSING_WARNINGS)
                info->warnings.push_back("playlist line " + std::to_string(e.line) + ": song " +
                                         std::to_string(e.track) + " does not exist (the file has " +
                                         std::to_string(info->song_count) + "; line skipped)");
            continue;
        }
        Song s;
        // Starts from what the file itself said about the track, so the entry overrides only the
        // fields it gives. Copying also lets a playlist name the same track twice.
        if (const Song *known = info->song(e.track))
            s = *known;
        s.number = e.track;
        if (!e.title.empty()) {
            s.title = e.title;
            s.title_source = Source::Playlist;
        }
        if (e.length_ms >= 0) {
            s.length_ms = e.length_ms;
            s.length_source = Source::Playlist;
        }
        if (e.fade_ms >= 0) {
            s.fade_ms = e.fade_ms;
            s.fade_source = Source::Playlist;
        }
        // Start and length are replaced as a pair, so loop_source holds for both; an entry giving
        // only one also discards the other's earlier value.
        if (e.loop_start_ms >= 0 || e.loop_length_ms >= 0) {
            s.loop_start_ms = e.loop_start_ms;
            s.loop_length_ms = e.loop_length_ms;
            s.loop_source = Source::Playlist;
        }
        if (e.loop_count >= 0)
            s.loop_count = e.loop_count;
        songs.push_back(std::move(s));
    }
    // With 8 missing songs, five get their own warning and this line reports 3 more.
    if (missing > MAX_MISSING_WARNINGS)
        info->warnings.push_back("playlist: " + std::to_string(missing - MAX_MISSING_WARNINGS) +
                                 " more lines name songs that do not exist");
    // Returning here leaves both songs and playlist_path as they were; the warnings gathered so
    // far stay.
    if (songs.empty()) {
        info->warnings.push_back("playlist " + name + " names no song of this file (ignored)");
        return;
    }
    info->songs = std::move(songs);
    info->playlist_path = name;
}

std::string display_title(const FileInfo &info, const Song &song) {
    if (!song.title.empty())
        return song.title;
    if (!info.title.empty()) {
        if (info.song_count <= 1)
            return info.title;
        // Uses the song's number in the file, not its place in the list: song 3 of 12 shows "Title
        // [3/12]" wherever a playlist puts it.
        return info.title + " [" + std::to_string(song.number) + "/" + std::to_string(info.song_count) + "]";
    }
    return "Song " + std::to_string(song.number);
}

std::string playlist_beside(const std::string &path) {
    size_t slash = path.rfind('/');
    size_t dot = path.rfind('.');
    // Dots before this position belong to directories: "/music/a.b/tune" becomes
    // "/music/a.b/tune.m3u", while "dir/tune.nsf" becomes "dir/tune.m3u".
    size_t name_start = slash == std::string::npos ? 0 : slash + 1;
    // A dot that starts the name (".hidden") is no extension.
    if (dot == std::string::npos || dot <= name_start)
        return path + ".m3u";
    return path.substr(0, dot) + ".m3u";
}

}  // namespace songs
