// info: what each file holds: its texts and where they came from, region,
// play rate, chips, NSF2 features, and the song table. --window (or
// --snapshot) opens the add-on's own song information dialog instead.
#include "host/Cli.h"
#include "host/Commands.h"
#include "host/Text.h"
#include "host/WindowCommands.h"
#include "songs/text.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdio>

namespace {

// Prints a readable summary of each file named, or opens the add-on's information window for a
// single one. run_info resolves a file into its list of entries and hands them to print_info,
// which sends the heading fields through print_field and prints the song table itself. The helpers
// above print_info turn flags and sources into text. Text taken from files passes through
// safe_text before it reaches the terminal.
struct InfoArgs {
    std::vector<std::string> files;
    std::string m3u, snapshot;
    bool window = false;
};

std::string nsf2_text(const songs::FileInfo &info) {
    // "-" says that NSF2 does not apply, while "none" below means an NSF2 file that uses none of
    // these features. Flags that are set are listed even if the format is not Nsf2.
    if (info.format != songs::Format::Nsf2 && info.nsf2_flags == 0)
        return "-";
    std::string out;
    auto add = [&out](const char *what) { out += std::string(out.empty() ? "" : ", ") + what; };
    if (info.irq())
        add("IRQ");
    if (info.non_returning_init())
        add("non-returning init");
    if (info.no_play_routine())
        add("no play routine");
    if (info.nsf2_flags & songs::NSF2_METADATA_CRITICAL)
        add("critical metadata");
    return out.empty() ? "none" : out;
}

void print_field(const char *name, const std::string &value) {
    // Empty fields are left out altogether, so a file without a ripper gets no "Ripper:" line.
    if (value.empty())
        return;
    // Names in bold on a terminal that wants styling; plain text elsewhere.
    if (use_styling(stdout))
        std::printf("\033[1m%-10s\033[0m %s\n", name, safe_text(value).c_str());
    else
        std::printf("%-10s %s\n", name, safe_text(value).c_str());
}

// Where the file's texts and its songs' titles and times came from, each
// source once in the order met: an NSF2 may take its texts from the header
// and its titles and times from the chunks after the program. A playlist
// is named by its path instead.
static std::string metadata_sources(const songs::FileInfo &info) {
    // A vector with a linear search rather than a set, because the order of first appearance is
    // what gets printed.
    std::vector<songs::Source> seen;
    auto add = [&seen](songs::Source s) {
        if (s != songs::Source::None && s != songs::Source::Playlist &&
            std::find(seen.begin(), seen.end(), s) == seen.end())
            seen.push_back(s);
    };
    // The file's texts go first, so their source leads the list; the songs follow in list order.
    add(info.text_source);
    for (const songs::Song &s : info.songs)
        for (songs::Source from : {s.title_source, s.length_source, s.fade_source, s.loop_source})
            add(from);
    std::string out;
    for (songs::Source s : seen)
        out += (out.empty() ? "" : ", ") + std::string(songs::source_name(s));
    // Added last and by path, which is why add skips Source::Playlist above: the playlist would
    // otherwise be listed twice.
    if (!info.playlist_path.empty())
        out += (out.empty() ? "playlist " : ", playlist ") + info.playlist_path;
    return out.empty() ? songs::source_name(songs::Source::None) : out;
}

void print_info(const std::string &file, const songs::FileInfo &info, const std::vector<Entry> &entries) {
    print_field("File:", file);
    print_field("Format:", songs::format_name(info.format));
    print_field("Metadata:", metadata_sources(info));
    print_field("Title:", info.title);
    print_field("Artist:", info.artist);
    print_field("Copyright:", info.copyright);
    print_field("Ripper:", info.ripper);
    print_field("Text:", info.text);
    print_field("Region:", std::string(songs::region_name(info.region)) + ", " + std::to_string(info.play_rate_hz) +
                               " Hz play rate");
    print_field("Chips:", chip_list(info.chip, ", ", true));
    print_field("NSF2:", nsf2_text(info));
    // The two counts differ when a playlist lists only part of the file, as in "10 in the file, 4
    // listed, start song 1".
    print_field("Songs:", std::to_string(info.song_count) + " in the file, " + std::to_string(entries.size()) +
                              " listed, start song " + std::to_string(info.start_song));
    // The column widths must match those of the rows below, or the table loses its alignment.
    std::printf("%4s %5s  %-8s %-8s %-9s %s\n", "#", "song", "length", "fade", "source", "title");
    for (const Entry &e : entries)
        std::printf("%4d %5d  %-8s %-8s %-9s %s\n", int(e.position), int(e.number),
                    songs::format_time(e.song.length_ms).c_str(), songs::format_time(e.song.fade_ms).c_str(),
                    songs::source_name(e.song.length_source), safe_text(e.title).c_str());
}

int run_info(CommandContext &context, const InfoArgs &args) {
    HostPlugin *host = context.Host();
    if (host == nullptr)
        return context.exit_code;
    EntryResolver resolver(context, args.m3u);
    if (args.window || !args.snapshot.empty()) {
        if (args.files.size() != 1)
            return report(kExitUsage, "", "the information window shows one file at a time");
        std::shared_ptr<const songs::FileInfo> info;
        std::string error;
        int code = kExitFile;
        // Opened only to check the file, so a bad one gets the usual message and exit code before
        // any window appears; the record itself is not used.
        if (!resolver.Open(args.files[0], &info, &error, &code))
            return report(code, "", error);
        // The window gets the path rather than the record read here. An empty snapshot name means
        // that no picture was asked for.
        return RunWindowCommand(host->Plugin(), "info", args.files[0], args.snapshot);
    }
    int rc = kExitOk;
    bool first = true;
    for (const std::string &file : args.files) {
        std::vector<Entry> entries;
        std::string error;
        int code = kExitFile;
        // A bad file does not stop the others. The highest code is kept, so one failure among
        // several good files still shows in the exit status.
        if (!resolver.ResolveAll(file, &entries, &error, &code)) {
            report(code, "", error);
            rc = std::max(rc, code);
            continue;
        }
        // The blank line goes between printed files only; one that failed leaves no gap.
        if (!first)
            std::printf("\n");
        first = false;
        // The front entry exists because Open refuses a file without songs, and the entries of one
        // file share the same record.
        print_info(file, *entries.front().info, entries);
    }
    return rc;
}

}  // namespace

void add_info_command(CLI::App &app, CommandContext &context) {
    // Shared for the same reason as in the export command: parsing fills it and the callback reads
    // it after this function has ended.
    auto args = std::make_shared<InfoArgs>();
    CLI::App *info = app.add_subcommand("info", "Show what a file holds: texts, region, chips, songs");
    info->add_option("FILE", args->files, "NSF, NSF2 or NSFe files")->required();
    info->add_option("--m3u", args->m3u, "an extended M3U playlist to use instead of the one beside the file");
    info->add_flag("--window", args->window, "open the add-on's song information window instead");
    info->add_option("--snapshot", args->snapshot, "render that window to a PNG file and exit");
    info->callback([&context, args] { context.exit_code = run_info(context, *args); });
}
