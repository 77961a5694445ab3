// chiplark: the host command, a small stand-in for the desktop player. It
// loads the add-on, and lists, plays or exports NSF entries through it.
//
//   chiplark list FILE...                 every entry with its title
//   chiplark play ENTRY [--seconds N]     real-time output (SDL2)
//   chiplark export ENTRY -o OUT [--seconds N] [--fade N] [--all]
//   chiplark stream [FILE] [--song N] ...  raw PCM for player plug-ins
//   chiplark demo                         the bundled demo tune
//   chiplark prefs|about|info FILE [--snapshot PNG]
//
// An ENTRY is a file path (its start song) or a song address
// "nsf://PATH?N". Bad input gives one message naming the entry and a
// non-zero exit; nothing is written.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <unistd.h>

#include "host/Commands.h"
#include "host/HostPlugin.h"
#include "host/Stream.h"
#include "host/WindowCommands.h"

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

// The demo tune: build/examples/demo.nsf beside build/host/, or
// <prefix>/share/chiplark/demo.nsf beside <prefix>/bin/.
static std::string find_demo() {
    const std::string folder = executable_folder();
    for (const std::string &path :
         {folder + "/../examples/demo.nsf", folder + "/../share/chiplark/demo.nsf"})
        if (file_exists(path))
            return path;
    return "";
}

int main(int argc, char **argv) {
    CLI::App app{"chiplark: play and export NES/Famicom music (NSF files)", "chiplark"};
    app.require_subcommand(1);

    std::vector<std::string> list_files;
    CLI::App *list = app.add_subcommand("list", "List every song of each file, with its title");
    list->add_option("FILE", list_files, "NSF files")->required();

    std::string entry;
    double seconds = kDefaultSeconds;
    double fade = kDefaultFadeSeconds;
    CLI::App *play = app.add_subcommand("play", "Play an entry on the default audio device");
    play->add_option("ENTRY", entry, "a file path or nsf://PATH?N")->required();
    play->add_option("--seconds", seconds, "seconds to play; 0 plays until Ctrl-C")
        ->capture_default_str()->check(CLI::NonNegativeNumber);
    play->add_option("--fade", fade, "seconds of fade-out at the end")
        ->capture_default_str()->check(CLI::NonNegativeNumber);

    std::string output;
    bool all = false;
    CLI::App *exp = app.add_subcommand("export", "Render an entry to a WAV or FLAC file");
    exp->add_option("ENTRY", entry, "a file path or nsf://PATH?N")->required();
    exp->add_option("-o,--output", output, "output file; FLAC when it ends in .flac")->required();
    exp->add_option("--seconds", seconds, "seconds to render")
        ->capture_default_str()->check(CLI::PositiveNumber);
    exp->add_option("--fade", fade, "seconds of fade-out at the end")
        ->capture_default_str()->check(CLI::NonNegativeNumber);
    exp->add_flag("--all", all, "export every song of the file as OUT-NN.wav");

    CLI::App *demo = app.add_subcommand("demo", "Play the bundled demo tune (or export it to demo.wav)");

    std::string snapshot, info_file;
    CLI::App *prefs = app.add_subcommand("prefs", "Open the configuration window");
    prefs->add_option("--snapshot", snapshot, "render the window to a PNG file and exit");
    CLI::App *about = app.add_subcommand("about", "Open the about window");
    about->add_option("--snapshot", snapshot, "render the window to a PNG file and exit");
    CLI::App *info = app.add_subcommand("info", "Show a file's song information");
    info->add_option("FILE", info_file, "an NSF file")->required();
    info->add_option("--snapshot", snapshot, "render the window to a PNG file and exit");

    StreamArgs stream_args;
    CLI::App *stream = add_stream_command(app, &stream_args);

    CLI11_PARSE(app, argc, argv);
    if (*stream)
        return run_stream(stream_args);

    HostPlugin host;
    std::string error;
    if (!host.Load(&error)) {
        std::fprintf(stderr, "chiplark: %s\n", error.c_str());
        return 1;
    }

    if (*list) {
        // Check every file first, so bad input prints nothing but the message.
        std::vector<std::vector<PlaylistEntry>> lists(list_files.size());
        for (size_t i = 0; i < list_files.size(); i++) {
            if (!host.Expand(list_files[i], &lists[i], &error)) {
                std::fprintf(stderr, "chiplark: %s\n", error.c_str());
                return 1;
            }
        }
        for (const auto &entries : lists)
            for (const PlaylistEntry &e : entries)
                std::printf("%s\t%s\n", e.address.c_str(), e.title.c_str());
        return 0;
    }
    if (*play)
        return play_entry(host, entry, seconds, fade);
    if (*exp) {
        const bool progress = isatty(STDOUT_FILENO) != 0;
        install_interrupt_handler();
        if (!all)
            return export_entries(host, {entry}, {output}, seconds, fade, progress);
        if (is_song_address(entry)) {
            std::fprintf(stderr, "chiplark: %s: --all takes a file, not a song address\n",
                         entry.c_str());
            return 1;
        }
        std::vector<PlaylistEntry> entries;
        if (!host.Expand(entry, &entries, &error)) {
            std::fprintf(stderr, "chiplark: %s\n", error.c_str());
            return 1;
        }
        // Every song by its address, numbered 1 to the song count.
        std::vector<std::string> addresses, outputs;
        for (size_t song = 1; song <= entries.size(); song++) {
            addresses.push_back("nsf://" + entry + "?" + std::to_string(song));
            outputs.push_back(numbered_output(output, int(song)));
        }
        return export_entries(host, addresses, outputs, seconds, fade, progress);
    }
    if (*demo) {
        std::string tune = find_demo();
        if (tune.empty()) {
            std::fprintf(stderr, "chiplark: the demo tune demo.nsf was not found (build the "
                                 "'examples' target, or install chiplark)\n");
            return 1;
        }
        int rc = play_entry(host, tune, kDefaultSeconds, kDefaultFadeSeconds);
        if (rc != kExitNoAudio)
            return rc;
        std::printf("no audio device: writing the demo tune to demo.wav instead\n");
        install_interrupt_handler();
        return export_entries(host, {tune}, {"demo.wav"}, kDefaultSeconds, kDefaultFadeSeconds,
                              isatty(STDOUT_FILENO) != 0);
    }
    if (*prefs)
        return RunWindowCommand(host.Plugin(), "prefs", "", snapshot);
    if (*about)
        return RunWindowCommand(host.Plugin(), "about", "", snapshot);
    if (*info) {
        std::string title;
        if (!host.Check(info_file, &title, &error)) {
            std::fprintf(stderr, "chiplark: %s\n", error.c_str());
            return 1;
        }
        return RunWindowCommand(host.Plugin(), "info", info_file, snapshot);
    }
    return 1;
}
