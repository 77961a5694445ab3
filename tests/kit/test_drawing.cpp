// Drawing: snapshots are exactly the window's pixels, controls repaint when
// their state changes, labels put text on the panel, CMAP8 bitmaps show
// through the system colour map.
#include "kit_test.h"

#include <Bitmap.h>
#include <Button.h>
#include <CheckBox.h>
#include <Screen.h>
#include <StringView.h>

#include <SDL_image.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

// Checks painting by reading pixels back as 0xAARRGGBB values, from the window with PixelAt() or
// from a saved PNG. Only the check box test shows its window, because its clicks go through the
// window thread and need kit::Sync() before the pixels are compared; the others read a window that
// is never shown. A pixel that differs from kPanel counts as drawn.
static const uint32 kPanel = 0xffd8d8d8;  // 216, 216, 216

// Every pixel of a window rectangle (inclusive), row by row.
static std::vector<uint32> Pixels(BWindow *window, BRect r) {
    // The fixed order lets two captures of the same rectangle be compared as plain vectors.
    std::vector<uint32> out;
    for (int32 y = int32(r.top); y <= int32(r.bottom); y++)
        for (int32 x = int32(r.left); x <= int32(r.right); x++)
            out.push_back(window->PixelAt(x, y));
    return out;
}

TEST(Drawing, SnapshotHasExactlyTheWindowsPixels) {
    BWindow *window = new RecordingWindow(BRect(0, 0, 0, 0));
    window->ResizeTo(310, 210);
    window->AddChild(new BButton(BRect(10, 170, 150, 0), "ok", "Okay", new BMessage(1)));
    std::string path = "/tmp/chiplark_kit_snapshot_" + std::to_string(getpid()) + ".png";
    ASSERT_EQ(window->SaveSnapshot(path.c_str()), B_OK);
    SDL_Surface *png = IMG_Load(path.c_str());
    ASSERT_NE(png, nullptr) << IMG_GetError();
    EXPECT_EQ(png->w, 311);
    EXPECT_EQ(png->h, 211);
    // The loader may pick another pixel layout; after the conversion each pixel is one uint32 that
    // can be compared with PixelAt().
    SDL_Surface *argb = SDL_ConvertSurfaceFormat(png, SDL_PIXELFORMAT_ARGB8888, 0);
    ASSERT_NE(argb, nullptr);
    // Spot checks against the live buffer: panel corner and button face.
    auto at = [&](int x, int y) {
        // Pitch is in bytes and may include padding, so the row is found on a byte pointer before
        // x indexes whole pixels.
        return reinterpret_cast<uint32 *>(static_cast<uint8 *>(argb->pixels) + y * argb->pitch)[x];
    };
    EXPECT_EQ(at(0, 0), kPanel);
    EXPECT_EQ(at(0, 0), window->PixelAt(0, 0));
    EXPECT_EQ(at(80, 175), window->PixelAt(80, 175));
    // The point lies 5 rows below the button's top edge. Without this check the comparison above
    // would also pass if the button were painted in neither place.
    EXPECT_NE(at(80, 175), kPanel);
    SDL_FreeSurface(argb);
    SDL_FreeSurface(png);
    std::remove(path.c_str());
    EXPECT_NE(window->SaveSnapshot("/nonexistent-dir/x.png"), B_OK);
    window->Quit();
}

TEST(Drawing, CheckBoxRepaintsOnlyItselfWhenToggled) {
    auto *window = new RecordingWindow();
    auto *box = new BCheckBox(BRect(10, 10, 90, 0), "box", "Square 1", new BMessage(1));
    auto *other = new BCheckBox(BRect(10, 40, 90, 0), "other", "Square 2", new BMessage(2));
    window->AddChild(box);
    window->AddChild(other);
    window->Show();
    window->Lock();
    // Columns 0 to 16 over the full height of the box, where the mark is drawn, turned into the
    // window coordinates that Pixels() expects.
    BRect mark = box->ConvertToWindow(BRect(0, 0, 16, box->Bounds().bottom));
    BRect rest = other->ConvertToWindow(other->Bounds());
    window->Unlock();

    std::vector<uint32> offPixels = Pixels(window, mark);
    // The second box is the witness: its area has to stay the same while the first one changes.
    std::vector<uint32> restBefore = Pixels(window, rest);
    box->Click();  // through the window thread, which repaints after it
    ASSERT_TRUE(kit::Sync(window));
    std::vector<uint32> onPixels = Pixels(window, mark);
    EXPECT_NE(offPixels, onPixels) << "the check mark must show";
    EXPECT_EQ(restBefore, Pixels(window, rest));
    box->Click();
    ASSERT_TRUE(kit::Sync(window));
    EXPECT_EQ(offPixels, Pixels(window, mark)) << "unchecked again looks as before";
    QuitWindow(window);
}

TEST(Drawing, LabelsPutTextOnThePanel) {
    BWindow *window = new RecordingWindow();
    auto *label = new BStringView(BRect(0, 0, 220, 20), "label", "chiplark NSF Player");
    // Serves as the control case: with no text the view must leave the panel colour alone, so the
    // pixels counted for the other label come from its text.
    auto *empty = new BStringView(BRect(0, 30, 220, 50), "empty", "");
    label->SetAlignment(B_ALIGN_CENTER);
    window->AddChild(label);
    window->AddChild(empty);
    auto inked = [](const std::vector<uint32> &pixels) {
        int n = 0;
        for (uint32 p : pixels)
            n += p != kPanel;
        return n;
    };
    EXPECT_GT(inked(Pixels(window, BRect(0, 0, 220, 20))), 50);
    EXPECT_EQ(inked(Pixels(window, BRect(0, 30, 220, 50))), 0);
    // Centred: the left and right margins match to within a pixel or two.
    int first = 999, last = -1;
    // first starts beyond the view and last before it, so the first drawn pixel found replaces
    // both.
    for (int32 x = 0; x <= 220; x++)
        for (int32 y = 0; y <= 20; y++)
            if (window->PixelAt(x, y) != kPanel) {
                first = std::min(first, int(x));
                last = std::max(last, int(x));
            }
    // Column 220 is the last one, so 220 - last is the right margin. Text from column 40 to 181
    // would give margins of 40 and 39.
    EXPECT_NEAR(first, 220 - last, 3);
    window->Quit();
}

TEST(Drawing, DefaultButtonHasTheHeavierFrame) {
    BWindow *window = new RecordingWindow();
    auto *plain = new BButton(BRect(10, 10, 100, 0), "plain", "Plain", new BMessage(1));
    auto *chosen = new BButton(BRect(10, 50, 100, 0), "chosen", "Chosen", new BMessage(2));
    window->AddChild(plain);
    window->AddChild(chosen);
    chosen->MakeDefault(true);
    // Opaque grey with 96 in each channel. The point is 1 across and 2 down from the button's
    // corner at (10, 50); (11, 12) is the same spot on the plain button, so the next line compares
    // like with like.
    EXPECT_EQ(window->PixelAt(11, 52), 0xff000000u | 96u << 16 | 96u << 8 | 96u);
    EXPECT_NE(window->PixelAt(11, 12), window->PixelAt(11, 52));
    EXPECT_EQ(window->PixelAt(10, 50), 0xff000000u) << "black outer ring";
    window->Quit();
}

TEST(Bitmap, CMAP8BitmapsPadRowsAndShowThroughTheColourMap) {
    // The about box's logo: bounds (0, 0, 96, 32) are 97 x 33 pixels.
    BBitmap logo(BRect(0, 0, 96, 32), B_CMAP8);
    ASSERT_TRUE(logo.IsValid());
    // A row of 97 one-byte pixels is padded to the next multiple of 4, which is 100, and 33 such
    // rows make 3300 bytes.
    EXPECT_EQ(logo.BytesPerRow(), 100);
    EXPECT_EQ(logo.BitsLength(), 3300);
    const uint8 *bits = static_cast<const uint8 *>(logo.Bits());
    // The checks on the unwritten column and row below rely on the bitmap starting out as zeros.
    for (int32 i = 0; i < logo.BitsLength(); i++)
        ASSERT_EQ(bits[i], 0);

    // Fill 32 rows of 96 from packed source rows, as the about box does.
    std::vector<uint8> source(96 * 32);
    // The values run from 40 to 46, so no copied byte can pass for an untouched zero. As 96 is not
    // a multiple of 7, neighbouring rows differ and a copy shifted by a row would show.
    for (size_t i = 0; i < source.size(); i++)
        source[i] = uint8(40 + i % 7);
    BRect b = logo.Bounds();
    // The differences are 32 and 96, one less than the pixel counts, which is why the last row and
    // column stay empty.
    int32 rows = int32(b.bottom - b.top), length = int32(b.right - b.left);
    uint8 *dest = static_cast<uint8 *>(logo.Bits());
    for (int32 row = 0; row < rows; row++)
        std::memcpy(dest + row * logo.BytesPerRow(), source.data() + row * length, size_t(length));
    // The last byte copied: row 31, column 95, at offset 3195 in the padded bitmap but 3071 in the
    // packed source.
    EXPECT_EQ(bits[31 * 100 + 95], source[31 * 96 + 95]);
    EXPECT_EQ(bits[31 * 100 + 96], 0) << "the last column is not written";
    EXPECT_EQ(bits[32 * 100], 0) << "nor the last row";

    BBitmap tile(BRect(0, 0, 1, 1), B_CMAP8);
    uint8 *t = static_cast<uint8 *>(tile.Bits());
    BScreen screen;
    uint8 red = screen.IndexForColor(255, 0, 0);
    uint8 white = screen.IndexForColor(255, 255, 255);
    EXPECT_EQ(screen.ColorForIndex(red), make_color(255, 0, 0));
    EXPECT_EQ(screen.IndexForColor(216, 216, 216), 27) << "the panel grey is in the ramp";
    t[0] = red;
    t[1] = white;
    // The second row starts at BytesPerRow(), not at 2, because rows are padded. The result is a
    // checkerboard with red on the diagonal.
    t[tile.BytesPerRow()] = white;
    t[tile.BytesPerRow() + 1] = red;

    BWindow *window = new RecordingWindow();
    BView *view = new BView(BRect(20, 20, 29, 29), "logo", B_FOLLOW_ALL_SIDES, 0);
    window->AddChild(view);
    view->SetViewBitmap(&tile, B_FOLLOW_LEFT | B_FOLLOW_TOP, B_TILE_BITMAP);
    // The tiling starts at the view's corner, so a pixel shows tile cell ((x - 20) % 2, (y - 20) %
    // 2). For (21, 23) that is (1, 1), which is red.
    EXPECT_EQ(window->PixelAt(20, 20), 0xffff0000u);
    EXPECT_EQ(window->PixelAt(21, 20), 0xffffffffu);
    EXPECT_EQ(window->PixelAt(22, 20), 0xffff0000u) << "tiled across";
    EXPECT_EQ(window->PixelAt(21, 23), 0xffff0000u) << "and down";
    EXPECT_EQ(window->PixelAt(30, 20), kPanel) << "not past the view";
    window->Quit();
}
