// BBox: a bevelled frame around a group of views, with its label set into
// the top border.
#ifndef CHIPLARK_KITS_BOX_H
#define CHIPLARK_KITS_BOX_H

#include <View.h>

#include <string>

class BBox : public BView {
public:
    BBox(BRect frame, const char *name = NULL, uint32 resizingMode = B_FOLLOW_LEFT | B_FOLLOW_TOP,
         uint32 flags = B_WILL_DRAW | B_FRAME_EVENTS | B_NAVIGABLE_JUMP, border_style border = B_FANCY_BORDER);
    virtual ~BBox();

    virtual void SetBorder(border_style border);
    border_style Border() const { return fBorder; }
    void SetLabel(const char *label);
    const char *Label() const { return fHasLabel ? fLabel.c_str() : NULL; }
    virtual void Draw(BRect updateRect);

private:
    std::string fLabel;
    bool fHasLabel;
    border_style fBorder;
};

#endif
