// RunOptions: the command-line playback options and the private options file.
#include "host/RunOptions.h"

#include "host/Cleanup.h"

#include <CLI/CLI.hpp>
#include <FindDirectory.h>
#include <Path.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// The options file: "LARK", format_byte, channel_byte.
static constexpr char kOptionsName[] = "chiplark.options";
static constexpr uint8_t kMagic[4] = {'L', 'A', 'R', 'K'};
// The add-on's defaults: 44100 Hz, 16-bit, no filter; all six groups on.
static constexpr uint8_t kDefaultFormatByte = 0xA0;
static constexpr uint8_t kDefaultChannelByte = 0xFC;

// Sample rates the file can hold, Hz, indexed by the format byte's rate code (bits 7-6).
static constexpr int32_t kRateForCode[4] = {11025, 22050, 44100, 48000};

// Command-line names of the filter kinds, indexed by the record's filter value.
static constexpr const char *kFilterNames[3] = {"none", "lowpass", "weighted"};
// The format byte's filter bits (4-3) for each record filter value.
static constexpr uint8_t kFilterBits[3] = {0x00, 0x10, 0x08};

// Command-line names of the six channel groups, in the record's order; the
// file's channel_byte holds group i at bit 7 - i.
static constexpr const char *kGroupNames[kChannelGroups] = {"square1", "square2", "triangle",
                                                           "noise",   "pcm",     "external"};

const char *channel_group_name(int group) {
    return group >= 0 && group < kChannelGroups ? kGroupNames[group] : "";
}

int channel_group_index(const std::string &name) {
    for (int i = 0; i < kChannelGroups; i++)
        if (name == kGroupNames[i])
            return i;
    return -1;
}

static ChannelMask mask_from_channel_byte(uint8_t byte) {
    ChannelMask mask = 0;
    for (int i = 0; i < kChannelGroups; i++)
        if (byte & (0x80u >> i))
            mask |= ChannelMask(1u << i);
    return mask;
}

static uint8_t channel_byte_from_mask(ChannelMask mask) {
    uint8_t byte = 0;
    for (int i = 0; i < kChannelGroups; i++)
        if (mask & (1u << i))
            byte |= uint8_t(0x80u >> i);
    return byte;
}

void add_run_options(CLI::App *command, RunOptions *options) {
    const std::string group = "Playback options (this run only)";
    command
        ->add_option_function<int32_t>(
            "--rate", [options](const int32_t &hz) { options->rate = hz; },
            "sample rate in Hz: 11025, 22050, 44100 or 48000")
        ->type_name("HZ")
        ->check(CLI::IsMember(std::vector<int32_t>(std::begin(kRateForCode), std::end(kRateForCode))))
        ->group(group);
    command
        ->add_option_function<int32_t>(
            "--bits", [options](const int32_t &bits) { options->bits = bits; },
            "sample width: 8 or 16")
        ->type_name("8|16")
        ->check(CLI::IsMember({8, 16}))
        ->group(group);
    command
        ->add_option_function<std::string>(
            "--filter",
            [options](const std::string &name) {
                for (int32_t i = 0; i < 3; i++)
                    if (name == kFilterNames[i])
                        options->filter = i;
            },
            "output filter: none, lowpass or weighted")
        ->type_name("KIND")
        ->check(CLI::IsMember(std::vector<std::string>(std::begin(kFilterNames), std::end(kFilterNames))))
        ->group(group);
    const CLI::Validator groups(
        [](std::string &name) -> std::string {
            if (channel_group_index(name) >= 0)
                return "";
            std::string known;
            for (const char *g : kGroupNames)
                known += std::string(known.empty() ? "" : ", ") + g;
            return "unknown channel group '" + name + "' (known: " + known + ")";
        },
        "GROUP");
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

// The user's format and channel bytes, or the defaults when the user has no
// valid options file (the add-on would write the defaults then; we only read).
static void read_user_options(uint8_t *format_byte, uint8_t *channel_byte) {
    *format_byte = kDefaultFormatByte;
    *channel_byte = kDefaultChannelByte;
    BPath folder;
    if (find_directory(B_USER_SETTINGS_DIRECTORY, &folder, false) != B_OK)
        return;
    const std::string path = std::string(folder.Path()) + "/" + kOptionsName;
    // Non-blocking, and only a regular file: a FIFO there must not hang us.
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return;
    struct stat st;
    uint8_t bytes[6];
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && read(fd, bytes, sizeof bytes) == 6 &&
        std::memcmp(bytes, kMagic, 4) == 0) {
        *format_byte = bytes[4];
        *channel_byte = bytes[5];
    }
    close(fd);
}

// Where private temporary folders go: $XDG_RUNTIME_DIR (per-user, in memory)
// when it names a folder, else $TMPDIR, else /tmp.
static std::string private_parent() {
    for (const char *name : {"XDG_RUNTIME_DIR", "TMPDIR"}) {
        const char *value = std::getenv(name);
        struct stat st;
        if (value != nullptr && value[0] == '/' && stat(value, &st) == 0 && S_ISDIR(st.st_mode) &&
            access(value, W_OK | X_OK) == 0)
            return value;
    }
    return "/tmp";
}

bool PrivateOptions::Create(const RunOptions &options, std::string *error) {
    uint8_t channel_byte;
    read_user_options(&format_byte_, &channel_byte);
    channels_ = mask_from_channel_byte(channel_byte);
    if (options.rate) {
        for (uint8_t code = 0; code < 4; code++)
            if (kRateForCode[code] == *options.rate)
                format_byte_ = uint8_t((format_byte_ & 0x3F) | (code << 6));
    }
    if (options.bits)
        format_byte_ = uint8_t(*options.bits == 16 ? format_byte_ | 0x20 : format_byte_ & ~0x20);
    if (options.filter && *options.filter >= 0 && *options.filter < 3)
        format_byte_ = uint8_t((format_byte_ & ~0x18) | kFilterBits[*options.filter]);
    if (!options.solo.empty()) {
        channels_ = 0;
        for (const std::string &name : options.solo)
            if (int i = channel_group_index(name); i >= 0)
                channels_ |= ChannelMask(1u << i);
    }
    for (const std::string &name : options.mute)
        if (int i = channel_group_index(name); i >= 0)
            channels_ &= ChannelMask(~(1u << i));

    std::string pattern = private_parent() + "/chiplark-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
        *error = pattern + ": cannot make a private folder: " + std::strerror(errno);
        return false;
    }
    folder_ = pattern;
    file_ = folder_ + "/" + kOptionsName;
    if (!cleanup_add_folder(folder_)) {
        rmdir(folder_.c_str());
        *error = folder_ + ": too many temporary files";
        return false;
    }
    if (!Write(error))
        return false;
    // The add-on finds its settings folder here from now on.
    setenv("XDG_CONFIG_HOME", folder_.c_str(), 1);
    return true;
}

bool PrivateOptions::SetChannels(ChannelMask heard, std::string *error) {
    channels_ = heard & kAllChannels;
    return Write(error);
}

bool PrivateOptions::Write(std::string *error) {
    // Registered before it exists, so no exit can leave it behind.
    if (!file_registered_) {
        if (!cleanup_add_file(file_)) {
            *error = file_ + ": too many temporary files";
            return false;
        }
        file_registered_ = true;
    }
    int fd = open(file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    const uint8_t bytes[6] = {kMagic[0], kMagic[1], kMagic[2], kMagic[3], format_byte_,
                              channel_byte_from_mask(channels_)};
    bool ok = fd >= 0 && write(fd, bytes, sizeof bytes) == ssize_t(sizeof bytes);
    if (fd >= 0 && close(fd) != 0)
        ok = false;
    if (!ok)
        *error = file_ + ": cannot write the private options file: " + std::strerror(errno);
    return ok;
}
