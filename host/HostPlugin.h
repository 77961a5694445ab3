// HostPlugin: the chiplark command's side of the add-on interface. It finds
// chiplark.so (beside the binary in the build tree, or in
// <prefix>/lib/chiplark/add-ons beside an installed bin/), loads it with
// dlopen, creates the plugin with NewPlugin, calls Init, and runs the looper
// that receives the plugin's new-entry messages. Destruction calls Cleanup.
//
// The command's song lists come from songs/ (host/Entry.h), which also
// reads the formats the add-on does not (NSFe, playlists), so the host
// never asks GetSongInfo for new entries; the looper is the host_target
// every desktop player provides, and lets any posted entry go.
#ifndef CHIPLARK_HOST_HOSTPLUGIN_H
#define CHIPLARK_HOST_HOSTPLUGIN_H

#include <string>

#include "plugin/InputPlugin.h"

class BLooper;

class HostPlugin {
public:
    HostPlugin();
    ~HostPlugin();
    HostPlugin(const HostPlugin &) = delete;
    HostPlugin &operator=(const HostPlugin &) = delete;

    // Loads the add-on; false with a one-line reason in *error.
    bool Load(std::string *error);
    InputPlugin *Plugin() const { return plugin_; }

private:
    void *image_ = nullptr;
    InputPlugin *plugin_ = nullptr;
    BLooper *target_ = nullptr;  // quits itself
};

// The folder of the running binary, without a trailing '/'.
std::string executable_folder();
// True when path names a file (not a folder) that exists.
bool file_exists(const std::string &path);

#endif
