// The host's window commands: prefs, about and info.
//
// The add-on opens its window itself (Prefs, About or Edit); the window
// runs on its own thread. This thread then becomes the display thread: it
// mirrors the windows into SDL windows until the last one has closed.
//
// One copy of the kits: the add-on is built against the kit headers only,
// and its kit references bind, when it is loaded, to the kits this program
// links whole and exports (as a platform add-on binds to the system's
// kits). So the add-on's windows live in this program's window registry,
// and chiplark_kit_host_api_get() here reaches them.
#include "host/WindowCommands.h"

#include <KitDisplay.h>

#include "host/Text.h"
#include "plugin/InputPlugin.h"

#include <cstdio>

int RunWindowCommand(InputPlugin *plugin, const std::string &which, const std::string &file,
                     const std::string &snapshot) {
    if (plugin == nullptr)
        return 1;
    if (which != "prefs" && which != "about" && which != "info") {
        std::fprintf(stderr, "chiplark: unknown window \"%s\"\n", which.c_str());
        return 1;
    }
    const chiplark_kit_host_api *kit = chiplark_kit_host_api_get();

    // A snapshot renders off screen; otherwise the windows want a display.
    bool display = snapshot.empty() && kit->init_display();
    if (!display && snapshot.empty() && which != "info") {
        std::fprintf(stderr,
                     "chiplark %s: this window needs a display, and none could be opened "
                     "(try --snapshot FILE.png)\n",
                     which.c_str());
        return 1;
    }

    int32 before = kit->count_windows();
    bool opened = which == "prefs"   ? plugin->Prefs(false)
                  : which == "about" ? plugin->About(false)
                                     : plugin->Edit(file.c_str(), false);
    if (!opened || kit->count_windows() <= before) {
        if (which == "info")
            std::fprintf(stderr, "chiplark info: cannot show %s: not a readable NSF file\n", safe_text(file).c_str());
        else
            std::fprintf(stderr, "chiplark %s: the add-on opened no window\n", which.c_str());
        kit->quit_all();
        return 1;
    }

    if (!snapshot.empty()) {
        status_t saved = kit->snapshot_newest(snapshot.c_str());
        kit->quit_all();
        if (saved != B_OK) {
            std::fprintf(stderr, "chiplark %s: cannot write %s\n", which.c_str(), safe_text(snapshot).c_str());
            return 1;
        }
        return 0;
    }

    if (!display) {
        // No display: the information dialog's text on the terminal, its
        // bold runs in ANSI bold where styling is wanted.
        bool printed = kit->print_newest_alert(stdout, use_styling(stdout));
        kit->quit_all();
        return printed ? 0 : 1;
    }

    kit->run_display_loop();
    return 0;
}
