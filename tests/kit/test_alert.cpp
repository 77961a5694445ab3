// Alerts: Go() blocks its caller until a button is pressed, Go(NULL)
// returns at once and the alert goes away by itself, and the layout follows
// the width and spacing styles.
#include "kit_test.h"

#include <Alert.h>
#include <Button.h>
#include <Invoker.h>
#include <TextView.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

// Go() blocks, so the alert is built and shown on a second thread while this one finds it and
// presses a button. The answer starts at -99, which is no button's index, so the check after 50 ms
// tells "still waiting" from a result.
TEST(Alert, GoWaitsForTheButtonPressedFromAnotherThread) {
    int32 before = kit::CountWindows();
    std::atomic<int32> answer{-99};
    std::thread asker([&] {
        BAlert *alert = new BAlert("chiplark", "Save the changes?", "Cancel", "Discard", "Save", B_WIDTH_AS_USUAL,
                                   B_OFFSET_SPACING, B_WARNING_ALERT);
        answer = alert->Go();
    });
    BAlert *alert = kit::FindAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_STREQ(alert->Title(), "chiplark");
    EXPECT_EQ(alert->CountButtons(), 3);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(answer.load(), -99) << "Go() returned before any button was pressed";

    // The running alert is locked only while its button is looked up, and the click comes once the
    // lock is released.
    alert->Lock();
    BButton *save = alert->ButtonAt(2);
    EXPECT_TRUE(save->IsDefault()) << "the rightmost button is the default";
    alert->Unlock();
    save->Click();
    // Joining first means Go()'s result has been stored. Buttons count from 0 in the order of
    // their labels, so Save is 2.
    asker.join();
    EXPECT_EQ(answer.load(), 2);
    EXPECT_TRUE(kit::WaitForWindowCount(before));
}

// Nothing here quits the alert. The pointer is good only until the click, after which the alert
// may be deleted at any moment, so the last check uses the window count alone.
TEST(Alert, GoWithoutInvokerReturnsAtOnceAndTheAlertDeletesItself) {
    int32 before = kit::CountWindows();
    BAlert *alert = new BAlert("", "Some text", "Okay", nullptr, nullptr, B_WIDTH_AS_USUAL, B_INFO_ALERT);
    EXPECT_EQ(alert->Go(nullptr), B_OK);
    EXPECT_EQ(kit::CountWindows(), before + 1) << "the alert is still open";
    EXPECT_EQ(kit::FindAlert(0), alert);
    alert->Lock();
    BButton *okay = alert->ButtonAt(0);
    alert->Unlock();
    okay->Click();
    EXPECT_TRUE(kit::WaitForWindowCount(before));
}

TEST(Alert, InvokerGetsTheIndexOfThePressedButton) {
    auto *window = new RecordingWindow();
    window->Show();
    BAlert *alert = new BAlert("t", "x", "A", "B");
    alert->Go(new BInvoker(new BMessage(B_FOURCC("ANSW")), window));
    alert->Lock();
    BButton *first = alert->ButtonAt(0);
    alert->Unlock();
    first->Click();
    // A count of 1 leaves just the recording window, so the alert has closed. Sync() comes before
    // Codes() so that the window has handled the invoker's message when its record is read.
    ASSERT_TRUE(kit::WaitForWindowCount(1, 2000));
    ASSERT_TRUE(kit::Sync(window));
    EXPECT_EQ(window->Codes(), (std::vector<uint32>{B_FOURCC("ANSW")}));
    QuitWindow(window);
}

// Neither alert is shown: the frames compared here are already set when the constructor returns.
TEST(Alert, ButtonLayoutFollowsWidthAndSpacing) {
    BAlert *offset =
        new BAlert("t", "text", "Cancel", "Discard", "Save", B_WIDTH_AS_USUAL, B_OFFSET_SPACING, B_WARNING_ALERT);
    BAlert *even =
        new BAlert("t", "text", "Cancel", "Discard", "Save", B_WIDTH_FROM_LABEL, B_EVEN_SPACING, B_WARNING_ALERT);
    BRect text = offset->TextView()->Frame();
    BRect cancel = offset->ButtonAt(0)->Frame();
    BRect discard = offset->ButtonAt(1)->Frame();
    BRect save = offset->ButtonAt(2)->Frame();
    EXPECT_GE(save.Width(), 75) << "usual width";
    EXPECT_EQ(cancel.left, text.left) << "offset spacing puts the first button at the left";
    // With offset spacing the gap after the first button is wider than the one between the other
    // two. Even spacing, checked below, makes both gaps equal.
    EXPECT_GT(discard.left - cancel.right, save.left - discard.right);
    EXPECT_LE(save.right, offset->Bounds().right);
    EXPECT_GT(save.top, text.bottom) << "buttons sit below the text";

    BRect evenCancel = even->ButtonAt(0)->Frame();
    BRect evenDiscard = even->ButtonAt(1)->Frame();
    EXPECT_LT(evenCancel.Width(), 75) << "from-label widths fit the label";
    EXPECT_FLOAT_EQ(evenDiscard.left - evenCancel.right, even->ButtonAt(2)->Frame().left - evenDiscard.right);
    offset->Quit();
    even->Quit();
}
