// BPoint: a position in a view's or the screen's coordinate system, in
// pixels. Coordinates are floats as on the platform; a pixel centre sits on
// an integer coordinate.
#ifndef CHIPLARK_KITS_POINT_H
#define CHIPLARK_KITS_POINT_H

class BRect;

class BPoint {
public:
    float x;
    float y;

    constexpr BPoint() : x(0), y(0) {}
    constexpr BPoint(float px, float py) : x(px), y(py) {}

    void Set(float px, float py) {
        x = px;
        y = py;
    }
    void ConstrainTo(BRect rect);

    BPoint operator+(const BPoint &o) const { return BPoint(x + o.x, y + o.y); }
    BPoint operator-(const BPoint &o) const { return BPoint(x - o.x, y - o.y); }
    BPoint &operator+=(const BPoint &o) {
        x += o.x;
        y += o.y;
        return *this;
    }
    BPoint &operator-=(const BPoint &o) {
        x -= o.x;
        y -= o.y;
        return *this;
    }
    bool operator==(const BPoint &o) const { return x == o.x && y == o.y; }
    bool operator!=(const BPoint &o) const { return !(*this == o); }
};

extern const BPoint B_ORIGIN;

#endif
