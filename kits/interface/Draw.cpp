// Pixel drawing on the windows' ARGB8888 buffers: rectangles, lines,
// ellipses, triangles and pixel copies, each clipped to a rectangle.
#include "KitPrivate.h"

#include <algorithm>
#include <cmath>

namespace kit {

// The pitch counts bytes and may be larger than four times the width, so the offset is added to a
// byte pointer before the cast. y is not checked here; callers clip it first.
static inline uint32 *Row(SDL_Surface *surface, int32 y) {
    return reinterpret_cast<uint32 *>(static_cast<uint8 *>(surface->pixels) + y * surface->pitch);
}

// Narrows a clip to the buffer.
static Clip Bounded(SDL_Surface *surface, const Clip &clip) {
    return Clip{std::max<int32>(clip.left, 0), std::max<int32>(clip.top, 0),
                std::min<int32>(clip.right, surface->w - 1), std::min<int32>(clip.bottom, surface->h - 1)};
}

// Floors all four edges, so a left of -0.5 becomes -1 and is then raised to 0, while a right of
// 9.5 becomes 9. With no surface there is nothing to narrow against and the floored rectangle is
// returned as it is.
Clip ClipFor(SDL_Surface *surface, BRect r) {
    Clip c{int32(std::floor(r.left)), int32(std::floor(r.top)), int32(std::floor(r.right)),
           int32(std::floor(r.bottom))};
    return surface ? Bounded(surface, c) : c;
}

void FillRect(SDL_Surface *surface, const Clip &clip, int32 l, int32 t, int32 r, int32 b, rgb_color color) {
    if (surface == nullptr)
        return;
    Clip c = Bounded(surface, clip);
    l = std::max(l, c.left);
    t = std::max(t, c.top);
    r = std::min(r, c.right);
    b = std::min(b, c.bottom);
    // The buffer is kept opaque: the colour's own alpha is overridden with 255, as in PutPixel.
    uint32 argb = ToARGB(color) | 0xff000000u;
    for (int32 y = t; y <= b; y++)
        std::fill(Row(surface, y) + l, Row(surface, y) + r + 1, argb);
}

// Tests each pixel against the clip, so the shape functions that draw through it need no clipping
// of their own.
void PutPixel(SDL_Surface *surface, const Clip &clip, int32 x, int32 y, rgb_color color) {
    if (surface == nullptr)
        return;
    Clip c = Bounded(surface, clip);
    if (x < c.left || x > c.right || y < c.top || y > c.bottom)
        return;
    Row(surface, y)[x] = ToARGB(color) | 0xff000000u;
}

void StrokeLine(SDL_Surface *surface, const Clip &clip, int32 x0, int32 y0, int32 x1, int32 y1, rgb_color color) {
    // Bresenham: every pixel between the two end points, both included.
    int32 dx = std::abs(x1 - x0), sx = x0 < x1 ? 1 : -1;
    int32 dy = -std::abs(y1 - y0), sy = y0 < y1 ? 1 : -1;
    // err combines both axes, with dy held negative. For (0, 0) to (3, 1), dx is 3, dy is -1 and
    // err starts at 2; the pixels are (0, 0), (1, 0), (2, 1) and (3, 1).
    int32 err = dx + dy;
    // The counter caps the work at 100000 pixels, so a longer line is cut off there.
    for (int32 guard = 0; guard < 100000; guard++) {
        PutPixel(surface, clip, x0, y0, color);
        if (x0 == x1 && y0 == y1)
            break;
        int32 e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x0 += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y0 += sy;
        }
    }
}

// Ellipse inside r (inclusive edges): whether pixel (x, y)'s centre is in it.
static bool InEllipse(BRect r, float x, float y) {
    float cx = (r.left + r.right) * 0.5f, cy = (r.top + r.bottom) * 0.5f;
    // The + 1 counts both edge pixels. For edges 0 to 3 the centre is 1.5 and the radius 2, so
    // corner (0, 0) gives 0.5625 + 0.5625 and is out, while (1, 0) gives 0.625 and is in.
    float rx = (r.right - r.left + 1) * 0.5f, ry = (r.bottom - r.top + 1) * 0.5f;
    if (rx <= 0 || ry <= 0)
        return false;
    float u = (x - cx) / rx, v = (y - cy) / ry;
    return u * u + v * v <= 1.0f;
}

void FillEllipse(SDL_Surface *surface, const Clip &clip, BRect r, rgb_color color) {
    for (int32 y = int32(std::floor(r.top)); y <= int32(std::floor(r.bottom)); y++)
        for (int32 x = int32(std::floor(r.left)); x <= int32(std::floor(r.right)); x++)
            if (InEllipse(r, float(x), float(y)))
                PutPixel(surface, clip, x, y, color);
}

// The inner ellipse is one pixel smaller on each side. When r is at most two pixels wide or high,
// the inner radius is not positive, InEllipse answers false for it, and the whole shape is drawn.
void StrokeEllipse(SDL_Surface *surface, const Clip &clip, BRect r, rgb_color color) {
    // A pixel of the outline is inside the ellipse with a neighbour outside.
    BRect inner = r.InsetByCopy(1, 1);
    for (int32 y = int32(std::floor(r.top)); y <= int32(std::floor(r.bottom)); y++)
        for (int32 x = int32(std::floor(r.left)); x <= int32(std::floor(r.right)); x++)
            if (InEllipse(r, float(x), float(y)) && !InEllipse(inner, float(x), float(y)))
                PutPixel(surface, clip, x, y, color);
}

void FillTriangle(SDL_Surface *surface, const Clip &clip, BPoint a, BPoint b, BPoint c, rgb_color color) {
    int32 top = int32(std::floor(std::min({a.y, b.y, c.y})));
    int32 bottom = int32(std::floor(std::max({a.y, b.y, c.y})));
    int32 left = int32(std::floor(std::min({a.x, b.x, c.x})));
    int32 right = int32(std::floor(std::max({a.x, b.x, c.x})));
    auto edge = [](BPoint p, BPoint q, float x, float y) { return (q.x - p.x) * (y - p.y) - (q.y - p.y) * (x - p.x); };
    // The sign of the area gives the winding, so the corners may come in either order; corners on
    // one line give 0 and draw nothing.
    float area = edge(a, b, c.x, c.y);
    if (area == 0)
        return;
    for (int32 y = top; y <= bottom; y++)
        for (int32 x = left; x <= right; x++) {
            float w0 = edge(b, c, float(x), float(y)), w1 = edge(c, a, float(x), float(y)),
                  w2 = edge(a, b, float(x), float(y));
            // A pixel on an edge has a zero weight and counts as inside. For (0, 0), (4, 0), (0,
            // 4) the area is 16; pixel (1, 1) weighs 8, 4 and 4 and is drawn, while (3, 3) has a
            // first weight of -8 and is not.
            bool inside = area > 0 ? (w0 >= 0 && w1 >= 0 && w2 >= 0) : (w0 <= 0 && w1 <= 0 && w2 <= 0);
            if (inside)
                PutPixel(surface, clip, x, y, color);
        }
}

void DrawPixels(SDL_Surface *surface, const Clip &clip, const uint32 *pixels, int32 width, int32 height, int32 x,
                int32 y, int32 areaRight, int32 areaBottom, bool tileX, bool tileY) {
    if (surface == nullptr || pixels == nullptr || width <= 0 || height <= 0)
        return;
    Clip c = Bounded(surface, clip);
    // Without tiling the copy ends at the image's last column or the area's edge, whichever comes
    // first; with tiling only the area and the clip end it.
    int32 right = tileX ? areaRight : std::min(areaRight, x + width - 1);
    int32 bottom = tileY ? areaBottom : std::min(areaBottom, y + height - 1);
    right = std::min(right, c.right);
    bottom = std::min(bottom, c.bottom);
    for (int32 dy = std::max(y, c.top); dy <= bottom; dy++) {
        // dy starts no higher than y, so the remainder is not negative. Clipping moves the start
        // row, not the pattern: with y = 10, height 4 and a clip top of 15, the first source row
        // is 1.
        const uint32 *src = pixels + size_t((dy - y) % height) * size_t(width);
        uint32 *dst = Row(surface, dy);
        for (int32 dx = std::max(x, c.left); dx <= right; dx++) {
            uint32 p = src[(dx - x) % width];
            // Alpha acts as an on/off switch here, without blending: any non-zero alpha is written
            // fully opaque.
            if ((p >> 24) != 0)  // transparent pixels leave the background
                dst[dx] = p | 0xff000000u;
        }
    }
}

}  // namespace kit
