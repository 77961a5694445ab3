// export: songs rendered to files or streams (Output), one song or --all.
#include "host/Cleanup.h"
#include "host/Cli.h"
#include "host/Commands.h"
#include "host/Stems.h"
#include "host/Text.h"
#include "plugin/song_address.h"
#include "songs/text.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

// Renders songs through the add-on into output files and reports progress on standard error.
// run_export resolves the entries, plans the outputs and calls export_song for each song, which
// pulls blocks from a Render, gathers them and writes them to an OutputFile. An OutputPlan is made
// before rendering and must end in one of two ways, Commit on success or drop_output on failure;
// export_song settles the plan it is given, and run_export drops the ones it has not yet handed
// over. Stems leave this path early for export_stems.
static void draw_progress(const std::string &name, int64_t done, int64_t total, int32_t rate) {
    constexpr int kWidth = 30;
    // done is capped at total so that a song running past its estimate cannot overfill the bar: 45
    // s of 120 s gives 45 * 30 / 120 = 11 marks and 19 dots.
    const int filled = total > 0 ? int(std::min(done, total) * kWidth / total) : 0;
    std::string bar(size_t(filled), '#');
    bar.append(size_t(kWidth - filled), '.');
    // A total of zero or less means there is no known end, so only the elapsed seconds are shown;
    // this also avoids dividing by zero.
    if (total > 0)
        std::fprintf(stderr, "\r%s [%s] %3d%% %lld/%lld s", name.c_str(), bar.c_str(),
                     int(std::min(done, total) * 100 / total), (long long)(done / rate), (long long)(total / rate));
    else
        std::fprintf(stderr, "\r%s [%s] %lld s", name.c_str(), bar.c_str(), (long long)(done / rate));
    std::fflush(stderr);
}

// A song's own title and author win over the file's, which fill in only when the song has none.
static OutputTags tags_for(const Entry &entry) {
    const songs::FileInfo &info = *entry.info;
    OutputTags tags;
    tags.title = entry.song.title.empty() ? entry.title : entry.song.title;
    tags.artist = entry.song.author.empty() ? info.artist : entry.song.author;
    tags.album = info.title;
    tags.copyright = info.copyright;
    // The track is the place in the list and the comment keeps the file's number: song 7 listed
    // third gets track 3 and "NSF song 7". A song outside the list has position 0 and uses its
    // number for both.
    tags.track = std::to_string(entry.position > 0 ? entry.position : entry.number);
    tags.comment = "NSF song " + std::to_string(entry.number);
    return tags;
}

// The most samples the song can take: twice its longest possible length
// (a loop may be proved a little past the default length) plus the fade;
// -1 when it never ends.
static int64_t most_samples(const Entry &entry, const RenderSettings &settings, int32_t rate) {
    if (settings.endless)
        return -1;
    const songs::EndingSettings &e = settings.ending;
    // A forced length wins, and zero counts as forced. Otherwise the larger of the song's own
    // length and the default is taken, so the result stays an upper bound whichever of the two
    // ends the song.
    int64_t length_ms = e.forced_length_ms >= 0     ? e.forced_length_ms
                        : entry.song.length_ms >= 0 ? std::max(entry.song.length_ms, e.default_length_ms)
                                                    : e.default_length_ms;
    int64_t fade_ms = std::max<int64_t>({e.fade_ms, entry.song.fade_ms, 0});
    // With a song of 90 s, a default of 120 s and a fade of 10 s this is 2 * 120000 + 10000 =
    // 250000 ms.
    return songs::samples_from_ms(2 * length_ms + fade_ms, rate);
}

// Takes over the plan: each failure path drops it, so the caller must not drop it again. Returns
// an exit code, with the error already reported.
int export_song(HostPlugin &host, const Entry &entry, const RenderSettings &settings, OutputPlan *plan, bool progress) {
    std::string error;
    Render render;
    if (!render.Start(host.Plugin(), entry, settings, &error)) {
        drop_output(plan);
        return report(kExitFile, "", error);
    }
    OutputFile out;
    // The output is opened after Start because its format comes from the rate and bit depth the
    // render reports.
    if (!out.Open(plan, render.rate(), render.bits(), most_samples(entry, settings, render.rate()), tags_for(entry),
                  &error)) {
        drop_output(plan);
        return report(kExitFile, "", error);
    }
    // Blocks are gathered into large writes: one write call per frame
    // would cost more than the emulation itself on a fast machine.
    constexpr size_t kBatchSamples = 1 << 16;
    std::vector<int16_t> batch;
    // The extra 8192 is room for the block that carries the batch past the threshold; a larger
    // block would only make the vector grow.
    batch.reserve(kBatchSamples + 8192);
    const std::string name = safe_text(plan->target);
    // Starts at -1 so that second 0 is drawn too.
    int64_t last_drawn = -1;
    while (!render.finished()) {
        const std::vector<int16_t> &pcm = render.Next16();
        batch.insert(batch.end(), pcm.begin(), pcm.end());
        // A full batch is written, and so is a partial one when the song has finished or no more
        // data comes.
        if (batch.size() >= kBatchSamples || render.finished() || pcm.empty()) {
            if (!out.Write(batch.data(), batch.size(), &error)) {
                drop_output(plan);
                return report(kExitFile, "", error);
            }
            batch.clear();
        }
        // An empty block ends the song even if the render does not call itself finished; otherwise
        // the loop would spin without progress.
        if (pcm.empty())
            break;
        // Whole seconds of audio, not of elapsed time, so the bar is redrawn at most once per
        // second rendered.
        const int64_t second = render.done_samples() / render.rate();
        if (progress && second != last_drawn) {
            draw_progress(name, render.done_samples(), render.total_samples(), render.rate());
            last_drawn = second;
        }
    }
    if (!batch.empty() && !out.Write(batch.data(), batch.size(), &error)) {
        drop_output(plan);
        return report(kExitFile, "", error);
    }
    if (progress) {
        // The samples done are passed as the total too, so the last bar shows 100% even when the
        // song ended before the estimate.
        draw_progress(name, render.done_samples(), render.done_samples(), render.rate());
        std::fprintf(stderr, "\n");
    }
    // Commit comes after the last write, and its failure is handled like a failed write: the plan
    // is dropped and the export fails.
    if (!out.Commit(&error)) {
        drop_output(plan);
        return report(kExitFile, "", error);
    }
    return kExitOk;
}

namespace {

struct ExportArgs {
    std::string entry, output, format, playlist;
    bool all = false, force = false, stems = false;
    RenderSettings settings;
};

int run_export(CommandContext &context, const ExportArgs &args) {
    HostPlugin *host = context.Host();
    // The exit code for a failed load is already in the context, so it is passed on.
    if (host == nullptr)
        return context.exit_code;
    EntryResolver resolver(context, args.playlist);
    const bool progress = isatty(STDERR_FILENO) != 0;
    std::string error;
    int code = kExitFile;
    const int32_t rate = context.Options().Rate(), bits = context.Options().Bits();

    if (!args.all) {
        Entry entry;
        if (!resolver.Resolve(args.entry, &entry, &error, &code))
            return report(code, "", error);
        // Stems take args.output as it stands and make no plan here, which is why this comes
        // before plan_output.
        if (args.stems) {
            warn_unemulated_chips(entry);
            return export_stems(*host, context.Options(), entry, args.settings, args.output, args.format, args.force);
        }
        OutputPlan plan;
        // Planned before the chip warning, so a refused output gives just its own error.
        if (!plan_output(args.output, args.format, args.force, rate, bits, &plan, &error))
            return report(kExitFile, "", error);
        warn_unemulated_chips(entry);
        // No bar is drawn when the sound goes to a stream, even if standard error is a terminal.
        return export_song(*host, entry, args.settings, &plan, progress && !plan.stream);
    }

    if (song_address_has_prefix(args.entry))
        return report(kExitUsage, args.entry, "--all takes a file, not a song address");
    struct stat st;
    // The folder has to exist already; it is not created here.
    if (stat(args.output.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return report(kExitFile, args.output, "--all writes into a folder, and there is none of that name");
    std::vector<Entry> entries;
    if (!resolver.ResolveAll(args.entry, &entries, &error, &code))
        return report(code, "", error);
    // "NN - Title.EXT" for every song, clashes numbered.
    const std::string ext = args.format.empty() ? "wav" : args.format;
    std::vector<std::string> names;
    for (const Entry &e : entries) {
        // An untitled song takes the file's title, not the display title that tags_for falls back
        // to.
        const std::string &title = e.song.title.empty() ? e.info->title : e.song.title;
        names.push_back(songs::song_file_name(e.position, int32_t(entries.size()), title, ext));
    }
    // Must run before planning, since two songs of the same title could otherwise end up with one
    // target.
    songs::number_clashes(&names);
    // Every target is checked (and its temporary file made) before the
    // first song is rendered.
    std::string folder = args.output;
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    // plans, names and entries run in parallel: index i means the same song in all three.
    std::vector<OutputPlan> plans(entries.size());
    for (size_t i = 0; i < entries.size(); i++) {
        if (!plan_output(folder + names[i], args.format, args.force, rate, bits, &plans[i], &error)) {
            // Drops only the plans made before the failing one.
            for (size_t j = 0; j < i; j++)
                drop_output(&plans[j]);
            return report(kExitFile, "", error);
        }
    }
    // One call is enough, as the entries share one file and so one chip byte.
    warn_unemulated_chips(entries.front());
    // Each song is renamed into place when complete; a later failure
    // leaves the finished ones, and never removes a file the user had.
    for (size_t i = 0; i < entries.size(); i++) {
        int rc = export_song(*host, entries[i], args.settings, &plans[i], progress);
        if (rc != kExitOk) {
            // Starts at i + 1 because export_song has already dropped plan i.
            for (size_t j = i + 1; j < entries.size(); j++)
                drop_output(&plans[j]);
            return rc;
        }
    }
    return kExitOk;
}

}  // namespace

void add_export_command(CLI::App &app, CommandContext &context) {
    // Shared, because the options and the callback use it after this function has returned; the
    // callback's copy keeps it alive. The context is held by reference and must outlive the app.
    auto args = std::make_shared<ExportArgs>();
    CLI::App *exp = app.add_subcommand("export", "Render songs to audio files (or a stream)");
    exp->add_option("ENTRY", args->entry, "a file path (its start song) or nsf://PATH?N")->required();
    exp->add_option("-o,--output", args->output, "output file, '-' for standard output; with --all, a folder")
        ->required();
    exp->add_option("--format", args->format,
                    "wav, flac, ogg, opus, mp3 or raw (default: from the extension; WAV for '-')")
        ->check(CLI::IsMember({"wav", "flac", "ogg", "opus", "mp3", "raw"}));
    exp->add_flag("--force", args->force, "replace an existing file");
    CLI::Option *all =
        exp->add_flag("--all", args->all, "export every song of the file into the folder as 'NN - Title.wav'");
    exp->add_flag("--stems", args->stems,
                  "one file per channel group, each rendered alone, into the folder as 'NN - Title - Square 1.wav'")
        ->excludes(all);
    add_playlist_option(exp, &args->playlist);
    add_ending_options(exp, &args->settings);
    add_run_options(exp, &context.run);
    exp->callback([&context, args] { context.exit_code = run_export(context, *args); });
}
