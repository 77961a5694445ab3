// export: entries rendered to WAV or FLAC files through libsndfile.
#include "host/Commands.h"
#include "host/Render.h"

#include <sndfile.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

static volatile std::sig_atomic_t g_interrupted = 0;

static void on_interrupt(int) { g_interrupted = 1; }

void install_interrupt_handler() {
    struct sigaction sa {};
    sa.sa_handler = on_interrupt;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
}

bool interrupted() { return g_interrupted != 0; }

static bool ends_with_flac(const std::string &name) {
    if (name.size() < 5)
        return false;
    std::string tail = name.substr(name.size() - 5);
    for (char &c : tail)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return tail == ".flac";
}

// A temporary file in the output's folder, so the final rename stays on one
// file system. Answers its descriptor (and *temp) or -1.
static int make_temp(const std::string &output, std::string *temp) {
    size_t slash = output.rfind('/');
    std::string folder = slash == std::string::npos ? "." : output.substr(0, slash + 1);
    std::string leaf = slash == std::string::npos ? output : output.substr(slash + 1);
    if (slash == std::string::npos)
        folder += "/";
    std::string pattern = folder + "." + leaf + ".part-XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    int fd = mkstemp(buf.data());
    if (fd < 0)
        return -1;
    // mkstemp makes the file private; give it the usual mode under umask.
    mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    temp->assign(buf.data());
    return fd;
}

static void draw_progress(const std::string &name, int64_t done, int64_t total, int32_t rate) {
    constexpr int kWidth = 30;
    int filled = total > 0 ? int(done * kWidth / total) : 0;
    std::string bar(size_t(filled), '#');
    bar.append(size_t(kWidth - filled), '.');
    std::printf("\r%s [%s] %3d%% %lld/%lld s", name.c_str(), bar.c_str(),
                total > 0 ? int(done * 100 / total) : 0, (long long)(done / rate),
                (long long)(total / rate));
    std::fflush(stdout);
}

// Renders one entry into the open temporary file; false with *error.
static bool render_one(HostPlugin &host, const std::string &entry, const std::string &output,
                       int fd, double seconds, double fade, bool progress, std::string *error) {
    Render render;
    if (!render.Start(host.Plugin(), entry, seconds, fade, error)) {
        close(fd);
        return false;
    }
    SF_INFO info{};
    info.samplerate = render.rate();
    info.channels = 1;
    const bool flac = ends_with_flac(output);
    if (flac)
        info.format = SF_FORMAT_FLAC | (render.bits() == 8 ? SF_FORMAT_PCM_S8 : SF_FORMAT_PCM_16);
    else
        info.format = SF_FORMAT_WAV | (render.bits() == 8 ? SF_FORMAT_PCM_U8 : SF_FORMAT_PCM_16);
    SNDFILE *file = sf_open_fd(fd, SFM_WRITE, &info, SF_TRUE);
    if (file == nullptr) {
        *error = output + ": cannot write: " + sf_strerror(nullptr);
        close(fd);
        return false;
    }
    // Frames are gathered into large writes: one write call per frame
    // would cost more than the emulation itself on a fast machine.
    constexpr size_t kBatchSamples = 1 << 16;
    std::vector<int16_t> pending;
    pending.reserve(kBatchSamples + 4096);
    auto flush = [&] {
        sf_count_t n = sf_count_t(pending.size());
        bool written = n == 0 || sf_write_short(file, pending.data(), n) == n;
        pending.clear();
        return written;
    };
    int64_t last_drawn = -1;
    bool ok = true;
    while (!render.finished()) {
        if (interrupted()) {
            ok = false;
            *error = entry + ": export interrupted";
            break;
        }
        const std::vector<int16_t> &pcm = render.Next16();
        pending.insert(pending.end(), pcm.begin(), pcm.end());
        if (pcm.empty() || pending.size() >= kBatchSamples || render.finished()) {
            if (!flush()) {
                ok = false;
                *error = output + ": write failed: " + sf_strerror(file);
                break;
            }
        }
        if (pcm.empty())
            break;
        int64_t second = render.done_samples() / render.rate();
        if (progress && second != last_drawn) {
            draw_progress(output, render.done_samples(), render.total_samples(), render.rate());
            last_drawn = second;
        }
    }
    if (progress) {
        draw_progress(output, render.done_samples(), render.total_samples(), render.rate());
        std::printf("\n");
    }
    if (sf_close(file) != 0 && ok) {
        ok = false;
        *error = output + ": cannot finish the file";
    }
    return ok;
}

int export_entries(HostPlugin &host, const std::vector<std::string> &entries,
                   const std::vector<std::string> &outputs, double seconds, double fade,
                   bool progress) {
    std::vector<std::string> temps;
    auto discard = [&temps] {
        for (const std::string &t : temps)
            unlink(t.c_str());
    };
    for (size_t i = 0; i < entries.size(); i++) {
        std::string title, error;
        if (!host.Check(entries[i], &title, &error)) {
            discard();
            std::fprintf(stderr, "chiplark: %s\n", error.c_str());
            return 1;
        }
        std::string temp;
        int fd = make_temp(outputs[i], &temp);
        if (fd < 0) {
            discard();
            std::fprintf(stderr, "chiplark: %s: cannot create a file there\n", outputs[i].c_str());
            return 1;
        }
        temps.push_back(temp);
        if (!render_one(host, entries[i], outputs[i], fd, seconds, fade, progress, &error)) {
            discard();
            std::fprintf(stderr, "chiplark: %s\n", error.c_str());
            return interrupted() ? kExitInterrupted : 1;
        }
    }
    if (interrupted()) {
        discard();
        std::fprintf(stderr, "chiplark: export interrupted\n");
        return kExitInterrupted;
    }
    for (size_t i = 0; i < temps.size(); i++) {
        if (rename(temps[i].c_str(), outputs[i].c_str()) != 0) {
            // Take back the outputs already in place: all or nothing.
            for (size_t j = 0; j < i; j++)
                unlink(outputs[j].c_str());
            for (size_t j = i; j < temps.size(); j++)
                unlink(temps[j].c_str());
            std::fprintf(stderr, "chiplark: %s: cannot rename the finished file into place\n",
                         outputs[i].c_str());
            return 1;
        }
    }
    return 0;
}
