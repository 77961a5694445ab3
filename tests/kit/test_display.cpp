// The display loop under SDL's dummy video driver, and the host's window
// commands with a stand-in add-on.
#include "kit_test.h"

#include <Alert.h>
#include <CheckBox.h>
#include <Font.h>
#include <TextView.h>

#include "host/WindowCommands.h"
#include "plugin/InputPlugin.h"

#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

// Drives the SDL display loop and RunWindowCommand() from outside and checks what they leave
// behind. The loop test runs the loop on the test's own thread while a second thread pushes events
// until the atomics in Seen show that they arrived. The command tests hand a StubPlugin to
// RunWindowCommand() and check result codes, captured stdout, the saved image and that no window
// remains.
constexpr uint32 kToggle = B_FOURCC("TOGL");

// What the window saw, kept outside it: the window deletes itself.
struct Seen {
    // Shared between the window and the thread that plays the person, hence atomic. toggled is set
    // and never cleared, so extra clicks that switch the box back do no harm.
    std::atomic<int> asked{0};
    std::atomic<bool> toggled{false};
};

// Holds references into a Seen that the test owns, so that object has to outlive the window.
class StubbornWindow : public RecordingWindow {
public:
    explicit StubbornWindow(Seen &seen)
        : RecordingWindow(BRect(50, 50, 249, 149), "Stubborn"), asked(seen.asked), toggled(seen.toggled) {}
    bool QuitRequested() override {
        // The first close is refused, as a window with unsaved edits does.
        return ++asked >= 2;
    }
    void MessageReceived(BMessage *message) override {
        if (message->what == kToggle)
            toggled = true;
        // The base class gets every message, the toggle included, so its own recording goes on as
        // usual.
        RecordingWindow::MessageReceived(message);
    }
    std::atomic<int> &asked;
    std::atomic<bool> &toggled;
};

// Pushes an event to every plausible SDL window id; the loop ignores the
// ids it does not know.
void PushToAll(SDL_Event event) {
    // The event is a by-value copy, so its id can be rewritten on each pass; SDL_PushEvent()
    // copies it into the queue.
    for (uint32 id = 1; id <= 64; id++) {
        // SDL_Event is a union, so the id has to be written through the member that fits the type.
        // Anything but a window event is treated as a mouse button event.
        if (event.type == SDL_WINDOWEVENT)
            event.window.windowID = id;
        else
            event.button.windowID = id;
        SDL_PushEvent(&event);
    }
}

}  // namespace

TEST(Display, ClicksAndTheCloseBoxReachTheWindowThroughSDL) {
    ASSERT_TRUE(kit::InitDisplay()) << SDL_GetError();
    Seen seen;
    auto *window = new StubbornWindow(seen);
    auto *box = new BCheckBox(BRect(20, 20, 120, 0), "box", "Noise", new BMessage(kToggle));
    window->AddChild(box);
    window->Show();

    // RunDisplayLoop() blocks this thread, so the input comes from another one. Repeating the
    // press and release until the window reacts saves knowing when the loop is ready for them.
    std::thread person([&seen] {
        while (!seen.toggled) {
            for (uint32 type : {uint32(SDL_MOUSEBUTTONDOWN), uint32(SDL_MOUSEBUTTONUP)}) {
                SDL_Event e;
                SDL_zero(e);
                e.type = type;
                e.button.button = SDL_BUTTON_LEFT;
                e.button.x = 25;  // on the check mark
                e.button.y = 25;
                PushToAll(e);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        // Closing starts only after the click was seen, so the window cannot go away too early. It
        // takes at least two requests, since the first is refused.
        while (seen.asked < 2) {
            SDL_Event e;
            SDL_zero(e);
            e.type = SDL_WINDOWEVENT;
            e.window.event = SDL_WINDOWEVENT_CLOSE;
            PushToAll(e);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
    kit::RunDisplayLoop();  // returns once the window has really closed
    // Has to finish before seen goes out of scope, because the thread reads it by reference.
    person.join();
    EXPECT_TRUE(seen.toggled.load());
    EXPECT_GE(seen.asked.load(), 2) << "the first close was refused and the window stayed";
    EXPECT_EQ(kit::CountWindows(), 0);
    kit::ShutdownDisplay();
}

// --- the host's window commands ----------------------------------------------

namespace {

class StubPlugin : public InputPlugin {
public:
    void Init() override {}
    // Answers true to the query but false to the real request, and opens no window.
    bool About(bool query) override { return query; }
    bool Prefs(bool query) override {
        if (query)
            return true;
        // Counted after the early return for queries, so only real openings add to it.
        prefsOpened++;
        BWindow *window =
            new BWindow(BRect(0, 0, 0, 0), "prefs", B_FLOATING_WINDOW_LOOK, B_MODAL_APP_WINDOW_FEEL, B_NOT_RESIZABLE);
        // BRect edges are inclusive, so a size of 310 by 210 covers 311 by 211 pixels, the size
        // the snapshot test expects.
        window->ResizeTo(310, 210);
        window->AddChild(new BCheckBox(BRect(10, 10, 90, 0), "c", "Triangle", nullptr));
        window->Show();
        return true;
    }
    bool Edit(const char *path, bool query) override {
        if (query)
            return true;
        // Lets a test choose the failing path by file name.
        if (std::string(path) == "missing")
            return false;
        BAlert *alert = new BAlert("", "Tune\n\n\nArtist(s):\nA\n\n", "Okay");
        BTextView *view = alert->TextView();
        view->SetStylable(true);
        // Tune and three line feeds fill offsets 0 to 6; the heading with its line feed runs from
        // 7 up to, but not including, 18.
        view->Select(7, 18);
        view->SetFontAndColor(be_bold_font);
        // With a null invoker Go() does not wait for an answer, so the alert is still open when
        // Edit() returns.
        alert->Go(nullptr);
        return true;
    }
    bool GetMimeType(BMimeType *, int) override { return false; }
    bool IsOur(const char *) override { return false; }
    bool GetSongInfo(const char *, PlayerInfoStruct *) override { return false; }
    void AbortPlaying() override {}
    void Pause(bool) override {}
    void NewSpeed(long) override {}
    void NewVolume(long) override {}
    bool InitPlaying(const char *, PlayerInfoStruct *) override { return false; }
    int32 GetAudio(char **, int) override { return 0; }
    void JumpTo(long) override {}
    void CleanupPlaying() override {}
    int prefsOpened = 0;
};

// Runs fn with stdout going to a file; returns what it printed.
template <typename Fn>
std::string CaptureStdout(Fn fn) {
    // Sends text buffered earlier to the real stdout, so that it does not end up in the file.
    std::fflush(stdout);
    std::string path = "/tmp/chiplark_kit_out_" + std::to_string(getpid());
    int saved = dup(1);
    FILE *file = std::fopen(path.c_str(), "w");
    dup2(fileno(file), 1);
    fn();
    // Has to come before descriptor 1 is restored, or text still in the buffer would miss the
    // file.
    std::fflush(stdout);
    dup2(saved, 1);
    close(saved);
    std::fclose(file);
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    std::remove(path.c_str());
    return text.str();
}

}  // namespace

TEST(WindowCommands, WithoutADisplayInfoPrintsTheTextPlainWhenNotATerminal) {
    if (kit::DisplayAvailable())
        GTEST_SKIP() << "a display is already open in this process";
    // An unknown driver name makes SDL's video start fail, which imitates a machine without a
    // display. The final 1 replaces a value that is already set.
    setenv("SDL_VIDEODRIVER", "no-such-driver", 1);
    StubPlugin plugin;
    int code = -1;
    std::string out = CaptureStdout([&] { code = RunWindowCommand(&plugin, "info", "x.nsf", ""); });
    EXPECT_EQ(code, 0);
    // Captured, not a terminal: the bold runs carry no escape codes.
    EXPECT_EQ(out, "Tune\n\n\nArtist(s):\nA\n\n");
    EXPECT_EQ(kit::CountWindows(), 0) << "the alert is closed after printing";

    EXPECT_EQ(RunWindowCommand(&plugin, "info", "missing", ""), 1);
    EXPECT_EQ(RunWindowCommand(&plugin, "prefs", "", ""), 1) << "prefs needs a display";
    EXPECT_EQ(plugin.prefsOpened, 0) << "and opens nothing without one";
    EXPECT_EQ(RunWindowCommand(&plugin, "about", "", ""), 1);
}

TEST(WindowCommands, SnapshotSavesTheNewWindowAndCloses) {
    StubPlugin plugin;
    std::string path = "/tmp/chiplark_kit_prefs_" + std::to_string(getpid()) + ".png";
    EXPECT_EQ(RunWindowCommand(&plugin, "prefs", "", path), 0);
    EXPECT_EQ(plugin.prefsOpened, 1);
    EXPECT_EQ(kit::CountWindows(), 0);
    SDL_Surface *png = IMG_Load(path.c_str());
    ASSERT_NE(png, nullptr);
    EXPECT_EQ(png->w, 311);
    EXPECT_EQ(png->h, 211);
    SDL_FreeSurface(png);
    std::remove(path.c_str());
    // The window opens but the file cannot be written: the result is 1, and the window must still
    // be closed.
    EXPECT_EQ(RunWindowCommand(&plugin, "prefs", "", "/nonexistent-dir/p.png"), 1);
    EXPECT_EQ(kit::CountWindows(), 0);
}
