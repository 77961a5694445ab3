// BView: the view tree, geometry, resizing rules, background and the
// drawing calls. Drawing goes into the window's pixel buffer, clipped to
// the part of the view that its ancestors leave visible.
#include <View.h>

#include <Bitmap.h>
#include <Looper.h>
#include <Message.h>
#include <Window.h>

#include "KitPrivate.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// Keeps a tree of rectangles and turns each view's drawing calls into pixels of its window. Each
// frame is stored in its parent's coordinates, so conversions add or subtract frame origins along
// the parent chain. fWindow links a view to its window: _Attach sets it for a whole subtree,
// _Detach clears it, and invalidating and drawing depend on it. Changes to look or geometry only
// call Invalidate; _DrawTree does the painting, background first, then Draw, then the children.
// _ViewAt walks the same tree in the opposite child order to find what lies under a point.
BView::BView(BRect frame, const char *name, uint32 resizingMode, uint32 flags)
    : BHandler(name), fFrame(frame), fResizingMode(resizingMode), fFlags(flags), fParent(nullptr), fWindow(nullptr),
      fHidden(false), fViewColor(make_color(255, 255, 255)), fHighColor(make_color(0, 0, 0)),
      fLowColor(make_color(255, 255, 255)), fFont(*be_plain_font), fPen(0, 0), fViewBitmapWidth(0),
      fViewBitmapHeight(0), fViewBitmapOptions(0) {}

// A view with a parent leaves through RemoveChild, which also detaches it; one with a window but
// no parent detaches directly. The derived part of this object is already destroyed here, so the
// detach hooks that run for it are BView's empty ones, not a subclass's overrides.
BView::~BView() {
    if (fParent != nullptr)
        fParent->RemoveChild(this);
    else if (fWindow != nullptr)
        _Detach();
    // Children go with their parent.
    while (!fChildren.empty()) {
        // The loop ends only because each child's fParent points back here, which makes its
        // destructor erase it from fChildren. Any code that changes one side of this link must
        // change the other.
        BView *child = fChildren.back();
        delete child;  // removes itself from fChildren
    }
}

void BView::AttachedToWindow() {}
void BView::AllAttached() {}
void BView::DetachedFromWindow() {}
void BView::AllDetached() {}
void BView::Draw(BRect) {}
void BView::MouseDown(BPoint) {}
void BView::MouseUp(BPoint) {}
void BView::MouseMoved(BPoint, uint32, const BMessage *) {}
void BView::FrameMoved(BPoint) {}
void BView::FrameResized(float, float) {}

// The climb stops below the window's top view, and a view outside a window drops the key.
void BView::KeyDown(const char *bytes, int32 numBytes) {
    // Unused keys go to the parent, as on the platform.
    if (fParent != nullptr && fWindow != nullptr && fParent != fWindow->_TopView())
        fParent->KeyDown(bytes, numBytes);
}

void BView::MessageReceived(BMessage *message) { BHandler::MessageReceived(message); }

void BView::MakeFocus(bool focus) {
    if (fWindow == nullptr)
        return;
    // Giving up focus counts only for the view that holds it, so a late MakeFocus(false) can't
    // take the focus from another view.
    if (focus)
        fWindow->_SetFocus(this);
    else if (fWindow->CurrentFocus() == this)
        fWindow->_SetFocus(nullptr);
}

void BView::GetPreferredSize(float *width, float *height) {
    if (width != nullptr)
        *width = fFrame.Width();
    if (height != nullptr)
        *height = fFrame.Height();
}

void BView::ResizeToPreferred() {
    float w = 0, h = 0;
    // The call is virtual, so a subclass supplies its size here. With the default, which reports
    // the current size, ResizeTo finds no difference and returns without calling hooks.
    GetPreferredSize(&w, &h);
    ResizeTo(w, h);
}

void BView::Show() {
    if (fHidden) {
        fHidden = false;
        Invalidate();
    }
}

void BView::Hide() {
    if (!fHidden) {
        fHidden = true;
        Invalidate();
    }
}

// Hiding a view hides its descendants without touching their own flags, so the answer needs the
// whole parent chain. _DrawTree and _ViewAt test just fHidden, because they come down from above
// and stop at the first hidden view.
bool BView::IsHidden() const {
    for (const BView *v = this; v != nullptr; v = v->fParent)
        if (v->fHidden)
            return true;
    return false;
}

bool BView::IsFocus() const { return fWindow != nullptr && fWindow->CurrentFocus() == this; }

// --- the tree -------------------------------------------------------------

void BView::AddChild(BView *child, BView *before) {
    // A child that already has a parent is refused silently; it must be removed from the old
    // parent first.
    if (child == nullptr || child->fParent != nullptr || child == this)
        return;
    auto at = std::find(fChildren.begin(), fChildren.end(), before);
    // With no before, or one that isn't a child of this view, the new child goes at the end and so
    // is drawn on top.
    fChildren.insert(before != nullptr ? at : fChildren.end(), child);
    child->fParent = this;
    if (fWindow != nullptr) {
        // The whole subtree gets its window before any hook runs, so an AttachedToWindow override
        // can already use Window() on its descendants. Then AttachedToWindow runs from the parent
        // down, and AllAttached from the leaves up.
        child->_Attach(fWindow);
        child->_FireAttached();
        child->_FireAllAttached();
        Invalidate();
    }
}

// Removing does not delete: the caller gets the child back to keep, add elsewhere or delete.
// Returns false if the view isn't a direct child.
bool BView::RemoveChild(BView *child) {
    auto it = std::find(fChildren.begin(), fChildren.end(), child);
    if (it == fChildren.end())
        return false;
    Invalidate();
    if (child->fWindow != nullptr)
        child->_Detach();
    fChildren.erase(it);
    // Cleared after _Detach, so the child's detach hooks can still reach their parent.
    child->fParent = nullptr;
    return true;
}

bool BView::RemoveSelf() { return fParent != nullptr && fParent->RemoveChild(this); }

int32 BView::CountChildren() const { return int32(fChildren.size()); }

BView *BView::ChildAt(int32 index) const {
    if (index < 0 || index >= int32(fChildren.size()))
        return nullptr;
    return fChildren[size_t(index)];
}

BView *BView::NextSibling() const {
    if (fParent == nullptr)
        return nullptr;
    auto &kids = fParent->fChildren;
    auto it = std::find(kids.begin(), kids.end(), this);
    return (it == kids.end() || it + 1 == kids.end()) ? nullptr : *(it + 1);
}

BView *BView::PreviousSibling() const {
    if (fParent == nullptr)
        return nullptr;
    auto &kids = fParent->fChildren;
    auto it = std::find(kids.begin(), kids.end(), this);
    return (it == kids.end() || it == kids.begin()) ? nullptr : *(it - 1);
}

BView *BView::Parent() const {
    // A window's top views have no parent of their own to show.
    if (fParent != nullptr && fWindow != nullptr && fParent == fWindow->_TopView())
        return nullptr;
    return fParent;
}

// The view itself is tested first, then each child's whole subtree in order. If several views
// share a name, the first one on that walk is returned.
BView *BView::FindView(const char *name) const {
    if (name == nullptr)
        return nullptr;
    if (Name() != nullptr && std::strcmp(Name(), name) == 0)
        return const_cast<BView *>(this);
    for (BView *child : fChildren)
        if (BView *found = child->FindView(name))
            return found;
    return nullptr;
}

void BView::_Attach(BWindow *window) {
    fWindow = window;
    window->AddHandler(this);
    // Unknown messages climb the tree: parent view, then the window.
    BView *top = window->_TopView();
    SetNextHandler(fParent != nullptr && fParent != top ? static_cast<BHandler *>(fParent)
                                                        : static_cast<BHandler *>(window));
    for (BView *child : fChildren)
        child->_Attach(window);
}

void BView::_FireAttached() {
    AttachedToWindow();
    // AttachedToWindow may add children, which attach themselves; walk a
    // copy so those are not called twice.
    std::vector<BView *> kids = fChildren;
    for (BView *child : kids)
        if (child->fWindow != nullptr)
            child->_FireAttached();
}

// Children go first, so when a view's AllAttached runs, those of its descendants have finished.
void BView::_FireAllAttached() {
    std::vector<BView *> kids = fChildren;
    for (BView *child : kids)
        child->_FireAllAttached();
    AllAttached();
}

// Descendants detach before the view does. Window() still answers in both hooks because fWindow is
// cleared last, but by AllDetached the view is no longer a handler of the window.
void BView::_Detach() {
    for (BView *child : fChildren)
        child->_Detach();
    DetachedFromWindow();
    if (fWindow != nullptr) {
        fWindow->_ViewRemoved(this);
        fWindow->RemoveHandler(this);
    }
    AllDetached();
    fWindow = nullptr;
}

// --- geometry -------------------------------------------------------------

BRect BView::Bounds() const { return BRect(0, 0, fFrame.Width(), fFrame.Height()); }

void BView::MoveTo(float x, float y) {
    // Moving to the same place does nothing, so FrameMoved reports real changes only. Children
    // need no update, as their frames are relative to this view.
    if (x == fFrame.left && y == fFrame.top)
        return;
    Invalidate();
    fFrame.OffsetTo(x, y);
    Invalidate();
    if (fFlags & B_FRAME_EVENTS)
        FrameMoved(BPoint(x, y));
}

void BView::MoveBy(float dx, float dy) { MoveTo(fFrame.left + dx, fFrame.top + dy); }

void BView::ResizeTo(float width, float height) {
    // The differences must be taken before fFrame changes, since the children are adjusted by the
    // change and not by the new size. Going from width 100 to 120 hands them dw = 20.
    float dw = width - fFrame.Width(), dh = height - fFrame.Height();
    if (dw == 0 && dh == 0)
        return;
    Invalidate();
    fFrame.right = fFrame.left + width;
    fFrame.bottom = fFrame.top + height;
    for (BView *child : fChildren)
        child->_ParentResized(dw, dh);
    Invalidate();
    // Called after the children have been resized, so an override sees their new frames and may
    // correct them.
    if (fFlags & B_FRAME_EVENTS)
        FrameResized(width, height);
}

void BView::ResizeBy(float dw, float dh) { ResizeTo(fFrame.Width() + dw, fFrame.Height() + dh); }

// Moves the view's edges by the parent's change in size, each edge by the
// rule its nibble of the resizing mode names.
void BView::_ParentResized(float dw, float dh) {
    // An edge that follows the far side moves by the full change, a centred one by half, and any
    // other stays. If the parent grows 20 wider, a view with its left edge fixed and its right
    // edge following grows by 20; with both edges following it moves by 20, and with both centred
    // it moves by 10, keeping its width.
    auto shift = [](uint32 rule, bool horizontal, float d) -> float {
        uint32 far = horizontal ? _VIEW_RIGHT_ : _VIEW_BOTTOM_;
        if (rule == far)
            return d;
        if (rule == _VIEW_CENTER_)
            return d * 0.5f;
        return 0;
    };
    uint32 m = fResizingMode;
    BRect r = fFrame;
    // The mode packs one edge per nibble, from the high end: top, left, bottom, right.
    r.top += shift((m >> 12) & 0xf, false, dh);
    r.left += shift((m >> 8) & 0xf, true, dw);
    r.bottom += shift((m >> 4) & 0xf, false, dh);
    r.right += shift(m & 0xf, true, dw);
    bool moved = r.left != fFrame.left || r.top != fFrame.top;
    // Children follow this view's own change in size, not the outer parent's. A view that only
    // moved gives 0 for both, and its children's frames stay as they are.
    float cw = r.Width() - fFrame.Width(), ch = r.Height() - fFrame.Height();
    fFrame = r;
    if (cw != 0 || ch != 0) {
        for (BView *child : fChildren)
            child->_ParentResized(cw, ch);
        if (fFlags & B_FRAME_EVENTS)
            FrameResized(r.Width(), r.Height());
    }
    if (moved && (fFlags & B_FRAME_EVENTS))
        FrameMoved(r.LeftTop());
}

void BView::ConvertToParent(BPoint *point) const { *point += fFrame.LeftTop(); }

BPoint BView::ConvertToParent(BPoint point) const { return point + fFrame.LeftTop(); }

void BView::ConvertFromParent(BPoint *point) const { *point -= fFrame.LeftTop(); }

BPoint BView::ConvertFromParent(BPoint point) const { return point - fFrame.LeftTop(); }

BRect BView::ConvertToParent(BRect rect) const { return rect.OffsetByCopy(fFrame.left, fFrame.top); }

// Adds this view's origin and each ancestor's. For a view at (10, 5) inside a top-level parent at
// (20, 30), the point (1, 1) becomes (31, 36).
BPoint BView::ConvertToWindow(BPoint point) const {
    for (const BView *v = this; v != nullptr; v = v->fParent)
        point += v->fFrame.LeftTop();
    return point;
}

BRect BView::ConvertToWindow(BRect rect) const {
    BPoint origin = ConvertToWindow(B_ORIGIN);
    return rect.OffsetByCopy(origin.x, origin.y);
}

// The conversion is a pure shift, so subtracting the window position of the view's origin undoes
// it.
BPoint BView::ConvertFromWindow(BPoint point) const { return point - ConvertToWindow(B_ORIGIN); }

BPoint BView::ConvertToScreen(BPoint point) const {
    BPoint p = ConvertToWindow(point);
    // Without a window there is no screen position, and the point stays in the coordinates of the
    // tree's root.
    return fWindow != nullptr ? fWindow->ConvertToScreen(p) : p;
}

BPoint BView::ConvertFromScreen(BPoint point) const {
    BPoint p = fWindow != nullptr ? fWindow->ConvertFromScreen(point) : point;
    return ConvertFromWindow(p);
}

BRect BView::ConvertToScreen(BRect rect) const {
    BPoint lt = ConvertToScreen(rect.LeftTop());
    return BRect(lt.x, lt.y, lt.x + rect.Width(), lt.y + rect.Height());
}

// Only ancestors narrow the rectangle; overlapping siblings don't. A view scrolled or moved wholly
// outside an ancestor ends up with no valid area, which DrawBackground tests for.
BRect BView::_VisibleInWindow() const {
    BRect visible = ConvertToWindow(Bounds());
    for (const BView *v = fParent; v != nullptr; v = v->fParent)
        visible = visible & v->ConvertToWindow(v->Bounds());
    return visible;
}

// Takes the point in the parent's coordinates and returns the deepest view there, or null for a
// miss. A child sticking out of this frame can't be hit on the outside part, which matches the
// clipping when drawing.
BView *BView::_ViewAt(BPoint whereInParent) {
    if (fHidden || !fFrame.Contains(whereInParent))
        return nullptr;
    BPoint local = ConvertFromParent(whereInParent);
    // The last child added is drawn on top, so it is hit first.
    for (auto it = fChildren.rbegin(); it != fChildren.rend(); ++it)
        if (BView *hit = (*it)->_ViewAt(local))
            return hit;
    return this;
}

// --- colours, bitmap, fonts ------------------------------------------------

void BView::SetViewColor(rgb_color color) {
    fViewColor = color;
    Invalidate();
}

void BView::SetViewBitmap(const BBitmap *bitmap, uint32 followFlags, uint32 options) {
    (void)followFlags;  // the bitmap sits at the view's left-top
    // The old pixels go first, so a null or invalid bitmap leaves the view with none;
    // ClearViewBitmap relies on this. An empty fViewBitmap is what marks a view without a bitmap.
    fViewBitmap.clear();
    fViewBitmapWidth = fViewBitmapHeight = 0;
    fViewBitmapOptions = options;
    if (bitmap != nullptr && bitmap->IsValid()) {
        // Keep a copy in screen pixels, as the platform's server does, so
        // the caller may change or delete its bitmap afterwards.
        fViewBitmapWidth = bitmap->PixelWidth();
        fViewBitmapHeight = bitmap->PixelHeight();
        // Pixels lie row after row without padding: in a bitmap 4 wide, (1, 2) is at index 2 * 4 +
        // 1 = 9.
        fViewBitmap.resize(size_t(fViewBitmapWidth) * size_t(fViewBitmapHeight));
        for (int32 y = 0; y < fViewBitmapHeight; y++)
            for (int32 x = 0; x < fViewBitmapWidth; x++)
                fViewBitmap[size_t(y) * size_t(fViewBitmapWidth) + size_t(x)] = bitmap->PixelARGB(x, y);
    }
    Invalidate();
}

void BView::ClearViewBitmap() { SetViewBitmap(nullptr); }

void BView::SetFont(const BFont *font, uint32 mask) {
    if (font == nullptr)
        return;
    fFont.CopyFrom(*font, mask);
    Invalidate();
}

void BView::SetFontSize(float size) {
    fFont.SetSize(size);
    Invalidate();
}

float BView::StringWidth(const char *string) const { return fFont.StringWidth(string); }

void BView::GetFontHeight(font_height *height) const { fFont.GetHeight(height); }

// Transparent ancestors are skipped because what shows through them is the colour of a view
// further up.
rgb_color BView::ParentViewColor() const {
    for (const BView *v = fParent; v != nullptr; v = v->fParent)
        if (v->fViewColor != B_TRANSPARENT_COLOR)
            return v->fViewColor;
    return ui_color(B_PANEL_BACKGROUND_COLOR);
}

// --- drawing --------------------------------------------------------------

namespace {

// Where one drawing call goes, worked out afresh for each call, so a move, resize or new parent
// takes effect at once. For a view without a window the surface is null and the clip runs from 0
// to -1.
struct Target {
    SDL_Surface *surface;
    kit::Clip clip;
    BPoint origin;  // the view's (0, 0) in window pixels
};

Target TargetOf(const BView *view, BRect visible) {
    Target t{nullptr, {0, 0, -1, -1}, BPoint()};
    if (view->Window() == nullptr)
        return t;
    t.surface = view->Window()->_Surface();
    t.clip = kit::ClipFor(t.surface, visible);
    t.origin = view->ConvertToWindow(B_ORIGIN);
    return t;
}

// Rounds down, where a plain cast rounds towards zero: -0.5 gives -1, not 0. Pixels thus stay
// evenly spaced for views that begin left of or above the window. Callers add the origin before
// rounding, so two halves make a whole pixel.
int32 Px(float v) { return int32(std::floor(v)); }

}  // namespace

// The grey lines come second and so take the right-top and left-bottom corners. The high colour is
// left grey and the pen at the left-bottom, so a caller that goes on drawing must set its own.
void kit::StrokeRaisedEdge(BView *view, BRect r) {
    view->SetHighColor(make_color(255, 255, 255));
    view->StrokeLine(r.LeftBottom(), r.LeftTop());
    view->StrokeLine(r.LeftTop(), r.RightTop());
    view->SetHighColor(make_color(152, 152, 152));
    view->StrokeLine(r.RightTop(), r.RightBottom());
    view->StrokeLine(r.RightBottom(), r.LeftBottom());
}

void BView::StrokeLine(BPoint start, BPoint end) {
    Target t = TargetOf(this, _VisibleInWindow());
    kit::StrokeLine(t.surface, t.clip, Px(start.x + t.origin.x), Px(start.y + t.origin.y), Px(end.x + t.origin.x),
                    Px(end.y + t.origin.y), fHighColor);
    // The pen is kept in view coordinates, which lets StrokeLine(end) continue from here.
    fPen = end;
}

void BView::StrokeLine(BPoint end) { StrokeLine(fPen, end); }

void BView::StrokeRect(BRect r) {
    if (!r.IsValid())
        return;
    StrokeLine(r.LeftTop(), r.RightTop());
    StrokeLine(r.RightTop(), r.RightBottom());
    StrokeLine(r.RightBottom(), r.LeftBottom());
    StrokeLine(r.LeftBottom(), r.LeftTop());
}

void BView::FillRect(BRect r) {
    if (!r.IsValid())
        return;
    Target t = TargetOf(this, _VisibleInWindow());
    // Both edges are filled: a rectangle from 0 to 9 covers ten pixels. The pen does not move.
    kit::FillRect(t.surface, t.clip, Px(r.left + t.origin.x), Px(r.top + t.origin.y), Px(r.right + t.origin.x),
                  Px(r.bottom + t.origin.y), fHighColor);
}

void BView::StrokeEllipse(BRect r) {
    Target t = TargetOf(this, _VisibleInWindow());
    kit::StrokeEllipse(t.surface, t.clip, r.OffsetByCopy(t.origin.x, t.origin.y), fHighColor);
}

void BView::FillEllipse(BRect r) {
    Target t = TargetOf(this, _VisibleInWindow());
    kit::FillEllipse(t.surface, t.clip, r.OffsetByCopy(t.origin.x, t.origin.y), fHighColor);
}

void BView::FillTriangle(BPoint a, BPoint b, BPoint c) {
    Target t = TargetOf(this, _VisibleInWindow());
    kit::FillTriangle(t.surface, t.clip, a + t.origin, b + t.origin, c + t.origin, fHighColor);
}

void BView::DrawString(const char *string) {
    if (string != nullptr)
        DrawString(string, int32(std::strlen(string)), fPen);
}

void BView::DrawString(const char *string, BPoint where) {
    if (string != nullptr)
        DrawString(string, int32(std::strlen(string)), where);
}

void BView::DrawString(const char *string, int32 length, BPoint where) {
    if (string == nullptr || length <= 0)
        return;
    // Stops at a terminator before the given length, so "abc" with length 10 draws 3 bytes, and a
    // buffer without a terminator is not read beyond length.
    length = int32(strnlen(string, size_t(length)));
    Target t = TargetOf(this, _VisibleInWindow());
    float advance =
        kit::DrawText(t.surface, t.clip, fFont, string, length, where.x + t.origin.x, where.y + t.origin.y, fHighColor);
    fPen = BPoint(where.x + advance, where.y);
}

float BView::DrawTextWith(const char *text, int32 length, BPoint where, const BFont &font, rgb_color color) {
    if (text == nullptr || length <= 0)
        return 0;
    // Leaves the pen alone and passes length on as given, so it must be the real byte count. A
    // caller drawing pieces side by side adds the returned advance to its own x.
    Target t = TargetOf(this, _VisibleInWindow());
    return kit::DrawText(t.surface, t.clip, font, text, length, where.x + t.origin.x, where.y + t.origin.y, color);
}

void BView::DrawBitmap(const BBitmap *bitmap, BPoint where) {
    if (bitmap == nullptr || !bitmap->IsValid())
        return;
    Target t = TargetOf(this, _VisibleInWindow());
    int32 w = bitmap->PixelWidth(), h = bitmap->PixelHeight();
    std::vector<uint32> pixels(size_t(w) * size_t(h));
    for (int32 y = 0; y < h; y++)
        for (int32 x = 0; x < w; x++)
            pixels[size_t(y) * size_t(w) + size_t(x)] = bitmap->PixelARGB(x, y);
    int32 x0 = Px(where.x + t.origin.x), y0 = Px(where.y + t.origin.y);
    // The target's edges are inclusive, hence the - 1: 16 pixels from x0 = 10 end at 25. The two
    // false values turn tiling off.
    kit::DrawPixels(t.surface, t.clip, pixels.data(), w, h, x0, y0, x0 + w - 1, y0 + h - 1, false, false);
}

void BView::DrawBackground() {
    BRect visible = _VisibleInWindow();
    if (!visible.IsValid())
        return;
    Target t = TargetOf(this, visible);
    // The clip is already the visible part, so filling it is enough. A transparent view skips this
    // and keeps what its parent has just painted.
    if (fViewColor != B_TRANSPARENT_COLOR)
        kit::FillRect(t.surface, t.clip, t.clip.left, t.clip.top, t.clip.right, t.clip.bottom, fViewColor);
    if (!fViewBitmap.empty()) {
        // The bitmap is placed by the full bounds, not the visible part, so its pattern doesn't
        // shift when an ancestor cuts the view off.
        BRect area = ConvertToWindow(Bounds());
        kit::DrawPixels(t.surface, t.clip, fViewBitmap.data(), fViewBitmapWidth, fViewBitmapHeight, Px(area.left),
                        Px(area.top), Px(area.right), Px(area.bottom), (fViewBitmapOptions & B_TILE_BITMAP_X) != 0,
                        (fViewBitmapOptions & B_TILE_BITMAP_Y) != 0);
    }
}

void BView::_DrawTree(BRect dirty) {
    if (fHidden)
        return;
    BRect visible = _VisibleInWindow();
    // Skipping the children too loses nothing, since their visible area lies within this one.
    if (!visible.Intersects(dirty))
        return;
    DrawBackground();
    // Each Draw starts with the pen at the origin, whatever the last one left behind.
    fPen = B_ORIGIN;
    Draw(Bounds());
    for (BView *child : fChildren)
        child->_DrawTree(dirty);
}

void BView::Invalidate() {
    if (fWindow != nullptr)
        fWindow->_Invalidate();
}

// The rectangle is ignored and the request is the same as for the whole view.
void BView::Invalidate(BRect) { Invalidate(); }

// --- a person's click -----------------------------------------------------

void BView::Click() {
    BRect b = Bounds();
    // Rounded down to a whole pixel: a view 99 wide has its middle at 49.5 and is clicked at 49.
    ClickAt(BPoint(std::floor((b.left + b.right) / 2), std::floor((b.top + b.bottom) / 2)));
}

void BView::ClickAt(BPoint where) {
    if (fWindow == nullptr)
        return;
    // The messages carry a window position and don't name this view, so a child lying over the
    // point can be the one hit.
    BPoint inWindow = ConvertToWindow(where);
    BMessage down(B_MOUSE_DOWN), up(B_MOUSE_UP);
    down.AddData("where", B_POINT_TYPE, &inWindow, sizeof inWindow);
    down.AddInt32("buttons", B_PRIMARY_MOUSE_BUTTON);
    down.AddInt32("clicks", 1);
    up.AddData("where", B_POINT_TYPE, &inWindow, sizeof inWindow);
    // Keep the record: the mouse-up may make the window quit and go.
    BWindow *window = fWindow;
    // Holding the shared handle lets the mouse-up be posted without going through the window
    // pointer. If the window's loop isn't running, the mouse-up is delivered directly instead,
    // right after the mouse-down.
    std::shared_ptr<kit::WindowHandle> handle = window->_Handle();
    window->_Deliver(&down);
    if (window->_IsRunning())
        kit::PostToHandle(handle, &up);
    else
        window->_Deliver(&up);
}
