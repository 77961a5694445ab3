// Windows under concurrent use: clicks posted from several threads, pixels
// read and state changed under the lock from another, and windows opened
// and closed while a prompt waits on a window thread. Run under
// ThreadSanitizer (CHIPLARK_TSAN) this must report no race.
#include "kit_test.h"

#include <Alert.h>
#include <Button.h>
#include <CheckBox.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

constexpr uint32 kToggle = B_FOURCC("TOGL");
constexpr uint32 kAsk = B_FOURCC("ASK_");

// A window that asks with a blocking alert on its own thread, as a
// configuration window does when it is closed with unsaved edits.
class AskingWindow : public RecordingWindow {
public:
    void MessageReceived(BMessage *message) override {
        if (message->what == kAsk) {
            BAlert *alert = new BAlert("t", "Save?", "Cancel", "Save");
            answers.push_back(alert->Go());
            return;
        }
        RecordingWindow::MessageReceived(message);
    }
    std::vector<int32> answers;  // the window's thread only
};

}  // namespace

TEST(Threads, ClicksFromManyThreadsAndLockedReadsAgree) {
    // One window per clicking thread: a single pointer cannot interleave
    // the presses and releases of two clicks in one window.
    constexpr int kWindows = 4, kClicks = 25;
    std::vector<RecordingWindow *> windows;
    std::vector<BCheckBox *> boxes;
    for (int i = 0; i < kWindows; i++) {
        auto *window = new RecordingWindow();
        auto *box = new BCheckBox(BRect(10, 10, 120, 0), "box", "Channel", new BMessage(kToggle));
        window->AddChild(box);
        window->Show();
        windows.push_back(window);
        boxes.push_back(box);
    }
    std::vector<std::thread> people;
    for (int i = 0; i < kWindows; i++)
        people.emplace_back([box = boxes[size_t(i)]] {
            for (int n = 0; n < kClicks; n++)
                box->Click();
        });
    std::atomic<bool> stop{false};
    std::thread reader([&] {
        while (!stop)
            for (int i = 0; i < kWindows; i++) {
                windows[size_t(i)]->PixelAt(15, 15);
                windows[size_t(i)]->Lock();
                boxes[size_t(i)]->SetLabel("Channel");
                windows[size_t(i)]->Unlock();
            }
    });
    for (std::thread &t : people)
        t.join();
    for (RecordingWindow *window : windows)
        ASSERT_TRUE(kit::Sync(window, 5000));
    stop = true;
    reader.join();
    for (int i = 0; i < kWindows; i++) {
        EXPECT_EQ(windows[size_t(i)]->Codes().size(), size_t(kClicks));
        windows[size_t(i)]->Lock();
        EXPECT_EQ(boxes[size_t(i)]->Value(), B_CONTROL_ON) << "an odd number of toggles";
        QuitWindow(windows[size_t(i)]);
    }
}

TEST(Threads, PromptOnAWindowThreadWhileWindowsComeAndGo) {
    auto *window = new AskingWindow();
    window->Show();
    window->PostMessage(kAsk);
    BAlert *alert = kit::FindAlert();
    ASSERT_NE(alert, nullptr);
    // Other windows open and close while the prompt blocks its thread.
    for (int i = 0; i < 10; i++) {
        auto *other = new RecordingWindow();
        other->AddChild(new BButton(BRect(5, 5, 80, 0), "b", "B", new BMessage(1)));
        other->Show();
        other->ChildAt(0)->Click();
        ASSERT_TRUE(kit::Sync(other));
        QuitWindow(other);
    }
    alert->Lock();
    BButton *save = alert->ButtonAt(1);
    alert->Unlock();
    save->Click();
    ASSERT_TRUE(kit::Sync(window, 5000));
    window->Lock();
    EXPECT_EQ(window->answers, std::vector<int32>{1});
    window->Unlock();
    QuitWindow(window);
    EXPECT_TRUE(kit::WaitForWindowCount(0));
}
