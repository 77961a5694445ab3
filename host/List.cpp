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
    for (const std::string &file : args.files) {
        // A file lists all its songs, a song address the one song.
        std::vector<Entry> entries(1);
        std::string error;
        int code = kExitFile;
        const bool ok = song_address_has_prefix(file) ? resolver.Resolve(file, &entries[0], &error, &code)
                                                      : resolver.ResolveAll(file, &entries, &error, &code);
        if (!ok) {
            // One line for this file; the others are still listed.
            report(code, "", error);
            rc = std::max(rc, code);
            continue;
        }
        for (size_t i = 0; i < entries.size(); i++) {
            const Entry &e = entries[i];
            Timing t{e.song.length_ms, e.song.fade_ms, e.song.length_source};
            if (args.scan) {
                if (progress) {
                    constexpr size_t kWidth = 20;
                    const size_t filled = i * kWidth / entries.size();
                    std::fprintf(stderr, "\r\x1b[Kscanning [%s%s] song %zu of %zu: %s",
                                 std::string(filled, '#').c_str(), std::string(kWidth - filled, '.').c_str(), i + 1,
                                 entries.size(), safe_text(file).c_str());
                    std::fflush(stderr);
                }
                if (!scan_song(*host, e, args.settings, &t, &error)) {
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
        if (progress)
            std::fprintf(stderr, "\r\x1b[K");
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
