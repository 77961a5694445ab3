// Cli: the error helper and the shared add-on.
#include "host/Cli.h"

#include "host/Text.h"

#include <cstdio>

// Messages often carry names from outside (paths, titles) inside them, so
// the whole line is made safe, not only WHAT.
int report(int code, std::string_view what, std::string_view message) {
    std::string line = what.empty() ? std::string(message) : std::string(what) + ": " + std::string(message);
    std::fprintf(stderr, "chiplark: %s\n", safe_text(line).c_str());
    return code;
}

void warn(std::string_view what, std::string_view message) {
    std::string line = what.empty() ? std::string(message) : std::string(what) + ": " + std::string(message);
    std::fprintf(stderr, "chiplark: warning: %s\n", safe_text(line).c_str());
}
HostPlugin *CommandContext::Host() {
    if (host_ != nullptr)
        return host_.get();
    std::string error;
    if (!options_.Create(run, &error)) {
        exit_code = report(kExitFile, "", error);
        return nullptr;
    }
    return Load();
}

HostPlugin *CommandContext::HostWithUserOptions() { return host_ != nullptr ? host_.get() : Load(); }

HostPlugin *CommandContext::Load() {
    auto host = std::make_unique<HostPlugin>();
    std::string error;
    if (!host->Load(&error)) {
        exit_code = report(kExitFile, "", error);
        return nullptr;
    }
    host_ = std::move(host);
    return host_.get();
}
