// The add-on's window openers: Prefs, About and Edit. Each window runs on
// its own thread and deletes itself when it quits; the plugin keeps no
// pointer to any of them.
#include "plugin/ChiplarkPlugin.h"

#include <String.h>

#include "nsf/nsf.h"
#include "ui/AboutWindow.h"
#include "ui/ConfigWindow.h"
#include "ui/InfoDialog.h"

bool ChiplarkPlugin::About(bool query)
{
    if (query)
        return true;
    (new AboutWindow())->Show();
    return true;
}

bool ChiplarkPlugin::Prefs(bool query)
{
    if (query)
        return true;
    (new ConfigWindow(this, options))->Show();
    return true;
}

bool ChiplarkPlugin::Edit(const char *path, bool query)
{
    if (query)
        return true;
    if (path == nullptr)
        return false;

    // A song address names no file of its own: every song of a file shares
    // the one header, so the dialog shows the header of the file that the
    // address points into, taken out of the address as IsOur does.
    BString file(path);
    if (file.ICompare("nsf://", 6) == 0) {
        int32 question = file.FindLast('?');
        if (question < 0)
            return false;
        file.Remove(question, file.Length() - question);
        file.Remove(0, 6);
    }

    nsffile_t *song = nsf_load(file.String(), nullptr, 0);
    if (song == nullptr)
        return false;
    ShowSongInfo(song);
    nsf_free(&song);
    return true;
}
