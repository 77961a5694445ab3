// Entry: what the user names on the command line, turned into songs to play.
//
// An ENTRY is
//   - a file path: the file's start song (an NSF plays as itself, so the
//     add-on sees exactly the path the user gave);
//   - a song address nsf://PATH?N: song N of the file. N must be a whole
//     number from 1 to the file's song count; the host checks it before the
//     add-on sees the address (the add-on itself would read "?abc" as 0 and
//     play song 1).
// The file is checked before it is read: it must be a regular file (a
// folder, FIFO or device gets its own message) no larger than any NSF can
// be. songs/ then reads it (NSF, NSF2 or NSFe, with its M3U playlist) for
// the song list, titles, lengths and fades. An NSFe file is not something
// the add-on reads: its equivalent NSF image is written to a private
// temporary file (mode 0600, in the run's private folder, in Cleanup's
// registry) and the add-on is given nsf://IMAGE?N.
#ifndef CHIPLARK_HOST_ENTRY_H
#define CHIPLARK_HOST_ENTRY_H

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "songs/songs.h"

namespace CLI {
class App;
}
struct CommandContext;

// The largest input read: 256 banks of 4 KiB are all a tune's bank
// registers can reach (1 MiB); the rest leaves ample room for the header,
// NSF2 metadata and NSFe chunks. Larger files are refused before reading.
constexpr int64_t kMaxInputBytes = 16 * 1024 * 1024;

// One song, ready to play.
struct Entry {
    std::string given;     // the ENTRY as typed, for messages
    std::string file;      // the file's path
    std::string address;   // what the add-on is given (the path, or nsf://PATH?N)
    int32_t number = 1;    // 1-based song number in the file
    int32_t position = 1;  // 1-based position in the file's song list
    songs::Song song;      // its list entry: title, length, fade, loop and their sources
    std::string title;     // the title to show (songs::display_title)
    std::shared_ptr<const songs::FileInfo> info;
};

// --playlist FILE, on the commands that read files.
void add_playlist_option(CLI::App *command, std::string *playlist);

class EntryResolver {
public:
    // playlist: an M3U named with --playlist ("" for the one beside each file).
    EntryResolver(CommandContext &context, std::string playlist);

    // Opens a file once (later calls answer the same record). On failure,
    // false with *error (one line naming the file) and *code (1 or 2).
    bool Open(const std::string &file, std::shared_ptr<const songs::FileInfo> *info, std::string *error, int *code);
    // One ENTRY (see above); the same failure contract.
    bool Resolve(const std::string &entry, Entry *out, std::string *error, int *code);
    // Every song of a file, in list order.
    bool ResolveAll(const std::string &file, std::vector<Entry> *out, std::string *error, int *code);

private:
    bool Make(const std::string &given, const std::string &file, const std::shared_ptr<const songs::FileInfo> &info,
              int32_t number, bool whole, Entry *out, std::string *error, int *code);
    CommandContext &context_;
    std::string playlist_;
    std::map<std::string, std::shared_ptr<const songs::FileInfo>> opened_;
    std::map<std::string, std::string> images_;  // NSFe file -> private NSF image
};

// The expansion chips of header byte $7B by name, joined by separator
// ("none" without any); with_notes adds how this add-on plays the chips it
// does not emulate ("FDS (a silent placeholder)").
std::string chip_list(uint8_t chip, const char *separator, bool with_notes);

// One warning line per expansion chip the song asks for that is not
// emulated (FDS plays as a silent placeholder; N163 and Sunsoft 5B are
// absent), for play and export; one line only when it asks for several
// chips, since it then plays with none of them.
void warn_unemulated_chips(const Entry &entry);

// Checks that path may be read as an input: it exists, is a regular file
// (following links) and is at most kMaxInputBytes. False with *error.
bool check_input_file(const std::string &path, std::string *error);

#endif
