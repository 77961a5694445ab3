// picture: every channel group of a song rendered alone in its own child
// process, reduced there to one peak and one RMS value per pixel column,
// and drawn into a PNG.
#include "host/Commands.h"
#include "host/Picture.h"
#include "host/Render.h"
#include "host/Stems.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// The child's reply: one byte (1 when any sample was not zero), then the
// peak and the RMS columns as floats in machine order.
static bool envelope_work(Render &render, int reply_fd, int columns, std::string *error) {
    EnvelopeBuilder env(render.total_samples(), columns);
    while (!render.finished()) {
        if (interrupted()) {
            *error = "picture interrupted";
            return false;
        }
        const std::vector<int16_t> &pcm = render.Next16();
        if (pcm.empty())
            break;
        env.Add(pcm.data(), pcm.size());
    }
    std::vector<uint8_t> reply(1, env.heard() ? 1 : 0);
    for (const std::vector<float> &values : {env.peak(), env.rms()}) {
        const uint8_t *bytes = reinterpret_cast<const uint8_t *>(values.data());
        reply.insert(reply.end(), bytes, bytes + values.size() * sizeof(float));
    }
    size_t done = 0;
    while (done < reply.size()) {
        ssize_t n = write(reply_fd, reply.data() + done, reply.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            *error = "cannot hand the envelope back";
            return false;
        }
        done += size_t(n);
    }
    return true;
}

// Refuses an output that cannot be written before any rendering: a folder,
// a missing parent folder, or an existing file without --force.
static bool check_output(const std::string &output, bool force, std::string *error) {
    struct stat st;
    if (stat(output.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) {
            *error = output + ": is a folder";
            return false;
        }
        if (!force) {
            *error = output + ": already exists (use --force to replace it)";
            return false;
        }
    }
    size_t slash = output.rfind('/');
    std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : output.substr(0, slash);
    if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        *error = output + ": the folder " + folder + " does not exist";
        return false;
    }
    if (access(folder.c_str(), W_OK) != 0) {
        *error = output + ": the folder " + folder + " cannot be written";
        return false;
    }
    return true;
}

int picture_entry(HostPlugin &host, const std::string &entry, const std::string &output,
                  const OptionBytes &options, double seconds, double fade, int width, int height,
                  bool force) {
    std::string title, error;
    SongFile song;
    if (!host.Check(entry, &title, &error) || !read_song_file(entry, &song, &error) ||
        !check_output(output, force, &error)) {
        std::fprintf(stderr, "chiplark: %s\n", error.c_str());
        return 1;
    }
    GroupRenderer groups;
    if (!groups.Open(options, &error)) {
        std::fprintf(stderr, "chiplark: %s\n", error.c_str());
        return 1;
    }
    const std::string chips = chip_names(song.chips);
    const int lanes = chips.empty() ? 5 : 6;
    const PictureLayout layout = picture_layout(width, height, size_t(lanes));
    const size_t columns = size_t(layout.plot_w);

    PictureSong picture;
    picture.title = escape_text(title);
    for (int g = 0; g < lanes; g++) {
        PictureLane lane;
        lane.label = g == kExternalGroup ? chips : kChannelGroups[g].label;
        if (!groups.heard(g)) {
            lane.note = "muted";
            picture.lanes.push_back(lane);
            continue;
        }
        std::vector<uint8_t> reply;
        GroupRenderer::Work work = [&](Render &render, int reply_fd, std::string *message) {
            return envelope_work(render, reply_fd, int(columns), message);
        };
        if (!groups.Run(host, entry, kChannelGroups[g].bit, seconds, fade, work, &reply, &error)) {
            std::fprintf(stderr, "chiplark: %s\n", error.c_str());
            return interrupted() ? kExitInterrupted : 1;
        }
        if (reply.size() != 1 + 2 * columns * sizeof(float)) {
            std::fprintf(stderr, "chiplark: %s: the render of %s gave no envelope\n", entry.c_str(),
                         kChannelGroups[g].label);
            return 1;
        }
        if (reply[0] == 0) {
            lane.note = "silent";
        } else {
            lane.peak.resize(columns);
            lane.rms.resize(columns);
            std::memcpy(lane.peak.data(), reply.data() + 1, columns * sizeof(float));
            std::memcpy(lane.rms.data(), reply.data() + 1 + columns * sizeof(float),
                        columns * sizeof(float));
        }
        picture.lanes.push_back(lane);
    }

    PictureEnding &ending = picture.ending;
    ending.length = seconds;
    if (fade > 0)
        ending.fade_start = std::max(0.0, seconds - fade);
    ending.source = "the asked length";
    static constexpr int32_t kRateForCode[4] = {11025, 22050, 44100, 48000};
    picture.detail = std::string(chips.empty() ? "console sound unit" : "console sound unit + " + chips) +
                     "  \xC2\xB7  " + std::to_string(kRateForCode[options.format >> 6]) + " Hz  \xC2\xB7  " +
                     picture_clock(seconds) + "  \xC2\xB7  " + escape_text(song.path);

    // Written under a temporary name beside the output, renamed when whole.
    size_t slash = output.rfind('/');
    std::string pattern = (slash == std::string::npos ? std::string("./") : output.substr(0, slash + 1)) +
                          "." + (slash == std::string::npos ? output : output.substr(slash + 1)) +
                          ".part-XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    int fd = mkstemp(buf.data());
    if (fd < 0) {
        std::fprintf(stderr, "chiplark: %s: cannot create a file there\n", output.c_str());
        return 1;
    }
    const std::string temp = buf.data();
    bool ok = picture_write_png(picture, width, height, fd, &error);
    // A replaced file keeps its mode; a new one gets the usual mode under umask.
    struct stat st;
    mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, stat(output.c_str(), &st) == 0 ? (st.st_mode & 07777) : (0666 & ~mask));
    if (close(fd) != 0 && ok) {
        ok = false;
        error = "cannot finish the file";
    }
    if (ok && interrupted()) {
        ok = false;
        error = "picture interrupted";
    }
    if (!ok || rename(temp.c_str(), output.c_str()) != 0) {
        unlink(temp.c_str());
        std::fprintf(stderr, "chiplark: %s: %s\n", output.c_str(),
                     ok ? "cannot rename the finished file into place" : error.c_str());
        return interrupted() ? kExitInterrupted : 1;
    }
    return 0;
}
