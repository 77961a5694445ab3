// BStringView: one line of text, aligned left, centred or right within
// the view, drawn on the parent's background.
#ifndef CHIPLARK_KITS_STRINGVIEW_H
#define CHIPLARK_KITS_STRINGVIEW_H

#include <View.h>

#include <string>

class BStringView : public BView {
public:
    BStringView(BRect frame, const char *name, const char *text, uint32 resizingMode = B_FOLLOW_LEFT | B_FOLLOW_TOP,
                uint32 flags = B_WILL_DRAW);
    virtual ~BStringView();

    void SetText(const char *text);
    const char *Text() const { return fText.c_str(); }
    void SetAlignment(alignment flag);
    alignment Alignment() const { return fAlignment; }
    virtual void Draw(BRect updateRect);
    virtual void GetPreferredSize(float *width, float *height);

private:
    std::string fText;
    alignment fAlignment;
};

#endif
