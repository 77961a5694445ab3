// Misc: small window helpers shared by the add-on's windows.
#ifndef CHIPLARK_UI_MISC_H
#define CHIPLARK_UI_MISC_H

class BWindow;
class BBitmap;

class Misc {
public:
    // Moves the window's content area so that it sits in the middle of the
    // screen that shows it.
    static void CenterWindow(BWindow *window);
    // Copies packed 8-bit pixel rows into a CMAP8 bitmap: (bottom - top)
    // rows of (right - left) bytes each. With inclusive bounds the bitmap's
    // last column and last row are therefore left as they are.
    static void BlitToBBitmap(BBitmap *&bitmap, unsigned char *bits);
};

#endif
