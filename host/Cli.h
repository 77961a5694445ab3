// Cli: how the chiplark command is put together.
//
// main() builds one CLI11 app and hands it to one registration function per
// subcommand, each in its own file:
//
//   void add_NAME_command(CLI::App &app, CommandContext &context);
//
// A registration function adds its subcommand with its own options (bound
// to a record that lives as long as the app: no flag is shared or parsed
// twice) and a callback that does the work and stores the exit code in
// context.exit_code. CLI11 runs the callback of the one subcommand given,
// after every option has been parsed and checked. To add a subcommand:
// write host/NAME.cpp with its add_NAME_command, declare it below, and add
// one line to main.cpp.
//
// Errors: a command prints one line through report() and returns its code:
//   0 done, 1 a file could not be read, played or written, 2 a usage error
//   (CLI11's own and the host's argument checks), 128+N on signal N.
#ifndef CHIPLARK_HOST_CLI_H
#define CHIPLARK_HOST_CLI_H

#include <memory>
#include <string>
#include <string_view>

#include "host/HostPlugin.h"
#include "host/RunOptions.h"

namespace CLI {
class App;
}

constexpr int kExitOk = 0;
constexpr int kExitFile = 1;   // a file could not be read, played or written
constexpr int kExitUsage = 2;  // bad arguments

// Prints "chiplark: WHAT: MESSAGE" (or "chiplark: MESSAGE" when what is
// empty) on stderr, made safe for the terminal (safe_text), and returns code.
int report(int code, std::string_view what, std::string_view message);
// Prints "chiplark: warning: ..." the same way.
void warn(std::string_view what, std::string_view message);

// What the subcommands share: the add-on, loaded once on first use, and
// the run's playback options.
struct CommandContext {
    int exit_code = kExitOk;
    // --rate, --bits, --filter, --mute, --solo of the subcommand being run
    // (add_run_options binds them here).
    RunOptions run;

    // The loaded add-on, with the private options folder in place first:
    // the user's options are read, never written. Null after report()ing
    // the reason (exit_code is then set to 1).
    HostPlugin *Host();
    // The add-on on the user's own options file, for the configuration
    // window, whose whole purpose is to change it.
    HostPlugin *HostWithUserOptions();
    // The run's private options (valid after Host()): the private folder,
    // and the channel mask for rendering one group alone.
    PrivateOptions &Options() { return options_; }

private:
    HostPlugin *Load();
    PrivateOptions options_;
    std::unique_ptr<HostPlugin> host_;
};

// The subcommands, one file each (host/List.cpp, host/Export.cpp, ...).
void add_list_command(CLI::App &app, CommandContext &context);
void add_export_command(CLI::App &app, CommandContext &context);
void add_picture_command(CLI::App &app, CommandContext &context);
void add_info_command(CLI::App &app, CommandContext &context);
void add_play_command(CLI::App &app, CommandContext &context);
void add_demo_command(CLI::App &app, CommandContext &context);
void add_prefs_command(CLI::App &app, CommandContext &context);
void add_about_command(CLI::App &app, CommandContext &context);
void add_stream_command(CLI::App &app, CommandContext &context);

#endif
