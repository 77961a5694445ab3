// BBitmap: an off-screen image in one colour space. Only B_CMAP8 (one
// colour-map index per pixel) and B_RGB32 are kept here. Bounds are
// inclusive: (0, 0, 96, 32) is 97 x 33 pixels. Rows are padded to a
// multiple of four bytes, so a 97-pixel B_CMAP8 row takes 100 bytes; new
// pixel memory is zero. Views cannot draw into a bitmap here.
#ifndef CHIPLARK_KITS_BITMAP_H
#define CHIPLARK_KITS_BITMAP_H

#include <GraphicsDefs.h>
#include <Rect.h>

enum {
    B_BITMAP_CLEAR_TO_WHITE = 0x00000001,
    B_BITMAP_ACCEPTS_VIEWS = 0x00000002,
    B_BITMAP_IS_AREA = 0x00000004,
    B_BITMAP_IS_LOCKED = 0x00000008 | B_BITMAP_IS_AREA,
    B_BITMAP_IS_CONTIGUOUS = 0x00000010 | B_BITMAP_IS_LOCKED,
    B_BITMAP_IS_OFFSCREEN = 0x00000020,
    B_BITMAP_WILL_OVERLAY = 0x00000040 | B_BITMAP_IS_OFFSCREEN,
    B_BITMAP_RESERVE_OVERLAY_CHANNEL = 0x00000080,
    B_BITMAP_NO_SERVER_LINK = 0x00000100,
};

#define B_ANY_BYTES_PER_ROW -1

class BBitmap {
public:
    BBitmap(BRect bounds, uint32 flags, color_space colorSpace, int32 bytesPerRow = B_ANY_BYTES_PER_ROW);
    BBitmap(BRect bounds, color_space colorSpace, bool acceptsViews = false, bool needsContiguous = false);
    BBitmap(const BBitmap &source) = delete;
    BBitmap &operator=(const BBitmap &source) = delete;
    virtual ~BBitmap();

    status_t InitCheck() const { return fBits != nullptr ? B_OK : B_NO_MEMORY; }
    bool IsValid() const { return fBits != nullptr; }
    BRect Bounds() const { return fBounds; }
    void *Bits() const { return fBits; }
    int32 BitsLength() const { return fBitsLength; }
    int32 BytesPerRow() const { return fBytesPerRow; }
    color_space ColorSpace() const { return fColorSpace; }
    uint32 Flags() const { return fFlags; }
    // Copies length bytes at offset into the pixel memory, clipped to it.
    void SetBits(const void *data, int32 length, int32 offset, color_space colorSpace);

    // Kit side: the colour of one pixel as 0xAARRGGBB (CMAP8 through the
    // system colour map; index 255 is transparent).
    uint32 PixelARGB(int32 x, int32 y) const;
    int32 PixelWidth() const { return fWidth; }
    int32 PixelHeight() const { return fHeight; }

private:
    void _Allocate(BRect bounds, uint32 flags, color_space colorSpace, int32 bytesPerRow);

    BRect fBounds;
    color_space fColorSpace;
    uint32 fFlags;
    int32 fWidth;
    int32 fHeight;
    int32 fBytesPerRow;
    int32 fBitsLength;
    uint8 *fBits;
};

#endif
