// BRadioButton: a round button with a dot and a label. Turning one on
// (by SetValue or a click) turns off every other radio button that shares
// its parent. A click turns it on, then sends the message, also when it
// was on already.
#ifndef CHIPLARK_KITS_RADIOBUTTON_H
#define CHIPLARK_KITS_RADIOBUTTON_H

#include <Control.h>

class BRadioButton : public BControl {
public:
    BRadioButton(BRect frame, const char *name, const char *label, BMessage *message,
                 uint32 resizingMode = B_FOLLOW_LEFT | B_FOLLOW_TOP, uint32 flags = B_WILL_DRAW | B_NAVIGABLE);
    virtual ~BRadioButton();

    virtual void Draw(BRect updateRect);
    virtual void SetValue(int32 value);
    virtual void GetPreferredSize(float *width, float *height);

protected:
    virtual void Clicked();
};

#endif
