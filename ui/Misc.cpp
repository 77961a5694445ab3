// Misc: centring windows and filling logo bitmaps.
#include "ui/Misc.h"

#include <Bitmap.h>
#include <Screen.h>
#include <Window.h>

#include <cstdint>
#include <cstring>

void Misc::CenterWindow(BWindow *window) {
    BScreen screen(window);
    BRect screen_frame = screen.Frame();
    BRect frame = window->Frame();

    // The screen frame's own origin is not added: windows open on the main
    // screen, whose frame starts at (0, 0).
    float x = ((screen_frame.right - screen_frame.left) - (frame.right - frame.left)) * 0.5f;
    float y = ((screen_frame.bottom - screen_frame.top) - (frame.bottom - frame.top)) * 0.5f;
    window->MoveTo(x, y);
}

void Misc::BlitToBBitmap(BBitmap *&bitmap, unsigned char *bits) {
    if (bitmap == nullptr || bits == nullptr)
        return;
    BRect bounds = bitmap->Bounds();
    // Inclusive bounds: a 97 x 33 bitmap (0, 0, 96, 32) takes 32 rows of 96.
    int32_t rows = static_cast<int32_t>(bounds.bottom - bounds.top);
    int32_t row_length = static_cast<int32_t>(bounds.right - bounds.left);
    if (rows <= 0 || row_length <= 0)
        return;

    uint8_t *dest = static_cast<uint8_t *>(bitmap->Bits());
    int32_t stride = bitmap->BytesPerRow();
    // A bitmap whose memory could not be had takes nothing.
    if (dest == nullptr)
        return;
    for (int32_t row = 0; row < rows; row++) {
        std::memcpy(dest, bits, static_cast<size_t>(row_length));
        bits += row_length;
        dest += stride;
    }
}
