// larkBitmaps: the about box's pixel art, as B_CMAP8 colour-map indices in
// packed rows: the "chiplark" word mark and a picture of a singing lark.
#ifndef CHIPLARK_UI_LARKBITMAPS_H
#define CHIPLARK_UI_LARKBITMAPS_H

// Array sizes in pixels; the bitmaps that show them have inclusive bounds
// (0, 0, width, height), one column and one row larger.
constexpr int kLarkLogoWidth = 96;
constexpr int kLarkLogoHeight = 32;
constexpr int kPlumeLogoWidth = 200;
constexpr int kPlumeLogoHeight = 153;

extern const unsigned char kLarkLogoBits[kLarkLogoWidth * kLarkLogoHeight];
extern const unsigned char kPlumeLogoBits[kPlumeLogoWidth * kPlumeLogoHeight];

#endif
