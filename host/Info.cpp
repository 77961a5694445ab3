// info: a file's song information, in the add-on's information dialog.
#include "host/Cli.h"
#include "host/WindowCommands.h"

#include <CLI/CLI.hpp>

namespace {

struct InfoArgs {
    std::string file, snapshot;
};

int run_info(CommandContext &context, const InfoArgs &args) {
    HostPlugin *host = context.Host();
    if (host == nullptr)
        return context.exit_code;
    std::string title, error;
    if (!host->Check(args.file, &title, &error))
        return report(kExitFile, "", error);
    return RunWindowCommand(host->Plugin(), "info", args.file, args.snapshot);
}

}  // namespace

void add_info_command(CLI::App &app, CommandContext &context) {
    auto args = std::make_shared<InfoArgs>();
    CLI::App *info = app.add_subcommand("info", "Show a file's song information");
    info->add_option("FILE", args->file, "an NSF file")->required();
    info->add_option("--snapshot", args->snapshot, "render the window to a PNG file and exit");
    info->callback([&context, args] { context.exit_code = run_info(context, *args); });
}
