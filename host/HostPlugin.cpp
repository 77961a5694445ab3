// HostPlugin: add-on loading, the new-entry looper and playlist building.
#include "host/HostPlugin.h"

#include <Looper.h>
#include <Message.h>

#include <cstdlib>
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

// The host_target: a looper, as the add-on expects of its host. The song
// lists come from songs/, so new-entry messages are not needed here.
class HostTarget : public BLooper {
public:
    HostTarget() : BLooper("host playlist") {}
    void MessageReceived(BMessage *message) override {
        if (message->what != B_PLUGIN_NEW_ENTRY)
            BLooper::MessageReceived(message);
    }
};

std::string executable_folder() {
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    // readlink writes no terminating null, so the string is built from the returned length. On
    // failure the current folder stands in.
    if (n <= 0)
        return ".";
    std::string path(buf, size_t(n));
    size_t slash = path.rfind('/');
    // "/opt/bin/chiplark" gives "/opt/bin", and a binary directly in the root gives "/".
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

bool file_exists(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

HostPlugin::HostPlugin() = default;

HostPlugin::~HostPlugin() {
    if (plugin_ != nullptr) {
        // The plugin goes first, while the looper it may still post to is running.
        plugin_->Cleanup();
        delete plugin_;
    }
    if (target_ != nullptr) {
        // Quit must be called with the looper locked, and it deletes the object itself, so no
        // delete follows.
        target_->Lock();
        target_->Quit();
    }
    // The image stays mapped: windows may still be unwinding their threads.
}

bool HostPlugin::Load(std::string *error) {
    const std::string folder = executable_folder();
    const std::string candidates[] = {
        folder + "/chiplark.so",
        folder + "/../lib/chiplark/add-ons/chiplark.so",
    };
    std::string reasons;
    for (const std::string &path : candidates) {
        if (!file_exists(path))
            continue;
        // RTLD_NOW makes unresolved symbols fail here, with a reason, instead of in the middle of
        // playing.
        image_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (image_ != nullptr)
            break;
        // A candidate that exists but does not load is not final; the next one is tried, and the
        // last reason is kept.
        reasons = dlerror();
    }
    if (image_ == nullptr) {
        *error = reasons.empty() ? "the add-on chiplark.so was not found beside " + folder + " or in " + folder +
                                       "/../lib/chiplark/add-ons"
                                 : "cannot load the add-on: " + reasons;
        return false;
    }
    auto make = reinterpret_cast<new_plugin_func>(dlsym(image_, "NewPlugin"));
    if (make == nullptr) {
        *error = "the add-on has no NewPlugin export";
        return false;
    }
    PluginConstructorStruct info{};
    plugin_ = make(&info);
    if (plugin_ == nullptr) {
        *error = "the add-on's NewPlugin gave no plugin";
        return false;
    }
    target_ = new HostTarget();
    // The looper runs and is set as host_target before Init, so the plugin can post to it from its
    // first call on.
    target_->Run();
    plugin_->host_target = target_;
    plugin_->Init();
    return true;
}
