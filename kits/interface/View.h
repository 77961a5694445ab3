// BView: a rectangle of a window that draws itself and takes mouse and key
// events. Views form a tree: each has a parent (or is a top view of its
// window) and children in the order they were added. A view is a BHandler;
// once in a window it belongs to the window's looper, and its next handler
// is its parent view, or the window for a top view.
//
// Coordinates: Frame() is in the parent's coordinates, Bounds() in the
// view's own (left-top at 0, 0); edges are inclusive. Draw() runs with the
// window locked and paints into the window's pixel buffer through the
// drawing calls below, clipped to the view and offset to its origin.
//
// Kit extension (not on the platform): Click() and ClickAt() post a real
// mouse-down and mouse-up to the window, exactly what a person's click
// through the display does, so tests drive controls the same way.
#ifndef CHIPLARK_KITS_VIEW_H
#define CHIPLARK_KITS_VIEW_H

#include <Font.h>
#include <GraphicsDefs.h>
#include <Handler.h>
#include <InterfaceDefs.h>
#include <Rect.h>

#include <vector>

class BBitmap;
class BMessage;
class BWindow;

// View flags (the resizing mode uses the low 16 bits).
#define B_FULL_UPDATE_ON_RESIZE 0x80000000UL
#define B_WILL_DRAW 0x20000000UL
#define B_PULSE_NEEDED 0x10000000UL
#define B_NAVIGABLE_JUMP 0x08000000UL
#define B_FRAME_EVENTS 0x04000000UL
#define B_NAVIGABLE 0x02000000UL
#define B_SUBPIXEL_PRECISE 0x01000000UL
#define B_DRAW_ON_CHILDREN 0x00800000UL
#define B_INPUT_METHOD_AWARE 0x00400000UL

// Messages of the input events a window receives.
enum : uint32 {
    B_MOUSE_DOWN = B_FOURCC("_MDN"),
    B_MOUSE_UP = B_FOURCC("_MUP"),
    B_MOUSE_MOVED = B_FOURCC("_MMV"),
    B_KEY_DOWN = B_FOURCC("_KYD"),
    B_KEY_UP = B_FOURCC("_KYU"),
};
enum : type_code { B_POINT_TYPE = B_FOURCC("BPNT") };

// Mouse transit codes for MouseMoved.
enum { B_ENTERED_VIEW = 0, B_INSIDE_VIEW, B_EXITED_VIEW, B_OUTSIDE_VIEW };

class BView : public BHandler {
public:
    BView(BRect frame, const char *name, uint32 resizingMode, uint32 flags);
    virtual ~BView();

    // Hooks.
    virtual void AttachedToWindow();
    virtual void AllAttached();
    virtual void DetachedFromWindow();
    virtual void AllDetached();
    virtual void Draw(BRect updateRect);
    virtual void MouseDown(BPoint where);
    virtual void MouseUp(BPoint where);
    virtual void MouseMoved(BPoint where, uint32 transit, const BMessage *dragMessage);
    virtual void KeyDown(const char *bytes, int32 numBytes);
    virtual void FrameMoved(BPoint newPosition);
    virtual void FrameResized(float newWidth, float newHeight);
    virtual void MessageReceived(BMessage *message);
    virtual void MakeFocus(bool focus = true);
    virtual void GetPreferredSize(float *width, float *height);
    virtual void ResizeToPreferred();
    virtual void Show();
    virtual void Hide();

    // The view tree.
    void AddChild(BView *child, BView *before = NULL);
    bool RemoveChild(BView *child);
    bool RemoveSelf();
    int32 CountChildren() const;
    BView *ChildAt(int32 index) const;
    BView *NextSibling() const;
    BView *PreviousSibling() const;
    BView *Parent() const;
    BWindow *Window() const { return fWindow; }
    // Kit side: the parent in the tree, the window's top view included.
    BView *_RealParent() const { return fParent; }
    // Depth-first search of this view and its descendants by name.
    BView *FindView(const char *name) const;

    // Geometry.
    BRect Bounds() const;
    BRect Frame() const { return fFrame; }
    void MoveTo(float x, float y);
    void MoveTo(BPoint where) { MoveTo(where.x, where.y); }
    void MoveBy(float dx, float dy);
    void ResizeTo(float width, float height);
    void ResizeBy(float dw, float dh);
    void ConvertToParent(BPoint *point) const;
    BPoint ConvertToParent(BPoint point) const;
    void ConvertFromParent(BPoint *point) const;
    BPoint ConvertFromParent(BPoint point) const;
    BRect ConvertToParent(BRect rect) const;
    BPoint ConvertToScreen(BPoint point) const;
    BPoint ConvertFromScreen(BPoint point) const;
    BRect ConvertToScreen(BRect rect) const;
    // Kit extension: between this view's and its window's content coordinates.
    BPoint ConvertToWindow(BPoint point) const;
    BRect ConvertToWindow(BRect rect) const;
    BPoint ConvertFromWindow(BPoint point) const;

    uint32 ResizingMode() const { return fResizingMode; }
    void SetResizingMode(uint32 mode) { fResizingMode = mode; }
    uint32 Flags() const { return fFlags; }
    void SetFlags(uint32 flags) { fFlags = flags; }
    bool IsHidden() const;
    bool IsFocus() const;

    // Colours and background.
    void SetViewColor(rgb_color color);
    void SetViewColor(uint8 r, uint8 g, uint8 b, uint8 a = 255) { SetViewColor(make_color(r, g, b, a)); }
    rgb_color ViewColor() const { return fViewColor; }
    // Shows a copy of the bitmap's pixels as the view's background, at the
    // view's left-top, tiled with B_TILE_BITMAP (or B_TILE_BITMAP_X/Y).
    void SetViewBitmap(const BBitmap *bitmap, uint32 followFlags = B_FOLLOW_TOP | B_FOLLOW_LEFT,
                       uint32 options = B_TILE_BITMAP);
    void ClearViewBitmap();
    bool HasViewBitmap() const { return !fViewBitmap.empty(); }
    void SetHighColor(rgb_color color) { fHighColor = color; }
    void SetHighColor(uint8 r, uint8 g, uint8 b, uint8 a = 255) { fHighColor = make_color(r, g, b, a); }
    rgb_color HighColor() const { return fHighColor; }
    void SetLowColor(rgb_color color) { fLowColor = color; }
    void SetLowColor(uint8 r, uint8 g, uint8 b, uint8 a = 255) { fLowColor = make_color(r, g, b, a); }
    rgb_color LowColor() const { return fLowColor; }

    // Fonts.
    virtual void SetFont(const BFont *font, uint32 mask = B_FONT_ALL);
    void GetFont(BFont *font) const { *font = fFont; }
    void SetFontSize(float size);
    float StringWidth(const char *string) const;
    void GetFontHeight(font_height *height) const;

    // Drawing, in this view's coordinates, with the high colour.
    void MovePenTo(BPoint where) { fPen = where; }
    void MovePenTo(float x, float y) { fPen = BPoint(x, y); }
    BPoint PenLocation() const { return fPen; }
    void StrokeLine(BPoint start, BPoint end);
    void StrokeLine(BPoint end);
    void StrokeRect(BRect rect);
    void FillRect(BRect rect);
    void StrokeEllipse(BRect rect);
    void FillEllipse(BRect rect);
    void FillTriangle(BPoint a, BPoint b, BPoint c);
    // Draws at the pen (the baseline's left end) and advances the pen.
    void DrawString(const char *string);
    void DrawString(const char *string, BPoint where);
    void DrawString(const char *string, int32 length, BPoint where);
    void DrawBitmap(const BBitmap *bitmap, BPoint where);
    void Invalidate();
    void Invalidate(BRect rect);

    // Kit extension: a person's click on the view's centre, or on a point
    // in the view's own coordinates, posted to the window as mouse events.
    void Click();
    void ClickAt(BPoint where);

protected:
    // Kit side: draws this view's background (colour, then bitmap).
    void DrawBackground();
    // The colour of the parent's background, for views that paint no
    // background of their own (labels sit on their parent's colour).
    rgb_color ParentViewColor() const;
    // Draws text in a given font and colour without changing the view's
    // own font; returns the advance.
    float DrawTextWith(const char *text, int32 length, BPoint where, const BFont &font, rgb_color color);

private:
    friend class BWindow;
    void _Attach(BWindow *window);
    void _Detach();
    void _ParentResized(float dw, float dh);
    void _DrawTree(BRect dirtyInWindow);
    BView *_ViewAt(BPoint whereInParent);

    // The view's rectangle in window coordinates, narrowed by its ancestors.
    BRect _VisibleInWindow() const;
    void _FireAttached();
    void _FireAllAttached();

    BRect fFrame;
    uint32 fResizingMode;
    uint32 fFlags;
    BView *fParent;
    BWindow *fWindow;
    std::vector<BView *> fChildren;
    bool fHidden;
    rgb_color fViewColor;
    rgb_color fHighColor;
    rgb_color fLowColor;
    BFont fFont;
    BPoint fPen;
    // Background bitmap, copied to ARGB pixels when set.
    std::vector<uint32> fViewBitmap;
    int32 fViewBitmapWidth;
    int32 fViewBitmapHeight;
    uint32 fViewBitmapOptions;
};

#endif
