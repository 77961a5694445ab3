// Stems: renders in forked children, one group's render cut to the whole
// song, and the stems export.
#include "host/Stems.h"
#include "host/Cleanup.h"
#include "host/Cli.h"
#include "host/Output.h"
#include "host/Text.h"
#include "songs/text.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

std::string group_label(int group, uint8_t chips) {
    if (group == kExternalGroup && chips != 0)
        return chip_list(chips, "+", false);
    return kGroupLabels[group];
}

// ---------------------------------------------------------------------------
// GroupRender

bool GroupRender::Start(InputPlugin *plugin, const Entry &entry, const songs::Ending &ending, std::string *error) {
    // No ending of its own: the whole song's decides where this one stops.
    RenderSettings endless;
    endless.endless = true;
    ending_ = ending;
    done_ = 0;
    return render_.Start(plugin, entry, endless, error);
}

const std::vector<int16_t> &GroupRender::Next16() {
    wide_.clear();
    if (finished())
        return wide_;
    raw_ = render_.NextRaw();
    const int32_t width = render_.bits() / 8;
    const int64_t count = std::min<int64_t>(int64_t(raw_.size()) / width, ending_.total() - done_);
    raw_.resize(size_t(count) * size_t(width));
    // The fade as Render applies it: on the add-on's own samples, before
    // 8-bit ones are widened.
    songs::apply_fade_raw(raw_.data(), size_t(count), width, done_, ending_);
    wide_.resize(size_t(count));
    for (int64_t k = 0; k < count; k++) {
        if (width == 2)
            std::memcpy(&wide_[size_t(k)], &raw_[size_t(k) * 2], 2);
        else
            wide_[size_t(k)] = int16_t((int(raw_[size_t(k)]) - 128) * 256);
    }
    done_ += count;
    return wide_;
}

// ---------------------------------------------------------------------------
// Children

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

using ChildBody = std::function<bool(int reply_fd, std::string *error)>;

// Runs body in a child with the private options naming `heard`; its reply
// comes back in *reply, or its message in *error.
static bool run_child(PrivateOptions &options, const std::string &given, ChannelMask heard, const ChildBody &body,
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
        // The child: only this thread exists here. It leaves with _exit: no
        // exit handler runs (the parent's temporary files stay the
        // parent's), no buffered output is written twice.
        close(pipe_fds[0]);
        // The run's temporary files are the parent's to remove: a signal
        // simply ends the child (the parent, signalled too or seeing its
        // child fail, cleans up). And a child outlives no parent: when the
        // run is stopped, so is its render.
        for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE})
            std::signal(sig, SIG_DFL);
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent)
            _exit(1);
        std::string message;
        bool ok = body(pipe_fds[1], &message);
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
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
        return true;
    if (WIFEXITED(status))
        error->assign(reply->begin(), reply->end());
    else
        *error = given + ": the render of " + group_names(heard) + " stopped on signal " +
                 std::to_string(WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    if (error->empty())
        *error = given + ": the render of " + group_names(heard) + " failed";
    return false;
}

// The reply of decide_ending: the Ending's four counts, its source, the rate.
struct EndingReply {
    int64_t length, fade, loop_start, loop_length;
    int32_t rate;
    uint8_t source;
};

bool decide_ending(HostPlugin &host, PrivateOptions &options, const Entry &entry, const RenderSettings &settings,
                   songs::Ending *ending, int32_t *rate, std::string *error) {
    const ChannelMask heard = options.Channels();
    ChildBody body = [&](int reply_fd, std::string *message) {
        Render render;
        if (!render.Start(host.Plugin(), entry, settings, message))
            return false;
        while (!render.finished())
            if (render.NextRaw().empty())
                break;
        const songs::Ending &e = render.ending();
        EndingReply r{e.length, e.fade, e.loop_start, e.loop_length, render.rate(), uint8_t(e.source)};
        return write_all(reply_fd, &r, sizeof r);
    };
    std::vector<uint8_t> reply;
    if (!run_child(options, entry.given, heard, body, &reply, error))
        return false;
    EndingReply r{};
    if (reply.size() != sizeof r) {
        *error = entry.given + ": the whole song's render gave no ending";
        return false;
    }
    std::memcpy(&r, reply.data(), sizeof r);
    *ending = songs::Ending{};
    ending->source = songs::Source(r.source);
    ending->length = r.length;
    ending->fade = r.fade;
    ending->loop_start = r.loop_start;
    ending->loop_length = r.loop_length;
    *rate = r.rate;
    return true;
}

bool run_group(HostPlugin &host, PrivateOptions &options, const Entry &entry, ChannelMask heard,
               const songs::Ending &ending, const GroupWork &work, std::vector<uint8_t> *reply, std::string *error) {
    ChildBody body = [&](int reply_fd, std::string *message) {
        GroupRender render;
        return render.Start(host.Plugin(), entry, ending, message) && work(render, reply_fd, message);
    };
    return run_child(options, entry.given, heard, body, reply, error);
}

// ---------------------------------------------------------------------------
// Stems export

namespace {

struct Stem {
    int group;
    std::string label;
    OutputPlan plan;
};

// The child's work for one stem: every sample into the stem's file, less
// the same sample of the PCM render (in `pcm_fd`, raw 16-bit) when this is
// not the PCM stem; the PCM stem writes its samples there too. The file is
// renamed into place when any sample was not zero, else dropped; one reply
// byte says which.
bool write_stem(GroupRender &render, Stem &stem, const OutputTags &tags, int pcm_fd, bool is_pcm, int reply_fd,
                std::string *error) {
    OutputFile out;
    if (!out.Open(&stem.plan, render.rate(), render.bits(), render.total(), tags, error))
        return false;
    bool used = false;
    off_t at = 0;
    std::vector<int16_t> taken, sum;
    while (!render.finished()) {
        const std::vector<int16_t> &pcm = render.Next16();
        if (pcm.empty())
            break;
        const size_t bytes = pcm.size() * sizeof(int16_t);
        const int16_t *block = pcm.data();
        if (is_pcm && pcm_fd >= 0) {
            if (pwrite(pcm_fd, pcm.data(), bytes, at) != ssize_t(bytes)) {
                *error = "cannot keep the PCM render: " + std::string(std::strerror(errno));
                return false;
            }
        } else if (pcm_fd >= 0) {
            taken.resize(pcm.size());
            if (pread(pcm_fd, taken.data(), bytes, at) != ssize_t(bytes)) {
                *error = stem.plan.target + ": the PCM render is shorter than this one";
                return false;
            }
            // Both renders were clamped to 16 bits; so is their difference.
            sum.resize(pcm.size());
            for (size_t i = 0; i < pcm.size(); i++)
                sum[i] = int16_t(std::clamp(int32_t(pcm[i]) - int32_t(taken[i]), -32768, 32767));
            block = sum.data();
        }
        at += off_t(bytes);
        for (size_t i = 0; i < pcm.size(); i++)
            used |= block[i] != 0;
        if (!out.Write(block, pcm.size(), error))
            return false;
    }
    if (used && !out.Commit(error))
        return false;
    if (!used)
        drop_output(&stem.plan);
    const uint8_t flag = used ? 1 : 0;
    return write_all(reply_fd, &flag, 1);
}

}  // namespace

int export_stems(HostPlugin &host, PrivateOptions &options, const Entry &entry, const RenderSettings &settings,
                 const std::string &folder, const std::string &format, bool force) {
    struct stat st;
    if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return report(kExitFile, folder, "--stems writes into a folder, and there is none of that name");
    const songs::FileInfo &info = *entry.info;
    const ChannelMask run_heard = options.Channels();
    const std::string where = folder.back() == '/' ? folder : folder + "/";
    const std::string title = entry.song.title.empty() ? info.title : entry.song.title;
    const std::string ext = format.empty() ? "wav" : format;
    const int32_t count = int32_t(std::max<size_t>(1, info.songs.size()));

    // Every target is checked, and its temporary file made, before the
    // first render. The PCM stem comes first: the others are rendered with
    // it and take it away again.
    const bool with_pcm = (run_heard & group_bit(kPcmGroup)) != 0;
    std::vector<Stem> stems;
    auto drop_all = [&stems] {
        for (Stem &s : stems)
            drop_output(&s.plan);
    };
    for (int g : {kPcmGroup, 0, 1, 2, 3, kExternalGroup}) {
        if (!(run_heard & group_bit(g)) || (g == kExternalGroup && info.chip == 0))
            continue;
        Stem stem{g, group_label(g, info.chip), {}};
        const std::string name = songs::song_file_name(entry.position, count, title + " - " + stem.label, ext);
        std::string error;
        if (!plan_output(where + name, format, force, options.Rate(), options.Bits(), &stem.plan, &error)) {
            drop_all();
            return report(kExitFile, "", error);
        }
        if (stem.plan.stream) {
            drop_all();
            return report(kExitFile, stem.plan.target, "a stem is a file, not a stream");
        }
        stems.push_back(std::move(stem));
    }

    // The PCM render, kept raw in the run's private folder for the others.
    std::string pcm_path;
    int pcm_fd = -1;
    if (with_pcm) {
        pcm_path = options.Folder() + "/pcm-XXXXXX";
        pcm_fd = mkstemp(pcm_path.data());
        if (pcm_fd < 0 || !cleanup_add_file(pcm_path)) {
            if (pcm_fd >= 0) {
                close(pcm_fd);
                unlink(pcm_path.c_str());
            }
            drop_all();
            return report(kExitFile, options.Folder(), "cannot keep the PCM render there");
        }
    }
    auto finish = [&](int code) {
        drop_all();
        if (pcm_fd >= 0) {
            close(pcm_fd);
            cleanup_remove(pcm_path);
        }
        std::string ignored;
        options.SetChannels(run_heard, &ignored);
        return code;
    };

    std::string error;
    songs::Ending ending;
    int32_t rate = 0;
    if (!decide_ending(host, options, entry, settings, &ending, &rate, &error))
        return finish(report(kExitFile, "", error));
    int written = 0;
    for (Stem &stem : stems) {
        const bool is_pcm = stem.group == kPcmGroup;
        const ChannelMask heard = ChannelMask(group_bit(stem.group) | (with_pcm ? group_bit(kPcmGroup) : 0));
        OutputTags tags;
        tags.title = title + " - " + stem.label;
        tags.artist = entry.song.author.empty() ? info.artist : entry.song.author;
        tags.album = info.title;
        tags.copyright = info.copyright;
        tags.track = std::to_string(entry.position);
        tags.comment = "NSF song " + std::to_string(entry.number) + ", " + stem.label + " alone";
        std::vector<uint8_t> reply;
        GroupWork work = [&](GroupRender &render, int reply_fd, std::string *message) {
            return write_stem(render, stem, tags, pcm_fd, is_pcm, reply_fd, message);
        };
        if (!run_group(host, options, entry, heard, ending, work, &reply, &error))
            return finish(report(kExitFile, "", error));
        if (reply.size() != 1)
            return finish(report(kExitFile, stem.plan.target, "the render gave no answer"));
        // The child renamed the file into place, or dropped it: either way
        // the temporary name is gone.
        close(stem.plan.fd);
        stem.plan.fd = -1;
        cleanup_forget(stem.plan.temp);
        stem.plan.temp.clear();
        if (reply[0] != 0) {
            std::printf("%s\n", safe_text(stem.plan.target).c_str());
            written++;
        }
    }
    std::fflush(stdout);
    if (written == 0)
        warn(entry.given, "no channel group the run hears makes a sound: no stem written");
    return finish(kExitOk);
}
