// BWindow: a looper with a view tree and a pixel buffer. The first Show()
// starts the window's thread (Run); from then on its messages, the views'
// hooks and the control messages run on that thread, with the window
// locked. Quit() ends the thread and deletes the window with its views; a
// quit request (the close box, or B_QUIT_REQUESTED) asks QuitRequested()
// on the window's thread first.
//
// Every window from its first Show() until it quits is listed in the kit's
// window registry (KitDisplay.h).
// When a display is running, each shown window appears there as a real
// desktop window of its own size and title; without one, windows work
// headless and can still be rendered and saved as PNG (SaveSnapshot).
//
// The constructor leaves the window locked by the creating thread (as
// every looper); the first Show() hands that lock over to the window's
// thread, so a window is shown by the thread that made it.
//
// Frame() is the content area in screen coordinates; Bounds() is the same
// area at (0, 0). Edges are inclusive: ResizeTo(310, 210) gives a content
// area of 311 x 211 pixels.
#ifndef CHIPLARK_KITS_WINDOW_H
#define CHIPLARK_KITS_WINDOW_H

#include <InterfaceDefs.h>
#include <Looper.h>
#include <Rect.h>
#include <View.h>

#include <atomic>
#include <memory>
#include <string>

class BButton;
class BMenu;
class BMenuField;
struct SDL_Surface;

namespace kit {
struct WindowHandle;
}

enum window_look {
    B_BORDERED_WINDOW_LOOK = 20,
    B_NO_BORDER_WINDOW_LOOK = 19,
    B_TITLED_WINDOW_LOOK = 1,
    B_DOCUMENT_WINDOW_LOOK = 11,
    B_MODAL_WINDOW_LOOK = 3,
    B_FLOATING_WINDOW_LOOK = 7,
};

enum window_feel {
    B_NORMAL_WINDOW_FEEL = 0,
    B_MODAL_SUBSET_WINDOW_FEEL = 2,
    B_MODAL_APP_WINDOW_FEEL = 1,
    B_MODAL_ALL_WINDOW_FEEL = 3,
    B_FLOATING_SUBSET_WINDOW_FEEL = 5,
    B_FLOATING_APP_WINDOW_FEEL = 4,
    B_FLOATING_ALL_WINDOW_FEEL = 6,
};

// Window flags.
enum {
    B_NOT_MOVABLE = 0x00000001,
    B_NOT_CLOSABLE = 0x00000020,
    B_NOT_ZOOMABLE = 0x00000040,
    B_NOT_MINIMIZABLE = 0x00004000,
    B_NOT_RESIZABLE = 0x00000002,
    B_NOT_H_RESIZABLE = 0x00000200,
    B_NOT_V_RESIZABLE = 0x00000400,
    B_AVOID_FRONT = 0x00000080,
    B_AVOID_FOCUS = 0x00002000,
    B_WILL_ACCEPT_FIRST_CLICK = 0x00000010,
    B_OUTLINE_RESIZE = 0x00001000,
    B_NO_WORKSPACE_ACTIVATION = 0x00000100,
    B_NOT_ANCHORED_ON_ACTIVATE = 0x00020000,
    B_ASYNCHRONOUS_CONTROLS = 0x00080000,
    B_QUIT_ON_WINDOW_CLOSE = 0x00100000,
};

#define B_CURRENT_WORKSPACE 0
#define B_ALL_WORKSPACES 0xffffffff

class BWindow : public BLooper {
public:
    BWindow(BRect frame, const char *title, window_look look, window_feel feel, uint32 flags,
            uint32 workspace = B_CURRENT_WORKSPACE);
    virtual ~BWindow();

    virtual void Quit();
    virtual bool QuitRequested();

    // Posting as BLooper does, but a window that is quitting cannot be
    // freed while the post is under way (it waits for the post to finish);
    // a window that has quit takes no more messages (B_ERROR).
    status_t PostMessage(uint32 command);
    status_t PostMessage(BMessage *message);
    status_t PostMessage(uint32 command, BHandler *handler, BHandler *replyTo = NULL);
    status_t PostMessage(BMessage *message, BHandler *handler, BHandler *replyTo = NULL);
    virtual void MessageReceived(BMessage *message);
    virtual void DispatchMessage(BMessage *message, BHandler *handler);
    virtual void FrameMoved(BPoint newPosition);
    virtual void FrameResized(float newWidth, float newHeight);
    virtual void Show();
    virtual void Hide();
    bool IsHidden() const;

    void AddChild(BView *child, BView *before = NULL);
    bool RemoveChild(BView *child);
    int32 CountChildren() const;
    BView *ChildAt(int32 index) const;
    BView *FindView(const char *name) const;
    // The deepest visible view under a point in window coordinates.
    BView *FindView(BPoint point) const;
    BView *CurrentFocus() const { return fFocus; }

    void SetDefaultButton(BButton *button);
    BButton *DefaultButton() const { return fDefaultButton; }

    BRect Frame() const { return fFrame; }
    BRect Bounds() const;
    void MoveTo(float x, float y);
    void MoveTo(BPoint where) { MoveTo(where.x, where.y); }
    void MoveBy(float dx, float dy);
    void ResizeTo(float width, float height);
    void ResizeBy(float dw, float dh);
    const char *Title() const { return fTitle.c_str(); }
    void SetTitle(const char *title);
    window_look Look() const { return fLook; }
    window_feel Feel() const { return fFeel; }
    uint32 Flags() const { return fFlags; }
    void SetFlags(uint32 flags) { fFlags = flags; }
    uint32 Workspaces() const { return fWorkspaces; }
    BPoint ConvertToScreen(BPoint point) const;
    BPoint ConvertFromScreen(BPoint point) const;
    BRect ConvertToScreen(BRect rect) const;

    // Redraws the views that asked for it (Invalidate) into the pixel buffer.
    void UpdateIfNeeded();

    // Kit extensions. Render() draws every view into the pixel buffer now;
    // PixelAt() reads one pixel back (0xAARRGGBB); SaveSnapshot() renders
    // and writes the buffer as a PNG of exactly the window's pixels. Each
    // locks the window itself.
    void Render();
    uint32 PixelAt(int32 x, int32 y);
    status_t SaveSnapshot(const char *path);
    // The pop-up menu that is open over the window, if any.
    BMenu *OpenMenu() const { return fOpenMenu; }

    // Kit side, used by the views and the display.
    void _Invalidate();
    void _OpenMenu(BMenuField *field, BMenu *menu, BRect frameInWindow);
    void _CloseMenu();
    SDL_Surface *_Surface() const { return fSurface; }
    std::shared_ptr<kit::WindowHandle> _Handle() const { return fHandle; }
    void _SetFocus(BView *view);
    void _ViewRemoved(BView *view);
    BView *_TopView() const { return fTopView; }
    bool _IsRunning() const { return fRunning; }
    // Posts to a running window; a window whose thread has not started
    // yet handles the message at once, under its lock.
    void _Deliver(BMessage *message);

private:
    void _ResizeSurface();
    void _DrawAll();
    void _Publish();
    void _HandleMouse(BMessage *message, bool down);
    void _HandleKey(BMessage *message);
    void _DrawOpenMenu();
    void _Unregister();

    std::string fTitle;
    window_look fLook;
    window_feel fFeel;
    uint32 fFlags;
    uint32 fWorkspaces;
    BRect fFrame;
    BView *fTopView;
    BView *fFocus;
    BView *fMouseView;  // the view that took the last mouse-down
    BButton *fDefaultButton;
    BMenuField *fMenuField;
    BMenu *fOpenMenu;
    BRect fMenuFrame;
    bool fShown;
    std::atomic<bool> fRunning;
    bool fNeedsUpdate;
    bool fUpdatePosted;
    bool fUnregistered;
    SDL_Surface *fSurface;
    std::shared_ptr<kit::WindowHandle> fHandle;
};

#endif
