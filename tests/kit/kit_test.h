// Helpers for the kit tests: a window that records the messages it gets,
// and a scoped show-and-quit.
#ifndef CHIPLARK_TESTS_KIT_TEST_H
#define CHIPLARK_TESTS_KIT_TEST_H

#include <KitDisplay.h>
#include <Message.h>
#include <Window.h>

#include <mutex>
#include <vector>

class RecordingWindow : public BWindow {
public:
    explicit RecordingWindow(BRect frame = BRect(100, 100, 399, 299), const char *title = "test")
        : BWindow(frame, title, B_TITLED_WINDOW_LOOK, B_NORMAL_WINDOW_FEEL, B_NOT_RESIZABLE) {}

    void MessageReceived(BMessage *message) override {
        {
            std::lock_guard<std::mutex> guard(fMutex);
            fCodes.push_back(message->what);
        }
        BWindow::MessageReceived(message);
    }

    std::vector<uint32> Codes() {
        std::lock_guard<std::mutex> guard(fMutex);
        return fCodes;
    }

private:
    std::mutex fMutex;
    std::vector<uint32> fCodes;
};

// Quits a window from the test thread (the looper insists on the lock).
inline void QuitWindow(BWindow *window) {
    window->Lock();
    window->Quit();
}

#endif
