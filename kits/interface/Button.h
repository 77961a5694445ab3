// BButton: a bevelled push button. A click sends its message. The
// window's default button is drawn with a heavier frame and is pressed by
// the Enter key.
#ifndef CHIPLARK_KITS_BUTTON_H
#define CHIPLARK_KITS_BUTTON_H

#include <Control.h>

class BButton : public BControl {
public:
    BButton(BRect frame, const char *name, const char *label, BMessage *message,
            uint32 resizingMode = B_FOLLOW_LEFT | B_FOLLOW_TOP, uint32 flags = B_WILL_DRAW | B_NAVIGABLE);
    virtual ~BButton();

    virtual void Draw(BRect updateRect);
    virtual void MakeDefault(bool flag);
    bool IsDefault() const;
    virtual void GetPreferredSize(float *width, float *height);
    virtual void AttachedToWindow();
    virtual void KeyDown(const char *bytes, int32 numBytes);

private:
    bool fWantsDefault;  // MakeDefault(true) before the button had a window
};

#endif
