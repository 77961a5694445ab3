// BWindow: the looper that owns a view tree and a pixel buffer.
//
// Drawing: any change to a view marks the window for an update; the
// window's thread redraws the whole tree after the message it is handling
// (or on a posted update when the change came from another thread under
// the lock), then publishes the finished frame to its registry record,
// from which the display loop copies it to the screen.
//
// Input: mouse and key messages come from the display loop or from Click()
// and go to the view under the pointer (the view that took the mouse-down
// also gets the mouse-up), to the open pop-up menu, or, for Enter, to the
// default button.
#include <Window.h>

#include <Button.h>
#include <Menu.h>
#include <MenuField.h>
#include <MenuItem.h>
#include <Message.h>

#include "KitPrivate.h"

#include <SDL_image.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kit {
// Internal message codes of the window.
enum : uint32 {
    kMsgUpdate = B_FOURCC("_UPD"),  // redraw what was invalidated
    kMsgSync = B_FOURCC("_SYN"),    // a Sync() marker
};
void SyncArrived(BMessage *message, BWindow *window);
}  // namespace kit

// fHandle is created last. Until the first Show() fRunning is false, so an _Invalidate() during
// construction only sets a flag and never posts through the record. The record is filled here but
// stays out of the registry until Show().
BWindow::BWindow(BRect frame, const char *title, window_look look, window_feel feel, uint32 flags, uint32 workspace)
    : BLooper(title) {
    fTitle = title != nullptr ? title : "";
    fLook = look;
    fFeel = feel;
    fFlags = flags;
    fWorkspaces = workspace;
    // A frame with its edges the wrong way round shrinks to a single point at its left top; width
    // and height are then 0 and the pixel buffer is 1 x 1.
    fFrame = frame.IsValid() ? frame : BRect(frame.left, frame.top, frame.left, frame.top);
    fFocus = nullptr;
    fMouseView = nullptr;
    fDefaultButton = nullptr;
    fMenuField = nullptr;
    fOpenMenu = nullptr;
    fShown = false;
    fRunning = false;
    fNeedsUpdate = true;
    fUpdatePosted = false;
    fUnregistered = false;
    fSurface = nullptr;

    // The top view covers all of Bounds() and is the root of the view tree; AddChild(), ChildAt()
    // and the other child methods forward to it.
    fTopView = new BView(Bounds(), nullptr, B_FOLLOW_ALL_SIDES, B_WILL_DRAW);
    fTopView->SetViewColor(ui_color(B_PANEL_BACKGROUND_COLOR));
    fTopView->_Attach(this);
    _ResizeSurface();

    fHandle = std::make_shared<kit::WindowHandle>();
    {
        std::lock_guard<std::mutex> guard(fHandle->mutex);
        fHandle->window = this;
        fHandle->title = fTitle;
        fHandle->closable = !(flags & B_NOT_CLOSABLE);
    }
}

// The record is cleared before anything is freed. _CloseMenu() can end in a post through
// _Invalidate(), and with the record cleared PostMessage() refuses it. After Quit() the
// _Unregister() call does nothing.
BWindow::~BWindow() {
    _Unregister();
    _CloseMenu();
    delete fTopView;
    fTopView = nullptr;
    if (fSurface != nullptr)
        SDL_FreeSurface(fSurface);
}

// Runs once; fUnregistered turns later calls into no-ops. The record is shared and can outlive the
// window, so its null window pointer is what tells PostMessage() and _Publish() that the window is
// gone.
void BWindow::_Unregister() {
    if (fUnregistered)
        return;
    fUnregistered = true;
    {
        std::lock_guard<std::mutex> guard(fHandle->mutex);
        fHandle->window = nullptr;
        fHandle->shown = false;
    }
    kit::UnregisterWindow(fHandle);
    kit::WakeDisplay();
}

void BWindow::Quit() {
    // Leave the registry first, so no one finds a window that is going.
    _CloseMenu();
    _Unregister();
    BLooper::Quit();
}

status_t BWindow::PostMessage(uint32 command) {
    BMessage message(command);
    return PostMessage(&message, nullptr, nullptr);
}

status_t BWindow::PostMessage(BMessage *message) { return PostMessage(message, nullptr, nullptr); }

status_t BWindow::PostMessage(uint32 command, BHandler *handler, BHandler *replyTo) {
    BMessage message(command);
    return PostMessage(&message, handler, replyTo);
}

// All four overloads end here. The record's mutex is not recursive, so code that already holds it
// must not post to this window, nor call _Invalidate(), which may post.
status_t BWindow::PostMessage(BMessage *message, BHandler *handler, BHandler *replyTo) {
    // Quitting unregisters the window under the record's lock first, so
    // holding that lock keeps the window (and its queue) alive meanwhile.
    std::lock_guard<std::mutex> guard(fHandle->mutex);
    if (fHandle->window == nullptr)
        return B_ERROR;
    return BLooper::PostMessage(message, handler, replyTo);
}

bool BWindow::QuitRequested() { return BLooper::QuitRequested(); }

void BWindow::MessageReceived(BMessage *message) { BLooper::MessageReceived(message); }

// Mouse, key and kit messages are consumed here and do not reach BLooper's dispatch. Whatever the
// message changed is then drawn once, after the handler returns, so several invalidations in one
// handler cost one redraw.
void BWindow::DispatchMessage(BMessage *message, BHandler *handler) {
    switch (message->what) {
    case B_MOUSE_DOWN: _HandleMouse(message, true); break;
    case B_MOUSE_UP: _HandleMouse(message, false); break;
    case B_KEY_DOWN: _HandleKey(message); break;
    // The message carries no work of its own: clearing the flag lets the next change from another
    // thread post again, and the redraw is the UpdateIfNeeded() call below.
    case kit::kMsgUpdate: fUpdatePosted = false; break;
    case kit::kMsgSync: kit::SyncArrived(message, this); break;
    case B_QUIT_REQUESTED:
        _CloseMenu();
        BLooper::DispatchMessage(message, handler);
        break;
    default: BLooper::DispatchMessage(message, handler); break;
    }
    if (!fUnregistered)
        UpdateIfNeeded();
}

// Before the first Show() no thread reads the queue, so the caller dispatches under the lock
// itself; the effect, including the redraw at the end of DispatchMessage(), is complete on return.
void BWindow::_Deliver(BMessage *message) {
    if (fRunning) {
        PostMessage(message);
        return;
    }
    Lock();
    DispatchMessage(message, this);
    Unlock();
}

void BWindow::FrameMoved(BPoint) {}
void BWindow::FrameResized(float, float) {}

void BWindow::Show() {
    Lock();
    // Remembered before fRunning is set, so only the first Show() registers the window and calls
    // Run(); a later one just redraws and publishes.
    bool start = !fRunning;
    fRunning = true;
    // Must be set before UpdateIfNeeded(), which publishes only for a shown window. That way the
    // record already holds a full frame when the window is registered.
    fShown = true;
    fNeedsUpdate = true;
    UpdateIfNeeded();
    Unlock();
    // The first Show lists the window (it is whole by now) and starts the
    // thread; Run() also gives up the lock that the constructor left with
    // the creating thread.
    if (start) {
        kit::RegisterWindow(fHandle);
        Run();
    }
}

// Publishes directly, because UpdateIfNeeded() skips hidden windows and the display would not
// learn of the change. The window stays registered and its thread keeps running.
void BWindow::Hide() {
    Lock();
    fShown = false;
    _CloseMenu();
    _Publish();
    Unlock();
}

bool BWindow::IsHidden() const { return !fShown; }

// --- views ----------------------------------------------------------------

void BWindow::AddChild(BView *child, BView *before) { fTopView->AddChild(child, before); }

bool BWindow::RemoveChild(BView *child) { return fTopView->RemoveChild(child); }

int32 BWindow::CountChildren() const { return fTopView->CountChildren(); }

BView *BWindow::ChildAt(int32 index) const { return fTopView->ChildAt(index); }

BView *BWindow::FindView(const char *name) const { return fTopView->FindView(name); }

// A hit on the top view itself counts as no view, so a press on bare background reaches nobody.
BView *BWindow::FindView(BPoint point) const {
    BView *hit = fTopView->_ViewAt(point);
    return hit == fTopView ? nullptr : hit;
}

void BWindow::SetDefaultButton(BButton *button) {
    if (button == fDefaultButton)
        return;
    if (fDefaultButton != nullptr)
        fDefaultButton->Invalidate();
    fDefaultButton = button;
    if (button != nullptr)
        button->Invalidate();
}

void BWindow::_SetFocus(BView *view) {
    if (view == fFocus)
        return;
    fFocus = view;
    _Invalidate();
}

// Drops the raw pointers to a view that leaves the tree; otherwise a later key, mouse-up or Enter
// would be sent to it. An open menu closes along with the field that opened it.
void BWindow::_ViewRemoved(BView *view) {
    if (fFocus == view)
        fFocus = nullptr;
    if (fMouseView == view)
        fMouseView = nullptr;
    if (fDefaultButton == static_cast<BView *>(view))
        fDefaultButton = nullptr;
    if (fMenuField == static_cast<BView *>(view))
        _CloseMenu();
}

// --- geometry -------------------------------------------------------------

BRect BWindow::Bounds() const { return BRect(0, 0, fFrame.Width(), fFrame.Height()); }

// The drawn content does not depend on the position, so nothing is redrawn; the new place only has
// to reach the record. A hidden window catches up at its next Show().
void BWindow::MoveTo(float x, float y) {
    fFrame.OffsetTo(x, y);
    FrameMoved(BPoint(x, y));
    if (fShown)
        _Publish();
}

void BWindow::MoveBy(float dx, float dy) { MoveTo(fFrame.left + dx, fFrame.top + dy); }

// fFrame changes first because _ResizeSurface() reads it. The menu closes since its place was
// fitted to the old bounds, and FrameResized() runs only when the view tree and buffer have the
// new size.
void BWindow::ResizeTo(float width, float height) {
    width = std::max(0.0f, width);
    height = std::max(0.0f, height);
    fFrame.right = fFrame.left + width;
    fFrame.bottom = fFrame.top + height;
    _CloseMenu();
    fTopView->ResizeTo(width, height);
    _ResizeSurface();
    FrameResized(width, height);
    _Invalidate();
}

void BWindow::ResizeBy(float dw, float dh) { ResizeTo(fFrame.Width() + dw, fFrame.Height() + dh); }

void BWindow::SetTitle(const char *title) {
    fTitle = title != nullptr ? title : "";
    SetName(fTitle.c_str());
    if (fShown)
        _Publish();
}

BPoint BWindow::ConvertToScreen(BPoint point) const { return point + fFrame.LeftTop(); }

BPoint BWindow::ConvertFromScreen(BPoint point) const { return point - fFrame.LeftTop(); }

BRect BWindow::ConvertToScreen(BRect rect) const { return rect.OffsetByCopy(fFrame.left, fFrame.top); }

void BWindow::_ResizeSurface() {
    // Inclusive bounds: a width of 310 is 311 pixels.
    int32 w = int32(std::floor(fFrame.Width())) + 1;
    int32 h = int32(std::floor(fFrame.Height())) + 1;
    // Sizes that round to the same pixels keep the buffer: heights of 210 and 210.6 both give 211.
    if (fSurface != nullptr && fSurface->w == w && fSurface->h == h)
        return;
    if (fSurface != nullptr)
        SDL_FreeSurface(fSurface);
    // Four bytes per pixel in ARGB order is assumed by the row copy in _Publish() and by
    // PixelAt(). If creation fails fSurface stays null, which the drawing and reading methods
    // check for.
    fSurface = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888);
    fNeedsUpdate = true;
}

// --- drawing --------------------------------------------------------------

void BWindow::_Invalidate() {
    fNeedsUpdate = true;
    // From another thread (holding the lock), wake the window's thread so
    // it redraws; on its own thread the redraw follows the current message.
    if (fRunning && !fUpdatePosted && !IsLooperThread()) {
        // One message covers every change until DispatchMessage() clears the flag: ten
        // invalidations from another thread before that post once.
        fUpdatePosted = true;
        PostMessage(kit::kMsgUpdate);
    }
}

void BWindow::UpdateIfNeeded() {
    if (!fNeedsUpdate)
        return;
    // Cleared before drawing, so an Invalidate() made by a view while it draws is kept for the
    // next update instead of being lost.
    fNeedsUpdate = false;
    _DrawAll();
    if (fShown)
        _Publish();
}

void BWindow::_DrawAll() {
    if (fSurface == nullptr)
        return;
    // The fill wipes the previous frame, which is how a closed menu disappears. The menu is drawn
    // after the tree so that it lies over the views.
    SDL_FillRect(fSurface, nullptr, kit::ToARGB(ui_color(B_PANEL_BACKGROUND_COLOR)));
    fTopView->_DrawTree(Bounds());
    if (fOpenMenu != nullptr)
        _DrawOpenMenu();
}

// Copies the finished frame into the record's own front surface under the record's mutex. The
// window can then draw into fSurface without that mutex, and a reader holding it never sees a
// half-drawn frame.
void BWindow::_Publish() {
    std::lock_guard<std::mutex> guard(fHandle->mutex);
    if (fHandle->window == nullptr)
        return;
    fHandle->title = fTitle;
    fHandle->x = int32(std::lround(fFrame.left));
    fHandle->y = int32(std::lround(fFrame.top));
    fHandle->shown = fShown;
    if (fSurface != nullptr) {
        fHandle->width = fSurface->w;
        fHandle->height = fSurface->h;
        SDL_Surface *&front = fHandle->front;
        // After a resize the old front surface no longer fits and is replaced by one of the new
        // size.
        if (front != nullptr && (front->w != fSurface->w || front->h != fSurface->h)) {
            SDL_FreeSurface(front);
            front = nullptr;
        }
        if (front == nullptr)
            front = SDL_CreateRGBSurfaceWithFormat(0, fSurface->w, fSurface->h, 32, SDL_PIXELFORMAT_ARGB8888);
        // Copied row by row, because the two surfaces may have different pitches.
        if (front != nullptr)
            for (int32 y = 0; y < fSurface->h; y++)
                std::memcpy(static_cast<uint8 *>(front->pixels) + y * front->pitch,
                            static_cast<uint8 *>(fSurface->pixels) + y * fSurface->pitch, size_t(fSurface->w) * 4);
        fHandle->frameSerial++;
    }
    // The record's mutex is still held here, so WakeDisplay() must not lock this record on the
    // calling thread.
    kit::WakeDisplay();
}

void BWindow::Render() {
    Lock();
    _DrawAll();
    fNeedsUpdate = false;
    if (fShown)
        _Publish();
    Unlock();
}

uint32 BWindow::PixelAt(int32 x, int32 y) {
    Lock();
    // A pending update is drawn first, so the pixel reflects changes made just before the call.
    if (fNeedsUpdate) {
        fNeedsUpdate = false;
        _DrawAll();
        if (fShown)
            _Publish();
    }
    // A point outside the buffer answers 0. Rows are pitch bytes apart: with a pitch of 1244,
    // pixel (5, 2) starts at byte 2 * 1244 + 5 * 4 = 2508.
    uint32 pixel = 0;
    if (fSurface != nullptr && x >= 0 && y >= 0 && x < fSurface->w && y < fSurface->h)
        pixel = reinterpret_cast<const uint32 *>(static_cast<const uint8 *>(fSurface->pixels) + y * fSurface->pitch)[x];
    Unlock();
    return pixel;
}

status_t BWindow::SaveSnapshot(const char *path) {
    if (path == nullptr)
        return B_BAD_VALUE;
    Lock();
    _DrawAll();
    fNeedsUpdate = false;
    // IMG_SavePNG() answers 0 on success; a missing buffer takes the same B_ERROR path as a failed
    // write.
    int result = fSurface != nullptr ? IMG_SavePNG(fSurface, path) : -1;
    Unlock();
    return result == 0 ? B_OK : B_ERROR;
}

// --- pop-up menus ---------------------------------------------------------

void BWindow::_OpenMenu(BMenuField *field, BMenu *menu, BRect button) {
    _CloseMenu();
    if (menu == nullptr || menu->CountItems() == 0)
        return;
    // The items are laid out before the size is asked for; the menu is then made at least as wide
    // as its button.
    menu->_LayoutItems();
    float w = 0, h = 0;
    menu->GetPreferredSize(&w, &h);
    w = std::max(w, button.Width());
    // Open below the button; move up (then left) if the window ends first.
    BRect frame(button.left, button.bottom + 1, button.left + w, button.bottom + 1 + h);
    BRect bounds = Bounds();
    // With a window bottom of 210 and a menu from 181 to 241, the shift is max(-181, -31) = -31,
    // giving 150 to 210. A menu from 181 to 481 moves by max(-181, -271) = -181: it stops at the
    // top edge and runs past the bottom.
    if (frame.bottom > bounds.bottom)
        frame.OffsetBy(0, std::max(bounds.top - frame.top, bounds.bottom - frame.bottom));
    if (frame.right > bounds.right)
        frame.OffsetBy(std::max(bounds.left - frame.left, bounds.right - frame.right), 0);
    fMenuField = field;
    fOpenMenu = menu;
    fMenuFrame = frame;
    menu->fFrame = frame;
    menu->fWindow = this;
    // The highlight starts at the marked item, so Enter pressed straight away chooses that one
    // again.
    int32 marked = menu->IndexOf(menu->FindMarked());
    menu->_SetHighlight(marked);
    _Invalidate();
}

// Only lets go of the menu and does not delete it, so _HandleMouse() and _HandleKey() can still
// use their own pointer afterwards. Without an open menu it does nothing.
void BWindow::_CloseMenu() {
    if (fOpenMenu == nullptr)
        return;
    fOpenMenu->fWindow = nullptr;
    fOpenMenu = nullptr;
    fMenuField = nullptr;
    _Invalidate();
}

void BWindow::_DrawOpenMenu() {
    BMenu *menu = fOpenMenu;
    menu->DrawBackground();
    menu->Draw(menu->Bounds());
}

// --- input ----------------------------------------------------------------

static bool WhereOf(BMessage *message, BPoint *where) {
    const void *data = nullptr;
    ssize_t size = 0;
    // The exact size check keeps the copy below from reading past a shorter item; _HandleMouse()
    // drops a message without a proper point.
    if (message->FindData("where", B_POINT_TYPE, 0, &data, &size) != B_OK || size != ssize_t(sizeof(BPoint)))
        return false;
    std::memcpy(where, data, sizeof(BPoint));
    return true;
}

void BWindow::_HandleMouse(BMessage *message, bool down) {
    BPoint where;
    if (!WhereOf(message, &where))
        return;
    if (fOpenMenu != nullptr) {
        // An open menu takes the next press: on an item it chooses it,
        // anywhere else it only closes the menu.
        if (!down)
            return;
        BMenu *menu = fOpenMenu;
        BMenuItem *item = nullptr;
        // The menu expects a point relative to its own corner: with the frame at (20, 150), a
        // press at (30, 165) becomes (10, 15).
        if (fMenuFrame.Contains(where))
            item = menu->_ItemAtPoint(where - fMenuFrame.LeftTop());
        // Closed before the item is chosen, so whatever the choice sets off finds no menu open and
        // may open another.
        _CloseMenu();
        if (item != nullptr)
            menu->_ChooseItem(item);
        return;
    }
    if (down) {
        BView *view = FindView(where);
        // Stored before MouseDown() runs, so if that call removes the view, _ViewRemoved() can
        // still clear the pointer.
        fMouseView = view;
        if (view != nullptr)
            view->MouseDown(view->ConvertFromWindow(where));
    } else {
        BView *view = fMouseView;
        // Cleared first, so each press gets at most one MouseUp(). The release goes to the pressed
        // view even when the pointer has left it.
        fMouseView = nullptr;
        if (view != nullptr)
            view->MouseUp(view->ConvertFromWindow(where));
    }
}

void BWindow::_HandleKey(BMessage *message) {
    const char *bytes = nullptr;
    if (message->FindString("bytes", &bytes) != B_OK || bytes == nullptr || bytes[0] == 0)
        return;
    int32 length = int32(std::strlen(bytes));
    // An open menu takes every key, also those it has no use for, so neither the default button
    // nor the focused view sees them.
    if (fOpenMenu != nullptr) {
        BMenu *menu = fOpenMenu;
        int32 count = menu->CountItems();
        int32 at = menu->_Highlight();
        switch (bytes[0]) {
        case B_UP_ARROW:
            // Wraps around: with three items, Up from 0 goes to 2 and Down from 2 goes to 0.
            menu->_SetHighlight(at <= 0 ? count - 1 : at - 1);
            _Invalidate();
            break;
        case B_DOWN_ARROW:
            menu->_SetHighlight(at + 1 >= count ? 0 : at + 1);
            _Invalidate();
            break;
        case B_ENTER:
        case B_SPACE: {
            BMenuItem *item = menu->ItemAt(at);
            _CloseMenu();
            if (item != nullptr)
                menu->_ChooseItem(item);
            break;
        }
        case B_ESCAPE: _CloseMenu(); break;
        }
        return;
    }
    // Enter goes to an enabled default button even when another view has the focus; with a
    // disabled one it falls through to the focused view.
    if (bytes[0] == B_ENTER && fDefaultButton != nullptr && fDefaultButton->IsEnabled()) {
        fDefaultButton->KeyDown(bytes, length);
        return;
    }
    if (fFocus != nullptr)
        fFocus->KeyDown(bytes, length);
}
