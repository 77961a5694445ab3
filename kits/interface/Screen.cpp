// BScreen: the display's frame and the system colour map.
#include <Screen.h>

#include "KitPrivate.h"

// Answers queries about the display from the shared screen frame and system colour table; a
// BScreen itself stores just an id, and the window constructor ignores its argument.
const screen_id B_MAIN_SCREEN_ID = {0};

BScreen::BScreen(screen_id id) : fID(id) {}

BScreen::BScreen(BWindow *) : fID(B_MAIN_SCREEN_ID) {}

BScreen::~BScreen() = default;

BRect BScreen::Frame() const { return kit::ScreenFrame(); }

const color_map *BScreen::ColorMap() const { return system_colors(); }

uint8 BScreen::IndexForColor(rgb_color color) const {
    return IndexForColor(color.red, color.green, color.blue, color.alpha);
}

uint8 BScreen::IndexForColor(uint8 r, uint8 g, uint8 b, uint8 a) const {
    if (a < 128)
        return B_TRANSPARENT_MAGIC_CMAP8;
    // The exact nearest entry (index_map only has 5 bits per channel).
    const rgb_color *list = system_colors()->color_list;
    int best = 0, bestDistance = 1 << 30;
    // Entry 255 is left out of the search, so an opaque colour never maps to it. On a tie the
    // lowest index wins.
    for (int i = 0; i < 255; i++) {
        int dr = list[i].red - r, dg = list[i].green - g, db = list[i].blue - b;
        // Green weighs most: a difference of 10 costs 400 in green, 300 in red and 200 in blue.
        int d = 3 * dr * dr + 4 * dg * dg + 2 * db * db;
        if (d < bestDistance) {
            bestDistance = d;
            best = i;
        }
    }
    return uint8(best);
}

rgb_color BScreen::ColorForIndex(uint8 index) const { return system_colors()->color_list[index]; }

uint8 BScreen::InvertIndex(uint8 index) const { return system_colors()->inversion_map[index]; }
