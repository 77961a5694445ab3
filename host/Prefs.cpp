// prefs: the add-on's configuration window, on the user's own options file.
#include "host/Cli.h"
#include "host/WindowCommands.h"

#include <CLI/CLI.hpp>

void add_prefs_command(CLI::App &app, CommandContext &context) {
    auto snapshot = std::make_shared<std::string>();
    CLI::App *prefs = app.add_subcommand("prefs", "Open the configuration window");
    prefs->add_option("--snapshot", *snapshot, "render the window to a PNG file and exit");
    prefs->callback([&context, snapshot] {
        // The one command that changes the user's options: it is what the window is for.
        HostPlugin *host = context.HostWithUserOptions();
        context.exit_code =
            host == nullptr ? context.exit_code : RunWindowCommand(host->Plugin(), "prefs", "", *snapshot);
    });
}
