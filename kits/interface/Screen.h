// BScreen: the screen a window is on, its frame and its colour map. With a
// display running the frame is the display's; headless it is 1024 x 768.
#ifndef CHIPLARK_KITS_SCREEN_H
#define CHIPLARK_KITS_SCREEN_H

#include <GraphicsDefs.h>
#include <Rect.h>

class BWindow;

struct screen_id {
    int32 id;
};

extern const screen_id B_MAIN_SCREEN_ID;

class BScreen {
public:
    BScreen(screen_id id = B_MAIN_SCREEN_ID);
    BScreen(BWindow *window);
    ~BScreen();

    bool IsValid() const { return true; }
    status_t SetToNext() { return B_ERROR; }
    BRect Frame() const;
    color_space ColorSpace() const { return B_RGB32; }
    const color_map *ColorMap() const;
    uint8 IndexForColor(rgb_color color) const;
    uint8 IndexForColor(uint8 r, uint8 g, uint8 b, uint8 a = 255) const;
    rgb_color ColorForIndex(uint8 index) const;
    uint8 InvertIndex(uint8 index) const;
    screen_id ID() const { return fID; }

private:
    screen_id fID;
};

#endif
