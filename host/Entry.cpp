// Entry: ENTRY arguments checked and resolved through songs/.
#include "host/Entry.h"

#include "host/Cleanup.h"
#include "host/Cli.h"
#include "plugin/song_address.h"

#include <CLI/CLI.hpp>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Turns what the user typed into Entry records and reports why a file or song cannot be used.
// Resolve and ResolveAll both go through Open, which checks and reads the file, then Make, which
// fills one Entry and picks the address for the add-on. Two maps keyed by the file name as typed
// carry state between calls: opened_ holds the parsed records and images_ the written NSF images,
// so repeated entries of one file share the work. The chip helpers stand apart from the resolver
// and read one table, kChips.
void add_playlist_option(CLI::App *command, std::string *playlist) {
    command->add_option("--playlist,--m3u", *playlist,
                        "an extended M3U playlist to use instead of the one beside the file");
}

// The expansion chips by their bit in header byte $7B, with what is missing
// of those this add-on does not emulate (null for the emulated ones).
static constexpr struct {
    uint8_t bit;
    const char *name;
    const char *missing;
} kChips[] = {
    {songs::CHIP_VRC6, "VRC6", nullptr},
    {songs::CHIP_VRC7, "VRC7", nullptr},
    {songs::CHIP_FDS, "FDS", "a silent placeholder"},
    {songs::CHIP_MMC5, "MMC5", nullptr},
    {songs::CHIP_N163, "N163", "not emulated"},
    {songs::CHIP_S5B, "5B", "not emulated"},
};

// The add-on wires up an expansion chip only when the header asks for that
// one chip alone: a cartridge with two sound chips on it never existed, and
// the files that set two bits are mistakes. Such a song plays on the
// console's own sound unit only.
static bool several_chips(uint8_t chip) {
    int count = 0;
    // Only bits listed in kChips count; an unknown bit neither makes a song "several chips" nor
    // appears in chip_list.
    for (const auto &c : kChips)
        count += (chip & c.bit) != 0;
    return count > 1;
}

// Names come out in kChips order. With notes, N163 alone gives "N163 (not emulated)", while VRC6
// and FDS together give "VRC6, FDS (several chips: none of them plays)": the per-chip note gives
// way to the common one.
std::string chip_list(uint8_t chip, const char *separator, bool with_notes) {
    const bool several = several_chips(chip);
    std::string out;
    for (const auto &c : kChips) {
        if (!(chip & c.bit))
            continue;
        if (!out.empty())
            out += separator;
        out += c.name;
        if (with_notes && !several && c.missing != nullptr)
            out += std::string(" (") + c.missing + ")";
    }
    if (with_notes && several)
        out += " (several chips: none of them plays)";
    return out.empty() ? "none" : out;
}

void warn_unemulated_chips(const Entry &entry) {
    // This case returns early, since the per-chip wording below would suggest that the other chips
    // still play.
    if (several_chips(entry.info->chip)) {
        warn(entry.given, "the song asks for several expansion chips (" + chip_list(entry.info->chip, ", ", false) +
                              "), so it plays with none of them");
        return;
    }
    // The sentence is chosen by comparing the table's text with "not emulated", so rewording that
    // entry in kChips would silently switch the message to the placeholder one.
    for (const auto &c : kChips)
        if ((entry.info->chip & c.bit) && c.missing != nullptr)
            warn(entry.given,
                 std::string("the song asks for the ") + c.name + " sound chip, " +
                     (std::strcmp(c.missing, "not emulated") == 0 ? "which is not emulated: its channels stay silent"
                                                                  : "which plays here as a silent placeholder"));
}

bool check_input_file(const std::string &path, std::string *error) {
    struct stat st;
    // stat looks at the file without opening it, so a FIFO without a writer cannot block the
    // command here.
    if (stat(path.c_str(), &st) != 0) {
        *error = path + ": " + (errno == ENOENT ? std::string("no such file") : std::strerror(errno));
        return false;
    }
    if (S_ISDIR(st.st_mode)) {
        *error = path + ": is a folder";
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        const char *kind = S_ISFIFO(st.st_mode)   ? "a FIFO"
                           : S_ISCHR(st.st_mode)  ? "a character device"
                           : S_ISBLK(st.st_mode)  ? "a block device"
                           : S_ISSOCK(st.st_mode) ? "a socket"
                                                  : "not a file";
        *error = path + ": is " + kind + ", not a regular file";
        return false;
    }
    // A file of exactly kMaxInputBytes is still accepted.
    if (st.st_size > kMaxInputBytes) {
        *error = path + ": too large for an NSF file (" + std::to_string(st.st_size / (1024 * 1024)) +
                 " MiB; at most " + std::to_string(kMaxInputBytes / (1024 * 1024)) + " MiB)";
        return false;
    }
    return true;
}

// The context is kept by reference and must outlive the resolver; the one playlist applies to each
// file it opens.
EntryResolver::EntryResolver(CommandContext &context, std::string playlist)
    : context_(context), playlist_(std::move(playlist)) {}

bool EntryResolver::Open(const std::string &file, std::shared_ptr<const songs::FileInfo> *info, std::string *error,
                         int *code) {
    // The key is the name as typed, so two spellings of one path are opened separately. A hit
    // leaves *error and *code alone. Failures are not stored, and a later call tries the file
    // again.
    if (auto it = opened_.find(file); it != opened_.end()) {
        *info = it->second;
        return true;
    }
    *code = kExitFile;
    // The add-on's loader tries a missing name again with ".nsf" appended.
    std::string path = file;
    struct stat st;
    // The suffix is tried only for a missing name, not for one that exists but cannot be reached.
    // If both are missing, path stays as typed and the message names what the user wrote.
    if (stat(path.c_str(), &st) != 0 && errno == ENOENT && stat((file + ".nsf").c_str(), &st) == 0)
        path = file + ".nsf";
    // The check names the path it was given, so after a ".nsf" retry the front of the message is
    // swapped back: "tune.nsf: is a folder" becomes "tune: is a folder".
    if (!check_input_file(path, error)) {
        if (path != file)
            *error = file + error->substr(path.size());
        return false;
    }
    songs::OpenOptions options;
    options.playlist = playlist_;
    auto record = std::make_shared<songs::FileInfo>();
    std::string why;
    if (!songs::open_file(path, options, record.get(), &why)) {
        *error = file + ": " + why;
        return false;
    }
    // Reached only when the file is really read, so further entries of an opened file do not
    // repeat its warnings. They name the playlist if one was used.
    for (const std::string &w : record->warnings)
        warn(record->playlist_path.empty() ? file : record->playlist_path, w);
    // Refusing an empty list here lets callers of ResolveAll use entries.front() without a test.
    if (record->songs.empty()) {
        *error = file + ": the file holds no songs";
        return false;
    }
    opened_[file] = record;
    *info = record;
    return true;
}

// Fills *out from an opened record. The whole flag asks for the bare file path as the address
// instead of a numbered one; it has no effect on a file that needs an NSF image.
bool EntryResolver::Make(const std::string &given, const std::string &file,
                         const std::shared_ptr<const songs::FileInfo> &info, int32_t number, bool whole, Entry *out,
                         std::string *error, int *code) {
    *out = Entry{};
    out->given = given;
    out->file = file;
    out->number = number;
    out->info = info;
    // Zero means "not in the list" until the search below finds the number; the list index 0
    // becomes position 1.
    out->position = 0;
    for (size_t i = 0; i < info->songs.size(); i++)
        if (info->songs[i].number == number) {
            out->song = info->songs[i];
            out->position = int32_t(i + 1);
            break;
        }
    if (out->position == 0)
        out->song.number = number;  // outside the playlist's subset: nothing known of it
    out->title = songs::display_title(*info, out->song);
    // No image means that the add-on can read the file itself. It then gets the name as typed,
    // even if Open had to append ".nsf", because its loader makes the same retry.
    if (info->nsf_image.empty()) {
        out->address = whole ? file : song_address_make(file, number);
        return true;
    }
    // NSFe: the add-on plays the equivalent NSF image, written once per file.
    auto it = images_.find(file);
    if (it == images_.end()) {
        *code = kExitFile;
        if (context_.Host() == nullptr) {
            *error = file + ": the add-on cannot be loaded";
            return false;
        }
        // mkostemps replaces the X's inside this string, so afterwards pattern holds the real file
        // name; the 4 is the length of ".nsf", which stays in place.
        std::string pattern = context_.Options().Folder() + "/image-XXXXXX.nsf";
        int fd = mkostemps(pattern.data(), 4, O_CLOEXEC);  // mode 0600
        // The file is registered for cleanup before any data goes in. If registering fails,
        // nothing else would remove it, so it is unlinked here.
        if (fd < 0 || !cleanup_add_file(pattern)) {
            if (fd >= 0) {
                close(fd);
                unlink(pattern.c_str());
            }
            *error = file + ": cannot write its NSF image to " + context_.Options().Folder();
            return false;
        }
        const std::vector<uint8_t> &image = info->nsf_image;
        size_t done = 0;
        // write may take fewer bytes than asked, so each round continues from done.
        while (done < image.size()) {
            ssize_t n = write(fd, image.data() + done, image.size() - done);
            if (n <= 0 && errno != EINTR)
                break;
            if (n > 0)
                done += size_t(n);
        }
        // close comes first in the condition so that the descriptor is released even after a short
        // write; its own failure counts as a failed write.
        if (close(fd) != 0 || done != image.size()) {
            cleanup_remove(pattern);
            *error = file + ": cannot write its NSF image to " + context_.Options().Folder();
            return false;
        }
        // Only a complete image enters the map, so later songs of the file can reuse it without
        // checking.
        it = images_.emplace(file, pattern).first;
    }
    // Numbered even for the start song, since the path the user gave is not one the add-on can
    // read.
    out->address = song_address_make(it->second, number);
    return true;
}

bool EntryResolver::Resolve(const std::string &entry, Entry *out, std::string *error, int *code) {
    std::shared_ptr<const songs::FileInfo> info;
    if (!song_address_has_prefix(entry)) {
        if (!Open(entry, &info, error, code))
            return false;
        return Make(entry, entry, info, info->start_song, true, out, error, code);
    }
    std::string path, number_text;
    if (!song_address_split(entry, &path, &number_text)) {
        *code = kExitUsage;
        *error = entry + ": a song address needs '?' and a song number after the file path";
        return false;
    }
    // The file has to be opened before the number is judged, because the upper limit is its song
    // count.
    if (!Open(path, &info, error, code))
        return false;
    long number = 0;
    // The limit is the file's song count, not the length of the list: a song that a playlist
    // leaves out can still be named, and Make gives it position 0.
    if (!song_address_strict_number(number_text, &number) || number < 1 || number > info->song_count) {
        *code = kExitUsage;
        const std::string range = info->song_count == 1
                                      ? "the file has one song: ?1"
                                      : "a whole number from 1 to " + std::to_string(info->song_count);
        // Parsed again to tell a number that is too high from other bad text: "?12" on a file of
        // 10 songs is reported as beyond its 10 songs.
        if (song_address_strict_number(number_text, &number) && number > info->song_count)
            *error = entry + ": song " + number_text + " is beyond the file's " + std::to_string(info->song_count) +
                     " songs (" + range + ")";
        else
            *error = entry + ": the song number '" + number_text + "' is not " + range;
        return false;
    }
    return Make(entry, path, info, int32_t(number), false, out, error, code);
}

bool EntryResolver::ResolveAll(const std::string &file, std::vector<Entry> *out, std::string *error, int *code) {
    std::shared_ptr<const songs::FileInfo> info;
    if (!Open(file, &info, error, code))
        return false;
    // Cleared only once the file is open; if Make fails later, *out holds the entries made so far.
    out->clear();
    for (const songs::Song &s : info->songs) {
        Entry e;
        // The start song is given as the plain path, as Resolve does for a bare file name; the
        // other songs get numbered addresses.
        if (!Make(file, file, info, s.number, s.number == info->start_song, &e, error, code))
            return false;
        out->push_back(std::move(e));
    }
    return true;
}
