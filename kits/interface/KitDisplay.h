// The kit's window registry and display loop (kit extension, not on the
// platform).
//
// Every BWindow registers itself when it is first shown and leaves the
// registry when it is destroyed. The display is SDL2's video: SDL wants
// window creation and events on the main thread, so the host's main thread
// calls RunDisplayLoop(), which mirrors each shown window into a real SDL
// window of the same title and size, copies in the pixels that the
// window's thread has drawn, and turns mouse clicks, keys and the close box
// into messages posted to the window (the close box posts
// B_QUIT_REQUESTED; SDL's quit event, from Ctrl-C, posts it to every window).
// The loop returns when the last window has gone.
// Without a display every window still works headless.
//
// One registry per process: the host links the kits and exports them, and
// the add-on's kit references bind to the host's copy. Should an add-on
// carry a copy of its own, the host still reaches the add-on's windows:
// it calls chiplark_kit_host_api_get() looked up by dlsym in the image that
// defines the plugin's class, and falls back to its own copy when that
// image has none (see host/WindowCommands.cpp).
#ifndef CHIPLARK_KITS_KITDISPLAY_H
#define CHIPLARK_KITS_KITDISPLAY_H

#include <SupportDefs.h>

#include <vector>

class BAlert;
class BMenuField;
class BWindow;

namespace kit {

// Main thread only. Starts SDL video (the driver SDL picks, or the one
// SDL_VIDEODRIVER names); false when no display can be opened. SDL's
// off-screen drivers ("offscreen", "dummy") count only when named there.
bool InitDisplay();
bool DisplayAvailable();
// Main thread only; runs until no window is left. Without a display it
// just waits for the windows to go.
void RunDisplayLoop();
void ShutdownDisplay();

// The registry, oldest first. The pointers are only safe while the caller
// knows the windows stay open (tests, or the host between commands).
int32 CountWindows();
std::vector<BWindow *> Windows();
BWindow *NewestWindow();
// Waits up to timeoutMs for an open alert (the newest); null on timeout.
BAlert *FindAlert(int32 timeoutMs = 2000);
// Waits up to timeoutMs until at most count windows remain.
bool WaitForWindowCount(int32 count, int32 timeoutMs = 2000);

// Waits until the window has handled everything posted to it so far, and
// what that in turn posted (a click, then the control's message).
bool Sync(BWindow *window, int32 timeoutMs = 2000);

// A person choosing from a pop-up: click the field's button, then the
// item with that label in the opened menu. False if there is no such item.
bool ChooseMenuItem(BMenuField *field, const char *label);

}  // namespace kit

// The calls the host makes on the add-on's copy of the kit.
extern "C" {
struct chiplark_kit_host_api {
    int32 version;  // 1
    bool (*init_display)();
    void (*run_display_loop)();
    int32 (*count_windows)();
    // Renders the newest window and writes it as a PNG; B_OK or an error.
    status_t (*snapshot_newest)(const char *path);
    // Writes the newest alert's text to the stream, bold runs in ANSI bold;
    // false when no alert is open.
    bool (*print_newest_alert)(void *file, bool ansi);
    // Quits every window (without asking) and waits until they are gone.
    void (*quit_all)();
};
const chiplark_kit_host_api *chiplark_kit_host_api_get();
}

#endif
