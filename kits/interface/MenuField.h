// BMenuField: a label and, right of the divider, a pop-up button that
// shows its menu's marked item (or the menu's name when none is marked).
// A click on the button opens the menu over the window; a click on an item
// chooses it, any other click closes the menu. The field owns its menu.
// The default divider is the label's width plus a small gap.
#ifndef CHIPLARK_KITS_MENUFIELD_H
#define CHIPLARK_KITS_MENUFIELD_H

#include <Menu.h>
#include <View.h>

#include <string>

class BMenuField : public BView {
public:
    BMenuField(BRect frame, const char *name, const char *label, BMenu *menu,
               uint32 resizingMode = B_FOLLOW_LEFT | B_FOLLOW_TOP, uint32 flags = B_WILL_DRAW | B_NAVIGABLE);
    BMenuField(BRect frame, const char *name, const char *label, BMenu *menu, bool fixedSize,
               uint32 resizingMode = B_FOLLOW_LEFT | B_FOLLOW_TOP, uint32 flags = B_WILL_DRAW | B_NAVIGABLE);
    virtual ~BMenuField();

    virtual void AttachedToWindow();
    virtual void Draw(BRect updateRect);
    virtual void MouseDown(BPoint where);
    virtual void KeyDown(const char *bytes, int32 numBytes);

    BMenu *Menu() const { return fMenu; }
    void SetLabel(const char *label);
    const char *Label() const { return fLabel.c_str(); }
    void SetDivider(float divider);
    float Divider() const { return fDivider; }
    void SetAlignment(alignment label) { fAlignment = label; }
    alignment Alignment() const { return fAlignment; }
    void SetEnabled(bool enabled);
    bool IsEnabled() const { return fEnabled; }
    bool IsFixedSize() const { return fFixedSize; }

    // The text the pop-up button shows.
    const char *MenuLabel() const;
    // The pop-up button, in this view's coordinates.
    BRect MenuButtonFrame() const;

private:
    void _Init(const char *label, BMenu *menu, bool fixedSize);

    std::string fLabel;
    BMenu *fMenu;
    float fDivider;
    alignment fAlignment;
    bool fEnabled;
    bool fFixedSize;
};

#endif
