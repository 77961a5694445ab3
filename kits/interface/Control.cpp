// BControl and the three simple controls: push button, check box and
// radio button, drawn in the grey-panel look: light upper-left and dark
// lower-right bevels, a white well for marks, black labels.
#include <Button.h>
#include <CheckBox.h>
#include <Control.h>
#include <RadioButton.h>
#include <Window.h>

#include "KitPrivate.h"

#include <algorithm>
#include <cmath>

namespace {

// Interface greys (red = green = blue) of the control look.
constexpr uint8 kShine = 255;    // bevel highlight
// The face must stay lighter than kPressed, as this difference and the swapped bevel are what show
// a button being held down.
constexpr uint8 kFace = 232;     // button face
constexpr uint8 kPressed = 184;  // button face while pressed
constexpr uint8 kShadow = 152;   // bevel shadow
constexpr uint8 kOutline = 96;   // control outline
// Also fixes where labels begin: drawing and preferred widths both add 6 to it, so the two have to
// change together.
constexpr float kMarkSize = 12;  // check box and radio well, pixels

rgb_color Grey(uint8 v) { return make_color(v, v, v); }

float LabelHeight(const BView *view) {
    // Leaves out the font's leading, since a label is a single line.
    font_height fh;
    view->GetFontHeight(&fh);
    return std::ceil(fh.ascent + fh.descent);
}

// The baseline that centres the view's font vertically in rect.
float Baseline(const BView *view, BRect rect) {
    font_height fh;
    view->GetFontHeight(&fh);
    return std::floor((rect.top + rect.bottom + 1 + fh.ascent - fh.descent) / 2);
}

// Draws the light edges first, so the two corners shared with the dark edges end up dark. Callers
// swap the shades to make a surface look sunken: a pressed button or the check box's well.
void Bevel(BView *view, BRect r, uint8 light, uint8 dark) {
    view->SetHighColor(Grey(light));
    view->StrokeLine(r.LeftBottom(), r.LeftTop());
    view->StrokeLine(r.LeftTop(), r.RightTop());
    view->SetHighColor(Grey(dark));
    view->StrokeLine(r.RightTop(), r.RightBottom());
    view->StrokeLine(r.RightBottom(), r.LeftBottom());
}

// Disabled controls use the bevel's shadow grey for their label.
rgb_color TextColor(const BControl *control) {
    return control->IsEnabled() ? ui_color(B_CONTROL_TEXT_COLOR) : Grey(kShadow);
}

// A check box or radio button: the mark's well at the left, vertically
// centred, and the label after it.
BRect MarkRect(const BView *view) {
    BRect b = view->Bounds();
    // Rounded down to whole pixels: bounds from 0 to 18 place the 12-pixel well from 3 to 15.
    float top = std::floor((b.top + b.bottom - kMarkSize) / 2);
    return BRect(1, top, 1 + kMarkSize, top + kMarkSize);
}

// Shared by check boxes and radio buttons. The label starts at x = 18, after the well.
void DrawMarkLabel(BControl *control) {
    BRect b = control->Bounds();
    control->SetHighColor(TextColor(control));
    control->DrawString(control->Label(), BPoint(kMarkSize + 6, Baseline(control, b)));
    if (control->IsFocus()) {
        float w = control->StringWidth(control->Label());
        // The focus mark is a line under the label, two pixels below the baseline and as wide as
        // the text.
        float y = Baseline(control, b) + 2;
        control->SetHighColor(ui_color(B_KEYBOARD_NAVIGATION_COLOR));
        control->StrokeLine(BPoint(kMarkSize + 6, y), BPoint(kMarkSize + 6 + w, y));
    }
}

}  // namespace

// --- BControl --------------------------------------------------------------

BControl::BControl(BRect frame, const char *name, const char *label, BMessage *message, uint32 resizingMode,
                   uint32 flags)
    : BView(frame, name, resizingMode, flags), BInvoker(message, nullptr), fLabel(label ? label : ""),
      fValue(B_CONTROL_OFF), fEnabled(true), fTracking(false) {
    // Controls sit on their parent's background.
    SetViewColor(B_TRANSPARENT_COLOR);
}

// Out of line but with nothing to release here; the base classes and the label string clean up
// after themselves.
BControl::~BControl() = default;

void BControl::AttachedToWindow() {
    // A control without a target of its own sends to its window.
    BLooper *looper = nullptr;
    // Both results must be null before the window is filled in: a target may consist of a looper
    // alone, without a handler, and that choice has to be kept.
    if (Target(&looper) == nullptr && looper == nullptr)
        SetTarget(Window());
    BView::AttachedToWindow();
}

// A null label is stored as an empty string, so Label() can be handed straight to the drawing
// calls.
void BControl::SetLabel(const char *label) {
    fLabel = label != nullptr ? label : "";
    Invalidate();
}

// Changes the state and the look but sends no message; that is left to Clicked(). An unchanged
// value returns early and saves a redraw.
void BControl::SetValue(int32 value) {
    if (value == fValue)
        return;
    fValue = value;
    Invalidate();
}

void BControl::SetEnabled(bool enabled) {
    if (enabled == fEnabled)
        return;
    fEnabled = enabled;
    Invalidate();
}

status_t BControl::Invoke(BMessage *message) { return BInvoker::Invoke(message); }

// Begins a press without acting on it. fTracking makes Draw() show the pressed look until
// MouseUp() decides whether it was a click.
void BControl::MouseDown(BPoint) {
    if (!fEnabled)
        return;
    fTracking = true;
    // Only a control that takes part in keyboard navigation takes the focus when clicked.
    if (Flags() & B_NAVIGABLE)
        MakeFocus(true);
    Invalidate();
}

void BControl::MouseUp(BPoint where) {
    // Ignores a release whose press did not start here or came while the control was disabled.
    if (!fTracking)
        return;
    fTracking = false;
    // The pressed look has to go even if the button is released outside and no click follows.
    Invalidate();
    // A click counts only when the button is released over the control.
    if (Bounds().Contains(where))
        Clicked();
}

void BControl::KeyDown(const char *bytes, int32 numBytes) {
    // Space and Enter act at once, with no pressed state between. Other keys, and all keys on a
    // disabled control, are left to BView.
    if (fEnabled && numBytes > 0 && (bytes[0] == B_SPACE || bytes[0] == B_ENTER)) {
        Clicked();
        return;
    }
    BView::KeyDown(bytes, numBytes);
}

// The single point that mouse and keyboard both reach. Check boxes and radio buttons override it
// to change their value before sending.
void BControl::Clicked() { Invoke(); }

// Only ever grows the control; a frame already taller than needed is kept, and the width is never
// touched.
void BControl::FitHeight(float needed) {
    BRect f = Frame();
    if (f.Height() < needed)
        ResizeTo(f.Width(), needed);
}

// --- BButton ---------------------------------------------------------------

BButton::BButton(BRect frame, const char *name, const char *label, BMessage *message, uint32 resizingMode, uint32 flags)
    : BControl(frame, name, label, message, resizingMode, flags), fWantsDefault(false) {
    float w = 0, h = 0;
    // A virtual call in a constructor runs this class's version, not that of a class derived from
    // it. Only the height is applied, so the caller's width stands.
    GetPreferredSize(&w, &h);
    FitHeight(h);
}

BButton::~BButton() = default;

void BButton::GetPreferredSize(float *width, float *height) {
    // Label plus a bevel and margins; the platform's buttons are 24
    // pixels high in the 10-point plain font.
    if (width != nullptr)
        *width = std::max(75.0f, std::ceil(StringWidth(Label())) + 20);
    if (height != nullptr)
        *height = std::max(24.0f, LabelHeight(this) + 11);
}

// The base class goes first to settle the target. Then a default request made before there was a
// window is carried out.
void BButton::AttachedToWindow() {
    BControl::AttachedToWindow();
    if (fWantsDefault)
        Window()->SetDefaultButton(this);
}

void BButton::MakeDefault(bool flag) {
    BWindow *window = Window();
    // Without a window there is nowhere to register the default, so the wish is kept for
    // AttachedToWindow().
    if (window == nullptr) {
        fWantsDefault = flag;
        return;
    }
    // Clearing acts only if this button is the current default, so it cannot take that role from
    // another button.
    if (flag)
        window->SetDefaultButton(this);
    else if (window->DefaultButton() == this)
        window->SetDefaultButton(nullptr);
}

// The window holds the one true answer once there is one; fWantsDefault counts only before that.
bool BButton::IsDefault() const { return Window() != nullptr ? Window()->DefaultButton() == this : fWantsDefault; }

void BButton::KeyDown(const char *bytes, int32 numBytes) { BControl::KeyDown(bytes, numBytes); }

void BButton::Draw(BRect) {
    BRect r = Bounds();
    // The two rings take two pixels on every side, so a default button's face is smaller within
    // the same bounds.
    if (IsDefault()) {
        // The default button's heavier frame: a black ring and a dark one.
        SetHighColor(ui_color(B_CONTROL_BORDER_COLOR));
        StrokeRect(r);
        r.InsetBy(1, 1);
        SetHighColor(Grey(kOutline));
        StrokeRect(r);
        r.InsetBy(1, 1);
    }
    bool pressed = IsTracking();
    SetHighColor(Grey(kOutline));
    StrokeRect(r);
    r.InsetBy(1, 1);
    SetHighColor(Grey(pressed ? kPressed : kFace));
    FillRect(r);
    if (pressed)
        Bevel(this, r, kShadow, kShine);
    else
        Bevel(this, r, kShine, kShadow);
    float w = StringWidth(Label());
    // Taken afresh because r has been shrunk by now; centring in the full bounds keeps the label
    // in place whether or not the button is the default.
    BRect b = Bounds();
    SetHighColor(TextColor(this));
    DrawString(Label(), BPoint(std::floor((b.Width() - w) / 2), Baseline(this, b)));
    if (IsFocus()) {
        SetHighColor(ui_color(B_KEYBOARD_NAVIGATION_COLOR));
        float y = Baseline(this, b) + 2;
        StrokeLine(BPoint(std::floor((b.Width() - w) / 2), y), BPoint(std::floor((b.Width() + w) / 2), y));
    }
}

// --- BCheckBox -------------------------------------------------------------

BCheckBox::BCheckBox(BRect frame, const char *name, const char *label, BMessage *message, uint32 resizingMode,
                     uint32 flags)
    : BControl(frame, name, label, message, resizingMode, flags) {
    float w = 0, h = 0;
    GetPreferredSize(&w, &h);
    FitHeight(h);
}

BCheckBox::~BCheckBox() = default;

void BCheckBox::GetPreferredSize(float *width, float *height) {
    if (width != nullptr)
        *width = kMarkSize + 6 + std::ceil(StringWidth(Label())) + 2;
    if (height != nullptr)
        *height = std::max(kMarkSize + 2, LabelHeight(this) + 2);
}

// Any value other than off counts as on and is switched off. The value changes before the message
// goes out, so a receiver that reads it sees the new state.
void BCheckBox::Clicked() {
    SetValue(Value() == B_CONTROL_OFF ? B_CONTROL_ON : B_CONTROL_OFF);
    Invoke();
}

void BCheckBox::Draw(BRect) {
    BRect well = MarkRect(this);
    // Shades swapped compared with a raised button, which makes the well look sunken.
    Bevel(this, well, kShadow, kShine);
    BRect inner = well.InsetByCopy(1, 1);
    SetHighColor(Grey(kOutline));
    StrokeRect(inner);
    inner.InsetBy(1, 1);
    SetHighColor(IsTracking() ? Grey(kPressed) : Grey(kShine));
    FillRect(inner);
    if (Value() != B_CONTROL_OFF) {
        // A tick, two pixels thick.
        SetHighColor(IsEnabled() ? make_color(0, 0, 0) : Grey(kShadow));
        // For a well from (1, 3) to (13, 15) the tick runs from (4, 9) down to (6, 11) and up to
        // (10, 6); the second pass repeats it one pixel lower.
        float l = inner.left + 1, t = inner.top + 1, r = inner.right - 1, b = inner.bottom - 1;
        for (float d = 0; d < 2; d++) {
            StrokeLine(BPoint(l, t + (b - t) / 2 + d), BPoint(l + (r - l) / 3, b - 1 + d));
            StrokeLine(BPoint(l + (r - l) / 3, b - 1 + d), BPoint(r, t + d));
        }
    }
    DrawMarkLabel(this);
}

// --- BRadioButton -------------------------------------------------------

BRadioButton::BRadioButton(BRect frame, const char *name, const char *label, BMessage *message, uint32 resizingMode,
                           uint32 flags)
    : BControl(frame, name, label, message, resizingMode, flags) {
    float w = 0, h = 0;
    GetPreferredSize(&w, &h);
    FitHeight(h);
}

BRadioButton::~BRadioButton() = default;

void BRadioButton::GetPreferredSize(float *width, float *height) {
    if (width != nullptr)
        *width = kMarkSize + 6 + std::ceil(StringWidth(Label())) + 2;
    if (height != nullptr)
        *height = std::max(kMarkSize + 2, LabelHeight(this) + 2);
}

// Keeps at most one button on in a group when values are set through here. Any value other than
// off is stored as B_CONTROL_ON, and turning a button off leaves its siblings alone, so a group
// may have none selected.
void BRadioButton::SetValue(int32 value) {
    if (value != B_CONTROL_OFF) {
        value = B_CONTROL_ON;
        // Radio buttons that share a parent form one group.
        if (BView *parent = _RealParent()) {
            for (int32 i = 0; i < parent->CountChildren(); i++) {
                // Children of other kinds yield null and are skipped, so labels and boxes may sit
                // among the radio buttons.
                auto *other = dynamic_cast<BRadioButton *>(parent->ChildAt(i));
                if (other != nullptr && other != this && other->Value() != B_CONTROL_OFF)
                    other->BControl::SetValue(B_CONTROL_OFF);
            }
        }
    }
    // Reached for on and off alike. A button without a parent has no group and just changes
    // itself.
    BControl::SetValue(value);
}

// Never toggles: clicking a selected button leaves it on but still sends its message. Siblings
// that are switched off send none.
void BRadioButton::Clicked() {
    SetValue(B_CONTROL_ON);
    Invoke();
}

void BRadioButton::Draw(BRect) {
    BRect well = MarkRect(this);
    SetHighColor(IsTracking() ? Grey(kPressed) : Grey(kShine));
    FillEllipse(well);
    SetHighColor(Grey(kOutline));
    StrokeEllipse(well);
    if (Value() != B_CONTROL_OFF) {
        SetHighColor(IsEnabled() ? make_color(0, 0, 0) : Grey(kShadow));
        // Three pixels in from each side, so the 12-pixel well holds a 6-pixel dot.
        FillEllipse(well.InsetByCopy(3, 3));
    }
    DrawMarkLabel(this);
}
