// export: entries rendered to WAV or FLAC files through libsndfile.
#include "host/Cleanup.h"
#include "host/Cli.h"
#include "host/Commands.h"
#include "host/Render.h"
#include "host/Stems.h"

#include <CLI/CLI.hpp>
#include <sndfile.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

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
    if (!cleanup_add_file(buf.data())) {
        close(fd);
        unlink(buf.data());
        return -1;
    }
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
            cleanup_remove(t);
    };
    for (size_t i = 0; i < entries.size(); i++) {
        std::string title, error;
        if (!host.Check(entries[i], &title, &error)) {
            discard();
            return report(kExitFile, "", error);
        }
        std::string temp;
        int fd = make_temp(outputs[i], &temp);
        if (fd < 0) {
            discard();
            return report(kExitFile, outputs[i], "cannot create a file there");
        }
        temps.push_back(temp);
        if (!render_one(host, entries[i], outputs[i], fd, seconds, fade, progress, &error)) {
            discard();
            return report(kExitFile, "", error);
        }
    }
    for (size_t i = 0; i < temps.size(); i++) {
        if (rename(temps[i].c_str(), outputs[i].c_str()) != 0) {
            // Take back the outputs already in place: all or nothing.
            for (size_t j = 0; j < i; j++)
                unlink(outputs[j].c_str());
            for (size_t j = i; j < temps.size(); j++)
                cleanup_remove(temps[j]);
            return report(kExitFile, outputs[i], "cannot rename the finished file into place");
        }
        cleanup_forget(temps[i]);
    }
    return 0;
}

// The output names of --all: OUT's extension (".wav" or ".flac") is kept
// after the song number, OUT-NN.wav otherwise.
static std::string numbered_output(const std::string &out, int song) {
    char number[16];
    std::snprintf(number, sizeof number, "-%02d", song);
    size_t slash = out.rfind('/');
    size_t dot = out.rfind('.');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
        std::string ext = out.substr(dot);
        for (char &c : ext)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        if (ext == ".wav" || ext == ".flac")
            return out.substr(0, dot) + number + out.substr(dot);
    }
    return out + number + ".wav";
}

namespace {

struct ExportArgs {
    std::string entry, output;
    double seconds = kDefaultSeconds;
    double fade = kDefaultFadeSeconds;
    bool all = false;
    bool stems = false, force = false;
};

int run_export(CommandContext &context, const ExportArgs &args) {
    HostPlugin *host = context.Host();
    if (host == nullptr)
        return context.exit_code;
    const bool progress = isatty(STDOUT_FILENO) != 0;
    if (args.stems)
        return export_stems(*host, context.Options(), args.entry, args.output, args.seconds,
                            args.fade, args.force);
    if (!args.all)
        return export_entries(*host, {args.entry}, {args.output}, args.seconds, args.fade, progress);
    if (is_song_address(args.entry))
        return report(kExitUsage, args.entry, "--all takes a file, not a song address");
    std::vector<PlaylistEntry> entries;
    std::string error;
    if (!host->Expand(args.entry, &entries, &error))
        return report(kExitFile, "", error);
    // Every song by its address, numbered 1 to the song count.
    std::vector<std::string> addresses, outputs;
    for (size_t song = 1; song <= entries.size(); song++) {
        addresses.push_back("nsf://" + args.entry + "?" + std::to_string(song));
        outputs.push_back(numbered_output(args.output, int(song)));
    }
    return export_entries(*host, addresses, outputs, args.seconds, args.fade, progress);
}

}  // namespace

void add_export_command(CLI::App &app, CommandContext &context) {
    auto args = std::make_shared<ExportArgs>();
    CLI::App *exp = app.add_subcommand("export", "Render an entry to a WAV or FLAC file");
    exp->add_option("ENTRY", args->entry, "a file path or nsf://PATH?N")->required();
    exp->add_option("-o,--output", args->output, "output file; FLAC when it ends in .flac")->required();
    exp->add_option("--seconds", args->seconds, "seconds to render")
        ->capture_default_str()
        ->check(CLI::PositiveNumber);
    exp->add_option("--fade", args->fade, "seconds of fade-out at the end")
        ->capture_default_str()
        ->check(CLI::NonNegativeNumber);
    exp->add_flag("--all", args->all, "export every song of the file as OUT-NN.wav");
    exp->add_flag("--stems", args->stems,
                  "one WAV per channel group, each rendered alone, into the folder OUT")
        ->excludes("--all");
    exp->add_flag("--force", args->force, "replace existing stems");
    add_run_options(exp, &context.run);
    exp->callback([&context, args] { context.exit_code = run_export(context, *args); });
}
