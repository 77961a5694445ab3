// Stems: channel groups rendered alone in forked children, and the stems
// export.
#include "host/Stems.h"
#include "host/Commands.h"
#include "host/Render.h"

#include <FindDirectory.h>
#include <Path.h>

#include <sndfile.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

static constexpr char kOptionsName[] = "chiplark.options";
static constexpr uint8_t kOptionsMagic[4] = {'L', 'A', 'R', 'K'};

// NSF header: song count at $06, the first song at $07, the 32-byte title
// at $0E, the expansion chip byte at $7B.
static constexpr size_t kHeaderBytes = 128;
static constexpr size_t kSongTotalAt = 0x06;
static constexpr size_t kFirstSongAt = 0x07;
static constexpr size_t kTitleAt = 0x0E;
static constexpr size_t kTitleBytes = 32;
static constexpr size_t kChipAt = 0x7B;

// Chip names for bits 0 to 5 of the expansion chip byte.
static constexpr const char *kChipNames[6] = {"VRC6", "VRC7", "FDS", "MMC5", "N163", "5B"};

OptionBytes user_options() {
    OptionBytes bytes;
    BPath path;
    if (find_directory(B_USER_SETTINGS_DIRECTORY, &path, false) != B_OK ||
        path.Append(kOptionsName) != B_OK)
        return bytes;
    int fd = open(path.Path(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return bytes;
    uint8_t raw[6] = {};
    struct stat st;
    ssize_t got = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? read(fd, raw, sizeof raw) : -1;
    close(fd);
    // The add-on treats a short file or a wrong magic as no file at all.
    if (got == ssize_t(sizeof raw) && std::memcmp(raw, kOptionsMagic, 4) == 0) {
        bytes.format = raw[4];
        bytes.channels = raw[5];
    }
    return bytes;
}

bool parse_groups(const std::string &text, uint8_t *mask, std::string *error) {
    *mask = 0;
    size_t at = 0;
    while (at <= text.size()) {
        size_t comma = text.find(',', at);
        std::string name = text.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
        bool found = false;
        for (const ChannelGroup &g : kChannelGroups)
            if (name == g.key) {
                *mask |= g.bit;
                found = true;
            }
        if (!found) {
            *error = "unknown channel group '" + escape_text(name) +
                     "' (the groups: square1, square2, triangle, noise, pcm, external)";
            return false;
        }
        if (comma == std::string::npos)
            break;
        at = comma + 1;
    }
    return true;
}

bool read_song_file(const std::string &entry, SongFile *song, std::string *error) {
    std::string path = entry;
    long number = 0;
    if (is_song_address(entry)) {
        size_t mark = entry.rfind('?');
        if (mark == std::string::npos || mark < 6) {
            *error = entry + ": a song address needs '?' and a song number after the file path";
            return false;
        }
        path = entry.substr(6, mark - 6);
        number = std::strtol(entry.c_str() + mark + 1, nullptr, 10);
    }
    // The loader also tries the name with ".nsf" appended.
    if (!file_exists(path) && path.find('.') == std::string::npos && file_exists(path + ".nsf"))
        path += ".nsf";
    uint8_t header[kHeaderBytes] = {};
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    struct stat st;
    bool ok = fd >= 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
              read(fd, header, sizeof header) == ssize_t(sizeof header);
    if (fd >= 0)
        close(fd);
    if (!ok) {
        *error = entry + ": cannot read the file's header";
        return false;
    }
    song->path = path;
    const int total = header[kSongTotalAt];
    // The add-on plays the start song for a plain path and clamps numbers
    // to 1..total.
    int n = number > 0 ? int(std::min<long>(number, 255)) : is_song_address(entry) ? 1 : header[kFirstSongAt];
    song->song = std::max(1, std::min(n, std::max(total, 1)));
    const char *title = reinterpret_cast<const char *>(header + kTitleAt);
    song->title.assign(title, strnlen(title, kTitleBytes));
    song->chips = header[kChipAt];
    return true;
}

std::string chip_names(uint8_t chips) {
    std::string names;
    for (int bit = 0; bit < 6; bit++)
        if (chips & (1u << bit)) {
            if (!names.empty())
                names += "+";
            names += kChipNames[bit];
        }
    return names;
}

std::string escape_text(const std::string &raw) {
    std::string out;
    const size_t n = raw.size();
    for (size_t i = 0; i < n;) {
        const uint8_t c = uint8_t(raw[i]);
        if (c < 0x20 || c == 0x7F) {
            char code[8];
            std::snprintf(code, sizeof code, "\\x%02x", c);
            out += code;
            i++;
            continue;
        }
        if (c < 0x80) {
            out += char(c);
            i++;
            continue;
        }
        // A UTF-8 sequence: its length from the lead byte, then continuation
        // bytes; overlong forms, surrogates and values past U+10FFFF are
        // invalid. An invalid lead byte or a broken sequence is replaced by
        // U+FFFD and reading goes on at the next byte.
        size_t len = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
        bool valid = len != 0 && i + len <= n;
        for (size_t k = 1; valid && k < len; k++)
            valid = (uint8_t(raw[i + k]) & 0xC0) == 0x80;
        if (valid && len >= 3) {
            const uint8_t c1 = uint8_t(raw[i + 1]);
            if ((c == 0xE0 && c1 < 0xA0) || (c == 0xED && c1 >= 0xA0) || (c == 0xF0 && c1 < 0x90) ||
                (c == 0xF4 && c1 >= 0x90))
                valid = false;
        }
        if (!valid) {
            out += "\xEF\xBF\xBD";
            i++;
            continue;
        }
        out.append(raw, i, len);
        i += len;
    }
    return out;
}

// ---------------------------------------------------------------------------
// GroupRenderer

GroupRenderer::~GroupRenderer() {
    if (folder_.empty())
        return;
    unlink((folder_ + "/" + kOptionsName).c_str());
    rmdir(folder_.c_str());
}

// The folder for private files: $XDG_RUNTIME_DIR when it is set and
// absolute, else $TMPDIR, else /tmp.
static std::string private_base() {
    for (const char *name : {"XDG_RUNTIME_DIR", "TMPDIR"}) {
        const char *value = std::getenv(name);
        if (value != nullptr && value[0] == '/')
            return value;
    }
    return "/tmp";
}

bool GroupRenderer::Open(const OptionBytes &base, std::string *error) {
    base_ = base;
    std::string pattern = private_base() + "/chiplark-groups-XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (mkdtemp(buf.data()) == nullptr) {
        *error = pattern + ": cannot make a private folder: " + std::strerror(errno);
        return false;
    }
    folder_ = buf.data();
    return true;
}

// Writes the private options file naming only `channels`; mode 0600.
static bool write_options(const std::string &folder, uint8_t format, uint8_t channels) {
    const std::string path = folder + "/" + kOptionsName;
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return false;
    const uint8_t bytes[6] = {kOptionsMagic[0], kOptionsMagic[1], kOptionsMagic[2],
                              kOptionsMagic[3], format, channels};
    bool ok = write(fd, bytes, sizeof bytes) == ssize_t(sizeof bytes);
    return close(fd) == 0 && ok;
}

static bool write_all(int fd, const void *data, size_t size) {
    const uint8_t *p = static_cast<const uint8_t *>(data);
    while (size > 0) {
        ssize_t n = write(fd, p, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        size -= size_t(n);
    }
    return true;
}

// The groups of a channel byte by name, for messages.
static std::string group_names(uint8_t channels) {
    std::string names;
    for (const ChannelGroup &g : kChannelGroups)
        if (channels & g.bit)
            names += (names.empty() ? "" : " + ") + std::string(g.label);
    return names.empty() ? "no group" : names;
}

bool GroupRenderer::Run(HostPlugin &host, const std::string &entry, uint8_t channels,
                        double seconds, double fade, const Work &work, std::vector<uint8_t> *reply,
                        std::string *error) {
    if (!write_options(folder_, base_.format, channels)) {
        *error = folder_ + ": cannot write the private options file";
        return false;
    }
    int pipe_fds[2];
    if (pipe2(pipe_fds, O_CLOEXEC) != 0) {
        *error = std::string("cannot make a pipe: ") + std::strerror(errno);
        return false;
    }
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid < 0) {
        close(pipe_fds[0]);
        close(pipe_fds[1]);
        *error = std::string("cannot start a render: ") + std::strerror(errno);
        return false;
    }
    if (pid == 0) {
        // The child: only this thread exists here. It reads the private
        // options at InitPlaying, renders, replies and leaves without
        // running exit handlers or flushing the parent's buffered output.
        close(pipe_fds[0]);
        setenv("XDG_CONFIG_HOME", folder_.c_str(), 1);
        Render render;
        std::string message;
        bool ok = render.Start(host.Plugin(), entry, seconds, fade, &message) &&
                  work(render, pipe_fds[1], &message);
        if (!ok)
            write_all(pipe_fds[1], message.data(), message.size());
        _exit(ok ? 0 : 1);
    }
    close(pipe_fds[1]);
    reply->clear();
    uint8_t chunk[16384];
    for (;;) {
        ssize_t n = read(pipe_fds[0], chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        reply->insert(reply->end(), chunk, chunk + n);
    }
    close(pipe_fds[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
        return true;
    if (WIFEXITED(status))
        error->assign(reply->begin(), reply->end());
    else
        *error = entry + ": the render of " + group_names(channels) + " stopped on signal " +
                 std::to_string(WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    if (error->empty())
        *error = entry + ": the render of " + group_names(channels) + " failed";
    return false;
}

// ---------------------------------------------------------------------------
// Stems export

// A title as part of a file name: escaped, '/' and a leading dot replaced,
// kept short enough for any file system.
static std::string name_part(const std::string &raw) {
    std::string text = escape_text(raw);
    for (char &c : text)
        if (c == '/' || c == '\\')
            c = '-';
    while (!text.empty() && (text.front() == '.' || text.front() == ' '))
        text.erase(0, 1);
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    if (text.size() > 120)
        text.resize(120);
    return text.empty() ? "Untitled" : text;
}

// The child's work for one stem: every sample into the open WAV, less the
// same sample of `subtract` (an earlier stem's file) when one is named,
// then one reply byte saying whether any stored sample was not zero.
static bool write_stem(Render &render, int fd, const std::string &subtract, int reply_fd,
                       std::string *error, const std::string &output) {
    SNDFILE *other = nullptr;
    if (!subtract.empty()) {
        SF_INFO other_info{};
        other = sf_open(subtract.c_str(), SFM_READ, &other_info);
        if (other == nullptr) {
            *error = output + ": cannot read back the PCM stem: " + sf_strerror(nullptr);
            return false;
        }
    }
    SF_INFO info{};
    info.samplerate = render.rate();
    info.channels = 1;
    info.format = SF_FORMAT_WAV | (render.bits() == 8 ? SF_FORMAT_PCM_U8 : SF_FORMAT_PCM_16);
    SNDFILE *file = sf_open_fd(fd, SFM_WRITE, &info, SF_FALSE);
    if (file == nullptr) {
        *error = output + ": cannot write: " + sf_strerror(nullptr);
        if (other != nullptr)
            sf_close(other);
        return false;
    }
    bool used = false, ok = true;
    std::vector<int16_t> taken, stem;
    while (ok && !render.finished()) {
        if (interrupted()) {
            *error = output + ": export interrupted";
            ok = false;
            break;
        }
        const std::vector<int16_t> &pcm = render.Next16();
        if (pcm.empty())
            break;
        stem.assign(pcm.begin(), pcm.end());
        if (other != nullptr) {
            taken.assign(pcm.size(), 0);
            sf_count_t got = sf_read_short(other, taken.data(), sf_count_t(taken.size()));
            if (got != sf_count_t(taken.size())) {
                *error = output + ": the PCM stem is shorter than this one";
                ok = false;
                break;
            }
            // Both renders are clamped to 16 bits; so is their difference.
            for (size_t i = 0; i < stem.size(); i++)
                stem[i] = int16_t(std::clamp(int32_t(stem[i]) - int32_t(taken[i]), -32768, 32767));
        }
        // 8-bit silence is 128, which Next16 widens to 0.
        for (int16_t v : stem)
            used |= v != 0;
        if (sf_write_short(file, stem.data(), sf_count_t(stem.size())) != sf_count_t(stem.size())) {
            *error = output + ": write failed: " + sf_strerror(file);
            ok = false;
        }
    }
    if (other != nullptr)
        sf_close(other);
    if (sf_close(file) != 0 && ok) {
        *error = output + ": cannot finish the file";
        ok = false;
    }
    const uint8_t flag = used ? 1 : 0;
    return ok && write_all(reply_fd, &flag, 1);
}

int export_stems(HostPlugin &host, const std::string &entry, const std::string &folder,
                 const OptionBytes &options, double seconds, double fade, bool force) {
    std::string title, error;
    SongFile song;
    if (!host.Check(entry, &title, &error) || !read_song_file(entry, &song, &error)) {
        std::fprintf(stderr, "chiplark: %s\n", error.c_str());
        return 1;
    }
    struct stat st;
    if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        std::fprintf(stderr, "chiplark: %s: --stems writes into a folder, and this is none\n",
                     folder.c_str());
        return 1;
    }
    GroupRenderer groups;
    if (!groups.Open(options, &error)) {
        std::fprintf(stderr, "chiplark: %s\n", error.c_str());
        return 1;
    }
    const std::string chips = chip_names(song.chips);
    char number[8];
    std::snprintf(number, sizeof number, "%02d", song.song);
    const std::string prefix = (folder.back() == '/' ? folder : folder + "/") + number + " - " +
                               name_part(song.title) + " - ";

    // Every target is checked before the first render. The PCM stem comes
    // first: the others are rendered with it and take it away again.
    struct Stem {
        int group;
        std::string output, temp;
    };
    constexpr int kPcmGroup = 4;
    const bool with_pcm = groups.heard(kPcmGroup);
    std::vector<Stem> stems;
    for (int g : {kPcmGroup, 0, 1, 2, 3, kExternalGroup}) {
        if (!groups.heard(g) || (g == kExternalGroup && chips.empty()))
            continue;
        std::string label = g == kExternalGroup ? chips : kChannelGroups[g].label;
        Stem stem{g, prefix + label + ".wav", ""};
        if (!force && lstat(stem.output.c_str(), &st) == 0) {
            std::fprintf(stderr, "chiplark: %s: already exists (use --force to replace it)\n",
                         stem.output.c_str());
            return 1;
        }
        stems.push_back(stem);
    }
    auto discard = [&stems] {
        for (const Stem &s : stems)
            if (!s.temp.empty())
                unlink(s.temp.c_str());
    };
    std::string pcm_temp;
    for (Stem &stem : stems) {
        std::string pattern = prefix.substr(0, prefix.rfind('/') + 1) + ".chiplark-stem.part-XXXXXX";
        std::vector<char> buf(pattern.begin(), pattern.end());
        buf.push_back('\0');
        int fd = mkstemp(buf.data());
        if (fd < 0) {
            discard();
            std::fprintf(stderr, "chiplark: %s: cannot create a file there\n", folder.c_str());
            return 1;
        }
        stem.temp = buf.data();
        const bool is_pcm = stem.group == kPcmGroup;
        const uint8_t channels =
            uint8_t(kChannelGroups[stem.group].bit | (with_pcm ? kChannelGroups[kPcmGroup].bit : 0));
        const std::string subtract = is_pcm ? "" : pcm_temp;
        std::vector<uint8_t> reply;
        GroupRenderer::Work work = [&](Render &render, int reply_fd, std::string *message) {
            return write_stem(render, fd, subtract, reply_fd, message, stem.output);
        };
        bool ok = groups.Run(host, entry, channels, seconds, fade, work, &reply, &error);
        close(fd);
        if (!ok || reply.size() != 1) {
            discard();
            std::fprintf(stderr, "chiplark: %s\n",
                         ok ? (stem.output + ": the render gave no answer").c_str() : error.c_str());
            return interrupted() ? kExitInterrupted : 1;
        }
        if (is_pcm)
            pcm_temp = stem.temp;
        // Silent throughout: this song does not use the group. The PCM stem
        // is kept until the others have used it.
        if (reply[0] == 0)
            stem.group = -1;
    }
    if (interrupted()) {
        discard();
        std::fprintf(stderr, "chiplark: export interrupted\n");
        return kExitInterrupted;
    }
    // Files from mkstemp are private; stems get the usual mode under umask.
    mode_t mask = umask(0);
    umask(mask);
    for (Stem &stem : stems) {
        if (stem.group < 0) {
            unlink(stem.temp.c_str());
            stem.temp.clear();
            continue;
        }
        chmod(stem.temp.c_str(), 0666 & ~mask);
        if (rename(stem.temp.c_str(), stem.output.c_str()) != 0) {
            std::fprintf(stderr, "chiplark: %s: cannot rename the finished file into place\n",
                         stem.output.c_str());
            discard();
            return 1;
        }
        stem.temp.clear();
        std::printf("%s\n", stem.output.c_str());
    }
    return 0;
}
