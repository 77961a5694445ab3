// list: every song of each file, with its address and title.
#include "host/Cli.h"
#include "host/Text.h"

#include <CLI/CLI.hpp>

#include <cstdio>

namespace {

struct ListArgs {
    std::vector<std::string> files;
};

int run_list(CommandContext &context, const ListArgs &args) {
    HostPlugin *host = context.Host();
    if (host == nullptr)
        return context.exit_code;
    // Check every file first, so bad input prints nothing but the message.
    std::vector<std::vector<PlaylistEntry>> lists(args.files.size());
    for (size_t i = 0; i < args.files.size(); i++) {
        std::string error;
        if (!host->Expand(args.files[i], &lists[i], &error))
            return report(kExitFile, "", error);
    }
    for (const auto &entries : lists)
        for (const PlaylistEntry &e : entries)
            std::printf("%s\t%s\n", safe_text(e.address).c_str(), safe_text(e.title).c_str());
    return kExitOk;
}

}  // namespace

void add_list_command(CLI::App &app, CommandContext &context) {
    auto args = std::make_shared<ListArgs>();
    CLI::App *list = app.add_subcommand("list", "List every song of each file, with its title");
    list->add_option("FILE", args->files, "NSF files")->required();
    list->callback([&context, args] { context.exit_code = run_list(context, *args); });
}
