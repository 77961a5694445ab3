// BCheckBox: a box with a check mark and a label. A click toggles the
// value, then sends the message.
#ifndef CHIPLARK_KITS_CHECKBOX_H
#define CHIPLARK_KITS_CHECKBOX_H

#include <Control.h>

class BCheckBox : public BControl {
public:
    BCheckBox(BRect frame, const char *name, const char *label, BMessage *message,
              uint32 resizingMode = B_FOLLOW_LEFT | B_FOLLOW_TOP, uint32 flags = B_WILL_DRAW | B_NAVIGABLE);
    virtual ~BCheckBox();

    virtual void Draw(BRect updateRect);
    virtual void GetPreferredSize(float *width, float *height);

protected:
    virtual void Clicked();
};

#endif
