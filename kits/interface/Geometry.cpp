// The system colour map (the 256 colours of B_CMAP8 pixels), the user
// interface colours, and BPoint / BRect arithmetic.
#include <GraphicsDefs.h>
#include <InterfaceDefs.h>
#include <Point.h>
#include <Rect.h>

#include <algorithm>
#include <cmath>
#include <mutex>

// The colour of each B_CMAP8 index as {red, green, blue, alpha}: a grey
// ramp in steps of 8 (0-31), the 6 x 6 x 6 cube of 0, 51, ..., 255 with
// index 32 + 36 r + 6 g + b (32-247), seven extra interface tones
// (248-254) and the transparent index 255.
static constexpr rgb_color kSystemPalette[256] = {
    {0, 0, 0, 255},       {8, 8, 8, 255},       {16, 16, 16, 255},    {24, 24, 24, 255},    {32, 32, 32, 255},
    {40, 40, 40, 255},    {48, 48, 48, 255},    {56, 56, 56, 255},    {64, 64, 64, 255},    {72, 72, 72, 255},
    {80, 80, 80, 255},    {88, 88, 88, 255},    {96, 96, 96, 255},    {104, 104, 104, 255}, {112, 112, 112, 255},
    {120, 120, 120, 255}, {128, 128, 128, 255}, {136, 136, 136, 255}, {144, 144, 144, 255}, {152, 152, 152, 255},
    {160, 160, 160, 255}, {168, 168, 168, 255}, {176, 176, 176, 255}, {184, 184, 184, 255}, {192, 192, 192, 255},
    {200, 200, 200, 255}, {208, 208, 208, 255}, {216, 216, 216, 255}, {224, 224, 224, 255}, {232, 232, 232, 255},
    {240, 240, 240, 255}, {248, 248, 248, 255}, {0, 0, 0, 255},       {0, 0, 51, 255},      {0, 0, 102, 255},
    {0, 0, 153, 255},     {0, 0, 204, 255},     {0, 0, 255, 255},     {0, 51, 0, 255},      {0, 51, 51, 255},
    {0, 51, 102, 255},    {0, 51, 153, 255},    {0, 51, 204, 255},    {0, 51, 255, 255},    {0, 102, 0, 255},
    {0, 102, 51, 255},    {0, 102, 102, 255},   {0, 102, 153, 255},   {0, 102, 204, 255},   {0, 102, 255, 255},
    {0, 153, 0, 255},     {0, 153, 51, 255},    {0, 153, 102, 255},   {0, 153, 153, 255},   {0, 153, 204, 255},
    {0, 153, 255, 255},   {0, 204, 0, 255},     {0, 204, 51, 255},    {0, 204, 102, 255},   {0, 204, 153, 255},
    {0, 204, 204, 255},   {0, 204, 255, 255},   {0, 255, 0, 255},     {0, 255, 51, 255},    {0, 255, 102, 255},
    {0, 255, 153, 255},   {0, 255, 204, 255},   {0, 255, 255, 255},   {51, 0, 0, 255},      {51, 0, 51, 255},
    {51, 0, 102, 255},    {51, 0, 153, 255},    {51, 0, 204, 255},    {51, 0, 255, 255},    {51, 51, 0, 255},
    {51, 51, 51, 255},    {51, 51, 102, 255},   {51, 51, 153, 255},   {51, 51, 204, 255},   {51, 51, 255, 255},
    {51, 102, 0, 255},    {51, 102, 51, 255},   {51, 102, 102, 255},  {51, 102, 153, 255},  {51, 102, 204, 255},
    {51, 102, 255, 255},  {51, 153, 0, 255},    {51, 153, 51, 255},   {51, 153, 102, 255},  {51, 153, 153, 255},
    {51, 153, 204, 255},  {51, 153, 255, 255},  {51, 204, 0, 255},    {51, 204, 51, 255},   {51, 204, 102, 255},
    {51, 204, 153, 255},  {51, 204, 204, 255},  {51, 204, 255, 255},  {51, 255, 0, 255},    {51, 255, 51, 255},
    {51, 255, 102, 255},  {51, 255, 153, 255},  {51, 255, 204, 255},  {51, 255, 255, 255},  {102, 0, 0, 255},
    {102, 0, 51, 255},    {102, 0, 102, 255},   {102, 0, 153, 255},   {102, 0, 204, 255},   {102, 0, 255, 255},
    {102, 51, 0, 255},    {102, 51, 51, 255},   {102, 51, 102, 255},  {102, 51, 153, 255},  {102, 51, 204, 255},
    {102, 51, 255, 255},  {102, 102, 0, 255},   {102, 102, 51, 255},  {102, 102, 102, 255}, {102, 102, 153, 255},
    {102, 102, 204, 255}, {102, 102, 255, 255}, {102, 153, 0, 255},   {102, 153, 51, 255},  {102, 153, 102, 255},
    {102, 153, 153, 255}, {102, 153, 204, 255}, {102, 153, 255, 255}, {102, 204, 0, 255},   {102, 204, 51, 255},
    {102, 204, 102, 255}, {102, 204, 153, 255}, {102, 204, 204, 255}, {102, 204, 255, 255}, {102, 255, 0, 255},
    {102, 255, 51, 255},  {102, 255, 102, 255}, {102, 255, 153, 255}, {102, 255, 204, 255}, {102, 255, 255, 255},
    {153, 0, 0, 255},     {153, 0, 51, 255},    {153, 0, 102, 255},   {153, 0, 153, 255},   {153, 0, 204, 255},
    {153, 0, 255, 255},   {153, 51, 0, 255},    {153, 51, 51, 255},   {153, 51, 102, 255},  {153, 51, 153, 255},
    {153, 51, 204, 255},  {153, 51, 255, 255},  {153, 102, 0, 255},   {153, 102, 51, 255},  {153, 102, 102, 255},
    {153, 102, 153, 255}, {153, 102, 204, 255}, {153, 102, 255, 255}, {153, 153, 0, 255},   {153, 153, 51, 255},
    {153, 153, 102, 255}, {153, 153, 153, 255}, {153, 153, 204, 255}, {153, 153, 255, 255}, {153, 204, 0, 255},
    {153, 204, 51, 255},  {153, 204, 102, 255}, {153, 204, 153, 255}, {153, 204, 204, 255}, {153, 204, 255, 255},
    {153, 255, 0, 255},   {153, 255, 51, 255},  {153, 255, 102, 255}, {153, 255, 153, 255}, {153, 255, 204, 255},
    {153, 255, 255, 255}, {204, 0, 0, 255},     {204, 0, 51, 255},    {204, 0, 102, 255},   {204, 0, 153, 255},
    {204, 0, 204, 255},   {204, 0, 255, 255},   {204, 51, 0, 255},    {204, 51, 51, 255},   {204, 51, 102, 255},
    {204, 51, 153, 255},  {204, 51, 204, 255},  {204, 51, 255, 255},  {204, 102, 0, 255},   {204, 102, 51, 255},
    {204, 102, 102, 255}, {204, 102, 153, 255}, {204, 102, 204, 255}, {204, 102, 255, 255}, {204, 153, 0, 255},
    {204, 153, 51, 255},  {204, 153, 102, 255}, {204, 153, 153, 255}, {204, 153, 204, 255}, {204, 153, 255, 255},
    {204, 204, 0, 255},   {204, 204, 51, 255},  {204, 204, 102, 255}, {204, 204, 153, 255}, {204, 204, 204, 255},
    {204, 204, 255, 255}, {204, 255, 0, 255},   {204, 255, 51, 255},  {204, 255, 102, 255}, {204, 255, 153, 255},
    {204, 255, 204, 255}, {204, 255, 255, 255}, {255, 0, 0, 255},     {255, 0, 51, 255},    {255, 0, 102, 255},
    {255, 0, 153, 255},   {255, 0, 204, 255},   {255, 0, 255, 255},   {255, 51, 0, 255},    {255, 51, 51, 255},
    {255, 51, 102, 255},  {255, 51, 153, 255},  {255, 51, 204, 255},  {255, 51, 255, 255},  {255, 102, 0, 255},
    {255, 102, 51, 255},  {255, 102, 102, 255}, {255, 102, 153, 255}, {255, 102, 204, 255}, {255, 102, 255, 255},
    {255, 153, 0, 255},   {255, 153, 51, 255},  {255, 153, 102, 255}, {255, 153, 153, 255}, {255, 153, 204, 255},
    {255, 153, 255, 255}, {255, 204, 0, 255},   {255, 204, 51, 255},  {255, 204, 102, 255}, {255, 204, 153, 255},
    {255, 204, 204, 255}, {255, 204, 255, 255}, {255, 255, 0, 255},   {255, 255, 51, 255},  {255, 255, 102, 255},
    {255, 255, 153, 255}, {255, 255, 204, 255}, {255, 255, 255, 255}, {232, 232, 232, 255}, {184, 184, 184, 255},
    {152, 152, 152, 255}, {96, 96, 96, 255},    {255, 203, 0, 255},   {255, 244, 160, 255}, {0, 0, 229, 255},
    {119, 116, 119, 0},
};

// The same colour as palette entry 255 (119, 116, 119 with alpha 0). The constants and that entry
// must stay in step, as must the index below.
const rgb_color B_TRANSPARENT_COLOR = {0x77, 0x74, 0x77, 0x00};
const rgb_color B_TRANSPARENT_32_BIT = {0x77, 0x74, 0x77, 0x00};
const uint8 B_TRANSPARENT_MAGIC_CMAP8 = 0xff;
const BPoint B_ORIGIN(0, 0);

// Returns a weighted sum of squares, useful only for comparing candidates, so no root is taken.
// The largest possible result is 9 * 255 * 255 = 585225, which fits an int.
static int ColorDistance(const rgb_color &a, int r, int g, int b) {
    int dr = a.red - r, dg = a.green - g, db = a.blue - b;
    // Green weighs most and blue least, roughly as the eye sees them.
    return 3 * dr * dr + 4 * dg * dg + 2 * db * db;
}

// Searches the opaque entries for the smallest distance and returns the index.
static uint8 NearestIndex(int r, int g, int b) {
    int best = 0;
    int bestDistance = ColorDistance(kSystemPalette[0], r, g, b);
    for (int i = 1; i < 255; i++) {  // 255 is transparency, never a match
        int d = ColorDistance(kSystemPalette[i], r, g, b);
        // The strict comparison lets the lowest index win a tie, which matters because the palette
        // holds duplicates. Black is found at 0 and not at 32, and grey 232 at 29 and not at 248.
        if (d < bestDistance) {
            bestDistance = d;
            best = i;
        }
    }
    return uint8(best);
}

// Builds the tables on the first call and returns the same shared map each time, so a caller must
// not free it. Filling index_map runs a palette search for each of 32768 colours, which is why it
// is done only once.
const color_map *system_colors() {
    static color_map map;
    static std::once_flag once;
    // Threads that arrive during the first call wait here until the map is complete, so none of
    // them sees a half-filled table.
    std::call_once(once, [] {
        map.id = 0;
        std::copy(std::begin(kSystemPalette), std::end(kSystemPalette), map.color_list);
        for (int i = 0; i < 32768; i++) {
            // Expand 5-bit channels to 8 bits by repeating the top bits.
            int r = (i >> 10) & 31, g = (i >> 5) & 31, b = i & 31;
            // The index is a 15-bit colour with red in the top five bits, then green, then blue.
            // Repeating the top bits makes the range reach both ends: 0 stays 0, 16 becomes 128 +
            // 4 = 132, and 31 becomes 248 + 7 = 255, where a plain shift would stop at 248.
            map.index_map[i] = NearestIndex((r << 3) | (r >> 2), (g << 3) | (g >> 2), (b << 3) | (b >> 2));
        }
        for (int i = 0; i < 256; i++) {
            const rgb_color &c = kSystemPalette[i];
            // Each entry maps to the palette colour nearest its complement: black at 0 gives white
            // at 247, and 247 gives 0. Transparent maps to itself so that inverting an image keeps
            // its see-through pixels.
            map.inversion_map[i] = i == 255 ? 255 : NearestIndex(255 - c.red, 255 - c.green, 255 - c.blue);
        }
    });
    return &map;
}

// A fixed table in which several roles share a colour.
rgb_color ui_color(color_which which) {
    switch (which) {
    case B_PANEL_BACKGROUND_COLOR:
    case B_MENU_BACKGROUND_COLOR:
    case B_CONTROL_BACKGROUND_COLOR: return make_color(216, 216, 216);
    case B_WINDOW_TAB_COLOR: return make_color(255, 203, 0);
    case B_KEYBOARD_NAVIGATION_COLOR: return make_color(0, 0, 229);
    case B_DESKTOP_COLOR: return make_color(51, 102, 152);
    case B_MENU_SELECTION_BACKGROUND_COLOR: return make_color(115, 120, 184);
    case B_MENU_SELECTED_ITEM_TEXT_COLOR:
    case B_DOCUMENT_BACKGROUND_COLOR:
    case B_SHINE_COLOR: return make_color(255, 255, 255);
    case B_CONTROL_HIGHLIGHT_COLOR: return make_color(102, 152, 203);
    case B_CONTROL_BORDER_COLOR:
    case B_SHADOW_COLOR:
    case B_MENU_ITEM_TEXT_COLOR:
    case B_PANEL_TEXT_COLOR:
    case B_DOCUMENT_TEXT_COLOR:
    case B_CONTROL_TEXT_COLOR: return make_color(0, 0, 0);
    }
    // A constant not listed above gets the panel grey.
    return make_color(216, 216, 216);
}

// The result keeps the colour's alpha; only red, green and blue are tinted. A tint of exactly 1
// leaves them unchanged.
rgb_color tint_color(rgb_color color, float tint) {
    // Above 1 moves each channel toward black, below 1 toward white; 2 is
    // black and 0 white.
    auto channel = [tint](uint8 v) -> uint8 {
        // For a channel of 216, tint 1.5 gives 216 * 0.5 = 108, and tint 0.5 gives 216 + 39 * 0.5
        // = 235.5, which rounds to 236.
        float out = tint >= 1.0f ? v * (2.0f - tint) : v + (255.0f - v) * (1.0f - tint);
        // Tints outside 0 to 2 overshoot the channel range and are clamped: tint 3 turns 216 into
        // -216 and then 0. The limits are long because std::lround() returns long and std::clamp()
        // needs one type.
        return uint8(std::clamp(std::lround(out), 0L, 255L));
    };
    return make_color(channel(color.red), channel(color.green), channel(color.blue), color.alpha);
}

// Moves the point to the nearest position inside rect, edges included. std::clamp() requires its
// lower limit not to exceed the upper one, so the inner std::max() covers a rectangle whose right
// is less than its left; x then becomes left, and y is treated the same way.
void BPoint::ConstrainTo(BRect rect) {
    x = std::clamp(x, rect.left, std::max(rect.left, rect.right));
    y = std::clamp(y, rect.top, std::max(rect.top, rect.bottom));
}

// This is the distance between the edges, not the number of pixels covered: edges 0 and 9 give 9,
// although ten pixel columns lie from 0 to 9. A fraction rounds up, so 9.2 gives 10.
int BRect::IntegerWidth() const { return int(std::ceil(right - left)); }

int BRect::IntegerHeight() const { return int(std::ceil(bottom - top)); }

// Shared edges count as contained, so a rectangle contains itself. Unlike Intersects(), this does
// not check that either rectangle is valid.
bool BRect::Contains(BRect r) const { return r.left >= left && r.right <= right && r.top >= top && r.bottom <= bottom; }

// Edges are inclusive, so rectangles that merely touch do intersect: one ending at x = 10 meets
// one starting at 10. An invalid rectangle on either side gives false.
bool BRect::Intersects(BRect r) const {
    return IsValid() && r.IsValid() && r.left <= right && r.right >= left && r.top <= bottom && r.bottom >= top;
}

// Changes this rectangle in place and returns it, so calls can be chained.
BRect &BRect::OffsetBy(float dx, float dy) {
    left += dx;
    right += dx;
    top += dy;
    bottom += dy;
    return *this;
}

// Moves the left top corner to (x, y) and keeps the size: (10, 20, 30, 50) moved to (0, 0) becomes
// (0, 0, 20, 30).
BRect &BRect::OffsetTo(float x, float y) { return OffsetBy(x - left, y - top); }

// Moves each side inward, so the width shrinks by twice dx; negative values grow the rectangle.
// Nothing stops the sides from crossing: (0, 0, 9, 9) inset by 5 becomes (5, 5, 4, 4), which is no
// longer valid.
BRect &BRect::InsetBy(float dx, float dy) {
    left += dx;
    right -= dx;
    top += dy;
    bottom -= dy;
    return *this;
}

// The overlap of the two. When they are apart the result has crossed sides, as (0, 0, 4, 4) and
// (10, 10, 20, 20) give (10, 10, 4, 4), so test IsValid() before using it as an area.
BRect BRect::operator&(BRect r) const {
    return BRect(std::max(left, r.left), std::max(top, r.top), std::min(right, r.right), std::min(bottom, r.bottom));
}

// The smallest rectangle around both, including any gap between them: (0, 0, 4, 4) and (10, 10,
// 20, 20) give (0, 0, 20, 20). An invalid operand is not skipped; its sides take part in the
// comparison like any others.
BRect BRect::operator|(BRect r) const {
    return BRect(std::min(left, r.left), std::min(top, r.top), std::max(right, r.right), std::max(bottom, r.bottom));
}
