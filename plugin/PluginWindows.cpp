// The add-on's window openers: Prefs, About and Edit. Each window runs on
// its own thread and deletes itself when it quits; the plugin keeps no
// pointer to any of them.
#include "plugin/ChiplarkPlugin.h"

#include <string>

#include "nsf/nsf.h"
#include "plugin/song_address.h"
#include "ui/AboutWindow.h"
#include "ui/ConfigWindow.h"
#include "ui/InfoDialog.h"

bool ChiplarkPlugin::About(bool query) {
    if (query)
        return true;
    (new AboutWindow())->Show();
    return true;
}

bool ChiplarkPlugin::Prefs(bool query) {
    if (query)
        return true;
    (new ConfigWindow(this, options))->Show();
    return true;
}

bool ChiplarkPlugin::Edit(const char *path, bool query) {
    if (query)
        return true;
    if (path == nullptr)
        return false;

    // A song address names no file of its own: every song of a file shares
    // the one header, so the dialog shows the header of the file that the
    // address points into, taken out of the address as IsOur does.
    std::string file(path);
    if (song_address_has_prefix(file) && !song_address_split(path, &file, nullptr))
        return false;

    nsffile_t *song = nsf_load(file.c_str(), nullptr, 0);
    if (song == nullptr)
        return false;
    ShowSongInfo(song);
    nsf_free(&song);
    return true;
}
