// BMenuField: a label and a pop-up button that opens its menu over the
// window.
#include <MenuField.h>

#include <MenuItem.h>
#include <Window.h>

#include "KitPrivate.h"

#include <algorithm>
#include <cmath>

// Draws a text label with a pop-up button beside it, and hands its menu to the window to open on a
// mouse press or on Space or Down Arrow. Both constructors go through _Init, which stores the menu
// and tells it which field shows it. Painting, mouse and keyboard handling share MenuButtonFrame,
// so the menu opens from the rectangle that was drawn. That rectangle is computed afresh from the
// divider and the current menu label, so marking another item can change the button's width with
// no stored size to update.
BMenuField::BMenuField(BRect frame, const char *name, const char *label, BMenu *menu, uint32 resizingMode, uint32 flags)
    : BView(frame, name, resizingMode, flags) {
    _Init(label, menu, false);
}

BMenuField::BMenuField(BRect frame, const char *name, const char *label, BMenu *menu, bool fixedSize,
                       uint32 resizingMode, uint32 flags)
    : BView(frame, name, resizingMode, flags) {
    _Init(label, menu, fixedSize);
}

void BMenuField::_Init(const char *label, BMenu *menu, bool fixedSize) {
    fLabel = label != nullptr ? label : "";
    fMenu = menu;
    fAlignment = B_ALIGN_LEFT;
    fEnabled = true;
    fFixedSize = fixedSize;
    // The platform's default divider: the label's width and a small gap.
    fDivider = fLabel.empty() ? 0 : std::ceil(StringWidth(fLabel.c_str())) + 5;
    SetViewColor(B_TRANSPARENT_COLOR);
    if (fMenu != nullptr)
        fMenu->_SetField(this);
}

BMenuField::~BMenuField() {
    BWindow *window = Window();
    // The window must let go of an open menu before the delete below, or it would be left with a
    // pointer to a destroyed view.
    if (window != nullptr && window->OpenMenu() == fMenu)
        window->_CloseMenu();
    delete fMenu;
}

void BMenuField::AttachedToWindow() { BView::AttachedToWindow(); }

void BMenuField::SetLabel(const char *label) {
    fLabel = label != nullptr ? label : "";
    Invalidate();
}

void BMenuField::SetDivider(float divider) {
    fDivider = std::max(0.0f, divider);
    Invalidate();
}

void BMenuField::SetEnabled(bool enabled) {
    fEnabled = enabled;
    Invalidate();
}

const char *BMenuField::MenuLabel() const {
    if (fMenu == nullptr)
        return "";
    BMenuItem *marked = fMenu->FindMarked();
    // For a marked item the result points into that item's own string, so use it before the item
    // is relabelled or deleted.
    if (fMenu->IsLabelFromMarked() && marked != nullptr)
        return marked->Label();
    return fMenu->Name() != nullptr ? fMenu->Name() : "";
}

BRect BMenuField::MenuButtonFrame() const {
    BRect b = Bounds();
    BRect r(fDivider + 1, b.top + 1, b.right - 1, b.bottom - 1);
    if (!fFixedSize) {
        // A field of free size shrinks its button to the label it shows.
        float want = std::ceil(StringWidth(MenuLabel())) + 28;
        // With a divider of 46, bounds 0 to 200 wide and a label 60.2 wide, left is 47 and want is
        // 61 + 28 = 89, so right drops from 199 to 136. A long label is cut off at the view's edge
        // instead.
        r.right = std::min(r.right, r.left + want);
    }
    return r;
}

void BMenuField::MouseDown(BPoint where) {
    if (!fEnabled || fMenu == nullptr || Window() == nullptr)
        return;
    BRect button = MenuButtonFrame();
    if (where.x < button.left)
        return;
    Window()->_OpenMenu(this, fMenu, ConvertToWindow(button));
}

void BMenuField::KeyDown(const char *bytes, int32 numBytes) {
    if (fEnabled && fMenu != nullptr && Window() != nullptr && numBytes > 0 &&
        (bytes[0] == B_SPACE || bytes[0] == B_DOWN_ARROW)) {
        Window()->_OpenMenu(this, fMenu, ConvertToWindow(MenuButtonFrame()));
        return;
    }
    BView::KeyDown(bytes, numBytes);
}

void BMenuField::Draw(BRect) {
    BRect b = Bounds();
    font_height fh;
    GetFontHeight(&fh);
    // Centres the text's ascent and descent in the view: for top 0, bottom 20, ascent 9 and
    // descent 3 this is floor(27 / 2) = 13.
    float baseline = std::floor((b.top + b.bottom + 1 + fh.ascent - fh.descent) / 2);
    rgb_color text = fEnabled ? ui_color(B_CONTROL_TEXT_COLOR) : make_color(152, 152, 152);

    if (!fLabel.empty()) {
        float w = StringWidth(fLabel.c_str());
        float x = fAlignment == B_ALIGN_RIGHT    ? fDivider - 3 - w
                  : fAlignment == B_ALIGN_CENTER ? std::floor((fDivider - w) / 2)
                                                 : 0;
        SetHighColor(text);
        DrawString(fLabel.c_str(), BPoint(x, baseline));
    }

    // The pop-up button: a raised face with the shown label and a small
    // down-pointing triangle at its right end.
    BRect r = MenuButtonFrame();
    SetHighColor(make_color(96, 96, 96));
    StrokeRect(r);
    r.InsetBy(1, 1);
    SetHighColor(make_color(232, 232, 232));
    FillRect(r);
    kit::StrokeRaisedEdge(this, r);
    SetHighColor(text);
    DrawString(MenuLabel(), BPoint(r.left + 5, baseline));
    // The 28 pixels added in MenuButtonFrame make room for this: the label begins 6 pixels inside
    // the frame and the triangle's left corner lies 15 past the label's width, which leaves a gap
    // of 9.
    float cx = r.right - 8, cy = std::floor((r.top + r.bottom) / 2);
    FillTriangle(BPoint(cx - 4, cy - 2), BPoint(cx + 4, cy - 2), BPoint(cx, cy + 2));
    if (IsFocus()) {
        SetHighColor(ui_color(B_KEYBOARD_NAVIGATION_COLOR));
        StrokeLine(BPoint(r.left + 5, baseline + 2), BPoint(r.left + 5 + StringWidth(MenuLabel()), baseline + 2));
    }
}
