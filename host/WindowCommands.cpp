// The host's window commands: prefs, about and info.
//
// The add-on opens its window itself (Prefs, About or Edit); the window
// runs on its own thread. This thread then becomes the display thread: it
// mirrors the windows into SDL windows until the last one has closed.
//
// Which copy of the kits: the add-on links the kits statically, and so
// does this program. The add-on's windows live in whichever copy the
// add-on's own kit calls bind to (this program's when it exports its
// symbols, the add-on's own otherwise). So the window registry and display
// loop are reached through chiplark_kit_host_api_get() looked up by dlsym
// in the image that defines the plugin's class; that is the add-on's view
// of the kits whichever way its symbols were bound. A plugin linked into
// this program (as in tests) uses this program's copy.
#include "host/WindowCommands.h"

#include <KitDisplay.h>

#include "plugin/InputPlugin.h"

#include <cstdio>
#include <cstring>
#include <typeinfo>

#include <dlfcn.h>

typedef const chiplark_kit_host_api *(*KitApiGetter)();

static const chiplark_kit_host_api *KitOf(InputPlugin *plugin)
{
    Dl_info addon = {}, self = {};
    if (dladdr(static_cast<const void *>(&typeid(*plugin)), &addon) != 0 &&
        addon.dli_fname != nullptr &&
        dladdr(reinterpret_cast<const void *>(&RunWindowCommand), &self) != 0 &&
        (self.dli_fname == nullptr || std::strcmp(self.dli_fname, addon.dli_fname) != 0)) {
        // RTLD_NOLOAD: only a handle on the image that is already loaded.
        if (void *image = dlopen(addon.dli_fname, RTLD_NOW | RTLD_NOLOAD)) {
            auto get = reinterpret_cast<KitApiGetter>(dlsym(image, "chiplark_kit_host_api_get"));
            const chiplark_kit_host_api *api = get != nullptr ? get() : nullptr;
            dlclose(image);
            if (api != nullptr && api->version >= 1)
                return api;
        }
    }
    return chiplark_kit_host_api_get();
}

int RunWindowCommand(InputPlugin *plugin, const std::string &which, const std::string &file,
                     const std::string &snapshot)
{
    if (plugin == nullptr)
        return 1;
    if (which != "prefs" && which != "about" && which != "info") {
        std::fprintf(stderr, "chiplark: unknown window \"%s\"\n", which.c_str());
        return 1;
    }
    const chiplark_kit_host_api *kit = KitOf(plugin);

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
            std::fprintf(stderr, "chiplark info: cannot show %s: not a readable NSF file\n",
                         file.c_str());
        else
            std::fprintf(stderr, "chiplark %s: the add-on opened no window\n", which.c_str());
        kit->quit_all();
        return 1;
    }

    if (!snapshot.empty()) {
        status_t saved = kit->snapshot_newest(snapshot.c_str());
        kit->quit_all();
        if (saved != B_OK) {
            std::fprintf(stderr, "chiplark %s: cannot write %s\n", which.c_str(),
                         snapshot.c_str());
            return 1;
        }
        return 0;
    }

    if (!display) {
        // No display: the information dialog's text on the terminal, its
        // bold runs in ANSI bold.
        bool printed = kit->print_newest_alert(stdout, true);
        kit->quit_all();
        return printed ? 0 : 1;
    }

    kit->run_display_loop();
    return 0;
}
