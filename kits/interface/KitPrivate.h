// Kit internals shared by the interface classes: pixel drawing on the
// windows' ARGB8888 buffers, the TrueType face cache and the pieces of the
// window registry that windows and the display share. Not a platform
// header; only kit sources include it.
//
// Pixel coordinates here are integers in the buffer (window content
// coordinates, left-top at 0, 0); rectangles are inclusive. Every drawing
// call clips to the given clip rectangle and to the buffer.
#ifndef CHIPLARK_KITS_KITPRIVATE_H
#define CHIPLARK_KITS_KITPRIVATE_H

#include <Font.h>
#include <GraphicsDefs.h>
#include <Rect.h>

#include <SDL.h>
#include <SDL_ttf.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

class BMessage;
class BView;
class BWindow;

namespace kit {

struct Clip {
    int32 left, top, right, bottom;
};

inline uint32 ToARGB(rgb_color c) {
    return (uint32(c.alpha) << 24) | (uint32(c.red) << 16) | (uint32(c.green) << 8) | c.blue;
}

Clip ClipFor(SDL_Surface *surface, BRect rectInWindow);
void FillRect(SDL_Surface *surface, const Clip &clip, int32 l, int32 t, int32 r, int32 b, rgb_color color);
void PutPixel(SDL_Surface *surface, const Clip &clip, int32 x, int32 y, rgb_color color);
void StrokeLine(SDL_Surface *surface, const Clip &clip, int32 x0, int32 y0, int32 x1, int32 y1, rgb_color color);
void FillEllipse(SDL_Surface *surface, const Clip &clip, BRect r, rgb_color color);
void StrokeEllipse(SDL_Surface *surface, const Clip &clip, BRect r, rgb_color color);
void FillTriangle(SDL_Surface *surface, const Clip &clip, BPoint a, BPoint b, BPoint c, rgb_color color);
// Copies ARGB pixels (width x height, tiled over the area when tileX/Y).
void DrawPixels(SDL_Surface *surface, const Clip &clip, const uint32 *pixels, int32 width, int32 height, int32 x,
                int32 y, int32 areaRight, int32 areaBottom, bool tileX, bool tileY);

// Text. All TrueType calls go through FontLock(); the helpers take it.
std::mutex &FontLock();
TTF_Font *Face(const BFont &font);  // caller holds FontLock(); null if missing
float TextWidth(const BFont &font, const char *text, int32 length);
void Metrics(const BFont &font, font_height *height);
// Draws text with its baseline at y, starting at x; returns the advance.
float DrawText(SDL_Surface *surface, const Clip &clip, const BFont &font, const char *text, int32 length, float x,
               float baseline, rgb_color color);

// The window registry's record of one window, shared between the window
// (which publishes its pixels and state) and the display loop.
struct WindowHandle {
    std::mutex mutex;
    BWindow *window = nullptr;  // null once the window is quitting
    std::string title;
    int32 x = 0, y = 0, width = 1, height = 1;
    bool shown = false;
    bool closable = true;
    SDL_Surface *front = nullptr;  // the last finished frame, owned here
    uint64 frameSerial = 0;
    ~WindowHandle();
};

// Posts to the window of a record while holding the record's lock, so the
// window cannot finish quitting (and free its queue) during the post.
// False when the window has gone.
bool PostToHandle(const std::shared_ptr<WindowHandle> &handle, BMessage *message);

void RegisterWindow(const std::shared_ptr<WindowHandle> &handle);
void UnregisterWindow(const std::shared_ptr<WindowHandle> &handle);
// Wakes the display loop (a new frame, a window shown or gone).
void WakeDisplay();
// The screen frame for BScreen: the display's, or 1024 x 768 headless.
BRect ScreenFrame();

// The raised edge of boxes, menu fields and menus: white along the left and
// top, grey along the right and bottom. Leaves the grey as the view's high
// colour.
void StrokeRaisedEdge(BView *view, BRect r);

}  // namespace kit

#endif
