// BRect: a rectangle given by its left, top, right and bottom edges, all
// inclusive: (10, 10, 160, 30) covers 151 x 21 pixels, and Width() of it is
// 150 (right - left), as on the platform. A rectangle whose right is less
// than its left (or bottom less than top) is invalid and covers nothing.
#ifndef CHIPLARK_KITS_RECT_H
#define CHIPLARK_KITS_RECT_H

#include <Point.h>

class BRect {
public:
    float left;
    float top;
    float right;
    float bottom;

    // The default rectangle is invalid, as on the platform.
    constexpr BRect() : left(0), top(0), right(-1), bottom(-1) {}
    constexpr BRect(float l, float t, float r, float b) : left(l), top(t), right(r), bottom(b) {}
    constexpr BRect(BPoint leftTop, BPoint rightBottom)
        : left(leftTop.x), top(leftTop.y), right(rightBottom.x), bottom(rightBottom.y) {}

    void Set(float l, float t, float r, float b) {
        left = l;
        top = t;
        right = r;
        bottom = b;
    }

    BPoint LeftTop() const { return BPoint(left, top); }
    BPoint RightBottom() const { return BPoint(right, bottom); }
    BPoint LeftBottom() const { return BPoint(left, bottom); }
    BPoint RightTop() const { return BPoint(right, top); }

    float Width() const { return right - left; }
    float Height() const { return bottom - top; }
    // Whole pixels covered, edges inclusive.
    int IntegerWidth() const;
    int IntegerHeight() const;

    bool IsValid() const { return left <= right && top <= bottom; }
    bool Contains(BPoint p) const { return p.x >= left && p.x <= right && p.y >= top && p.y <= bottom; }
    bool Contains(BRect r) const;
    bool Intersects(BRect r) const;

    BRect &OffsetBy(float dx, float dy);
    BRect &OffsetBy(BPoint d) { return OffsetBy(d.x, d.y); }
    BRect &OffsetTo(float x, float y);
    BRect &OffsetTo(BPoint p) { return OffsetTo(p.x, p.y); }
    BRect &InsetBy(float dx, float dy);
    BRect OffsetByCopy(float dx, float dy) const {
        BRect r = *this;
        return r.OffsetBy(dx, dy);
    }
    BRect InsetByCopy(float dx, float dy) const {
        BRect r = *this;
        return r.InsetBy(dx, dy);
    }
    BRect OffsetToCopy(float x, float y) const {
        BRect r = *this;
        return r.OffsetTo(x, y);
    }

    BRect operator&(BRect r) const;  // intersection
    BRect operator|(BRect r) const;  // union
    bool operator==(BRect r) const { return left == r.left && top == r.top && right == r.right && bottom == r.bottom; }
    bool operator!=(BRect r) const { return !(*this == r); }
};

#endif
