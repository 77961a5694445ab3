// HostPlugin: the chiplark command's side of the add-on interface. It finds
// chiplark.so (beside the binary in the build tree, or in
// <prefix>/lib/chiplark/add-ons beside an installed bin/), loads it with
// dlopen, creates the plugin with NewPlugin, calls Init, and runs the looper
// that receives the plugin's new-entry messages. Destruction calls Cleanup.
//
// Entries: a plain path stands for the file's start song; every other song
// is a song address "nsf://" + path + "?" + number. Expand() turns one file
// into its playlist: the entries the plugin posts with a "SongId" go before
// the entry of that id, the others after it, in the order posted.
#ifndef CHIPLARK_HOST_HOSTPLUGIN_H
#define CHIPLARK_HOST_HOSTPLUGIN_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "plugin/InputPlugin.h"

class EntryCollector;

struct PlaylistEntry {
    std::string address;   // a path or a song address
    std::string title;     // as GetSongInfo gives it
};

class HostPlugin {
public:
    HostPlugin();
    ~HostPlugin();
    HostPlugin(const HostPlugin &) = delete;
    HostPlugin &operator=(const HostPlugin &) = delete;

    // Loads the add-on; false with a one-line reason in *error.
    bool Load(std::string *error);
    InputPlugin *Plugin() const { return plugin_; }

    // The file's playlist in song order, or false with a reason naming the
    // file (missing, not an NSF).
    bool Expand(const std::string &file, std::vector<PlaylistEntry> *entries, std::string *error);
    // Checks one entry before it is played: an address needs a '?', its
    // file must load, and its number must not exceed the song count. On
    // success *title is the entry's title.
    bool Check(const std::string &entry, std::string *title, std::string *error);

private:
    // GetSongInfo with the new entries it posted, in posting order.
    bool Ask(const std::string &entry, int32_t id, std::string *title,
             std::vector<std::pair<std::string, int32_t>> *posted);
    std::string Diagnose(const std::string &entry);

    void *image_ = nullptr;
    InputPlugin *plugin_ = nullptr;
    EntryCollector *collector_ = nullptr;   // a BLooper; quits itself
};

// The folder of the running binary, without a trailing '/'.
std::string executable_folder();
// True when path names a file (not a folder) that exists.
bool file_exists(const std::string &path);
// True when the text begins with the song address prefix, any case.
bool is_song_address(const std::string &entry);

#endif
