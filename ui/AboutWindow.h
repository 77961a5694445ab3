// AboutWindow: the add-on's about box: the word mark, the product and
// credit lines, a picture of a lark, two link buttons and "Done".
#ifndef CHIPLARK_UI_ABOUTWINDOW_H
#define CHIPLARK_UI_ABOUTWINDOW_H

#include <Window.h>

class BBitmap;

class AboutWindow : public BWindow {
public:
    AboutWindow();
    ~AboutWindow() override;

    void MessageReceived(BMessage *message) override;

private:
    // The logo views show these as their background; the window owns them
    // so that they live exactly as long as the views.
    BBitmap *logo_bitmap;
    BBitmap *plume_bitmap;
};

// The addresses the link buttons open.
extern const char kChiplarkHomePage[];
extern const char kAuthorHomePage[];

#endif
