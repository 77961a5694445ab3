// BScreen: the display's frame and the system colour map.
#include <Screen.h>

#include "KitPrivate.h"

const screen_id B_MAIN_SCREEN_ID = {0};

BScreen::BScreen(screen_id id) : fID(id) {}

BScreen::BScreen(BWindow *) : fID(B_MAIN_SCREEN_ID) {}

BScreen::~BScreen() = default;

BRect BScreen::Frame() const
{
    return kit::ScreenFrame();
}

const color_map *BScreen::ColorMap() const
{
    return system_colors();
}

uint8 BScreen::IndexForColor(rgb_color color) const
{
    return IndexForColor(color.red, color.green, color.blue, color.alpha);
}

uint8 BScreen::IndexForColor(uint8 r, uint8 g, uint8 b, uint8 a) const
{
    if (a < 128)
        return B_TRANSPARENT_MAGIC_CMAP8;
    return system_colors()->index_map[((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3)];
}

rgb_color BScreen::ColorForIndex(uint8 index) const
{
    return system_colors()->color_list[index];
}

uint8 BScreen::InvertIndex(uint8 index) const
{
    return system_colors()->inversion_map[index];
}
