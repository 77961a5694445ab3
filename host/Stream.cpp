// stream: a song as raw PCM on standard output, after a text header.
#include "host/Stream.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "host/Commands.h"
#include "host/HostPlugin.h"
#include "host/Render.h"

// The largest input taken: NSF images hold at most a few hundred KB of
// program and bank data; anything much larger is not a tune.
static constexpr size_t kMaxInputBytes = size_t(16) << 20;

// NSF header layout: magic "NESM" 0x1A, song count at 0x06, start song at
// 0x07, three 32-byte NUL-padded texts at 0x0E, 0x2E and 0x4E, and the
// expansion chip byte at 0x7B. The program follows the 128-byte header.
static constexpr size_t kHeaderBytes = 128;
static constexpr uint8_t kNsfMagic[5] = {'N', 'E', 'S', 'M', 0x1A};

// The expansion chip byte's single values the player emulates, by name;
// every other value (0, combinations) means the sound unit alone.
struct ChipName {
    uint8_t value;
    const char *name;
};
static constexpr ChipName kChips[] = {{1, "VRC6"}, {2, "VRC7"}, {4, "FDS"}, {8, "MMC5"}};

// The channel groups of the options' channel byte, bit 7 down to bit 2.
static constexpr const char *kGroups[6] = {"square1", "square2", "triangle",
                                           "noise",   "dmc",     "chip"};

// Sample rates the options file can hold, by rate code (bits 7-6).
static constexpr int kRates[4] = {11025, 22050, 44100, 48000};

// Paths removed on every exit, signals included: fixed buffers, so the
// signal handler only calls unlink and rmdir.
static char g_song_path[512];
static char g_options_path[512];
static char g_folder[512];

static void remove_private_files() {
    if (g_song_path[0] != '\0')
        unlink(g_song_path);
    if (g_options_path[0] != '\0')
        unlink(g_options_path);
    if (g_folder[0] != '\0')
        rmdir(g_folder);
}

static void on_fatal_signal(int sig) {
    remove_private_files();
    // Terminating requests end quietly with 128+N; faults die by the signal
    // itself, so the reader sees a crash rather than an ordinary exit.
    if (sig == SIGTERM || sig == SIGINT || sig == SIGHUP)
        _exit(128 + sig);
    signal(sig, SIG_DFL);
    raise(sig);
}

static void install_cleanup_handlers() {
    struct sigaction sa {};
    sa.sa_handler = on_fatal_signal;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT})
        sigaction(sig, &sa, nullptr);
    // A reader that goes away shows as a failed write, handled in the loop.
    signal(SIGPIPE, SIG_IGN);
}

CLI::App *add_stream_command(CLI::App &app, StreamArgs *args) {
    CLI::App *cmd = app.add_subcommand(
        "stream", "Write one song as a text header and raw PCM to standard output");
    cmd->add_option("FILE", args->file, "an NSF file; '-' or none reads standard input");
    cmd->add_option("--song", args->song, "song number, 1-based; 0 is the file's start song")
        ->check(CLI::Range(0, 255));
    cmd->add_option("--start", args->start, "first sample to send (the song renders up to it)")
        ->check(CLI::NonNegativeNumber);
    cmd->add_option("--rate", args->rate, "sample rate instead of the user's option")
        ->check(CLI::IsMember({11025, 22050, 44100, 48000}));
    cmd->add_option("--bits", args->bits, "sample width instead of the user's option")
        ->check(CLI::IsMember({8, 16}));
    cmd->add_option("--filter", args->filter, "output filter instead of the user's option")
        ->check(CLI::IsMember({"none", "lowpass", "weighted"}));
    cmd->add_option("--mute", args->mute,
                    "channel groups to silence: square1,square2,triangle,noise,dmc,chip");
    cmd->add_option("--name", args->name, "the name of the file in messages");
    return cmd;
}

// Text from the file, made safe for one header line.
static std::string escaped(const uint8_t *text, size_t max) {
    std::string out;
    for (size_t i = 0; i < max && text[i] != 0; i++) {
        uint8_t c = text[i];
        if (c < 0x20 || c == 0x7F || c == '\\') {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        } else {
            out += char(c);
        }
    }
    return out;
}

static bool read_input(const std::string &file, std::vector<uint8_t> *bytes, std::string *error) {
    int fd = file == "-" ? STDIN_FILENO : open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *error = "cannot open the file: " + std::string(std::strerror(errno));
        return false;
    }
    uint8_t chunk[65536];
    bool ok = true;
    for (;;) {
        ssize_t n = read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            *error = "cannot read the file: " + std::string(std::strerror(errno));
            ok = false;
            break;
        }
        if (n == 0)
            break;
        if (bytes->size() + size_t(n) > kMaxInputBytes) {
            *error = "too large for an NSF file";
            ok = false;
            break;
        }
        bytes->insert(bytes->end(), chunk, chunk + n);
    }
    if (fd != STDIN_FILENO)
        close(fd);
    return ok;
}

// The options byte pair the add-on will read: the user's file when it is
// valid, else the defaults, with this stream's choices laid over it.
static bool stream_options(const StreamArgs &args, uint8_t out[6], std::string *error) {
    uint8_t bytes[6] = {'L', 'A', 'R', 'K', 0xA0, 0xFC};
    std::string folder;
    const char *xdg = std::getenv("XDG_CONFIG_HOME");
    const char *home = std::getenv("HOME");
    if (xdg != nullptr && xdg[0] == '/')
        folder = xdg;
    else if (home != nullptr && home[0] != '\0')
        folder = std::string(home) + "/.config";
    if (!folder.empty()) {
        uint8_t user[6];
        int fd = open((folder + "/chiplark.options").c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            if (read(fd, user, 6) == 6 && std::memcmp(user, "LARK", 4) == 0)
                std::memcpy(bytes, user, 6);
            close(fd);
        }
    }
    if (args.rate != 0)
        for (int code = 0; code < 4; code++)
            if (kRates[code] == args.rate)
                bytes[4] = uint8_t((bytes[4] & 0x3F) | (code << 6));
    if (args.bits != 0)
        bytes[4] = uint8_t(args.bits == 16 ? bytes[4] | 0x20 : bytes[4] & ~0x20);
    if (!args.filter.empty()) {
        // Bit 4 low pass, bit 3 weighted.
        uint8_t filter = args.filter == "lowpass" ? 0x10 : args.filter == "weighted" ? 0x08 : 0;
        bytes[4] = uint8_t((bytes[4] & ~0x18) | filter);
    }
    size_t at = 0;
    while (at < args.mute.size()) {
        size_t comma = args.mute.find(',', at);
        std::string group = args.mute.substr(at, comma == std::string::npos ? comma : comma - at);
        at = comma == std::string::npos ? args.mute.size() : comma + 1;
        if (group.empty())
            continue;
        int found = -1;
        for (int i = 0; i < 6; i++)
            if (group == kGroups[i])
                found = i;
        if (found < 0) {
            *error = "--mute: unknown channel group '" + group +
                     "' (square1, square2, triangle, noise, dmc, chip)";
            return false;
        }
        bytes[5] = uint8_t(bytes[5] & ~(0x80 >> found));
    }
    std::memcpy(out, bytes, 6);
    return true;
}

static bool write_private(const char *path, const uint8_t *data, size_t size) {
    int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    size_t done = 0;
    while (done < size) {
        ssize_t n = write(fd, data + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += size_t(n);
    }
    return close(fd) == 0 && done == size;
}

// A private folder (mode 0700) in $XDG_RUNTIME_DIR or the temporary folder.
static bool make_private_folder() {
    const char *base = std::getenv("XDG_RUNTIME_DIR");
    struct stat st;
    if (base == nullptr || base[0] != '/' || stat(base, &st) != 0 || !S_ISDIR(st.st_mode))
        base = std::getenv("TMPDIR");
    if (base == nullptr || base[0] != '/')
        base = "/tmp";
    int n = std::snprintf(g_folder, sizeof g_folder, "%s/chiplark-stream-XXXXXX", base);
    if (n <= 0 || size_t(n) >= sizeof g_folder || mkdtemp(g_folder) == nullptr) {
        g_folder[0] = '\0';
        return false;
    }
    int a = std::snprintf(g_options_path, sizeof g_options_path, "%s/chiplark.options", g_folder);
    int b = std::snprintf(g_song_path, sizeof g_song_path, "%s/song.nsf", g_folder);
    if (a <= 0 || size_t(a) >= sizeof g_options_path || b <= 0 || size_t(b) >= sizeof g_song_path) {
        g_options_path[0] = g_song_path[0] = '\0';
        rmdir(g_folder);
        g_folder[0] = '\0';
        return false;
    }
    return true;
}

static double seconds_now() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// The test-only fault hook: CHIPLARK_STREAM_FAULT=crash dies by SIGABRT, and
// =hang stops producing, each after the header and some sound, as a faulty
// emulation would. Players' tests use it to check their recovery.
static void maybe_fault(int64_t sent, int32_t rate) {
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

static int fail(const std::string &name, const std::string &what) {
    std::fprintf(stderr, "chiplark: %s: %s\n", name.c_str(), what.c_str());
    return 1;
}

// Renders and writes; answers the exit code. The private files exist.
static int stream_song(const StreamArgs &args, const std::string &name,
                       const std::vector<uint8_t> &bytes) {
    HostPlugin host;
    std::string error;
    if (!host.Load(&error))
        return fail(name, error);

    const int total = bytes[0x06];
    int song = args.song == 0 ? bytes[0x07] : args.song;
    song = std::clamp(song, 1, std::max(total, 1));
    const std::string entry =
        args.song == 0 ? std::string(g_song_path)
                       : "nsf://" + std::string(g_song_path) + "?" + std::to_string(args.song);
    Render render;
    bool started = render.Start(host.Plugin(), entry, kDefaultSeconds, kDefaultFadeSeconds, &error);
    // The add-on has read the whole file: the copy is not needed any more.
    unlink(g_song_path);
    g_song_path[0] = '\0';
    if (!started)
        return fail(name, "playback cannot start (the file does not load, or it is truncated)");

    const int32_t rate = render.rate();
    const int64_t length = render.total_samples();
    const int64_t fade = std::llround(kDefaultFadeSeconds * rate);
    const int64_t start = std::min(args.start, length);
    const std::string title = escaped(&bytes[0x0E], 32);
    std::string chips = "APU";
    for (const ChipName &chip : kChips)
        if (bytes[0x7B] == chip.value)
            chips += std::string(" ") + chip.name;

    std::printf("chiplark-stream 1\nrate %d\nbits %d\nformat %s\nsongs %d\nsong %d\n"
                "start %lld\nlength %lld\nfade %lld\n",
                int(rate), int(render.bits()), render.bits() == 16 ? "S16LE" : "U8",
                std::max(total, 1), song, (long long)start, (long long)length, (long long)fade);
    std::printf("title %s\nalbum %s\nartist %s\ncopyright %s\nchips %s\n", title.c_str(),
                title.c_str(), escaped(&bytes[0x2E], 32).c_str(),
                escaped(&bytes[0x4E], 32).c_str(), chips.c_str());
    // A plain NSF names only the file: its songs are "TITLE - song N", and
    // every one plays for the same default length.
    for (int i = 1; i <= std::max(total, 1); i++) {
        std::string song_title = total > 1 ? title + " - song " + std::to_string(i) : title;
        std::printf("song-title %d %s\nsong-length %d %lld\n", i, song_title.c_str(), i,
                    (long long)length);
    }
    std::fflush(stdout);

    // Render forward at full speed up to the first sample asked for,
    // saying how far it got now and then so a reader knows it is alive.
    const size_t width = render.bits() == 16 ? 2 : 1;
    const std::vector<uint8_t> *frame = nullptr;
    size_t skip_bytes = 0;
    double last_report = seconds_now();
    while (!render.finished()) {
        int64_t before = render.done_samples();
        frame = &render.NextRaw();
        if (frame->empty())
            break;
        if (render.done_samples() > start) {
            skip_bytes = size_t(start - before) * width;
            break;
        }
        if (seconds_now() - last_report > 0.2) {
            std::printf("progress %lld\n", (long long)render.done_samples());
            std::fflush(stdout);
            last_report = seconds_now();
        }
        frame = nullptr;
    }
    std::printf("data\n");

    int64_t sent = 0;
    if (frame != nullptr && !frame->empty()) {
        std::fwrite(frame->data() + skip_bytes, 1, frame->size() - skip_bytes, stdout);
        sent += int64_t((frame->size() - skip_bytes) / width);
    }
    while (!render.finished() && !std::ferror(stdout)) {
        maybe_fault(sent, rate);
        const std::vector<uint8_t> &raw = render.NextRaw();
        if (raw.empty())
            break;
        std::fwrite(raw.data(), 1, raw.size(), stdout);
        sent += int64_t(raw.size() / width);
    }
    // A reader that stopped reading has what it wanted: no message.
    if (std::fflush(stdout) != 0 || std::ferror(stdout))
        return errno == EPIPE ? 0 : 1;
    return 0;
}

int run_stream(const StreamArgs &args) {
    const std::string name =
        !args.name.empty() ? args.name : args.file == "-" ? std::string("stdin") : args.file;
    uint8_t options[6];
    std::string error;
    if (!stream_options(args, options, &error)) {
        std::fprintf(stderr, "chiplark: %s\n", error.c_str());
        return 2;
    }
    std::vector<uint8_t> bytes;
    if (!read_input(args.file, &bytes, &error))
        return fail(name, error);
    if (bytes.size() >= 4 && std::memcmp(bytes.data(), "NSFE", 4) == 0)
        return fail(name, "NSFe files cannot be streamed by this build");
    if (bytes.size() < 5 || std::memcmp(bytes.data(), kNsfMagic, 5) != 0)
        return fail(name, "not an NSF file");
    if (bytes.size() <= kHeaderBytes)
        return fail(name, "the file is truncated (no program after the header)");

    install_cleanup_handlers();
    if (!make_private_folder())
        return fail(name, "cannot create a private temporary folder");
    int rc;
    if (!write_private(g_options_path, options, 6) ||
        !write_private(g_song_path, bytes.data(), bytes.size())) {
        rc = fail(name, "cannot write private temporary files");
    } else {
        // The add-on reads and saves its options in the per-user settings
        // folder; pointing that at the private folder keeps the user's file
        // untouched while this stream's choices apply.
        setenv("XDG_CONFIG_HOME", g_folder, 1);
        std::setvbuf(stdout, nullptr, _IOFBF, size_t(1) << 15);
        rc = stream_song(args, name, bytes);
    }
    remove_private_files();
    return rc;
}
