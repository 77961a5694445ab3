// picture: the whole song rendered once for its ending, then every channel
// group rendered alone in its own child process for exactly that length,
// reduced there to one peak and one RMS value per pixel column, and drawn
// into a PNG.
#include "host/Cleanup.h"
#include "host/Cli.h"
#include "host/Commands.h"
#include "host/Entry.h"
#include "host/Picture.h"
#include "host/Render.h"
#include "host/Stems.h"
#include "host/Text.h"

#include <CLI/CLI.hpp>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// The child's reply: one byte (1 when any sample was not zero), then the
// peak and the RMS columns as floats in machine order.
static bool envelope_work(GroupRender &render, int reply_fd, int columns, std::string *error) {
    // Sized from the render's own total, so that every group's columns span the same stretch of
    // time when they are given the same ending.
    EnvelopeBuilder env(render.total(), columns);
    while (!render.finished()) {
        const std::vector<int16_t> &pcm = render.Next16();
        // An empty block also ends the loop, so a render that has nothing more to give cannot keep
        // it spinning.
        if (pcm.empty())
            break;
        env.Add(pcm.data(), pcm.size());
    }
    std::vector<uint8_t> reply(1, env.heard() ? 1 : 0);
    // The order matters: run_picture reads the peaks right after the first byte and the RMS values
    // after them.
    for (const std::vector<float> &values : {env.peak(), env.rms()}) {
        const uint8_t *bytes = reinterpret_cast<const uint8_t *>(values.data());
        reply.insert(reply.end(), bytes, bytes + values.size() * sizeof(float));
    }
    size_t done = 0;
    // One write may take only part of the reply, so the loop goes on from the last byte accepted.
    while (done < reply.size()) {
        ssize_t n = write(reply_fd, reply.data() + done, reply.size() - done);
        // A signal that arrives before anything is written is no failure; the same bytes are tried
        // again.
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

// Where the picture goes: "-" is standard output; a regular file, or a
// link to one (the file it names is written, the link stays), is written
// under a temporary name beside it and renamed when whole. A folder, a
// missing folder, or an existing file without --force is refused before
// any rendering. *path gets the file to write ("" for standard output).
static bool check_output(const std::string &output, bool force, std::string *path, std::string *error) {
    if (output == "-") {
        if (isatty(STDOUT_FILENO)) {
            *error = "-: standard output is a terminal; a PNG goes to a file or a pipe";
            return false;
        }
        // The empty path is the sign by which write_picture chooses standard output.
        path->clear();
        return true;
    }
    *path = output;
    struct stat st;
    // lstat looks at the link itself, where stat would follow it. Resolving the link here makes
    // the later rename replace the file it names; renaming onto the link would replace the link.
    if (lstat(output.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        char resolved[PATH_MAX];
        if (realpath(output.c_str(), resolved) == nullptr) {
            *error = output + ": a link to nothing";
            return false;
        }
        *path = resolved;
    }
    // When stat fails the path usually does not exist yet, which is fine for a new file; the
    // folder checks below still apply.
    if (stat(path->c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) {
            *error = output + ": is a folder";
            return false;
        }
        // Renaming onto a device or a named pipe would put an ordinary file in its place, so these
        // are refused even with --force.
        if (!S_ISREG(st.st_mode)) {
            *error = output + ": not a regular file";
            return false;
        }
        if (!force) {
            *error = output + ": exists (add --force to replace it)";
            return false;
        }
    }
    const size_t slash = path->rfind('/');
    // "song.png" gives ".", "/song.png" gives "/" (the part before the slash would be empty), and
    // "out/song.png" gives "out".
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path->substr(0, slash);
    if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        *error = output + ": the folder " + folder + " does not exist";
        return false;
    }
    // Write permission is needed on the folder, not on an old file: the temporary file is created
    // there and the rename changes the folder's entries.
    if (access(folder.c_str(), W_OK) != 0) {
        *error = output + ": the folder " + folder + " cannot be written";
        return false;
    }
    return true;
}

namespace {

// The output field keeps the user's spelling and is used in messages; the file really written is
// the path that check_output returns, which differs for a link.
struct PictureArgs {
    std::string entry, output, playlist;
    int width = kPictureDefaultWidth, height = kPictureDefaultHeight;
    bool force = false;
    RenderSettings settings;
};

// Writes the PNG to the checked path (or standard output).
int write_picture(const PictureSong &picture, const PictureArgs &args, const std::string &path) {
    std::string error;
    if (path.empty()) {
        if (!picture_write_png(picture, args.width, args.height, STDOUT_FILENO, &error))
            return report(kExitFile, "-", error);
        return kExitOk;
    }
    const size_t slash = path.rfind('/');
    // The temporary file shares the target's folder because rename works only within one file
    // system. "out/song.png" gives "out/.song.png.part-XXXXXX", and "song.png" gives
    // "./.song.png.part-XXXXXX".
    std::string temp = (slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1)) + "." +
                       (slash == std::string::npos ? path : path.substr(slash + 1)) + ".part-XXXXXX";
    // mkstemp replaces the six X's inside temp itself, so the name can be registered for cleanup
    // only after this call.
    int fd = mkstemp(temp.data());
    if (fd < 0 || !cleanup_add_file(temp)) {
        // Registration failed although the file exists: it is removed by hand, since cleanup does
        // not know of it.
        if (fd >= 0) {
            close(fd);
            unlink(temp.c_str());
        }
        return report(kExitFile, args.output, "cannot create a file there");
    }
    bool ok = picture_write_png(picture, args.width, args.height, fd, &error);
    // A replaced file keeps its mode; a new one gets the usual mode under umask.
    struct stat st;
    // The umask can be read only by setting it, so it is set to 0 and put back at once.
    const mode_t mask = umask(0);
    umask(mask);
    // mkstemp creates the file for its owner alone, so the mode has to be set. With a umask of 022
    // a new picture gets 0644; 07777 keeps the permission bits of an old file and drops its type
    // bits.
    fchmod(fd, stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : (0666 & ~mask));
    // close stands first in the condition so that it runs even after a failed drawing. It can
    // report a late write error, but an earlier message is kept.
    if (close(fd) != 0 && ok) {
        ok = false;
        error = "cannot finish the file";
    }
    if (!ok) {
        cleanup_remove(temp);
        return report(kExitFile, args.output, error);
    }
    if (rename(temp.c_str(), path.c_str()) != 0) {
        cleanup_remove(temp);
        return report(kExitFile, args.output, "cannot rename the finished file into place");
    }
    // Forgotten only after the rename, so until then the temporary file stays registered for
    // removal.
    cleanup_forget(temp);
    return kExitOk;
}

// How the ending shows: in seconds, with the sound's stop for a song that
// ended by silence (the trimmed silence before its end).
PictureEnding picture_ending(const songs::Ending &e, int32_t rate, const songs::EndingSettings &settings) {
    PictureEnding out;
    // A rate of zero or less counts as 1 to keep the divisions defined.
    const double r = rate > 0 ? rate : 1;
    out.length = double(e.total()) / r;
    if (e.fade > 0)
        out.fade_start = double(e.length) / r;
    if (e.loop_start >= 0 && e.loop_length > 0) {
        out.loop_start = double(e.loop_start) / r;
        out.loop_length = double(e.loop_length) / r;
    }
    // With a length of 2,880,000 samples at 48,000 Hz and trim_ms at 500, the sound stops at 59.5
    // s. The result is held at 0 because a negative value would mean "not known".
    if (e.source == songs::Source::Silence)
        out.silence_at = std::max(0.0, double(e.length) / r - double(settings.trim_ms) / 1000.0);
    switch (e.source) {
    case songs::Source::Silence: out.source = "ends where the sound stops"; break;
    case songs::Source::Loop: out.source = "loop found in the sound"; break;
    case songs::Source::Default: out.source = "no end found: the default length"; break;
    case songs::Source::Forced: out.source = "the length asked for"; break;
    case songs::Source::Playlist: out.source = "length from the playlist"; break;
    case songs::Source::Nsfe: out.source = "length from the NSFe file"; break;
    case songs::Source::Nsf2: out.source = "length from the NSF2 file"; break;
    default: break;
    }
    return out;
}

int run_picture(CommandContext &context, const PictureArgs &args) {
    HostPlugin *host = context.Host();
    if (host == nullptr)
        return context.exit_code;
    PrivateOptions &options = context.Options();
    EntryResolver resolver(context, args.playlist);
    Entry entry;
    std::string error, path;
    int code = kExitFile;
    if (!resolver.Resolve(args.entry, &entry, &error, &code))
        return report(code, "", error);
    // Done before decide_ending and the group renders, so a bad output path costs no rendering.
    if (!check_output(args.output, args.force, &path, &error))
        return report(kExitFile, "", error);
    warn_unemulated_chips(entry);
    const songs::FileInfo &info = *entry.info;
    const ChannelMask run_heard = options.Channels();
    // Here kExternalGroup serves as a count: a file without an extra chip gets groups 0 to
    // kExternalGroup - 1 and no lane for the external one.
    const int lanes = info.chip != 0 ? kChannelGroups : kExternalGroup;
    // The envelopes must have exactly one value per plot column, so the width comes from the
    // layout for this size and number of lanes.
    const PictureLayout layout = picture_layout(args.width, args.height, size_t(lanes));
    const size_t columns = size_t(layout.plot_w);
    // The byte count envelope_work sends: the flag and two float arrays. With 1000 columns and
    // 4-byte floats that is 8001.
    const size_t reply_size = 1 + 2 * columns * sizeof(float);

    songs::Ending ending;
    int32_t rate = 0;
    // Decided once, ahead of the loop: all groups are rendered to this one ending, which keeps
    // their lanes aligned in time.
    if (!decide_ending(*host, options, entry, args.settings, &ending, &rate, &error))
        return report(kExitFile, "", error);
    PictureSong picture;
    for (int g = 0; g < lanes; g++) {
        PictureLane lane;
        lane.label = group_label(g, info.chip);
        // A muted group is not rendered at all; its empty peak and rms make a blank lane.
        if (!(run_heard & group_bit(g))) {
            lane.note = "muted";
            picture.lanes.push_back(lane);
            continue;
        }
        std::vector<uint8_t> reply;
        // This runs in the child, so what it changes in memory is not seen here; the result comes
        // back only as bytes through reply_fd.
        GroupWork work = [&](GroupRender &render, int reply_fd, std::string *message) {
            return envelope_work(render, reply_fd, int(columns), message);
        };
        if (!run_group(*host, options, entry, group_bit(g), ending, work, &reply, &error))
            return report(kExitFile, "", error);
        // The copies below rely on this exact size; a shorter reply would be read past its end.
        if (reply.size() != reply_size)
            return report(kExitFile, args.entry, std::string("the render of ") + kGroupLabels[g] + " gave no envelope");
        if (reply[0] == 0) {
            lane.note = "silent";
        } else {
            lane.peak.resize(columns);
            lane.rms.resize(columns);
            // The floats start at byte 1 and so may not be aligned, which is why they are copied
            // as bytes and not read through a float pointer.
            std::memcpy(lane.peak.data(), reply.data() + 1, columns * sizeof(float));
            std::memcpy(lane.rms.data(), reply.data() + 1 + columns * sizeof(float), columns * sizeof(float));
        }
        picture.lanes.push_back(lane);
    }
    // Puts back the channel mask read before the groups were rendered one by one.
    options.SetChannels(run_heard, &error);

    picture.ending = picture_ending(ending, rate, args.settings.ending);
    const char *dot = "  \xC2\xB7  ";
    const std::string &artist = entry.song.author.empty() ? info.artist : entry.song.author;
    picture.title = safe_text(entry.song.title.empty() ? info.title : entry.song.title);
    std::string detail;
    // Left out for a file with one song and no title of its own. Otherwise it reads "song 3 of
    // 12", followed by the file's title when the large title is already taken by the song's.
    if (info.songs.size() > 1 || !entry.song.title.empty())
        detail = "song " + std::to_string(entry.position) + " of " + std::to_string(info.songs.size()) +
                 (entry.song.title.empty() ? "" : " of " + safe_text(info.title)) + dot;
    if (!artist.empty())
        detail += safe_text(artist) + dot;
    detail += info.chip == 0 ? "console sound unit" : "console sound unit + " + chip_list(info.chip, " + ", false);
    detail += dot + std::to_string(rate) + " Hz" + dot;
    const size_t slash = entry.file.rfind('/');
    detail += safe_text(slash == std::string::npos ? entry.file : entry.file.substr(slash + 1));
    picture.detail = detail;
    return write_picture(picture, args, path);
}

}  // namespace

void add_picture_command(CLI::App &app, CommandContext &context) {
    // Shared because the options write into these fields when the command line is parsed, after
    // this function has returned; the callback's copy keeps them alive until then.
    auto args = std::make_shared<PictureArgs>();
    CLI::App *pic = app.add_subcommand("picture", "Draw a song's channel groups over time as a PNG");
    pic->add_option("ENTRY", args->entry, "a file path (its start song) or nsf://PATH?N")->required();
    pic->add_option("-o,--output", args->output, "the PNG file to write, '-' for standard output")->required();
    pic->add_option("--width", args->width, "picture width in pixels")
        ->capture_default_str()
        ->check(CLI::Range(kPictureMinWidth, kPictureMaxWidth));
    pic->add_option("--height", args->height, "picture height in pixels")
        ->capture_default_str()
        ->check(CLI::Range(kPictureMinHeight, kPictureMaxHeight));
    pic->add_flag("--force", args->force, "replace an existing file");
    add_playlist_option(pic, &args->playlist);
    add_ending_options(pic, &args->settings);
    add_run_options(pic, &context.run);
    pic->callback([&context, args] { context.exit_code = run_picture(context, *args); });
}
