// chiplark: the host command, a small stand-in for the desktop player. It
// loads the add-on and lists, plays or exports NSF entries through it.
// Each subcommand lives in its own file and registers itself here (Cli.h);
// `chiplark --help` and `chiplark SUBCOMMAND --help` list them all.
//
// An ENTRY is a file path (its start song) or a song address
// "nsf://PATH?N". Bad input gives one message naming the entry and a
// non-zero exit; nothing is written.
#include <CLI/CLI.hpp>

#include "host/Cleanup.h"
#include "host/Cli.h"
#include "host/Text.h"

#ifndef CHIPLARK_VERSION
#define CHIPLARK_VERSION "unknown"
#endif

int main(int argc, char **argv) {
    // First, so no temporary path ever exists without its way out.
    cleanup_install();

    CLI::App app{"chiplark: play and export NES/Famicom music (NSF files)", "chiplark"};
    app.require_subcommand(1);
    app.set_version_flag("--version", "chiplark " CHIPLARK_VERSION);
    // A usage error is one line naming what is wrong, and exit code 2.
    app.failure_message([](const CLI::App *, const CLI::Error &e) {
        return "chiplark: " + safe_text(e.what()) + " (see chiplark --help)\n";
    });

    CommandContext context;
    add_list_command(app, context);
    add_info_command(app, context);
    add_play_command(app, context);
    add_export_command(app, context);
    add_picture_command(app, context);
    add_demo_command(app, context);
    add_prefs_command(app, context);
    add_about_command(app, context);
    add_stream_command(app, context);

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError &e) {
        // --help and --version are "errors" of code 0 to CLI11.
        return app.exit(e) == 0 ? kExitOk : kExitUsage;
    }
    return context.exit_code;
}
