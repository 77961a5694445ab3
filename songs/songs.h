// songs: what an NSF, NSF2 or NSFe file holds, as a music player lists it.
//
// Opening a file answers, once and without running any 6502 code: the
// file's own texts (title, artist, copyright, ripper, free text), its
// region, play rate and expansion chip, its NSF2 flags, and the song list
// in play order with each song's number in the file (1-based, the N of the
// song address nsf://PATH?N), title, author, length, fade and loop, each
// answer with the Source it came from. An extended M3U playlist beside the
// file (same base name, ".m3u"; or one named explicitly) defines the list's
// order and subset and overrides titles and times; NSFe chunks and NSF2
// metadata chunks come next; the NSF header last.
//
// Lengths the file does not give are found while rendering (ending.h).
//
// Times here are milliseconds, -1 meaning "not given". Texts are the
// file's bytes (at most 32 per NSF header field), NUL-free, otherwise
// unfiltered: escape control bytes before they reach a terminal.
//
// Errors: open_* answer false and put one sentence (no file name, no
// newline) into *error; the caller prefixes "chiplark: FILE: ". Warnings
// (a malformed playlist line, a playlist entry naming a missing track) do
// not stop the open; each is one sentence in FileInfo::warnings.
//
// The module reads files (the NSF and its playlist) and never writes any;
// it depends on the C++ standard library alone and keeps no global state,
// so any number of files may be open in any threads.
#ifndef CHIPLARK_SONGS_SONGS_H
#define CHIPLARK_SONGS_SONGS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace songs {

// Where an answer came from. Unknown answers carry None.
enum class Source : uint8_t {
    None,      // not given (a length still to be found while rendering)
    Header,    // the NSF header's own text fields
    Playlist,  // the extended M3U playlist
    Nsfe,      // an NSFe chunk
    Nsf2,      // an NSF2 metadata chunk after the program
    Silence,   // ending detection: the song went silent
    Loop,      // ending detection: the song repeats
    Default,   // the default length and fade
    Forced,    // the caller forced a length (--seconds)
};

// The lower-case name of a source as `list` prints it: "-", "header",
// "playlist", "nsfe", "nsf2", "silence", "loop", "default", "forced".
const char *source_name(Source source);

enum class Format : uint8_t { Nsf, Nsf2, Nsfe };
// "NSF", "NSF2", "NSFe".
const char *format_name(Format format);

// The console the tune was written for.
enum class Region : uint8_t { Ntsc, Pal, Dual };
// "NTSC", "PAL", "NTSC/PAL".
const char *region_name(Region region);

// NSF2 feature bits (header byte $7C, or the NSFe "NSF2" chunk).
constexpr uint8_t NSF2_IRQ = 0x10;                // the tune uses the IRQ features
constexpr uint8_t NSF2_NON_RETURNING = 0x20;      // the init routine need not return
constexpr uint8_t NSF2_NO_PLAY = 0x40;            // there is no play routine to call
constexpr uint8_t NSF2_METADATA_CRITICAL = 0x80;  // the metadata may hold a chunk playback needs

// Expansion chip bits of the header byte $7B.
constexpr uint8_t CHIP_VRC6 = 0x01, CHIP_VRC7 = 0x02, CHIP_FDS = 0x04, CHIP_MMC5 = 0x08, CHIP_N163 = 0x10,
                  CHIP_S5B = 0x20;

struct Song {
    int32_t number = 0;           // 1-based number in the file: nsf://PATH?number
    std::string title;            // empty: none given (the host shows "Song N" or the file title)
    std::string author;           // empty: the file's artist applies
    int64_t length_ms = -1;       // play time before the fade; -1 unknown
    int64_t fade_ms = -1;         // fade after the length; -1 unknown (the default applies)
    int64_t loop_start_ms = -1;   // where the repeating part begins; -1 unknown
    int64_t loop_length_ms = -1;  // length of one pass of the loop; -1 unknown
    int32_t loop_count = -1;      // playlist's loopcount (passes before the fade); -1 unknown
    bool sound_effect = false;    // marked as a sound effect (NSFe "psfx")
    Source title_source = Source::None;
    Source length_source = Source::None;
    Source fade_source = Source::None;
    Source loop_source = Source::None;
};

struct FileInfo {
    Format format = Format::Nsf;
    std::string title, artist, copyright, ripper, text;
    Source text_source = Source::None;  // where title/artist/copyright came from
    Region region = Region::Ntsc;
    uint8_t region_flags = 0;   // header byte $7A as read (NSFe: INFO's region byte)
    int32_t play_rate_hz = 60;  // play calls per second, as the add-on derives it
    uint16_t ntsc_period_us = 0, pal_period_us = 0;
    uint16_t load_address = 0, init_address = 0, play_address = 0;
    uint8_t chip = 0;  // expansion chip byte $7B
    uint8_t initial_banks[8] = {};
    uint8_t nsf2_flags = 0;      // NSF2_* bits; 0 for plain NSF
    int32_t song_count = 0;      // songs in the file (0 to 255)
    int32_t start_song = 1;      // 1-based song the file plays as a whole
    int64_t program_length = 0;  // bytes of 6502 program/data after the header
    std::string playlist_path;   // the M3U that was read; empty when none
    std::vector<Song> songs;     // the song list, in play order
    std::vector<std::string> warnings;
    // NSFe only: the equivalent NSF file (header from INFO/BANK/RATE/NSF2,
    // program from DATA). The host writes it to a private temporary file
    // and plays nsf://TEMP?N. Empty for NSF and NSF2: play the file itself.
    std::vector<uint8_t> nsf_image;

    bool irq() const { return (nsf2_flags & NSF2_IRQ) != 0; }
    bool non_returning_init() const { return (nsf2_flags & NSF2_NON_RETURNING) != 0; }
    bool no_play_routine() const { return (nsf2_flags & NSF2_NO_PLAY) != 0; }
    // The song with this 1-based number in the list, or null.
    const Song *song(int32_t number) const;
};

struct OpenOptions {
    // A playlist to read instead of the one beside the file; empty: none named.
    std::string playlist;
    // Read NAME.m3u beside NAME.nsf (NAME.nsfe, ...) when no playlist is named.
    bool auto_playlist = true;
};

// Opens the file at path (NSF, NSF2 or NSFe, told apart by content, not
// name) with its playlist; false with *error set when the file cannot be
// read or is not playable; a named playlist that cannot be read is an
// error too, one beside the file that is missing is not.
bool open_file(const std::string &path, const OpenOptions &options, FileInfo *out, std::string *error);

// The same for a file already in memory (size bytes at data; data may be
// null when size is 0). No playlist is read; apply_playlist adds one.
bool open_bytes(const uint8_t *data, size_t size, FileInfo *out, std::string *error);

// Applies an extended M3U playlist's text to an opened file: the entries
// that name existing tracks become the song list, in playlist order, with
// their titles and times; malformed lines and missing tracks add warnings
// ("playlist line N: ..."). The entries' file part is not compared with
// the file's name: rips rename files, and the playlist applies to the file
// it was opened with. A playlist without any usable entry leaves the list
// as it was (with a warning). name goes into playlist_path.
void apply_playlist(FileInfo *info, std::string_view m3u_text, const std::string &name);

// The title to show for a song: its own title when it has one, else the
// file's title with " [N/M]" (number, song count) as the add-on titles
// entries, else "Song N".
std::string display_title(const FileInfo &info, const Song &song);

// The playlist path open_file looks for beside path: its extension (the
// text after the last '.' of the file name part) replaced by "m3u", or
// ".m3u" appended when the name has none.
std::string playlist_beside(const std::string &path);

}  // namespace songs

#endif
