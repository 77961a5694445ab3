// picture: every channel group of a song rendered alone in its own child
// process, reduced there to one peak and one RMS value per pixel column,
// and drawn into a PNG.
#include "host/Cleanup.h"
#include "host/Cli.h"
#include "host/Commands.h"
#include "host/Picture.h"
#include "host/Render.h"
#include "host/Stems.h"
#include "host/Text.h"

#include <CLI/CLI.hpp>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// The child's reply: one byte (1 when any sample was not zero), the sample
// rate as an int32, then the peak and the RMS columns as floats, all in
// machine order.
static bool envelope_work(Render &render, int reply_fd, int columns, std::string *error) {
    EnvelopeBuilder env(render.total_samples(), columns);
    while (!render.finished()) {
        const std::vector<int16_t> &pcm = render.Next16();
        if (pcm.empty())
            break;
        env.Add(pcm.data(), pcm.size());
    }
    std::vector<uint8_t> reply(1, env.heard() ? 1 : 0);
    const int32_t rate = render.rate();
    reply.insert(reply.end(), reinterpret_cast<const uint8_t *>(&rate),
                 reinterpret_cast<const uint8_t *>(&rate) + sizeof rate);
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

namespace {

struct PictureArgs {
    std::string entry, output;
    double seconds = kDefaultSeconds;
    double fade = kDefaultFadeSeconds;
    int width = kPictureDefaultWidth, height = kPictureDefaultHeight;
    bool force = false;
};

int run_picture(CommandContext &context, const PictureArgs &args) {
    HostPlugin *host = context.Host();
    if (host == nullptr)
        return context.exit_code;
    PrivateOptions &options = context.Options();
    std::string title, error;
    SongFile song;
    if (!host->Check(args.entry, &title, &error) || !read_song_file(args.entry, &song, &error) ||
        !check_output(args.output, args.force, &error))
        return report(kExitFile, "", error);
    const ChannelMask run_heard = options.Channels();
    const std::string chips = chip_names(song.chips);
    const int lanes = chips.empty() ? kExternalGroup : kChannelGroups;
    const PictureLayout layout = picture_layout(args.width, args.height, size_t(lanes));
    const size_t columns = size_t(layout.plot_w);
    const size_t reply_size = 1 + sizeof(int32_t) + 2 * columns * sizeof(float);

    PictureSong picture;
    int32_t rate = 0;
    for (int g = 0; g < lanes; g++) {
        PictureLane lane;
        lane.label = g == kExternalGroup ? chips : kGroupLabels[g];
        if (!(run_heard & group_bit(g))) {
            lane.note = "muted";
            picture.lanes.push_back(lane);
            continue;
        }
        std::vector<uint8_t> reply;
        GroupWork work = [&](Render &render, int reply_fd, std::string *message) {
            return envelope_work(render, reply_fd, int(columns), message);
        };
        if (!render_groups(*host, options, args.entry, group_bit(g), args.seconds, args.fade, work,
                           &reply, &error))
            return report(kExitFile, "", error);
        if (reply.size() != reply_size)
            return report(kExitFile, args.entry,
                          std::string("the render of ") + kGroupLabels[g] + " gave no envelope");
        std::memcpy(&rate, reply.data() + 1, sizeof rate);
        const uint8_t *values = reply.data() + 1 + sizeof rate;
        if (reply[0] == 0) {
            lane.note = "silent";
        } else {
            lane.peak.resize(columns);
            lane.rms.resize(columns);
            std::memcpy(lane.peak.data(), values, columns * sizeof(float));
            std::memcpy(lane.rms.data(), values + columns * sizeof(float), columns * sizeof(float));
        }
        picture.lanes.push_back(lane);
    }
    options.SetChannels(run_heard, &error);

    PictureEnding &ending = picture.ending;
    ending.length = args.seconds;
    if (args.fade > 0)
        ending.fade_start = std::max(0.0, args.seconds - args.fade);
    ending.source = "the asked length";
    const char *dot = "  \xC2\xB7  ";
    const size_t slash = song.path.rfind('/');
    picture.title = safe_text(song.title.empty() ? title : song.title);
    picture.detail = (song.songs > 1 ? "song " + std::to_string(song.song) + " of " +
                                           std::to_string(song.songs) + dot
                                     : std::string()) +
                     (chips.empty() ? "console sound unit" : "console sound unit + " + chips) +
                     (rate > 0 ? dot + std::to_string(rate) + " Hz" : std::string()) + dot +
                     safe_text(slash == std::string::npos ? song.path : song.path.substr(slash + 1));

    // Written under a temporary name beside the output, renamed when whole.
    const size_t out_slash = args.output.rfind('/');
    std::string temp = (out_slash == std::string::npos ? std::string("./") : args.output.substr(0, out_slash + 1)) +
                       "." + (out_slash == std::string::npos ? args.output : args.output.substr(out_slash + 1)) +
                       ".part-XXXXXX";
    int fd = mkstemp(temp.data());
    if (fd < 0 || !cleanup_add_file(temp)) {
        if (fd >= 0) {
            close(fd);
            unlink(temp.c_str());
        }
        return report(kExitFile, args.output, "cannot create a file there");
    }
    bool ok = picture_write_png(picture, args.width, args.height, fd, &error);
    // A replaced file keeps its mode; a new one gets the usual mode under umask.
    struct stat st;
    mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, stat(args.output.c_str(), &st) == 0 ? (st.st_mode & 07777) : (0666 & ~mask));
    if (close(fd) != 0 && ok) {
        ok = false;
        error = "cannot finish the file";
    }
    if (!ok) {
        cleanup_remove(temp);
        return report(kExitFile, args.output, error);
    }
    if (rename(temp.c_str(), args.output.c_str()) != 0) {
        cleanup_remove(temp);
        return report(kExitFile, args.output, "cannot rename the finished file into place");
    }
    cleanup_forget(temp);
    return kExitOk;
}

}  // namespace

void add_picture_command(CLI::App &app, CommandContext &context) {
    auto args = std::make_shared<PictureArgs>();
    CLI::App *pic = app.add_subcommand("picture", "Draw a song's channel groups over time as a PNG");
    pic->add_option("ENTRY", args->entry, "a file path or nsf://PATH?N")->required();
    pic->add_option("-o,--output", args->output, "the PNG file to write")->required();
    pic->add_option("--seconds", args->seconds, "seconds to draw")
        ->capture_default_str()
        ->check(CLI::Range(1.0 / 60, 86400.0));
    pic->add_option("--fade", args->fade, "seconds of fade-out at the end")
        ->capture_default_str()
        ->check(CLI::Range(0.0, 86400.0));
    pic->add_option("--width", args->width, "picture width in pixels")
        ->capture_default_str()
        ->check(CLI::Range(kPictureMinWidth, kPictureMaxWidth));
    pic->add_option("--height", args->height, "picture height in pixels")
        ->capture_default_str()
        ->check(CLI::Range(kPictureMinHeight, kPictureMaxHeight));
    pic->add_flag("--force", args->force, "replace an existing file");
    add_run_options(pic, &context.run);
    pic->callback([&context, args] { context.exit_code = run_picture(context, *args); });
}
