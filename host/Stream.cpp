// stream: one song as a text header and raw PCM on standard output, for
// players that keep the emulation in a child process of their own (the
// GStreamer element runs one `chiplark stream` per stream).
//
//   chiplark stream [FILE] [--song N] [--start SAMPLE] [--name NAME]
//                   [--playlist M3U] [run options] [ending options]
//
// FILE is an NSF, NSF2 or NSFe file; without it (or with "-") the file's
// bytes are read from standard input until its end, into a private
// temporary file of the run. The song plays exactly as `export` renders it
// (the same Render, lengths, fades and run options). When the bytes come
// from standard input, NAME is the file they came from: it names the file
// in messages, and the extended M3U beside it applies as it would to that
// file.
//
// Standard output carries a text header, then raw PCM:
//
//   chiplark-stream 1            first line: the protocol and its version
//   KEY VALUE                    one field per line, listed below
//   progress SAMPLE              now and then while the song renders ahead
//   data                         the last header line; PCM follows at once
//
// Fields, each once before "data": rate HZ; bits 8|16; format S16LE|U8
// (16-bit signed in machine order, or 8-bit unsigned centred on 128; mono);
// songs COUNT (in the song list); song N (the song playing, its number in
// the file); track N (its position in the song list); start SAMPLE (the
// first sample sent); length SAMPLES (the whole song, fade included); fade
// SAMPLES (its last part, fading out); title, album, artist, copyright,
// chips TEXT; and per song of the list "song-title N TEXT" and, where the
// file gives its length, "song-length N SAMPLES". Texts come from the file:
// bytes below 0x20, 0x7F and '\' are written as \xHH, so a field never
// spans lines. Readers skip keys they do not know.
//
// The header comes once the song's length is known: at once when the file
// gives it, otherwise after rendering ahead at full speed until the ending
// is decided (silence, a loop or the default length), with progress lines
// meanwhile. The audio rendered ahead is kept and sent, never rendered
// twice. The PCM then runs to the song's end (length - start samples) and
// the exit code is 0. On failure nothing more is written on standard
// output, standard error carries one line "chiplark: NAME: what went wrong",
// and the exit code is 1 (2 for a usage error).
#include "host/Cleanup.h"
#include "host/Cli.h"
#include "host/Entry.h"
#include "host/Render.h"
#include "host/Text.h"
#include "plugin/song_address.h"
#include "songs/songs.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

struct StreamArgs {
    std::string file = "-";
    std::string name;  // the file's name in messages; FILE when empty
    std::string playlist;
    int song = 0;       // 0: the file's start song
    int64_t start = 0;  // first sample to send
    RenderSettings settings;
};

bool read_all(int fd, std::vector<uint8_t> *bytes, std::string *error) {
    uint8_t chunk[65536];
    for (;;) {
        ssize_t n = read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            *error = std::string("cannot read the file: ") + std::strerror(errno);
            return false;
        }
        if (n == 0)
            return true;
        if (int64_t(bytes->size()) + n > kMaxInputBytes) {
            *error = "too large for an NSF file";
            return false;
        }
        bytes->insert(bytes->end(), chunk, chunk + n);
    }
}

// The bytes of standard input in a private file of the run (mode 0600, in
// the private folder, registered for removal); its path, or "" with *error.
std::string private_copy(CommandContext &context, std::string *error) {
    std::vector<uint8_t> bytes;
    if (!read_all(STDIN_FILENO, &bytes, error))
        return "";
    std::string path = context.Options().Folder() + "/input-XXXXXX.nsf";
    int fd = mkostemps(path.data(), 4, O_CLOEXEC);
    if (fd < 0 || !cleanup_add_file(path)) {
        if (fd >= 0) {
            close(fd);
            unlink(path.c_str());
        }
        *error = "cannot write a private copy of the file";
        return "";
    }
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += size_t(n);
    }
    if (close(fd) != 0 || done != bytes.size()) {
        cleanup_remove(path);
        *error = "cannot write a private copy of the file";
        return "";
    }
    return path;
}

double seconds_now() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// The test-only fault hook: CHIPLARK_STREAM_FAULT=crash dies by SIGABRT,
// =hang stops producing, each after the header and half a second of sound,
// as a faulty emulation would. Players' tests use it to check recovery.
void maybe_fault(int64_t sent, int32_t rate) {
    static const char *fault = std::getenv("CHIPLARK_STREAM_FAULT");
    if (fault == nullptr || sent < rate / 2)
        return;
    std::fflush(stdout);
    if (std::strcmp(fault, "crash") == 0)
        std::abort();
    if (std::strcmp(fault, "hang") == 0)
        for (;;)
            pause();
}

// The samples a song lasts when the file says so up front; -1 otherwise.
int64_t known_total(const songs::Song &song, const songs::EndingSettings &e, int32_t rate) {
    int64_t length_ms = e.forced_length_ms >= 0 ? e.forced_length_ms : song.length_ms;
    if (length_ms < 0)
        return -1;
    int64_t fade_ms = e.forced_fade_ms >= 0 ? e.forced_fade_ms : song.fade_ms >= 0 ? song.fade_ms : e.fade_ms;
    return songs::samples_from_ms(length_ms, rate) + songs::samples_from_ms(fade_ms, rate);
}

void write_header(const Entry &entry, const Render &render, int64_t start, const songs::EndingSettings &settings) {
    const songs::FileInfo &info = *entry.info;
    const songs::Ending &ending = render.ending();
    const int32_t rate = render.rate();
    std::printf("rate %d\nbits %d\nformat %s\nsongs %d\nsong %d\ntrack %d\nstart %lld\n"
                "length %lld\nfade %lld\n",
                int(rate), int(render.bits()), render.bits() == 16 ? "S16LE" : "U8", int(info.songs.size()),
                int(entry.number), int(entry.position > 0 ? entry.position : entry.number), (long long)start,
                (long long)ending.total(), (long long)ending.fade);
    // The same texts as export's tags.
    const std::string title = entry.song.title.empty() ? entry.title : entry.song.title;
    const std::string artist = entry.song.author.empty() ? info.artist : entry.song.author;
    std::printf("title %s\nalbum %s\nartist %s\ncopyright %s\nchips %s\n", escaped_bytes(title).c_str(),
                escaped_bytes(info.title).c_str(), escaped_bytes(artist).c_str(), escaped_bytes(info.copyright).c_str(),
                escaped_bytes(chip_list(info.chip, ", ", true)).c_str());
    for (size_t i = 0; i < info.songs.size(); i++) {
        const songs::Song &song = info.songs[i];
        std::printf("song-title %d %s\n", int(i + 1), escaped_bytes(songs::display_title(info, song)).c_str());
        int64_t total = song.number == entry.number ? ending.total() : known_total(song, settings, rate);
        if (total >= 0)
            std::printf("song-length %d %lld\n", int(i + 1), (long long)total);
    }
}

int run_stream(CommandContext &context, const StreamArgs &args) {
    const bool from_stdin = args.file == "-";
    const std::string name = !args.name.empty() ? args.name : from_stdin ? "stdin" : args.file;
    HostPlugin *host = context.Host();
    if (host == nullptr)
        return context.exit_code;
    std::string error;
    std::string file = args.file;
    if (from_stdin && (file = private_copy(context, &error)).empty())
        return report(kExitFile, name, error);
    // The playlist beside the file the bytes came from, as export reads it.
    std::string playlist = args.playlist;
    struct stat st;
    if (playlist.empty() && from_stdin && !args.name.empty()) {
        std::string beside = songs::playlist_beside(args.name);
        if (stat(beside.c_str(), &st) == 0 && S_ISREG(st.st_mode))
            playlist = beside;
    }
    // Messages name the file the user knows, not the private copy.
    auto fail = [&](int code) {
        if (from_stdin)
            for (size_t at; (at = error.find(file)) != std::string::npos;)
                error.replace(at, file.size(), name);
        return report(code, "", error);
    };
    EntryResolver resolver(context, playlist);
    Entry entry;
    int code = kExitFile;
    const std::string given = args.song == 0 ? file : song_address_make(file, args.song);
    if (!resolver.Resolve(given, &entry, &error, &code))
        return fail(code);
    Render render;
    if (!render.Start(host->Plugin(), entry, args.settings, &error))
        return fail(kExitFile);
    // The add-on has the whole file in memory now.
    if (from_stdin)
        cleanup_remove(file);

    std::printf("chiplark-stream 1\n");
    std::fflush(stdout);
    // Render ahead until the song's length is decided, keeping the audio
    // from the first sample asked for on, and saying now and then how far
    // it got, so a reader knows the child is alive.
    const size_t width = render.bits() == 16 ? 2 : 1;
    std::vector<uint8_t> ahead;
    // Room for a song of the default length with its fade, the usual case.
    const songs::EndingSettings &e = args.settings.ending;
    ahead.reserve(size_t(songs::samples_from_ms(e.default_length_ms + e.fade_ms, render.rate())) * width);
    double last_report = seconds_now();
    while (render.total_samples() < 0 || render.done_samples() < args.start) {
        if (render.finished())
            break;
        const int64_t before = render.done_samples();
        const std::vector<uint8_t> &block = render.NextRaw();
        if (block.empty())
            break;
        const int64_t skip = std::clamp<int64_t>(args.start - before, 0, int64_t(block.size() / width));
        ahead.insert(ahead.end(), block.begin() + ptrdiff_t(size_t(skip) * width), block.end());
        if (seconds_now() - last_report > 0.2) {
            std::printf("progress %lld\n", (long long)render.done_samples());
            std::fflush(stdout);
            last_report = seconds_now();
        }
    }
    const int64_t total = render.total_samples() >= 0 ? render.total_samples() : render.done_samples();
    write_header(entry, render, std::min(args.start, total), args.settings.ending);
    std::printf("data\n");

    int64_t sent = 0;
    if (!ahead.empty())
        std::fwrite(ahead.data(), 1, ahead.size(), stdout);
    sent += int64_t(ahead.size() / width);
    ahead.clear();
    ahead.shrink_to_fit();
    while (!render.finished() && !std::ferror(stdout)) {
        maybe_fault(sent, render.rate());
        const int64_t before = render.done_samples();
        const std::vector<uint8_t> &block = render.NextRaw();
        if (block.empty())
            break;
        const int64_t skip = std::clamp<int64_t>(args.start - before, 0, int64_t(block.size() / width));
        std::fwrite(block.data() + size_t(skip) * width, 1, block.size() - size_t(skip) * width, stdout);
        sent += int64_t(block.size() / width) - skip;
    }
    // A reader that stopped reading has what it wanted: no message.
    if (std::fflush(stdout) != 0 || std::ferror(stdout))
        return errno == EPIPE ? kExitOk : kExitFile;
    return kExitOk;
}

}  // namespace

void add_stream_command(CLI::App &app, CommandContext &context) {
    auto args = std::make_shared<StreamArgs>();
    CLI::App *cmd =
        app.add_subcommand("stream", "Write one song as a text header and raw PCM to standard output (for plug-ins)");
    cmd->add_option("FILE", args->file, "an NSF or NSFe file; '-' or none reads standard input");
    cmd->add_option("--song", args->song, "song number in the file; 0 is the file's start song")
        ->check(CLI::Range(0, 255));
    cmd->add_option("--start", args->start, "first sample to send (the song renders up to it)")
        ->check(CLI::NonNegativeNumber);
    cmd->add_option("--name", args->name, "the file the input came from: named in messages, its playlist applies");
    add_playlist_option(cmd, &args->playlist);
    add_ending_options(cmd, &args->settings);
    add_run_options(cmd, &context.run);
    cmd->callback([&context, args] {
        // Large writes (about 0.74 s of 44100 Hz sound each), so that the
        // reader wakes once per block rather than once per 4 KB page. glibc
        // takes the size only together with a buffer of the caller's.
        static char buffer[1 << 16];
        std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
        context.exit_code = run_stream(context, *args);
    });
}
