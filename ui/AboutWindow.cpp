// AboutWindow: builds the about box and opens the two web pages.
#include "ui/AboutWindow.h"

#include <Bitmap.h>
#include <Box.h>
#include <Button.h>
#include <InterfaceDefs.h>
#include <Roster.h>
#include <StringView.h>
#include <View.h>

#include "ui/Misc.h"
#include "ui/larkBitmaps.h"

// Lays out a fixed-size modal window and reacts to its three buttons. The constructor sizes and
// centres the window, then hangs the pictures, text lines and buttons under one background view.
// Each button carries one of the message codes below and, having no target set, sends it to the
// window, where MessageReceived launches a page or closes. The two bitmaps are made in the
// constructor, lent to the picture views and deleted in the destructor.
const char kChiplarkHomePage[] = "https://chiplark.example.org/";
const char kAuthorHomePage[] = "https://chiplark.example.org/developers/";

static constexpr uint32_t kHomePage = B_FOURCC("LARK");
static constexpr uint32_t kAuthorPage = B_FOURCC("PINE");
static constexpr uint32_t kDone = B_FOURCC("DONE");

static constexpr uint32_t kFixedResize = B_FOLLOW_LEFT | B_FOLLOW_TOP;

// Opens a web page in the user's preferred application for HTML.
static void OpenPage(const char *address) {
    // Launch() takes its argument strings as non-const, hence the cast.
    char *args[1] = {const_cast<char *>(address)};
    be_roster->Launch("text/html", 1, args);
}

AboutWindow::AboutWindow()
    : BWindow(BRect(0, 0, 0, 0), "About chiplark", B_FLOATING_WINDOW_LOOK, B_MODAL_APP_WINDOW_FEEL,
              B_NOT_RESIZABLE | B_NOT_ZOOMABLE),
      logo_bitmap(nullptr), plume_bitmap(nullptr) {
    Lock();
    // The size must be set before centring and before Bounds() is read, since the window starts as
    // an empty rectangle. On a screen whose frame is (0, 0, 1023, 767) the window lands at x =
    // (1023 - 220) / 2 = 401.5 and y = (767 - 380) / 2 = 193.5.
    ResizeTo(220, 380);
    Misc::CenterWindow(this);

    BView *about_view = new BView(Bounds(), "about_view", B_FOLLOW_ALL_SIDES, 0);
    AddChild(about_view);
    about_view->SetViewColor(ui_color(B_PANEL_BACKGROUND_COLOR));

    BView *logo = new BView(BRect(60, 10, 156, 42), "logo", B_FOLLOW_ALL_SIDES, 0);
    about_view->AddChild(logo);
    logo_bitmap = new BBitmap(BRect(0, 0, kLarkLogoWidth, kLarkLogoHeight), B_CMAP8);
    Misc::BlitToBBitmap(logo_bitmap, const_cast<unsigned char *>(kLarkLogoBits));
    logo->SetViewBitmap(logo_bitmap, B_FOLLOW_LEFT | B_FOLLOW_TOP, B_TILE_BITMAP);

    BStringView *product = new BStringView(BRect(0, 50, 220, 60), nullptr, "chiplark NSF Player for Chiplark Host",
                                           kFixedResize, B_WILL_DRAW);
    product->SetAlignment(B_ALIGN_CENTER);
    about_view->AddChild(product);
    BStringView *credit =
        new BStringView(BRect(0, 65, 220, 75), nullptr, "(c) 2026 the chiplark developers", kFixedResize, B_WILL_DRAW);
    credit->SetAlignment(B_ALIGN_CENTER);
    about_view->AddChild(credit);

    // Inclusive edges make this view 201 by 154 pixels, the same as the bitmap below, so the tiled
    // background shows exactly one copy. Change the two sizes together.
    BView *plume = new BView(BRect(10, 85, 210, 238), "plume", B_FOLLOW_ALL_SIDES, 0);
    about_view->AddChild(plume);
    plume_bitmap = new BBitmap(BRect(0, 0, kPlumeLogoWidth, kPlumeLogoHeight), B_CMAP8);
    Misc::BlitToBBitmap(plume_bitmap, const_cast<unsigned char *>(kPlumeLogoBits));
    plume->SetViewBitmap(plume_bitmap, B_FOLLOW_LEFT | B_FOLLOW_TOP, B_TILE_BITMAP);

    BBox *links = new BBox(BRect(10, 250, 210, 330), nullptr, kFixedResize,
                           B_WILL_DRAW | B_FRAME_EVENTS | B_NAVIGABLE_JUMP, B_FANCY_BORDER);
    links->SetLabel("Related URLs:");
    about_view->AddChild(links);

    BButton *home = new BButton(BRect(12, 16, 188, 40), "lark_web", "chiplark home page", new BMessage(kHomePage),
                                kFixedResize, B_WILL_DRAW | B_NAVIGABLE);
    BButton *author = new BButton(BRect(12, 46, 188, 70), "pinecone_web", "developers' page", new BMessage(kAuthorPage),
                                  kFixedResize, B_WILL_DRAW | B_NAVIGABLE);
    BButton *done = new BButton(BRect(60, 340, 156, 360), "done", "Done", new BMessage(kDone), kFixedResize,
                                B_WILL_DRAW | B_NAVIGABLE);
    links->AddChild(home);
    links->AddChild(author);
    about_view->AddChild(done);
    done->MakeDefault(true);

    Unlock();
}

AboutWindow::~AboutWindow() {
    // The window's thread has stopped drawing by the time the window is
    // destroyed, so the borrowed background bitmaps can go before the views.
    delete logo_bitmap;
    delete plume_bitmap;
}

void AboutWindow::MessageReceived(BMessage *message) {
    switch (message->what) {
    case kHomePage: OpenPage(kChiplarkHomePage); break;
    case kAuthorPage: OpenPage(kAuthorHomePage); break;
    // Quit() destroys the window and does not return when called from the window's own thread, so
    // no code that needs the object may follow it.
    case kDone: Quit(); break;
    default: BWindow::MessageReceived(message); break;
    }
}
