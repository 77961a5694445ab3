// BBitmap: pixel memory for B_CMAP8 and 32-bit images, zero-filled, rows
// padded to four bytes.
#include <Bitmap.h>

#include "KitPrivate.h"

#include <cmath>
#include <cstring>
#include <new>

// Bytes per pixel for the colour spaces kept here.
static int32 BytesPerPixel(color_space space) {
    // The default of one byte covers B_CMAP8 and B_GRAY8.
    switch (space) {
    case B_RGB32:
    case B_RGBA32: return 4;
    case B_RGB24: return 3;
    case B_RGB16:
    case B_RGB15: return 2;
    default: return 1;
    }
}

BBitmap::BBitmap(BRect bounds, uint32 flags, color_space colorSpace, int32 bytesPerRow) {
    _Allocate(bounds, flags, colorSpace, bytesPerRow);
}

BBitmap::BBitmap(BRect bounds, color_space colorSpace, bool acceptsViews, bool needsContiguous) {
    // The two switches become flag bits, which are merely recorded for Flags(); the row length is
    // left to _Allocate().
    uint32 flags =
        (acceptsViews ? uint32(B_BITMAP_ACCEPTS_VIEWS) : 0u) | (needsContiguous ? uint32(B_BITMAP_IS_CONTIGUOUS) : 0u);
    _Allocate(bounds, flags, colorSpace, B_ANY_BYTES_PER_ROW);
}

BBitmap::~BBitmap() { delete[] fBits; }

// Has no return value: failure shows as a null fBits, which InitCheck() and IsValid() report. Each
// early return below therefore leaves fBits null and fBitsLength 0.
void BBitmap::_Allocate(BRect bounds, uint32 flags, color_space colorSpace, int32 bytesPerRow) {
    fBounds = bounds;
    fColorSpace = colorSpace;
    fFlags = flags;
    fBits = nullptr;
    fWidth = fHeight = fBytesPerRow = fBitsLength = 0;
    if (!bounds.IsValid())
        return;
    // Inclusive bounds: (0, 0, 96, 32) is 97 x 33 pixels.
    double w = std::floor(bounds.right - bounds.left) + 1;
    double h = std::floor(bounds.bottom - bounds.top) + 1;
    // The limit also keeps the row arithmetic within int32: 65536 pixels of four bytes are 262144
    // bytes.
    if (w <= 0 || h <= 0 || w > 65536 || h > 65536)
        return;
    fWidth = int32(w);
    fHeight = int32(h);
    int32 minimum = fWidth * BytesPerPixel(colorSpace);
    // Rounds up to a multiple of four: 97 becomes 100, while 96 stays 96.
    int32 padded = (minimum + 3) & ~3;
    // A caller's row length is used as given if a row fits in it. B_ANY_BYTES_PER_ROW is -1, hence
    // below any minimum, and selects the padded length.
    fBytesPerRow = bytesPerRow >= minimum ? bytesPerRow : padded;
    // Multiplied in 64 bits, since 262144 bytes by 65536 rows would overflow int32 before the
    // check.
    int64 length = int64(fBytesPerRow) * fHeight;
    if (length > INT32_MAX)
        return;
    fBitsLength = int32(length);
    // The trailing parentheses zero the memory, and nothrow turns a failed allocation into null
    // instead of an exception.
    fBits = new (std::nothrow) uint8[size_t(fBitsLength)]();
    if (fBits == nullptr)
        fBitsLength = 0;
    else if (flags & B_BITMAP_CLEAR_TO_WHITE)
        std::memset(fBits, colorSpace == B_CMAP8 ? system_colors()->index_map[0x7fff] : 0xff, size_t(fBitsLength));
}

void BBitmap::SetBits(const void *data, int32 length, int32 offset, color_space colorSpace) {
    (void)colorSpace;  // the data is taken as it is, in the bitmap's own space
    if (fBits == nullptr || data == nullptr || offset < 0 || offset >= fBitsLength || length <= 0)
        return;
    // Clips to the end of the pixels: 20 bytes at offset 90 of a 100-byte bitmap copy 10.
    // Subtracting, rather than adding offset and length, cannot overflow.
    int32 count = std::min(length, fBitsLength - offset);
    std::memcpy(fBits + offset, data, size_t(count));
}

uint32 BBitmap::PixelARGB(int32 x, int32 y) const {
    // Compares with the width in pixels, so padding bytes at the end of a row are never read as
    // pixels.
    if (fBits == nullptr || x < 0 || y < 0 || x >= fWidth || y >= fHeight)
        return 0;
    const uint8 *p = fBits + size_t(y) * size_t(fBytesPerRow);
    switch (fColorSpace) {
    case B_CMAP8: {
        uint8 index = p[x];
        if (index == B_TRANSPARENT_MAGIC_CMAP8)
            return 0;
        return kit::ToARGB(system_colors()->color_list[index]) | 0xff000000u;
    }
    case B_RGB32:
    case B_RGBA32: {
        // Memory order blue, green, red, alpha.
        const uint8 *q = p + 4 * x;
        // B_RGB32 has no meaningful alpha, so its fourth byte is ignored and the pixel is opaque.
        uint32 a = fColorSpace == B_RGBA32 ? q[3] : 255;
        return (a << 24) | (uint32(q[2]) << 16) | (uint32(q[1]) << 8) | q[0];
    }
    // Repeats the grey level in all three channels: 0x80 becomes 0xff808080.
    case B_GRAY8: return 0xff000000u | (uint32(p[x]) * 0x010101u);
    default: return 0;
    }
}
