// about: the add-on's about window.
#include "host/Cli.h"
#include "host/WindowCommands.h"

#include <CLI/CLI.hpp>

// Registers the about subcommand, whose callback loads the add-on and opens the window; the
// captured shared_ptr keeps the string behind --snapshot alive until parsing, long after this
// function has returned.
void add_about_command(CLI::App &app, CommandContext &context) {
    auto snapshot = std::make_shared<std::string>();
    CLI::App *about = app.add_subcommand("about", "Open the about window");
    about->add_option("--snapshot", *snapshot, "render the window to a PNG file and exit");
    about->callback([&context, snapshot] {
        HostPlugin *host = context.Host();
        context.exit_code =
            host == nullptr ? context.exit_code : RunWindowCommand(host->Plugin(), "about", "", *snapshot);
    });
}
