// Stems: channel groups rendered alone in forked children, and the stems
// export.
#include "host/Stems.h"
#include "host/Cleanup.h"
#include "host/Cli.h"
#include "host/Render.h"
#include "host/Text.h"

#include <sndfile.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <csignal>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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
    song->songs = total;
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

// ---------------------------------------------------------------------------
// Rendering in a child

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

// The groups of a mask by label, for messages.
static std::string group_names(ChannelMask heard) {
    std::string names;
    for (int g = 0; g < kChannelGroups; g++)
        if (heard & group_bit(g))
            names += (names.empty() ? "" : " + ") + std::string(kGroupLabels[g]);
    return names.empty() ? "no group" : names;
}

bool render_groups(HostPlugin &host, PrivateOptions &options, const std::string &entry,
                   ChannelMask heard, double seconds, double fade, const GroupWork &work,
                   std::vector<uint8_t> *reply, std::string *error) {
    if (!options.SetChannels(heard, error))
        return false;
    int pipe_fds[2];
    if (pipe2(pipe_fds, O_CLOEXEC) != 0) {
        *error = std::string("cannot make a pipe: ") + std::strerror(errno);
        return false;
    }
    std::fflush(nullptr);
    const pid_t parent = getpid();
    pid_t pid = fork();
    if (pid < 0) {
        close(pipe_fds[0]);
        close(pipe_fds[1]);
        *error = std::string("cannot start a render: ") + std::strerror(errno);
        return false;
    }
    if (pid == 0) {
        // The child: only this thread exists here. It renders, replies and
        // leaves with _exit: no exit handler runs (the parent's temporary
        // files stay the parent's), no buffered output is written twice.
        close(pipe_fds[0]);
        // A child outlives no parent: when the run is stopped, so is its render.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent)
            _exit(1);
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
        *error = entry + ": the render of " + group_names(heard) + " stopped on signal " +
                 std::to_string(WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    if (error->empty())
        *error = entry + ": the render of " + group_names(heard) + " failed";
    return false;
}

// ---------------------------------------------------------------------------
// Stems export

// A title as part of a file name: escaped, '/' and a leading dot replaced,
// kept short enough for any file system.
static std::string name_part(const std::string &raw) {
    std::string text = safe_text(raw);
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

int export_stems(HostPlugin &host, PrivateOptions &options, const std::string &entry,
                 const std::string &folder, double seconds, double fade, bool force) {
    std::string title, error;
    SongFile song;
    if (!host.Check(entry, &title, &error) || !read_song_file(entry, &song, &error))
        return report(kExitFile, "", error);
    struct stat st;
    if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return report(kExitFile, folder, "--stems writes into a folder, and this is none");
    const ChannelMask run_heard = options.Channels();
    const std::string chips = chip_names(song.chips);
    char number[8];
    std::snprintf(number, sizeof number, "%02d", song.song);
    const std::string where = folder.back() == '/' ? folder : folder + "/";
    const std::string prefix = where + number + " - " + name_part(song.title) + " - ";

    // Every target is checked before the first render. The PCM stem comes
    // first: the others are rendered with it and take it away again.
    struct Stem {
        int group;
        std::string output, temp;
        bool used = false;
    };
    const bool with_pcm = (run_heard & group_bit(kPcmGroup)) != 0;
    std::vector<Stem> stems;
    for (int g : {kPcmGroup, 0, 1, 2, 3, kExternalGroup}) {
        if (!(run_heard & group_bit(g)) || (g == kExternalGroup && chips.empty()))
            continue;
        std::string label = g == kExternalGroup ? chips : kGroupLabels[g];
        Stem stem{g, prefix + label + ".wav", ""};
        if (!force && lstat(stem.output.c_str(), &st) == 0)
            return report(kExitFile, stem.output, "already exists (use --force to replace it)");
        stems.push_back(stem);
    }
    auto discard = [&stems] {
        for (const Stem &s : stems)
            if (!s.temp.empty())
                cleanup_remove(s.temp);
    };
    std::string pcm_temp;
    for (Stem &stem : stems) {
        std::string pattern = where + ".chiplark-stem.part-XXXXXX";
        int fd = mkstemp(pattern.data());
        if (fd < 0 || !cleanup_add_file(pattern)) {
            if (fd >= 0) {
                close(fd);
                unlink(pattern.c_str());
            }
            discard();
            return report(kExitFile, folder, "cannot create a file there");
        }
        stem.temp = pattern;
        const bool is_pcm = stem.group == kPcmGroup;
        const ChannelMask heard = ChannelMask(group_bit(stem.group) | (with_pcm ? group_bit(kPcmGroup) : 0));
        const std::string subtract = is_pcm ? "" : pcm_temp;
        std::vector<uint8_t> reply;
        GroupWork work = [&](Render &render, int reply_fd, std::string *message) {
            return write_stem(render, fd, subtract, reply_fd, message, stem.output);
        };
        bool ok = render_groups(host, options, entry, heard, seconds, fade, work, &reply, &error);
        close(fd);
        if (!ok || reply.size() != 1) {
            discard();
            return report(kExitFile, "", ok ? stem.output + ": the render gave no answer" : error);
        }
        if (is_pcm)
            pcm_temp = stem.temp;
        // A group silent throughout is one this song does not use. The PCM
        // stem's file is kept until the others have taken it away.
        stem.used = reply[0] != 0;
    }
    options.SetChannels(run_heard, &error);
    // Files from mkstemp are private; stems get the usual mode under umask.
    mode_t mask = umask(0);
    umask(mask);
    for (Stem &stem : stems) {
        if (!stem.used) {
            cleanup_remove(stem.temp);
            stem.temp.clear();
            continue;
        }
        chmod(stem.temp.c_str(), 0666 & ~mask);
        if (rename(stem.temp.c_str(), stem.output.c_str()) != 0) {
            discard();
            return report(kExitFile, stem.output, "cannot rename the finished file into place");
        }
        cleanup_forget(stem.temp);
        stem.temp.clear();
        std::printf("%s\n", safe_text(stem.output).c_str());
    }
    return kExitOk;
}
