// BAlert: icon stripe, text and buttons, laid out in the platform's
// manner: a 310-pixel-wide window, the icon in a darker stripe at the left,
// the text beside it, the buttons in a row at the bottom right.
#include <Alert.h>

#include <Button.h>
#include <Invoker.h>
#include <Message.h>
#include <Screen.h>
#include <TextView.h>

#include "KitPrivate.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>

namespace kit {
// What Go() waits for: the index of the pressed button.
struct AlertResult {
    // Guards done and index, which the alert's side writes and the thread blocked in Go() reads.
    std::mutex mutex;
    std::condition_variable done_cv;
    // The condition Go() waits on. Once true the answer is final: the destructor checks it and
    // leaves a recorded button alone.
    bool done = false;
    // Stays -1 unless _Pressed() stores a button, so -1 is what Go() returns when the alert goes
    // away unanswered.
    int32 index = -1;
};
}  // namespace kit

namespace {

constexpr float kAlertWidth = 310;  // content width, pixels
constexpr float kStripeWidth = 30;  // the icon stripe
constexpr float kIconLeft = 18;     // a 32 x 32 icon straddles the stripe's edge
constexpr float kIconTop = 6;
constexpr float kTextLeft = 55;  // text column with an icon
constexpr float kMargin = 10;
constexpr float kButtonSpacing = 6;
constexpr float kUsualButtonWidth = 75;

// Button messages: '_AB0' + index.
constexpr uint32 kPressedBase = B_FOURCC("_AB0");

// The alert's background. It paints the stripe and icon itself, while the text view and the
// buttons are its children. It follows all sides, so the resize at the end of _Layout() stretches
// it with the window.
class AlertBackView : public BView {
public:
    AlertBackView(BRect frame, alert_type type) : BView(frame, nullptr, B_FOLLOW_ALL_SIDES, B_WILL_DRAW), fType(type) {
        SetViewColor(ui_color(B_PANEL_BACKGROUND_COLOR));
    }

    void Draw(BRect) override {
        // An empty alert has neither stripe nor icon; _Init() moves its text column left to match.
        if (fType == B_EMPTY_ALERT)
            return;
        BRect b = Bounds();
        SetHighColor(tint_color(ui_color(B_PANEL_BACKGROUND_COLOR), B_DARKEN_1_TINT));
        // BRect edges are inclusive, so 0 to 29 fills exactly 30 columns. The icon spans 18 to 49
        // and must be drawn after the stripe it overlaps.
        FillRect(BRect(0, 0, kStripeWidth - 1, b.bottom));
        BRect icon(kIconLeft, kIconTop, kIconLeft + 31, kIconTop + 31);
        // A copy of the bold font, so that the new size stays out of the shared one.
        BFont mark(be_bold_font);
        mark.SetSize(20);
        switch (fType) {
        case B_WARNING_ALERT:
            // A yellow warning triangle with an exclamation mark.
            SetHighColor(make_color(0, 0, 0));
            // The full black triangle goes first; the smaller yellow one on top leaves its edge
            // showing as the outline.
            FillTriangle(BPoint(icon.left + 15.5f, icon.top), BPoint(icon.left, icon.bottom),
                         BPoint(icon.right, icon.bottom));
            SetHighColor(make_color(255, 203, 0));
            FillTriangle(BPoint(icon.left + 15.5f, icon.top + 3), BPoint(icon.left + 2, icon.bottom - 1),
                         BPoint(icon.right - 2, icon.bottom - 1));
            DrawTextWith("!", 1, BPoint(icon.left + 13, icon.bottom - 4), mark, make_color(0, 0, 0));
            break;
        case B_STOP_ALERT: DrawDisc(icon, make_color(229, 0, 0), "!", 13, mark, make_color(255, 255, 255)); break;
        case B_IDEA_ALERT: DrawDisc(icon, make_color(255, 244, 160), "?", 10, mark, make_color(0, 0, 0)); break;
        default:
            // Information: a blue disc with a white "i".
            DrawDisc(icon, make_color(51, 102, 204), "i", 13, mark, make_color(255, 255, 255));
            break;
        }
    }

private:
    // A round icon: a black-rimmed disc of one colour with a bold mark,
    // its left edge glyph_x pixels into the icon.
    void DrawDisc(BRect icon, rgb_color fill, const char *glyph, float glyph_x, const BFont &mark,
                  rgb_color glyph_color) {
        SetHighColor(make_color(0, 0, 0));
        FillEllipse(icon);
        SetHighColor(fill);
        // Two pixels smaller on each side than the black disc beneath, which leaves the rim.
        FillEllipse(icon.InsetByCopy(2, 2));
        DrawTextWith(glyph, 1, BPoint(icon.left + glyph_x, icon.bottom - 8), mark, glyph_color);
    }

    alert_type fType;
};

}  // namespace

// Has no spacing argument and so uses even spacing. The window height of 100 is provisional:
// _Layout() computes the real one.
BAlert::BAlert(const char *title, const char *text, const char *button0Label, const char *button1Label,
               const char *button2Label, button_width widthStyle, alert_type type)
    : BWindow(BRect(0, 0, kAlertWidth, 100), title, B_MODAL_WINDOW_LOOK, B_MODAL_APP_WINDOW_FEEL,
              B_NOT_CLOSABLE | B_NOT_RESIZABLE | B_NOT_ZOOMABLE | B_NOT_MINIMIZABLE) {
    _Init(text, button0Label, button1Label, button2Label, widthStyle, B_EVEN_SPACING, type);
}

BAlert::BAlert(const char *title, const char *text, const char *button0Label, const char *button1Label,
               const char *button2Label, button_width widthStyle, button_spacing spacing, alert_type type)
    : BWindow(BRect(0, 0, kAlertWidth, 100), title, B_MODAL_WINDOW_LOOK, B_MODAL_APP_WINDOW_FEEL,
              B_NOT_CLOSABLE | B_NOT_RESIZABLE | B_NOT_ZOOMABLE | B_NOT_MINIMIZABLE) {
    _Init(text, button0Label, button1Label, button2Label, widthStyle, spacing, type);
}

// Shared by both constructors. It builds the view tree (back view, then text view and buttons
// inside it) and ends with a first layout, which needs all of them to exist.
void BAlert::_Init(const char *text, const char *b0, const char *b1, const char *b2, button_width widthStyle,
                   button_spacing spacing, alert_type type) {
    fType = type;
    fWidthStyle = widthStyle;
    fSpacing = spacing;
    // Must be null from the start, because both Go(invoker) and the destructor delete whatever is
    // stored here.
    fInvoker = nullptr;
    fButtonCount = 0;
    for (int32 i = 0; i < 3; i++) {
        fButtons[i] = nullptr;
        fShortcuts[i] = 0;
    }

    fBackView = new AlertBackView(Bounds(), type);
    AddChild(fBackView);

    // The text column runs from 55 to 300 beside an icon, or from 10 to 300 without one.
    float left = type == B_EMPTY_ALERT ? kMargin : kTextLeft;
    BRect textFrame(left, kIconTop, kAlertWidth - kMargin, kIconTop + 40);
    // The second rectangle is the text area in the view's own coordinates, hence the same size
    // moved to (0, 0).
    fTextView = new BTextView(textFrame, "_tv_", textFrame.OffsetToCopy(0, 0), be_plain_font, nullptr,
                              B_FOLLOW_LEFT | B_FOLLOW_TOP, B_WILL_DRAW);
    fTextView->SetViewColor(ui_color(B_PANEL_BACKGROUND_COLOR));
    fTextView->MakeEditable(false);
    fTextView->MakeSelectable(false);
    fTextView->SetText(text != nullptr ? text : "");
    fBackView->AddChild(fTextView);

    const char *labels[3] = {b0, b1, b2};
    // Stops at the first null label, so a third label after a null second one is ignored and the
    // buttons in use fill fButtons from 0 without gaps. A null first label gives an alert with no
    // buttons.
    for (int32 i = 0; i < 3 && labels[i] != nullptr; i++) {
        // The message code carries the index: button 2 sends kPressedBase + 2, which
        // MessageReceived() turns back into 2. The height of 0 is raised by the button's own
        // constructor.
        fButtons[i] =
            new BButton(BRect(0, 0, kUsualButtonWidth, 0), "_b_", labels[i], new BMessage(kPressedBase + uint32(i)));
        fBackView->AddChild(fButtons[i]);
        fButtonCount = i + 1;
    }
    // The rightmost button is the default, pressed by Enter.
    if (fButtonCount > 0)
        fButtons[fButtonCount - 1]->MakeDefault(true);
    _Layout();
}

BAlert::~BAlert() {
    // Set only by the waiting form of Go(); after Go(invoker) nobody waits and there is nothing to
    // wake.
    if (fResult != nullptr) {
        // Quit without a button: Go() answers -1.
        std::lock_guard<std::mutex> guard(fResult->mutex);
        if (!fResult->done) {
            fResult->done = true;
            fResult->done_cv.notify_all();
        }
    }
    // The alert owns the invoker given to Go().
    delete fInvoker;
}

// Fixes the button sizes and places, then fits the window to the text.
void BAlert::_Layout() {
    float widths[3] = {0, 0, 0};
    float widest = 0, buttonHeight = 0;
    for (int32 i = 0; i < fButtonCount; i++) {
        // The label's width rounded up, plus 20 pixels of margin in total. The usual style then
        // raises it to at least 75: a 40-pixel label needs 60 and gets 75, a 70-pixel one gets 90.
        float w = std::ceil(fButtons[i]->StringWidth(fButtons[i]->Label())) + 20, h = 0;
        fButtons[i]->GetPreferredSize(nullptr, &h);
        buttonHeight = std::max(buttonHeight, h);
        widths[i] = fWidthStyle == B_WIDTH_AS_USUAL ? std::max(kUsualButtonWidth, w) : w;
        widest = std::max(widest, widths[i]);
    }
    // Needs a second pass, since the widest button is known only after all were measured.
    if (fWidthStyle == B_WIDTH_FROM_WIDEST)
        for (int32 i = 0; i < fButtonCount; i++)
            widths[i] = widest;

    BRect textFrame = fTextView->Frame();
    // Measures every line of the text; the 14-pixel minimum keeps an empty text from collapsing
    // the view.
    float textHeight = std::max(fTextView->TextHeight(0, fTextView->CountLines() - 1), 14.0f);
    fTextView->ResizeTo(textFrame.Width(), textHeight);
    float iconBottom = fType == B_EMPTY_ALERT ? 0 : kIconTop + 32;
    // The row clears whichever reaches lower, text or icon. With one 14-pixel line the text ends
    // at 20 and the icon at 38, so the row starts at 50; 24-pixel buttons then make the window 84
    // high.
    float rowTop = std::max(textFrame.top + textHeight, iconBottom) + 12;
    float height = rowTop + buttonHeight + kMargin;

    // Buttons from the right; with offset spacing the first sits at the
    // left of the text column instead.
    float x = kAlertWidth - kMargin;
    // Walks from the last button leftwards, x being the right edge for the next one. Three
    // 75-pixel buttons start at 225, 144 and 63; with offset spacing the first moves on to 55, the
    // text's left edge. The minimum there only ever moves it left, so it cannot run into its
    // neighbour.
    for (int32 i = fButtonCount - 1; i >= 0; i--) {
        float w = widths[i];
        float left = x - w;
        if (i == 0 && fSpacing == B_OFFSET_SPACING && fButtonCount > 1)
            left = std::min(left, textFrame.left);
        fButtons[i]->MoveTo(left, rowTop);
        fButtons[i]->ResizeTo(w, buttonHeight);
        x = left - kButtonSpacing;
    }
    ResizeTo(kAlertWidth, height);

    // Centred across the screen, a quarter of the way down.
    BRect screen = BScreen(this).Frame();
    // For a screen frame of (0, 0, 1023, 767) and a height of 84 this gives (356, 170). It uses
    // the height just computed, so it comes last.
    MoveTo(std::floor((screen.Width() - kAlertWidth) / 2), std::floor((screen.Height() - height) / 4));
}

void BAlert::MessageReceived(BMessage *message) {
    // Three codes are reserved, one for each possible button; other messages go on to BWindow.
    if (message->what >= kPressedBase && message->what < kPressedBase + 3) {
        _Pressed(int32(message->what - kPressedBase));
        return;
    }
    BWindow::MessageReceived(message);
}

// Looks at key presses before they are passed on to a view, so a shortcut works whichever view has
// the focus. Just the first byte is compared, and case matters.
void BAlert::DispatchMessage(BMessage *message, BHandler *handler) {
    if (message->what == B_KEY_DOWN) {
        const char *bytes = nullptr;
        if (message->FindString("bytes", &bytes) == B_OK && bytes != nullptr && bytes[0] != 0)
            for (int32 i = 0; i < fButtonCount; i++)
                if (fShortcuts[i] != 0 && fShortcuts[i] == bytes[0]) {
                    // A simulated space bar takes the same path as a click: the button sends its
                    // message and _Pressed() follows from MessageReceived(). The key is then used
                    // up and goes no further.
                    fButtons[i]->KeyDown(" ", 1);
                    return;
                }
    }
    BWindow::DispatchMessage(message, handler);
}

// Delivers the answer to whichever side asked, the invoker or the thread blocked in Go(), and
// closes the alert.
void BAlert::_Pressed(int32 index) {
    if (fInvoker != nullptr && fInvoker->Message() != nullptr) {
        // Works on a copy so that "which" is not added to the invoker's own message. An invoker
        // without a message is sent nothing.
        BMessage copy(*fInvoker->Message());
        copy.AddInt32("which", index);
        fInvoker->Invoke(&copy);
    }
    if (fResult != nullptr) {
        std::lock_guard<std::mutex> guard(fResult->mutex);
        fResult->index = index;
        fResult->done = true;
        fResult->done_cv.notify_all();
    }
    // Comes last because quitting deletes the alert; no member may be touched after it.
    Quit();
}

// Blocks the caller until the window's own thread handles a button, so it must not be called from
// that thread.
int32 BAlert::Go() {
    // The local reference keeps the mutex and the answer alive after the alert, which holds the
    // other one, has been deleted.
    std::shared_ptr<kit::AlertResult> result = std::make_shared<kit::AlertResult>();
    Lock();
    // Stored before Show(), so that no button can be pressed while there is nowhere to record it.
    fResult = result;
    // Laid out again because the text or the labels may have changed since construction, for
    // instance through TextView().
    _Layout();
    Unlock();
    Show();
    std::unique_lock<std::mutex> lock(result->mutex);
    // Testing done covers both a button pressed before the wait begins and a wakeup without cause.
    // From here on the code uses result and no member, as the alert may be gone.
    result->done_cv.wait(lock, [&] { return result->done; });
    return result->index;
}

// Takes ownership of the invoker, which may be null, and returns without waiting; _Pressed() sends
// the answer later.
status_t BAlert::Go(BInvoker *invoker) {
    Lock();
    delete fInvoker;
    fInvoker = invoker;
    _Layout();
    Unlock();
    Show();
    return B_OK;
}

// A key of 0 removes the shortcut. An index outside 0 to 2 is ignored, and one without a button is
// stored but never matched.
void BAlert::SetShortcut(int32 index, char key) {
    if (index >= 0 && index < 3)
        fShortcuts[index] = key;
}

char BAlert::Shortcut(int32 index) const { return index >= 0 && index < 3 ? fShortcuts[index] : 0; }

// Null for an index that has no button, even if it is below 3.
BButton *BAlert::ButtonAt(int32 index) const { return index >= 0 && index < fButtonCount ? fButtons[index] : nullptr; }
