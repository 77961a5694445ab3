// fuzz_plugin_address: arbitrary entry texts into IsOur, GetSongInfo and
// InitPlaying. The input is used both as a whole entry and as the tail of a
// song address into a real six-song file, so the parse after the last '?'
// and every path around it is reached. The title must always end inside
// the 51 bytes the host gives it; GetAudio must answer the frame size. The
// number readings are held against their references on the same text: the
// lenient one against strtol, the strict one against a plain digit check.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "plugin/ChiplarkPlugin.h"
#include "plugin/song_address.h"

static ChiplarkPlugin *plugin;
static std::string song_path;

// A six-song NSF whose init and play routines just return.
static void write_fixture(const std::string &path) {
    uint8_t image[0x81] = {'N', 'E', 'S', 'M', 0x1A, 1, 6, 2, 0x00, 0x80, 0x00, 0x80, 0x00, 0x80};
    std::memcpy(image + 0x0E, "fuzz", 4);
    image[0x6E] = 0x1A;  // 16666 us: 60 Hz
    image[0x6F] = 0x41;
    image[0x80] = 0x60;  // RTS
    FILE *f = std::fopen(path.c_str(), "wb");
    if (f != nullptr) {
        std::fwrite(image, 1, sizeof image, f);
        std::fclose(f);
    }
}

static void check_title(const PlayerInfoStruct &info) {
    if (std::memchr(info.title, 0, B_PLUGIN_TITLE_MAX) == nullptr)
        std::abort();
    for (size_t i = B_PLUGIN_TITLE_MAX; i < sizeof info.title; i++)
        if (info.title[i] != '\x55')
            std::abort();  // written past the bound
}

static void exercise(const std::string &entry) {
    plugin->IsOur(entry.c_str());
    PlayerInfoStruct info;
    std::memset(&info, 0x55, sizeof info);
    if (plugin->GetSongInfo(entry.c_str(), &info))
        check_title(info);
    PlayerInfoStruct format{};
    if (plugin->InitPlaying(entry.c_str(), &format)) {
        char *out = nullptr;
        int32 bytes = plugin->GetAudio(&out, 0);
        if (bytes != plugin->frame_bytes || out != reinterpret_cast<char *>(plugin->sample_buffer))
            std::abort();
    }
}

static void check_numbers(const std::string &text) {
    if (song_address_lenient_number(text) != std::strtol(text.c_str(), nullptr, 10))
        std::abort();
    long strict = 0;
    const bool digits = !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
    errno = 0;
    const long reference = digits ? std::strtol(text.c_str(), nullptr, 10) : 0;
    const bool in_range = digits && errno != ERANGE;
    if (song_address_strict_number(text, &strict) != in_range || (in_range && strict != reference))
        std::abort();
}

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    char dir[] = "/tmp/chiplark-fuzz-XXXXXX";
    if (mkdtemp(dir) == nullptr)
        std::abort();
    setenv("XDG_CONFIG_HOME", dir, 1);
    song_path = std::string(dir) + "/six.nsf";
    write_fixture(song_path);
    PluginConstructorStruct info{};
    plugin = static_cast<ChiplarkPlugin *>(NewPlugin(&info));
    plugin->Init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string text(reinterpret_cast<const char *>(data), strnlen(reinterpret_cast<const char *>(data), size));
    check_numbers(text);
    exercise(text);
    exercise("nsf://" + song_path + text);
    exercise("NSF://" + song_path + "?" + text);
    return 0;
}
