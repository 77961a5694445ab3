// The window registry and the SDL2 display loop.
//
// Threads: windows register, publish frames and unregister from their own
// threads; the display loop runs on the main thread and reads the records
// under each record's mutex. The loop never locks a window: it posts
// input to it, which only takes the window's queue lock, so a window that
// is busy (an alert waiting in Go()) never stalls the display.
#include <KitDisplay.h>

#include <Alert.h>
#include <Menu.h>
#include <MenuField.h>
#include <MenuItem.h>
#include <Message.h>
#include <TextView.h>
#include <Window.h>

#include "KitPrivate.h"

#include <SDL_image.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <thread>
#include <vector>

namespace kit {

namespace {

// Guards gRegistry only; the fields of a record have the record's own mutex. Functions here copy
// the list under this lock and release it before they take a record's lock, so the two are not
// held together.
std::mutex gRegistryMutex;
std::condition_variable gRegistryChanged;
std::vector<std::shared_ptr<WindowHandle>> gRegistry;

// Set last in InitDisplay, once the wake event number is stored, so a thread that sees true in
// WakeDisplay also reads a valid event type.
std::atomic<bool> gDisplayUp{false};
std::atomic<uint32> gWakeEvent{0};
BRect gScreenFrame(0, 0, 1023, 767);
std::mutex gScreenMutex;

// One pending Sync call, stored in gSyncs under its id. The waiting thread creates and erases the
// entry; the window's thread only sets done. Both do so under gSyncMutex, which also guards
// gNextSync.
struct SyncWait {
    bool done = false;
};
std::mutex gSyncMutex;
std::condition_variable gSyncDone;
std::map<int32, SyncWait> gSyncs;
int32 gNextSync = 1;

}  // namespace

// Runs when the last shared_ptr goes. The registry, a snapshot or the display loop's Shown entry
// may each be that last holder, so the frame outlives the window for as long as one of them still
// refers to the record.
WindowHandle::~WindowHandle() {
    if (front != nullptr)
        SDL_FreeSurface(front);
}

bool PostToHandle(const std::shared_ptr<WindowHandle> &handle, BMessage *message) {
    std::lock_guard<std::mutex> guard(handle->mutex);
    if (handle->window == nullptr)
        return false;
    // The qualified call goes straight to BLooper's PostMessage, so no override in a window class
    // runs while the record's mutex is held.
    return handle->window->BLooper::PostMessage(message) == B_OK;
}

void RegisterWindow(const std::shared_ptr<WindowHandle> &handle) {
    std::lock_guard<std::mutex> guard(gRegistryMutex);
    // Appending keeps the registry oldest first, the order NewestWindow and FindAlert rely on.
    // Nothing checks for duplicates, so a window must be registered once.
    gRegistry.push_back(handle);
    gRegistryChanged.notify_all();
}

void UnregisterWindow(const std::shared_ptr<WindowHandle> &handle) {
    std::lock_guard<std::mutex> guard(gRegistryMutex);
    gRegistry.erase(std::remove(gRegistry.begin(), gRegistry.end(), handle), gRegistry.end());
    // Wakes both kinds of waiter: those counting windows down, and FindAlert, which then scans
    // again.
    gRegistryChanged.notify_all();
}

// Can be called from any thread, since SDL_PushEvent is thread-safe. Deliver ignores the event;
// its only effect is to end the wait in RunDisplayLoop early, so that Mirror runs at once.
void WakeDisplay() {
    if (!gDisplayUp.load())
        return;
    SDL_Event event;
    SDL_zero(event);
    event.type = gWakeEvent.load();
    SDL_PushEvent(&event);
}

BRect ScreenFrame() {
    std::lock_guard<std::mutex> guard(gScreenMutex);
    return gScreenFrame;
}

bool InitDisplay() {
    if (gDisplayUp.load())
        return true;
    // A click on a window that is not yet active still counts, as on the
    // platform's desktop.
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    // No desktop to talk to and no driver asked for: do not even probe.
    if (SDL_getenv("SDL_VIDEODRIVER") == nullptr && SDL_getenv("DISPLAY") == nullptr &&
        SDL_getenv("WAYLAND_DISPLAY") == nullptr)
        return false;
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
        return false;
    // SDL falls back to its off-screen drivers when no desktop is there;
    // those count as a display only when asked for by name.
    const char *driver = SDL_GetCurrentVideoDriver();
    // Rejects an off-screen driver unless SDL_VIDEODRIVER names it, ignoring case. With only
    // DISPLAY set and SDL settling on "offscreen", asked is null and the result is false; with
    // SDL_VIDEODRIVER=dummy and the driver "dummy", start-up goes on.
    const char *asked = SDL_getenv("SDL_VIDEODRIVER");
    if (driver != nullptr && (SDL_strcmp(driver, "offscreen") == 0 || SDL_strcmp(driver, "dummy") == 0) &&
        (asked == nullptr || SDL_strcasecmp(asked, driver) != 0)) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return false;
    }
    uint32 wake = SDL_RegisterEvents(1);
    // SDL returns this value when no user event numbers are left. The video subsystem was already
    // started, so it is shut down again before failing.
    if (wake == uint32(-1)) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return false;
    }
    SDL_Rect bounds;
    if (SDL_GetDisplayBounds(0, &bounds) == 0 && bounds.w > 0 && bounds.h > 0) {
        std::lock_guard<std::mutex> guard(gScreenMutex);
        // BRect edges are inclusive, hence the minus one: a display 1920 wide at x = 0 gives left
        // 0 and right 1919. If the bounds can't be read, the 1024 x 768 default stays.
        gScreenFrame =
            BRect(float(bounds.x), float(bounds.y), float(bounds.x + bounds.w - 1), float(bounds.y + bounds.h - 1));
    }
    gWakeEvent.store(wake);
    gDisplayUp.store(true);
    return true;
}

bool DisplayAvailable() { return gDisplayUp.load(); }

void ShutdownDisplay() {
    // The exchange lets just one caller see true, so a second call, or one without a successful
    // InitDisplay, does not quit a subsystem it never started.
    if (!gDisplayUp.exchange(false))
        return;
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

// Returns a copy of the list, so callers can walk it and lock records without holding the registry
// lock. The shared pointers keep each record alive meanwhile, even if its window unregisters.
static std::vector<std::shared_ptr<WindowHandle>> Snapshot() {
    std::lock_guard<std::mutex> guard(gRegistryMutex);
    return gRegistry;
}

// Counts records, including those whose window pointer is already null, so the result can be
// higher than the number of windows that Windows() returns.
int32 CountWindows() {
    std::lock_guard<std::mutex> guard(gRegistryMutex);
    return int32(gRegistry.size());
}

std::vector<BWindow *> Windows() {
    std::vector<BWindow *> out;
    for (const auto &handle : Snapshot()) {
        std::lock_guard<std::mutex> guard(handle->mutex);
        if (handle->window != nullptr)
            out.push_back(handle->window);
    }
    return out;
}

BWindow *NewestWindow() {
    std::vector<BWindow *> all = Windows();
    return all.empty() ? nullptr : all.back();
}

// Scans from newest to oldest, then sleeps until the registry changes and scans again. The
// deadline is fixed once at the start, so repeated changes don't extend the wait. With timeoutMs 0
// it amounts to a single look.
BAlert *FindAlert(int32 timeoutMs) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        std::vector<BWindow *> all = Windows();
        for (auto it = all.rbegin(); it != all.rend(); ++it)
            if (BAlert *alert = dynamic_cast<BAlert *>(*it))
                return alert;
        std::unique_lock<std::mutex> lock(gRegistryMutex);
        if (gRegistryChanged.wait_until(lock, deadline) == std::cv_status::timeout)
            return nullptr;
    }
}

bool WaitForWindowCount(int32 count, int32 timeoutMs) {
    std::unique_lock<std::mutex> lock(gRegistryMutex);
    // The predicate runs with gRegistryMutex held, so it reads the size directly; calling
    // CountWindows() here would lock the same non-recursive mutex twice.
    return gRegistryChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                     [&] { return int32(gRegistry.size()) <= count; });
}

// How many times a sync marker goes round the queue: each pass lets the
// messages queued before it run, and what they post in turn.
static constexpr int32 kSyncPasses = 4;

// Posts a numbered marker to the window and sleeps until SyncArrived has seen it on its last pass.
// Don't call it from the window's own thread or with the window locked: the marker could not be
// handled and the wait would run to its timeout.
bool Sync(BWindow *window, int32 timeoutMs) {
    int32 id;
    {
        std::lock_guard<std::mutex> guard(gSyncMutex);
        id = gNextSync++;
        // The entry must exist before the marker is posted, because the window's thread may finish
        // all passes before this thread starts to wait.
        gSyncs[id] = SyncWait{};
    }
    BMessage marker(B_FOURCC("_SYN"));
    marker.AddInt32("id", id);
    marker.AddInt32("passes", kSyncPasses);
    if (!PostToHandle(window->_Handle(), &marker)) {
        std::lock_guard<std::mutex> guard(gSyncMutex);
        gSyncs.erase(id);
        return false;
    }
    std::unique_lock<std::mutex> lock(gSyncMutex);
    bool ok = gSyncDone.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return gSyncs[id].done; });
    // Erased on timeout as well; a marker that arrives later finds no entry in SyncArrived and is
    // dropped.
    gSyncs.erase(id);
    return ok;
}

void SyncArrived(BMessage *message, BWindow *window) {
    int32 id = 0, passes = 0;
    message->FindInt32("id", &id);
    message->FindInt32("passes", &passes);
    // Sends the marker to the back of the queue with one pass fewer. Starting from 4, it is posted
    // again with 3, 2 and 1, and the fourth arrival marks the wait as done.
    if (passes > 1) {
        BMessage again(*message);
        again.ReplaceInt32("passes", passes - 1);
        window->PostMessage(&again);
        return;
    }
    std::lock_guard<std::mutex> guard(gSyncMutex);
    auto it = gSyncs.find(id);
    if (it != gSyncs.end()) {
        it->second.done = true;
        gSyncDone.notify_all();
    }
}

// Plays both clicks through the normal input path, with a Sync after each so that its effects have
// happened before the next step. The window is locked only while frames and the menu are read, and
// unlocked before each Sync, which needs the window's thread to run.
bool ChooseMenuItem(BMenuField *field, const char *label) {
    BWindow *window = field->Window();
    if (window == nullptr || label == nullptr)
        return false;
    window->Lock();
    BRect button = field->MenuButtonFrame();
    window->Unlock();
    field->ClickAt(BPoint(std::floor((button.left + button.right) / 2), std::floor((button.top + button.bottom) / 2)));
    Sync(window);
    BPoint where;
    bool found = false;
    window->Lock();
    BMenu *menu = window->OpenMenu();
    // Makes sure that the open menu is the one belonging to this field, and not another left open
    // in the window.
    if (menu != nullptr && menu == field->Menu()) {
        if (BMenuItem *item = menu->FindItem(label)) {
            BRect r = item->Frame();
            // Item frames are relative to the menu, while the click goes to the top view, so the
            // menu's origin is added. With the menu at (20, 40) and an item spanning 2 to 101
            // across and 2 to 20 down, the click lands at (71, 51).
            BRect frame = menu->Frame();
            where =
                BPoint(frame.left + std::floor((r.left + r.right) / 2), frame.top + std::floor((r.top + r.bottom) / 2));
            found = true;
        }
    }
    window->Unlock();
    if (!found) {
        // Close the menu again, as a click beside it would.
        window->_TopView()->ClickAt(BPoint(0, 0));
        Sync(window);
        return false;
    }
    window->_TopView()->ClickAt(where);
    Sync(window);
    return true;
}

// --- the display loop --------------------------------------------------------

namespace {

// The display loop's side of a window. The SDL window is a plain pointer that Mirror or the end of
// RunDisplayLoop must destroy; serial is the frameSerial last copied to the screen, with 0 meaning
// nothing copied yet.
struct Shown {
    std::shared_ptr<WindowHandle> handle;
    SDL_Window *window = nullptr;
    uint64 serial = 0;
};

void PostTo(const std::shared_ptr<WindowHandle> &handle, BMessage *message) { PostToHandle(handle, message); }

// The key bytes of the platform's B_KEY_DOWN for an SDL key, or 0.
char KeyByte(SDL_Keycode key) {
    switch (key) {
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return B_ENTER;
    case SDLK_ESCAPE: return B_ESCAPE;
    case SDLK_SPACE: return B_SPACE;
    case SDLK_TAB: return B_TAB;
    case SDLK_UP: return B_UP_ARROW;
    case SDLK_DOWN: return B_DOWN_ARROW;
    case SDLK_LEFT: return B_LEFT_ARROW;
    case SDLK_RIGHT: return B_RIGHT_ARROW;
    case SDLK_BACKSPACE: return B_BACKSPACE;
    // SDL key codes from 32 to 126 equal their ASCII values, so SDLK_a gives 97. Anything else,
    // such as a function key, gives 0 and Deliver drops it.
    default: return (key >= 32 && key < 127) ? char(key) : 0;
    }
}

// Brings the SDL windows in line with the registry: first it drops the stale ones, then it
// creates, resizes, retitles and repaints the rest. Main thread only, as it makes SDL window
// calls.
void Mirror(std::vector<Shown> &shown) {
    std::vector<std::shared_ptr<WindowHandle>> live = Snapshot();
    // Windows that are gone or hidden lose their SDL window.
    for (auto it = shown.begin(); it != shown.end();) {
        bool keep = std::find(live.begin(), live.end(), it->handle) != live.end();
        if (keep) {
            std::lock_guard<std::mutex> guard(it->handle->mutex);
            keep = it->handle->shown && it->handle->window != nullptr;
        }
        if (!keep) {
            SDL_DestroyWindow(it->window);
            it = shown.erase(it);
        } else {
            ++it;
        }
    }
    for (const auto &handle : live) {
        auto at = std::find_if(shown.begin(), shown.end(), [&](const Shown &s) { return s.handle == handle; });
        // Held through the blit below, so the window's thread can't replace or free front while it
        // is being copied.
        std::lock_guard<std::mutex> guard(handle->mutex);
        // Without a first finished frame no SDL window is made, so an empty one never appears.
        if (!handle->shown || handle->window == nullptr || handle->front == nullptr)
            continue;
        if (at == shown.end()) {
            SDL_Window *w = SDL_CreateWindow(handle->title.c_str(), handle->x, handle->y, handle->width, handle->height,
                                             SDL_WINDOW_SHOWN);
            if (w == nullptr)
                continue;
            shown.push_back(Shown{handle, w, 0});
            // push_back may have moved the vector's storage, so the iterator has to be taken
            // afresh.
            at = shown.end() - 1;
        }
        int w = 0, h = 0;
        SDL_GetWindowSize(at->window, &w, &h);
        if (w != handle->width || h != handle->height)
            SDL_SetWindowSize(at->window, handle->width, handle->height);
        if (SDL_GetWindowTitle(at->window) != handle->title)
            SDL_SetWindowTitle(at->window, handle->title.c_str());
        if (at->serial != handle->frameSerial) {
            // Fetched for each new frame, after any resize above, because SDL invalidates a
            // window's surface when its size changes.
            SDL_Surface *screen = SDL_GetWindowSurface(at->window);
            if (screen != nullptr) {
                SDL_BlitSurface(handle->front, nullptr, screen, nullptr);
                SDL_UpdateWindowSurface(at->window);
                // Updated only after a copy was made; if SDL gave no surface, the serials still
                // differ and the next round tries again.
                at->serial = handle->frameSerial;
            }
        }
    }
}

// Turns one SDL event into a message for the window it belongs to. Nothing is handled here on the
// window's behalf: the message is only queued, and its effects show up later as a new frame.
void Deliver(std::vector<Shown> &shown, const SDL_Event &event) {
    if (event.type == SDL_QUIT) {
        // Ctrl-C or the session ending: every window is asked, as when the
        // application quits; each may still refuse (an unsaved prompt).
        for (const auto &handle : Snapshot()) {
            BMessage quit(B_QUIT_REQUESTED);
            PostTo(handle, &quit);
        }
        return;
    }
    uint32 id = 0;
    switch (event.type) {
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: id = event.button.windowID; break;
    case SDL_KEYDOWN: id = event.key.windowID; break;
    case SDL_WINDOWEVENT: id = event.window.windowID; break;
    // Also the way out for the wake event, which has done its work by ending the wait.
    default: return;
    }
    auto at = std::find_if(shown.begin(), shown.end(), [&](const Shown &s) { return SDL_GetWindowID(s.window) == id; });
    // The SDL window may have been destroyed while its events were still queued; those are
    // dropped.
    if (at == shown.end())
        return;
    if (event.type == SDL_WINDOWEVENT) {
        if (event.window.event == SDL_WINDOWEVENT_CLOSE) {
            bool closable;
            {
                std::lock_guard<std::mutex> guard(at->handle->mutex);
                closable = at->handle->closable;
            }
            // The close box asks the window, on its own thread.
            if (closable) {
                BMessage quit(B_QUIT_REQUESTED);
                PostTo(at->handle, &quit);
            }
        } else if (event.window.event == SDL_WINDOWEVENT_EXPOSED) {
            // The next Mirror sees a serial different from a published frame's and copies the
            // pixels again, without asking the window to draw.
            at->serial = 0;  // redraw from the last frame
        }
        return;
    }
    if (event.type == SDL_KEYDOWN) {
        char byte = KeyByte(event.key.keysym.sym);
        if (byte == 0)
            return;
        char bytes[2] = {byte, 0};
        BMessage key(B_KEY_DOWN);
        key.AddString("bytes", bytes);
        PostTo(at->handle, &key);
        return;
    }
    if (event.button.button != SDL_BUTTON_LEFT)
        return;
    BPoint where(float(event.button.x), float(event.button.y));
    BMessage mouse(event.type == SDL_MOUSEBUTTONDOWN ? B_MOUSE_DOWN : B_MOUSE_UP);
    mouse.AddData("where", B_POINT_TYPE, &where, sizeof where);
    mouse.AddInt32("buttons", B_PRIMARY_MOUSE_BUTTON);
    PostTo(at->handle, &mouse);
}

}  // namespace

void RunDisplayLoop() {
    if (!gDisplayUp.load()) {
        std::unique_lock<std::mutex> lock(gRegistryMutex);
        // Headless, the caller just sleeps until the registry is empty; unregistering a window
        // wakes it.
        gRegistryChanged.wait(lock, [] { return gRegistry.empty(); });
        return;
    }
    std::vector<Shown> shown;
    for (;;) {
        Mirror(shown);
        if (CountWindows() == 0)
            break;
        SDL_Event event;
        // The 50 ms limit bounds how long a change can go unnoticed when no wake event comes. All
        // events already queued are then delivered before Mirror runs again.
        if (SDL_WaitEventTimeout(&event, 50)) {
            do {
                Deliver(shown, event);
            } while (SDL_PollEvent(&event));
        }
    }
    // Covers windows that left the registry between Mirror's snapshot and the count above, whose
    // SDL windows are still open.
    for (Shown &s : shown)
        SDL_DestroyWindow(s.window);
}

}  // namespace kit

// --- the host's entry points ------------------------------------------------

static status_t SnapshotNewest(const char *path) {
    BWindow *window = kit::NewestWindow();
    if (window == nullptr)
        return B_ERROR;
    return window->SaveSnapshot(path);
}

// Writes the alert's text run by run, holding the alert's lock so that text and runs stay
// consistent.
static bool PrintNewestAlert(void *file, bool ansi) {
    BAlert *alert = kit::FindAlert(0);
    if (alert == nullptr)
        return false;
    FILE *out = static_cast<FILE *>(file);
    alert->Lock();
    BTextView *view = alert->TextView();
    int32 length = view->TextLength();
    text_run_array *runs = view->RunArray(0, length);
    const char *text = view->Text();
    for (int32 i = 0; runs != nullptr && i < runs->count; i++) {
        int32 start = runs->runs[i].offset;
        // A run ends where the next begins, and the last at the end of the text. With offsets 0
        // and 4 and a length of 10, the pieces are bytes 0-3 and 4-9.
        int32 end = i + 1 < runs->count ? runs->runs[i + 1].offset : length;
        bool bold = (runs->runs[i].font.Face() & B_BOLD_FACE) != 0;
        if (ansi && bold)
            std::fputs("\033[1m", out);
        std::fwrite(text + start, 1, size_t(end - start), out);
        if (ansi && bold)
            std::fputs("\033[0m", out);
    }
    BTextView::FreeRunArray(runs);
    alert->Unlock();
    std::fflush(out);
    return true;
}

static void QuitAll() {
    // Newest first, so an alert that a window waits on goes before it.
    for (;;) {
        BWindow *window = kit::NewestWindow();
        if (window == nullptr)
            break;
        // The limit is in microseconds, so two seconds. If a window stays busy longer, the loop
        // gives up and leaves it and the older windows open.
        if (window->LockWithTimeout(2000000) != B_OK)
            break;
        window->Quit();
        kit::WaitForWindowCount(kit::CountWindows(), 100);
    }
}

static bool InitDisplayEntry() { return kit::InitDisplay(); }

const chiplark_kit_host_api *chiplark_kit_host_api_get() {
    // Filled by position, so the order must match the struct in KitDisplay.h; the leading 1 is its
    // version. Being static, the table stays valid after the call returns.
    static const chiplark_kit_host_api api = {
        1, InitDisplayEntry, kit::RunDisplayLoop, kit::CountWindows, SnapshotNewest, PrintNewestAlert, QuitAll,
    };
    return &api;
}
