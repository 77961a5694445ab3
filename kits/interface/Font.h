// BFont: a family, a style, a size in points (one point is one pixel here)
// and the face flags. Three families exist, all DejaVu: "DejaVu Sans" in the
// styles "Book" and "Bold", and "DejaVu Sans Mono" in "Book"; they are the
// plain, bold and fixed system fonts (be_plain_font 10 pt, be_bold_font and
// be_fixed_font 12 pt, the platform's usual sizes).
//
// A BFont is a small value: copying it copies the description only. Text is
// measured and drawn through SDL2_ttf; the opened faces are cached per file
// and pixel size and shared by every thread behind one lock.
#ifndef CHIPLARK_KITS_FONT_H
#define CHIPLARK_KITS_FONT_H

#include <SupportDefs.h>

#define B_FONT_FAMILY_LENGTH 63
#define B_FONT_STYLE_LENGTH 63
typedef char font_family[B_FONT_FAMILY_LENGTH + 1];
typedef char font_style[B_FONT_STYLE_LENGTH + 1];

// Which properties SetFontAndColor and friends change.
enum {
    B_FONT_FAMILY_AND_STYLE = 0x00000001,
    B_FONT_SIZE = 0x00000002,
    B_FONT_SHEAR = 0x00000004,
    B_FONT_ROTATION = 0x00000008,
    B_FONT_SPACING = 0x00000010,
    B_FONT_ENCODING = 0x00000020,
    B_FONT_FACE = 0x00000040,
    B_FONT_FLAGS = 0x00000080,
    B_FONT_ALL = 0x000000FF,
};

// Face flags.
enum {
    B_ITALIC_FACE = 0x0001,
    B_UNDERSCORE_FACE = 0x0002,
    B_NEGATIVE_FACE = 0x0004,
    B_OUTLINED_FACE = 0x0008,
    B_STRIKEOUT_FACE = 0x0010,
    B_BOLD_FACE = 0x0020,
    B_REGULAR_FACE = 0x0040,
};

struct font_height {
    float ascent;
    float descent;
    float leading;
};

class BFont {
public:
    BFont();
    BFont(const BFont &font) = default;
    BFont(const BFont *font);
    BFont &operator=(const BFont &font) = default;

    status_t SetFamilyAndStyle(const font_family family, const font_style style);
    void GetFamilyAndStyle(font_family *family, font_style *style) const;
    void SetSize(float size);
    float Size() const { return fSize; }
    void SetFace(uint16 face);
    uint16 Face() const { return fFace; }
    void SetShear(float shear) { fShear = shear; }
    float Shear() const { return fShear; }
    void SetRotation(float rotation) { fRotation = rotation; }
    float Rotation() const { return fRotation; }
    bool IsFixed() const;

    // Width in pixels of the UTF-8 text, as drawn in this font.
    float StringWidth(const char *string) const;
    float StringWidth(const char *string, int32 length) const;
    void GetHeight(font_height *height) const;

    // Copies the properties named by mask (B_FONT_*) from font.
    void CopyFrom(const BFont &font, uint32 mask);

    bool operator==(const BFont &font) const;
    bool operator!=(const BFont &font) const { return !(*this == font); }

    // Kit side: which of the three faces (0 sans, 1 sans bold, 2 mono).
    int32 FaceFileIndex() const { return fFile; }

private:
    int32 fFile;
    float fSize;
    uint16 fFace;
    float fShear;
    float fRotation;
};

extern const BFont *be_plain_font;
extern const BFont *be_bold_font;
extern const BFont *be_fixed_font;

#endif
