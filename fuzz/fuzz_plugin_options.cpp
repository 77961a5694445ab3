// fuzz_plugin_options: arbitrary options-file contents into LoadOptions.
// Whatever the file holds, the record must come out within its domain
// (an offered rate, 8 or 16 bits, filter 0 to 2, flags 0 or 1), the file
// must afterwards begin with a valid six-byte options file, and saving and
// loading again must give the same record.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "plugin/ChiplarkPlugin.h"

static ChiplarkPlugin *plugin;
static std::string file_path;

static bool valid(const opstate_t *o) {
    int32_t rate = opt_get(o->rate);
    if (rate != 11025 && rate != 22050 && rate != 44100 && rate != 48000)
        return false;
    int32_t bits = opt_get(o->bits);
    if (bits != 8 && bits != 16)
        return false;
    int32_t filter = opt_get(o->filter);
    if (filter < 0 || filter > 2 || opt_get(o->channels) != 1)
        return false;
    for (const uint8_t &flag : o->enabled)
        if (opt_get(flag) > 1)
            return false;
    return true;
}

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    char dir[] = "/tmp/chiplark-fuzz-XXXXXX";
    if (mkdtemp(dir) == nullptr)
        std::abort();
    setenv("XDG_CONFIG_HOME", dir, 1);
    file_path = std::string(dir) + "/chiplark.options";
    PluginConstructorStruct info{};
    plugin = static_cast<ChiplarkPlugin *>(NewPlugin(&info));
    plugin->Init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FILE *f = std::fopen(file_path.c_str(), "wb");
    if (f == nullptr)
        return 0;
    if (size > 0)
        std::fwrite(data, 1, size, f);
    std::fclose(f);

    plugin->SetDefaultOptions();
    plugin->LoadOptions();
    if (!valid(plugin->options))
        std::abort();
    uint8_t head[6] = {};
    f = std::fopen(file_path.c_str(), "rb");
    size_t got = f != nullptr ? std::fread(head, 1, 6, f) : 0;
    if (f != nullptr)
        std::fclose(f);
    if (got != 6 || std::memcmp(head, "LARK", 4) != 0)
        std::abort();

    opstate_t first = *plugin->options;
    plugin->SaveOptions();
    plugin->LoadOptions();
    if (std::memcmp(&first, plugin->options, sizeof first) != 0)
        std::abort();
    return 0;
}
