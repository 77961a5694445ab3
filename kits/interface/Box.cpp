// BBox and BStringView: a labelled, etched frame and a line of text.
#include <Box.h>
#include <StringView.h>

#include "KitPrivate.h"

#include <cmath>

BBox::BBox(BRect frame, const char *name, uint32 resizingMode, uint32 flags, border_style border)
    : BView(frame, name, resizingMode, flags), fHasLabel(false), fBorder(border) {
    SetViewColor(ui_color(B_PANEL_BACKGROUND_COLOR));
}

BBox::~BBox() = default;

void BBox::SetBorder(border_style border) {
    fBorder = border;
    Invalidate();
}

void BBox::SetLabel(const char *label) {
    // Remembers null apart from "": an empty label still lowers the top edge in Draw() and comes
    // back from Label() as "", while null removes the label altogether.
    fHasLabel = label != nullptr;
    fLabel = label != nullptr ? label : "";
    Invalidate();
}

// Draws the border first and the label over it, because the label's patch has to erase part of the
// top line.
void BBox::Draw(BRect) {
    BRect b = Bounds();
    font_height fh;
    GetFontHeight(&fh);
    // With a label the top edge runs through the middle of its text.
    float top = fHasLabel ? std::floor((fh.ascent + fh.descent) / 2) : 0;
    // An ascent of 9 and a descent of 3 put the top edge at 6, leaving the upper half of the label
    // above the frame.
    BRect r(b.left, b.top + top, b.right, b.bottom);
    if (fBorder == B_FANCY_BORDER) {
        // An etched groove: a shadow line with a highlight inside and below.
        SetHighColor(make_color(152, 152, 152));
        // Both rectangles are one pixel short of the full frame, the second shifted by one down
        // and right, so together they just fill it.
        StrokeRect(BRect(r.left, r.top, r.right - 1, r.bottom - 1));
        SetHighColor(make_color(255, 255, 255));
        StrokeRect(BRect(r.left + 1, r.top + 1, r.right, r.bottom));
    } else if (fBorder == B_PLAIN_BORDER) {
        kit::StrokeRaisedEdge(this, r);
    }
    if (fHasLabel && !fLabel.empty()) {
        float w = std::ceil(StringWidth(fLabel.c_str()));
        SetHighColor(ViewColor());
        // Clears the border behind the text with the view's own colour. The patch starts at 8 and
        // the text at 10, which leaves a gap of about two pixels at either end.
        FillRect(BRect(8, 0, 8 + w + 4, std::ceil(fh.ascent + fh.descent)));
        SetHighColor(ui_color(B_PANEL_TEXT_COLOR));
        DrawString(fLabel.c_str(), BPoint(10, std::floor(fh.ascent)));
    }
}

BStringView::BStringView(BRect frame, const char *name, const char *text, uint32 resizingMode, uint32 flags)
    : BView(frame, name, resizingMode, flags), fText(text ? text : ""), fAlignment(B_ALIGN_LEFT) {
    // Lets the parent's background show behind the text.
    SetViewColor(B_TRANSPARENT_COLOR);
}

BStringView::~BStringView() = default;

void BStringView::SetText(const char *text) {
    fText = text != nullptr ? text : "";
    Invalidate();
}

void BStringView::SetAlignment(alignment flag) {
    fAlignment = flag;
    Invalidate();
}

// Either pointer may be null when the caller wants one value. Sizes are rounded up so that the
// text is not cut off.
void BStringView::GetPreferredSize(float *width, float *height) {
    font_height fh;
    GetFontHeight(&fh);
    if (width != nullptr)
        *width = std::ceil(StringWidth(fText.c_str()));
    if (height != nullptr)
        *height = std::ceil(fh.ascent + fh.descent + fh.leading);
}

void BStringView::Draw(BRect) {
    BRect b = Bounds();
    font_height fh;
    GetFontHeight(&fh);
    float w = StringWidth(fText.c_str());
    // Centring 40 pixels of text in a width of 100 starts it at 30. Text wider than the view gets
    // a negative x when centred or right-aligned and loses its beginning.
    float x = fAlignment == B_ALIGN_CENTER  ? std::floor((b.Width() - w) / 2)
              : fAlignment == B_ALIGN_RIGHT ? b.right - w
                                            : 0;
    // Centres ascent and descent together: bounds from 0 to 19 with ascent 9 and descent 3 give a
    // baseline of 13, so the text covers 4 to 16.
    float baseline = std::floor((b.top + b.bottom + 1 + fh.ascent - fh.descent) / 2);
    SetHighColor(ui_color(B_PANEL_TEXT_COLOR));
    DrawString(fText.c_str(), BPoint(x, baseline));
}
