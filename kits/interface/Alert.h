// BAlert: a small modal window with an icon, a text and up to three
// buttons, laid out from the right; the rightmost button is the default.
// Go() shows the alert and waits for a button, then returns its index (0
// for the leftmost) after the alert has quit. Go(invoker) returns at once;
// when a button is pressed the invoker (if any) is sent its message with
// an int32 "which" field, and the alert quits and deletes itself.
//
// B_WIDTH_AS_USUAL gives every button at least the usual width (75
// pixels); B_WIDTH_FROM_WIDEST makes them all as wide as the widest label;
// B_WIDTH_FROM_LABEL fits each to its label. B_OFFSET_SPACING sets the
// leftmost button apart from the others, at the left of the button row.
#ifndef CHIPLARK_KITS_ALERT_H
#define CHIPLARK_KITS_ALERT_H

#include <Window.h>

#include <memory>

class BButton;
class BInvoker;
class BTextView;

enum alert_type {
    B_EMPTY_ALERT = 0,
    B_INFO_ALERT,
    B_IDEA_ALERT,
    B_WARNING_ALERT,
    B_STOP_ALERT,
};

enum button_spacing {
    B_EVEN_SPACING = 0,
    B_OFFSET_SPACING,
};

enum button_width {
    B_WIDTH_AS_USUAL,
    B_WIDTH_FIXED,
    B_WIDTH_FROM_WIDEST,
    B_WIDTH_FROM_LABEL,
};

namespace kit {
struct AlertResult;
}

class BAlert : public BWindow {
public:
    BAlert(const char *title, const char *text, const char *button0Label, const char *button1Label = NULL,
           const char *button2Label = NULL, button_width widthStyle = B_WIDTH_AS_USUAL, alert_type type = B_INFO_ALERT);
    BAlert(const char *title, const char *text, const char *button0Label, const char *button1Label,
           const char *button2Label, button_width widthStyle, button_spacing spacing, alert_type type = B_INFO_ALERT);
    virtual ~BAlert();

    virtual void MessageReceived(BMessage *message);
    virtual void DispatchMessage(BMessage *message, BHandler *handler);

    int32 Go();
    status_t Go(BInvoker *invoker);

    void SetShortcut(int32 index, char key);
    char Shortcut(int32 index) const;
    BButton *ButtonAt(int32 index) const;
    int32 CountButtons() const { return fButtonCount; }
    BTextView *TextView() const { return fTextView; }
    alert_type Type() const { return fType; }

    // Kit side: lays the alert out for its text (Go does this).
    void _Layout();

private:
    void _Init(const char *text, const char *b0, const char *b1, const char *b2, button_width widthStyle,
               button_spacing spacing, alert_type type);
    void _Pressed(int32 index);

    alert_type fType;
    button_width fWidthStyle;
    button_spacing fSpacing;
    BButton *fButtons[3];
    char fShortcuts[3];
    int32 fButtonCount;
    BView *fBackView;
    BTextView *fTextView;
    BInvoker *fInvoker;
    std::shared_ptr<kit::AlertResult> fResult;
};

#endif
