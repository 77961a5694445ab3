// ChildStream: spawning, reading and reaping a `chiplark stream` child.
#include "gst/ChildStream.h"

#include <glib.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

// A header far larger than 255 songs' titles and lengths is not ours.
static constexpr size_t kMaxHeaderBytes = 256 * 1024;
// How long a child asked to stop may take before it is killed.
static constexpr int kStopGraceMs = 1000;
// The PCM pipe's size: 1 MB is the unprivileged maximum by default.
static constexpr int kPipeBytes = 1 << 20;
// How long a child that closed its output may take to exit.
static constexpr int kExitGraceMs = 2000;

ChildStream::~ChildStream() { Stop(); }

// Copies data into an in-memory file that becomes the child's standard input, then keeps pipes to
// its output and error streams. pid_ and both descriptors are overwritten, not released, so an
// earlier child must be stopped first. On failure *error holds the reason and the members are
// unchanged.
bool ChildStream::Spawn(const std::vector<std::string> &argv, const uint8_t *data, size_t size, std::string *error) {
    int input = memfd_create("chiplark-input", MFD_CLOEXEC);
    if (input < 0) {
        *error = std::string("cannot hand the file to the command: ") + std::strerror(errno);
        return false;
    }
    size_t done = 0;
    // write may take only part of the data, so the loop continues from done; a signal before any
    // byte was written just repeats the call.
    while (done < size) {
        ssize_t n = write(input, data + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += size_t(n);
    }
    // The child shares this descriptor's file offset, so without the rewind it would start reading
    // at the end and see empty input.
    if (done != size || lseek(input, 0, SEEK_SET) != 0) {
        close(input);
        *error = "cannot hand the file to the command";
        return false;
    }
    std::vector<gchar *> args;
    // The array only borrows the strings of argv, which outlive the spawn call.
    for (const std::string &a : argv)
        args.push_back(const_cast<gchar *>(a.c_str()));
    args.push_back(nullptr);
    GError *gerror = nullptr;
    GPid pid = 0;
    gint out = -1, err = -1;
    // The child gets only its three standard descriptors: pipes of other
    // streams never leak into it, so each stream's end is seen on time.
    gboolean ok = g_spawn_async_with_pipes_and_fds(
        nullptr, args.data(), nullptr,
        GSpawnFlags(G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_SEARCH_PATH | G_SPAWN_CLOEXEC_PIPES), nullptr, nullptr, input,
        -1, -1, nullptr, nullptr, 0, &pid, nullptr, &out, &err, &gerror);
    // The child holds its own duplicate as standard input, so the parent's copy is closed whether
    // or not the spawn worked.
    close(input);
    if (!ok) {
        *error = gerror != nullptr ? gerror->message : "cannot start the command";
        g_clear_error(&gerror);
        return false;
    }
    // The spawn flags leave reaping to this class, so the process id stays reserved until Reap or
    // Stop collects the exit status.
    pid_ = pid;
    out_fd_ = out;
    err_fd_ = err;
    // Only the error pipe is non-blocking: ErrorLine drains it without polling, while reads of the
    // output pipe go through Wait first.
    fcntl(err_fd_, F_SETFL, fcntl(err_fd_, F_GETFL) | O_NONBLOCK);
    // A roomier pipe (about 12 s of 44100 Hz sound) lets the child render
    // ahead in long runs instead of waking the reader every 64 KB.
    fcntl(out_fd_, F_SETPIPE_SZ, kPipeBytes);
    // Left-over bytes of an earlier stream would otherwise be returned by Read ahead of the new
    // one's.
    pending_.clear();
    return true;
}

// Waits until the output pipe can be read or wake_fd is signalled; a negative wake_fd leaves the
// second entry out. An interrupted poll starts again with the full timeout.
ChildStream::Result ChildStream::Wait(int timeout_ms, int wake_fd) {
    pollfd fds[2] = {{out_fd_, POLLIN, 0}, {wake_fd, POLLIN, 0}};
    for (;;) {
        int n = poll(fds, wake_fd >= 0 ? 2 : 1, timeout_ms);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return kBroken;
        if (n == 0)
            return kTimeout;
        // Checked before the output pipe, so a wake-up wins even when sound is also waiting.
        if (wake_fd >= 0 && (fds[1].revents & POLLIN) != 0)
            return kWoken;
        // A hang-up or error on the pipe also ends here; the caller's read then tells end of
        // stream from failure.
        return kOk;
    }
}

// Undoes the header's escapes: \xHH stands for one byte.
static std::string unescape(const std::string &text) {
    std::string out;
    for (size_t i = 0; i < text.size(); i++) {
        // For example \x41 gives 4 * 16 + 1 = 65, the letter A. An incomplete or non-hex sequence
        // is copied unchanged.
        if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x' && g_ascii_isxdigit(text[i + 2]) &&
            g_ascii_isxdigit(text[i + 3])) {
            out += char(g_ascii_xdigit_value(text[i + 2]) * 16 + g_ascii_xdigit_value(text[i + 3]));
            // Three here plus the loop's own step skip the four characters of the escape.
            i += 3;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Accepts a decimal number only if it fills the rest of the text and fits: "12x" and out-of-range
// values are refused, and *value is then left alone.
static bool to_int(const std::string &text, int64_t *value) {
    if (text.empty())
        return false;
    char *end = nullptr;
    // strtoll sets errno on overflow but never clears it, so an old error would look like a new
    // one.
    errno = 0;
    long long v = std::strtoll(text.c_str(), &end, 10);
    if (errno != 0 || end == text.c_str() || *end != '\0')
        return false;
    *value = v;
    return true;
}

// One "KEY VALUE" line into the record; false when a known key is malformed.
static bool take_field(const std::string &line, StreamInfo *info) {
    size_t space = line.find(' ');
    // Without a space the whole line is the key and the value is empty: a bare "rate" is
    // malformed, a bare "title" gives an empty title.
    std::string key = line.substr(0, space);
    std::string value = space == std::string::npos ? "" : line.substr(space + 1);
    int64_t n = 0;
    auto number = [&](auto *field) {
        if (!to_int(value, &n))
            return false;
        *field = decltype(+*field)(n);
        return true;
    };
    // "song-title N TEXT" and "song-length N SAMPLES", N from 1 to songs.
    auto per_song = [&](auto *list, auto convert) {
        size_t gap = value.find(' ');
        int64_t song = 0;
        if (gap == std::string::npos || !to_int(value.substr(0, gap), &song) || song < 1 || song > 255)
            return false;
        // Entries may come in any order: song 3 on an empty list grows it to three and fills index
        // 2, leaving the first two at their defaults.
        if (list->size() < size_t(song))
            list->resize(size_t(song));
        return convert(value.substr(gap + 1), &(*list)[size_t(song - 1)]);
    };
    if (key == "rate")
        return number(&info->rate);
    if (key == "bits")
        return number(&info->bits);
    if (key == "songs")
        return number(&info->songs);
    if (key == "song")
        return number(&info->song);
    if (key == "track")
        return number(&info->track);
    if (key == "start")
        return number(&info->start);
    if (key == "length")
        return number(&info->length);
    if (key == "fade")
        return number(&info->fade);
    if (key == "title")
        info->title = unescape(value);
    else if (key == "album")
        info->album = unescape(value);
    else if (key == "artist")
        info->artist = unescape(value);
    else if (key == "copyright")
        info->copyright = unescape(value);
    else if (key == "chips")
        info->chips = unescape(value);
    else if (key == "song-title")
        return per_song(&info->song_titles, [](const std::string &v, std::string *out) {
            *out = unescape(v);
            return true;
        });
    else if (key == "song-length")
        return per_song(&info->song_lengths,
                        [](const std::string &v, int64_t *out) { return to_int(v, out) && *out >= 0; });
    // Unknown keys are ignored, so extra header lines do not break the stream.
    return true;
}

// Reads lines up to "data", the first of which must be the exact signature. The timeout applies to
// each wait, not to the whole header, and fields the header omits keep the values info came in
// with.
ChildStream::Result ChildStream::ReadHeader(StreamInfo *info, int timeout_ms, int wake_fd) {
    std::string text;
    bool first = true;
    uint8_t chunk[4096];
    for (;;) {
        size_t eol;
        while ((eol = text.find('\n')) != std::string::npos) {
            std::string line = text.substr(0, eol);
            text.erase(0, eol + 1);
            if (first) {
                if (line != "chiplark-stream 1")
                    return kBroken;
                first = false;
            } else if (line == "data") {
                // The last read may have run past the header, so the sound bytes already taken are
                // kept for Read to return first.
                pending_.assign(text.begin(), text.end());
                const bool sane = (info->bits == 8 || info->bits == 16) && info->rate > 0 && info->rate <= 192000 &&
                                  info->length >= 0 && info->start >= 0 && info->start <= info->length;
                return sane ? kOk : kBroken;
            } else if (!take_field(line, info)) {
                return kBroken;
            }
        }
        // Complete lines have been removed by now, so the limit measures one unfinished line.
        if (text.size() > kMaxHeaderBytes)
            return kBroken;
        Result r = Wait(timeout_ms, wake_fd);
        if (r != kOk)
            return r;
        ssize_t n = read(out_fd_, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n == 0 ? kEnd : kBroken;
        text.append(reinterpret_cast<const char *>(chunk), size_t(n));
    }
}

// Returns whatever is available, which may be less than size. size must be above 0, since a
// zero-byte read would look like the end of the stream.
ChildStream::Result ChildStream::Read(uint8_t *buffer, size_t size, size_t *got, int timeout_ms, int wake_fd) {
    *got = 0;
    if (!pending_.empty()) {
        size_t n = std::min(size, pending_.size());
        std::memcpy(buffer, pending_.data(), n);
        pending_.erase(pending_.begin(), pending_.begin() + ptrdiff_t(n));
        *got = n;
        return kOk;
    }
    for (;;) {
        Result r = Wait(timeout_ms, wake_fd);
        if (r != kOk)
            return r;
        ssize_t n = read(out_fd_, buffer, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return kBroken;
        if (n == 0)
            return kEnd;
        *got = size_t(n);
        return kOk;
    }
}

// Checks every 5 ms for up to about ms milliseconds, and at least once even for 0. ECHILD means
// there is no child left to wait for, so it counts as gone.
bool ChildStream::Reap(int ms) {
    for (int waited = 0;; waited += 5) {
        pid_t r = waitpid(pid_, &status_, WNOHANG);
        if (r == pid_ || (r < 0 && errno == ECHILD)) {
            pid_ = -1;
            return true;
        }
        if (waited >= ms)
            return false;
        struct timespec five_ms = {0, 5 * 1000 * 1000};
        nanosleep(&five_ms, nullptr);
    }
}

// Asks the child to end, then kills it after the grace period. Resetting pid_ and the descriptors
// makes repeated calls harmless; status_ stays for Finish to read.
void ChildStream::Stop() {
    // The guard matters: kill with -1 would signal every process the user may signal.
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        if (!Reap(kStopGraceMs)) {
            kill(pid_, SIGKILL);
            while (waitpid(pid_, &status_, 0) < 0 && errno == EINTR) {}
            pid_ = -1;
        }
    }
    if (out_fd_ >= 0)
        close(out_fd_);
    if (err_fd_ >= 0)
        close(err_fd_);
    out_fd_ = err_fd_ = -1;
}

std::string ChildStream::ErrorLine() {
    std::string text;
    char chunk[512];
    ssize_t n;
    // The size is tested before each read, so the text can reach 4095 + 512 bytes. The loop also
    // stops when the pipe is empty, even if its other end is still open.
    while (text.size() < 4096 && (n = read(err_fd_, chunk, sizeof chunk)) > 0)
        text.append(chunk, size_t(n));
    // Warnings may come first; the error is the last line that is not one.
    std::string line;
    size_t at = 0;
    while (at < text.size()) {
        size_t eol = text.find('\n', at);
        std::string one = text.substr(at, eol == std::string::npos ? std::string::npos : eol - at);
        at = eol == std::string::npos ? text.size() : eol + 1;
        // The first non-empty line is taken even if it is a warning, so a child that printed only
        // warnings still yields one; later lines replace it only if they are not warnings.
        if (!one.empty() && (line.empty() || one.rfind("chiplark: warning:", 0) != 0))
            line = one;
    }
    return line;
}

// Gives the child time to exit by itself, then turns its result into a message, empty for exit
// code 0 even if warnings were printed.
std::string ChildStream::Finish() {
    if (pid_ > 0 && !Reap(kExitGraceMs))
        Stop();
    // Read before the Stop below closes the pipe. A child that had to be stopped above has no pipe
    // left, so its message comes from status_ alone.
    std::string line = err_fd_ >= 0 ? ErrorLine() : "";
    Stop();
    if (WIFEXITED(status_) && WEXITSTATUS(status_) == 0)
        return "";
    if (!line.empty())
        return line;
    if (WIFSIGNALED(status_))
        return std::string("the emulation crashed (") + strsignal(WTERMSIG(status_)) + ")";
    return "the emulation ended with exit code " + std::to_string(WEXITSTATUS(status_));
}
