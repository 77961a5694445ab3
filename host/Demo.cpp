// demo: the bundled demo tune, played, or written to demo.wav where there
// is no audio device.
#include "host/Cli.h"
#include "host/Commands.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <unistd.h>

// The demo tune: build/examples/demo.nsf beside build/host/, or
// <prefix>/share/chiplark/demo.nsf beside <prefix>/bin/.
static std::string find_demo() {
    const std::string folder = executable_folder();
    // The order matters: a tune in the build tree wins over an installed one when both exist.
    for (const std::string &path : {folder + "/../examples/demo.nsf", folder + "/../share/chiplark/demo.nsf"})
        if (file_exists(path))
            return path;
    return "";
}

static int run_demo(CommandContext &context, bool force) {
    std::string tune = find_demo();
    if (tune.empty())
        return report(kExitFile, "",
                      "the demo tune demo.nsf was not found (build the 'examples' target, or "
                      "install chiplark)");
    // Host() must come before Options() is used below; on failure it has already printed the
    // reason and set exit_code.
    HostPlugin *host = context.Host();
    if (host == nullptr)
        return context.exit_code;
    EntryResolver resolver(context, "");
    Entry entry;
    std::string error;
    // Holds the file error unless Resolve() stores another code.
    int code = kExitFile;
    if (!resolver.Resolve(tune, &entry, &error, &code))
        return report(code, "", error);
    const RenderSettings settings;
    // Only kExitNoAudio goes on to the export; any other result, success or failure, becomes the
    // exit code and demo.wav is not written.
    int rc = play_entry(*host, entry, settings);
    if (rc != kExitNoAudio)
        return rc;
    OutputPlan plan;
    if (!plan_output("demo.wav", "", force, context.Options().Rate(), context.Options().Bits(), &plan, &error))
        return report(kExitFile, "", error);
    std::printf("no audio device: writing the demo tune to demo.wav instead\n");
    // Piped stdout is fully buffered, so without the flush this line could appear only after the
    // export.
    std::fflush(stdout);
    // The progress bar is drawn only when stderr is a terminal, which keeps it out of redirected
    // logs.
    return export_song(*host, entry, settings, &plan, isatty(STDERR_FILENO) != 0);
}

void add_demo_command(CLI::App &app, CommandContext &context) {
    auto force = std::make_shared<bool>(false);
    CLI::App *demo = app.add_subcommand("demo", "Play the bundled demo tune (or export it to demo.wav)");
    demo->add_flag("--force", *force, "replace an existing demo.wav");
    demo->callback([&context, force] { context.exit_code = run_demo(context, *force); });
}
