// list: every song of each file, one line each, or an extended M3U playlist.
//
//   ADDRESS <tab> TITLE <tab> LENGTH <tab> FADE <tab> SOURCE   [--long: CHIPS REGION RATE]
//
// Lengths come from what the files say (playlist, NSFe, NSF2) and are "-"
// when nothing says; --scan renders every song at full speed to find them
// (silence, loop, default). A bad file gives one error line; the others
// are still listed, and the exit code is 1 at the end.
#include "host/Cli.h"
#include "host/Commands.h"
#include "host/Text.h"
#include "plugin/song_address.h"
#include "songs/text.h"

#include <CLI/CLI.hpp>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {

struct ListArgs {
    std::vector<std::string> files;
    std::string m3u;
    bool long_form = false, scan = false, playlist = false;
    RenderSettings settings;
};

// The length, fade and their source for one song: from the file, or found
// by rendering it (--scan).
struct Timing {
    int64_t length_ms = -1, fade_ms = -1;
    songs::Source source = songs::Source::None;
};

bool scan_song(HostPlugin &host, const Entry &entry, const RenderSettings &settings, Timing *t, std::string *error) {
    Render render;
    if (!render.Start(host.Plugin(), entry, settings, error))
        return false;
    while (render.total_samples() < 0 && !render.finished())
        render.NextRaw();
    const songs::Ending &e = render.ending();
    t->length_ms = songs::ms_from_samples(e.length, render.rate());
    t->fade_ms = songs::ms_from_samples(e.fade, render.rate());
    t->source = e.source;
    return true;
}

std::string absolute(const std::string &path) {
    char real[PATH_MAX];
    return realpath(path.c_str(), real) != nullptr ? std::string(real) : path;
}

int run_list(CommandContext &context, const ListArgs &args) {
    HostPlugin *host = context.Host();
    if (host == nullptr)
        return context.exit_code;
    EntryResolver resolver(context, args.m3u);
    const bool progress = args.scan && isatty(STDERR_FILENO) != 0;
    int rc = kExitOk;
    if (args.playlist)
        std::printf("#EXTM3U\n");
    // Every file is opened first, so that the progress bar counts the songs
    // of all of them.
    struct Listed {
        std::vector<Entry> entries;
        std::string error;
        int code = kExitFile;
        bool ok = false;
    };
    std::vector<Listed> listed(args.files.size());
    size_t total = 0;
    for (size_t f = 0; f < args.files.size(); f++) {
        // A file lists all its songs, a song address the one song.
        const std::string &file = args.files[f];
        Listed &l = listed[f];
        l.entries.resize(1);
        l.ok = song_address_has_prefix(file) ? resolver.Resolve(file, &l.entries[0], &l.error, &l.code)
                                             : resolver.ResolveAll(file, &l.entries, &l.error, &l.code);
        if (l.ok)
            total += l.entries.size();
    }
    // The bar goes before any line is printed, so none ends up after it.
    auto clear_progress = [progress] {
        if (progress) {
            std::fprintf(stderr, "\r\x1b[K");
            std::fflush(stderr);
        }
    };
    size_t scanned = 0;
    for (size_t f = 0; f < args.files.size(); f++) {
        const std::string &file = args.files[f];
        const Listed &l = listed[f];
        if (!l.ok) {
            // One line for this file; the others are still listed.
            clear_progress();
            report(l.code, "", l.error);
            rc = std::max(rc, l.code);
            continue;
        }
        for (const Entry &e : l.entries) {
            Timing t{e.song.length_ms, e.song.fade_ms, e.song.length_source};
            if (args.scan) {
                if (progress) {
                    constexpr size_t kWidth = 20;
                    const size_t filled = scanned * kWidth / total;
                    std::fprintf(stderr, "\r\x1b[Kscanning [%s%s] song %zu of %zu: %s",
                                 std::string(filled, '#').c_str(), std::string(kWidth - filled, '.').c_str(),
                                 scanned + 1, total, safe_text(file).c_str());
                    std::fflush(stderr);
                }
                scanned++;
                std::string error;
                const bool scanned_ok = scan_song(*host, e, args.settings, &t, &error);
                clear_progress();
                if (!scanned_ok) {
                    report(kExitFile, "", error);
                    rc = kExitFile;
                    continue;
                }
            }
            const std::string address = song_address_make(args.playlist ? absolute(e.file) : e.file, e.number);
            if (args.playlist) {
                // #EXTINF wants whole seconds of the whole song, -1 when unknown.
                const long seconds =
                    t.length_ms < 0 ? -1 : long((t.length_ms + std::max<int64_t>(0, t.fade_ms) + 999) / 1000);
                std::printf("#EXTINF:%ld,%s\n%s\n", seconds, safe_text(e.title).c_str(), safe_text(address).c_str());
                continue;
            }
            std::printf("%s\t%s\t%s\t%s\t%s", safe_text(address).c_str(), safe_text(e.title).c_str(),
                        songs::format_time(t.length_ms).c_str(), songs::format_time(t.fade_ms).c_str(),
                        songs::source_name(t.source));
            if (args.long_form)
                std::printf("\t%s\t%s\t%d Hz", chip_list(e.info->chip, "+", false).c_str(),
                            songs::region_name(e.info->region), int(e.info->play_rate_hz));
            std::printf("\n");
        }
    }
    return rc;
}

}  // namespace

void add_list_command(CLI::App &app, CommandContext &context) {
    auto args = std::make_shared<ListArgs>();
    CLI::App *list = app.add_subcommand("list", "List every song of each file: address, title, length, fade");
    list->add_option("FILE", args->files, "NSF, NSF2 or NSFe files, or song addresses")->required();
    list->add_flag("-l,--long", args->long_form, "also show the chips, the region and the play rate");
    list->add_flag("--scan", args->scan, "render every song at full speed to find its length");
    list->add_flag("--playlist", args->playlist,
                   "print an extended M3U playlist of song addresses (for gst-play-1.0 --playlist)");
    list->add_option("--m3u", args->m3u, "an extended M3U playlist to use instead of the one beside the file");
    add_ending_options(list, &args->settings);
    list->callback([&context, args] { context.exit_code = run_list(context, *args); });
}
