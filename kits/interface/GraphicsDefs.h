// Colours, colour spaces and the system colour map.
//
// rgb_color is 8 bits per channel plus alpha. The system colour map is the
// 256-entry palette that every B_CMAP8 pixel indexes: a 32-step grey ramp
// (indices 0-31), a 6 x 6 x 6 colour cube (32-247), seven extra tones
// (248-254) and the transparent magic index 255. index_map turns a 15-bit
// RGB value (5 bits per channel, red highest) into the nearest index.
#ifndef CHIPLARK_KITS_GRAPHICSDEFS_H
#define CHIPLARK_KITS_GRAPHICSDEFS_H

#include <SupportDefs.h>

struct rgb_color {
    uint8 red;
    uint8 green;
    uint8 blue;
    uint8 alpha;

    rgb_color &set_to(uint8 r, uint8 g, uint8 b, uint8 a = 255) {
        red = r;
        green = g;
        blue = b;
        alpha = a;
        return *this;
    }
    bool operator==(const rgb_color &o) const {
        return red == o.red && green == o.green && blue == o.blue && alpha == o.alpha;
    }
    bool operator!=(const rgb_color &o) const { return !(*this == o); }
};

inline rgb_color make_color(uint8 r, uint8 g, uint8 b, uint8 a = 255) {
    rgb_color c = {r, g, b, a};
    return c;
}

// The colour the platform treats as "no colour" in views and CMAP8 bitmaps.
extern const rgb_color B_TRANSPARENT_COLOR;
extern const rgb_color B_TRANSPARENT_32_BIT;
extern const uint8 B_TRANSPARENT_MAGIC_CMAP8;

struct color_map {
    int32 id;
    rgb_color color_list[256];  // the colour of each CMAP8 index
    uint8 inversion_map[256];   // the index of each colour's inverse
    uint8 index_map[32768];     // 15-bit RGB (0rrrrrgggggbbbbb) to nearest index
};

const color_map *system_colors();

enum color_space {
    B_NO_COLOR_SPACE = 0x0000,
    B_RGB32 = 0x0008,  // B[7:0] G[15:8] R[23:16] A[31:24] in memory order
    B_RGBA32 = 0x2008,
    B_RGB24 = 0x0003,
    B_RGB16 = 0x0005,
    B_RGB15 = 0x0010,
    B_CMAP8 = 0x0004,  // one byte per pixel, an index into the system colour map
    B_GRAY8 = 0x0002,
    B_GRAY1 = 0x0001,
};

enum drawing_mode {
    B_OP_COPY,
    B_OP_OVER,
    B_OP_ERASE,
    B_OP_INVERT,
    B_OP_ADD,
    B_OP_SUBTRACT,
    B_OP_BLEND,
    B_OP_MIN,
    B_OP_MAX,
    B_OP_SELECT,
    B_OP_ALPHA,
};

#endif
