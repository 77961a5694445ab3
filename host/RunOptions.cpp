// RunOptions: the command-line playback options and the private options file.
#include "host/RunOptions.h"

#include "host/Cleanup.h"
#include "plugin/option_tables.h"

#include <CLI/CLI.hpp>
#include <FindDirectory.h>
#include <Path.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Any number outside the table gives an empty name instead of reading past its ends.
const char *channel_group_name(int group) {
    return group >= 0 && group < kChannelGroups ? kOptionChannels[size_t(group)].name : "";
}

// The index returned is both the place in option_values' enabled array and the bit number in a
// ChannelMask; -1 stands for an unknown name.
int channel_group_index(const std::string &name) {
    const option_channel *row = option_channel_for_name(name);
    return row != nullptr ? int(row->index) : -1;
}

// The accepted rates, widths and filters are read from the option tables, so a new row there is
// accepted here too. *options is written by the callbacks during the parse and must live until
// then.
void add_run_options(CLI::App *command, RunOptions *options) {
    const std::string group = "Playback options (this run only)";
    std::vector<int32_t> rates;
    std::string rate_text;
    for (const option_rate &r : kOptionRates) {
        rates.push_back(r.hz);
        rate_text += (rate_text.empty() ? "" : ", ") + std::to_string(r.hz);
    }
    std::vector<int32_t> widths;
    for (const option_width &w : kOptionWidths)
        widths.push_back(w.bits);
    std::vector<std::string> filters;
    for (const option_filter &f : kOptionFilters)
        filters.push_back(f.name);
    command
        ->add_option_function<int32_t>(
            "--rate", [options](const int32_t &hz) { options->rate = hz; }, "sample rate in Hz: " + rate_text)
        ->type_name("HZ")
        ->check(CLI::IsMember(rates).description(""))
        ->group(group);
    command
        ->add_option_function<int32_t>(
            "--bits", [options](const int32_t &bits) { options->bits = bits; }, "sample width: 8 or 16")
        ->type_name("8|16")
        ->check(CLI::IsMember(widths).description(""))
        ->group(group);
    command
        ->add_option_function<std::string>(
            "--filter",
            [options](const std::string &name) {
                if (const option_filter *row = option_filter_for_name(name))
                    options->filter = int32_t(row->kind);
            },
            "output filter: none, lowpass or weighted")
        ->type_name("KIND")
        ->check(CLI::IsMember(filters).description(""))
        ->group(group);
    // An empty string means accepted. The check sees one name at a time, after the list is split
    // at its commas, so the message names just the one that is wrong.
    const CLI::Validator groups(
        [](std::string &name) -> std::string {
            if (channel_group_index(name) >= 0)
                return "";
            std::string known;
            for (const option_channel &c : kOptionChannels)
                known += std::string(known.empty() ? "" : ", ") + c.name;
            return "unknown channel group '" + name + "' (known: " + known + ")";
        },
        "");
    command->add_option("--mute", options->mute, "channel groups not to hear, comma-separated")
        ->type_name("GROUPS")
        ->delimiter(',')
        ->check(groups)
        ->group(group);
    command->add_option("--solo", options->solo, "channel groups to hear alone, comma-separated")
        ->type_name("GROUPS")
        ->delimiter(',')
        ->check(groups)
        ->group(group);
}

// The private folder once XDG_CONFIG_HOME points at it, and the user's own
// XDG_CONFIG_HOME from before (nullopt: the user had none). Main thread only.
static std::optional<std::string> g_private_home;
// An empty optional and an empty string differ here: a variable that was set but empty is put back
// as empty, not removed.
static std::optional<std::string> g_user_home;

// The user's options, or the defaults when the user has no valid options
// file (the add-on would write the defaults then; we only read).
static option_values read_user_options() {
    // Starts from the defaults, so every early return below gives a complete set of values.
    option_values values = kDefaultOptions;
    BPath folder;
    // The false asks find_directory not to create the folder.
    if (find_directory(B_USER_SETTINGS_DIRECTORY, &folder, false) != B_OK)
        return values;
    const std::string path = std::string(folder.Path()) + "/" + kOptionsFileName;
    // Non-blocking, and only a regular file: a FIFO there must not hang us.
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return values;
    struct stat st;
    uint8_t bytes[kOptionsFileBytes];
    // Looks at the open descriptor, not the path, so the file tested is the very one that is read.
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        ssize_t got = read(fd, bytes, sizeof bytes);
        if (got > 0)
            option_file_read(bytes, size_t(got), &values);
    }
    close(fd);
    return values;
}

// Where private temporary folders go: $XDG_RUNTIME_DIR (per-user, in memory)
// when it names a folder, else $TMPDIR, else /tmp.
static std::string private_parent() {
    for (const char *name : {"XDG_RUNTIME_DIR", "TMPDIR"}) {
        const char *value = std::getenv(name);
        struct stat st;
        // Only an absolute path will do: the folder's name is kept and used later, when a relative
        // one would depend on the working directory.
        if (value != nullptr && value[0] == '/' && stat(value, &st) == 0 && S_ISDIR(st.st_mode) &&
            access(value, W_OK | X_OK) == 0)
            return value;
    }
    return "/tmp";
}

// Builds the values in layers, the user's options first and this run's on top, then makes the
// folder and file that carry them. The environment changes last, once the file is in place.
bool PrivateOptions::Create(const RunOptions &options, std::string *error) {
    values_ = read_user_options();
    if (options.rate)
        values_.rate = *options.rate;
    if (options.bits)
        values_.bits = *options.bits;
    if (options.filter)
        values_.filter = *options.filter;
    // Solo goes before mute, so mute wins for a group named in both: with A and B solo and B
    // muted, only A is heard. Without solo, the user's own choice of groups stays as the base.
    if (!options.solo.empty()) {
        values_.enabled.fill(0);
        for (const std::string &name : options.solo)
            if (int i = channel_group_index(name); i >= 0)
                values_.enabled[size_t(i)] = 1;
    }
    for (const std::string &name : options.mute)
        if (int i = channel_group_index(name); i >= 0)
            values_.enabled[size_t(i)] = 0;
    // The same choice as a mask, bit i for group i: groups 0 and 2 alone give binary 101, or 5.
    channels_ = 0;
    for (size_t i = 0; i < kOptionChannelCount; i++)
        if (values_.enabled[i] == 1)
            channels_ |= ChannelMask(1u << i);

    std::string pattern = private_parent() + "/chiplark-XXXXXX";
    // mkdtemp writes the final name over the X's in pattern itself, and makes the folder for this
    // user only (mode 0700).
    if (mkdtemp(pattern.data()) == nullptr) {
        *error = pattern + ": cannot make a private folder: " + std::strerror(errno);
        return false;
    }
    folder_ = pattern;
    file_ = folder_ + "/" + kOptionsFileName;
    // When the folder cannot be registered, nothing would remove it at exit, so it is removed here
    // while still empty.
    if (!cleanup_add_folder(folder_)) {
        rmdir(folder_.c_str());
        *error = folder_ + ": too many temporary files";
        return false;
    }
    if (!Write(error))
        return false;
    // The add-on finds its settings folder here from now on. The user's own
    // value is kept for the libraries that must not see the private folder.
    if (!g_private_home.has_value()) {
        // Saved on the first call only. On a later one the variable already names a private
        // folder, which must not be mistaken for the user's own.
        const char *user = std::getenv("XDG_CONFIG_HOME");
        g_user_home = user != nullptr ? std::optional<std::string>(user) : std::nullopt;
    }
    g_private_home = folder_;
    setenv("XDG_CONFIG_HOME", folder_.c_str(), 1);
    return true;
}

// For the life of this object the environment shows the user's own value, or no variable if there
// was none. Before the first successful Create there is nothing to swap, and swapped_ tells the
// destructor so.
UserConfigHome::UserConfigHome() : swapped_(g_private_home.has_value()) {
    if (!swapped_)
        return;
    if (g_user_home)
        setenv("XDG_CONFIG_HOME", g_user_home->c_str(), 1);
    else
        unsetenv("XDG_CONFIG_HOME");
}

// Reads g_private_home anew, so the folder put back is the one current at this moment.
UserConfigHome::~UserConfigHome() {
    if (swapped_)
        setenv("XDG_CONFIG_HOME", g_private_home->c_str(), 1);
}

// Bits beyond the known groups are dropped, then the whole file is written again; rate, width and
// filter keep the values from Create. A mask of 5 enables groups 0 and 2 and disables the others.
bool PrivateOptions::SetChannels(ChannelMask heard, std::string *error) {
    channels_ = heard & kAllChannels;
    for (size_t i = 0; i < kOptionChannelCount; i++)
        values_.enabled[i] = uint8_t((channels_ >> i) & 1);
    return Write(error);
}

bool PrivateOptions::Write(std::string *error) {
    // Registered before it exists, so no exit can leave it behind.
    if (!file_registered_) {
        // Done once per object, as SetChannels comes back here on each change and the path stays
        // the same.
        if (!cleanup_add_file(file_)) {
            *error = file_ + ": too many temporary files";
            return false;
        }
        file_registered_ = true;
    }
    // Replaces the old contents, readable by this user only; O_NOFOLLOW makes the open fail if the
    // name is a symbolic link.
    int fd = open(file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    const std::array<uint8_t, kOptionsFileBytes> bytes = option_file_image(values_);
    // A short write counts as a failure, since the file is one fixed-size image and part of it is
    // of no use.
    bool ok = fd >= 0 && write(fd, bytes.data(), bytes.size()) == ssize_t(bytes.size());
    // Closed even after a failed write, and an error from close counts too, as some file systems
    // report a failed write only then.
    if (fd >= 0 && close(fd) != 0)
        ok = false;
    if (!ok)
        *error = file_ + ": cannot write the private options file: " + std::strerror(errno);
    return ok;
}
