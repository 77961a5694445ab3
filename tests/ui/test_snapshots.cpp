// The configuration window rendered off screen (SDL's offscreen driver, or
// no display at all): its size, a check box's pixels, and drawn text.
#include "ui_fixture.h"

#include <CheckBox.h>
#include <InterfaceDefs.h>
#include <MenuField.h>

#include <SDL_image.h>

class SnapshotTest : public UiTest {
protected:
    BWindow *open_prefs() {
        EXPECT_TRUE(plugin_->Prefs(false));
        return opened();
    }
    // The pixels of a view's rectangle (or of a part of it), window rendered first.
    static std::vector<uint32> pixels(BWindow *window, BView *view, BRect part) {
        window->Lock();
        BRect r = view->ConvertToWindow(part);
        window->Unlock();
        window->Render();
        std::vector<uint32> out;
        for (int32 y = int32(r.top); y <= int32(r.bottom); y++)
            for (int32 x = int32(r.left); x <= int32(r.right); x++)
                out.push_back(window->PixelAt(x, y));
        return out;
    }
    static BRect bounds(BWindow *window, BView *view) {
        window->Lock();
        BRect b = view->Bounds();
        window->Unlock();
        return b;
    }
};

TEST_F(SnapshotTest, ConfigurationWindowIs311By211Pixels) {
    BWindow *window = open_prefs();
    ASSERT_NE(window, nullptr);
    const std::string png = path("prefs.png");
    ASSERT_EQ(window->SaveSnapshot(png.c_str()), B_OK);
    SDL_Surface *image = IMG_Load(png.c_str());
    ASSERT_NE(image, nullptr) << IMG_GetError();
    EXPECT_EQ(image->w, 311);
    EXPECT_EQ(image->h, 211);
    SDL_FreeSurface(image);
}

TEST_F(SnapshotTest, TogglingACheckBoxChangesItsPixelsAndBack) {
    BWindow *window = open_prefs();
    ASSERT_NE(window, nullptr);
    BView *box = find<BView>(window, "pcm_checkbox");
    ASSERT_NE(box, nullptr);
    BRect all = bounds(window, box);
    // The first click also gives the box the focus; compare from there on.
    click(window, "pcm_checkbox");
    EXPECT_EQ(value_of(window, "pcm_checkbox"), B_CONTROL_OFF);
    std::vector<uint32> off = pixels(window, box, all);
    click(window, "pcm_checkbox");
    std::vector<uint32> on = pixels(window, box, all);
    EXPECT_NE(on, off) << "the checked box looks like the unchecked one";
    click(window, "pcm_checkbox");
    EXPECT_EQ(pixels(window, box, all), off);
}

TEST_F(SnapshotTest, LabelsAreDrawnAsText) {
    BWindow *window = open_prefs();
    ASSERT_NE(window, nullptr);
    BMenuField *field = find<BMenuField>(window, "freq_field");
    ASSERT_NE(field, nullptr);
    window->Lock();
    BRect label = field->Bounds();
    label.right = field->Divider() - 1;
    rgb_color panel = ui_color(B_PANEL_BACKGROUND_COLOR);
    window->Unlock();

    // "Playback Rate:" in dark ink on the panel colour, left of the divider.
    int32 ink = 0, panel_pixels = 0;
    for (uint32 argb : pixels(window, field, label)) {
        uint32 r = (argb >> 16) & 0xFF, g = (argb >> 8) & 0xFF, b = argb & 0xFF;
        ink += r + g + b < 3 * 96;
        panel_pixels += r == panel.red && g == panel.green && b == panel.blue;
    }
    EXPECT_GT(ink, 40) << "no text in the label area";
    EXPECT_GT(panel_pixels, ink) << "the label sits on the panel colour";
}
