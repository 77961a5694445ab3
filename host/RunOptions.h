// RunOptions: playback options for one run of the command, and the private
// options file that carries them to the add-on.
//
// The add-on reads its options from chiplark.options in the per-user
// settings folder ($XDG_CONFIG_HOME), reloads them at every InitPlaying and
// saves its record there in Cleanup. A command-line run must never
// read-modify-write the user's file: two runs at once, or a run beside an
// open configuration window, would undo each other's saves. So before the
// add-on is loaded, PrivateOptions makes a private folder (mkdtemp, 0700, in
// $XDG_RUNTIME_DIR or the temporary folder), writes chiplark.options into it
// from the user's file (only ever read) with this run's overrides on top,
// and points XDG_CONFIG_HOME at it. The add-on then loads from and saves
// into the copy; both are removed on every exit (Cleanup).
//
// Order of use:
//   add_run_options(sub, opts)     CLI11 flags for play, export, stream, ...
//   PrivateOptions::Create(opts)   before HostPlugin::Load
//   SetChannels(mask)              between two InitPlaying calls, to render
//                                  one channel group alone
#ifndef CHIPLARK_HOST_RUNOPTIONS_H
#define CHIPLARK_HOST_RUNOPTIONS_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "plugin/option_tables.h"

namespace CLI {
class App;
}

// The options given on the command line; unset fields keep the user's.
struct RunOptions {
    std::optional<int32_t> rate;    // Hz: 11025, 22050, 44100 or 48000
    std::optional<int32_t> bits;    // 8 or 16
    std::optional<int32_t> filter;  // the record's filter value: 0 none, 1 low pass, 2 weighted
    std::vector<std::string> mute;  // channel group names, heard no more
    std::vector<std::string> solo;  // channel group names, heard alone
};

// --rate, --bits, --filter, --mute and --solo on a subcommand; CLI11 checks
// every value (one of the offered rates, a known group name, ...).
void add_run_options(CLI::App *command, RunOptions *options);

// The six channel groups, in the order of the options record's flags.
constexpr int kChannelGroups = int(kOptionChannelCount);
// The command-line name of group i ("square1" ... "external").
const char *channel_group_name(int group);
// The group's index from its command-line name; -1 for an unknown name.
int channel_group_index(const std::string &name);
// A mask with bit i for group i heard.
using ChannelMask = uint8_t;
constexpr ChannelMask kAllChannels = (1u << kChannelGroups) - 1;

class PrivateOptions {
public:
    // Builds the private folder and file and points XDG_CONFIG_HOME at it;
    // false with a one-line reason (the folder cannot be made).
    bool Create(const RunOptions &options, std::string *error);
    // Rewrites the private file with another set of groups heard; the next
    // InitPlaying plays with it. False with a reason when it cannot be written.
    bool SetChannels(ChannelMask heard, std::string *error);
    // The groups heard under this run's options.
    ChannelMask Channels() const { return channels_; }
    // The rate and width the add-on will play at (valid after Create).
    int32_t Rate() const { return values_.rate; }
    int32_t Bits() const { return values_.bits; }
    // The private folder ("" before Create): other private temporary files
    // of the run (an NSF image built from an NSFe file) belong in it.
    const std::string &Folder() const { return folder_; }

private:
    bool Write(std::string *error);
    std::string folder_, file_;
    bool file_registered_ = false;
    option_values values_ = kDefaultOptions;
    ChannelMask channels_ = kAllChannels;
};

// While one lives, XDG_CONFIG_HOME is the user's own again (or unset, as the
// user had it); then it points back at the private folder. Only the add-on
// may see the private folder: a library that keeps its own state under
// XDG_CONFIG_HOME (PulseAudio's client behind SDL writes pulse/ there when
// XDG_RUNTIME_DIR is unset, GIO reads its settings) would otherwise leave
// files in it. The add-on reads the variable only in Init, InitPlaying and
// Cleanup on the main thread, so wrap SDL's audio set-up and the bus
// connection, on the main thread. Does nothing before PrivateOptions::Create.
class UserConfigHome {
public:
    UserConfigHome();
    ~UserConfigHome();
    UserConfigHome(const UserConfigHome &) = delete;
    UserConfigHome &operator=(const UserConfigHome &) = delete;

private:
    bool swapped_;
};

#endif
