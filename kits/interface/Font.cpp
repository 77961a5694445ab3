// BFont and the TrueType face cache behind it.
//
// Families map to the DejaVu files: "DejaVu Sans" (Book, Bold) and "DejaVu
// Sans Mono" (Book, Bold). A face is opened once per file and whole pixel
// size and kept for the life of the process; SDL2_ttf is not thread-safe,
// so every call into it happens under one lock.
#include <Font.h>

#include "KitPrivate.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <utility>

#ifndef CHIPLARK_FONT_DIR
// A build can define its own directory. Face() adds the slash and the file name.
#define CHIPLARK_FONT_DIR "/usr/share/fonts/truetype/dejavu"
#endif

namespace {

// These values are stored in fFile and index both tables below, so the order of all three must
// agree.
enum { kFamilySans = 0, kFamilyMono = 1 };

// File names by family and weight (regular, bold).
constexpr const char *kFaceFiles[2][2] = {
    {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf"},
    {"DejaVuSansMono.ttf", "DejaVuSansMono-Bold.ttf"},
};
// SetFamilyAndStyle() compares against these names exactly, including case, and
// GetFamilyAndStyle() hands them back.
constexpr const char *kFamilyNames[2] = {"DejaVu Sans", "DejaVu Sans Mono"};

// Only sets fields: no face is opened, so building the system fonts during start-up makes no
// SDL2_ttf call.
BFont MakeFont(int32 family, uint16 face, float size) {
    BFont font;
    font_family name;
    std::snprintf(name, sizeof name, "%s", kFamilyNames[family]);
    font.SetFamilyAndStyle(name, (face & B_BOLD_FACE) ? "Bold" : "Book");
    font.SetSize(size);
    return font;
}

const BFont kPlain = MakeFont(kFamilySans, B_REGULAR_FACE, 10);
const BFont kBold = MakeFont(kFamilySans, B_BOLD_FACE, 12);
const BFont kFixed = MakeFont(kFamilyMono, B_REGULAR_FACE, 12);

}  // namespace

// These point at static objects, so a caller must not delete them; to vary one, copy it into a
// BFont first.
const BFont *be_plain_font = &kPlain;
const BFont *be_bold_font = &kBold;
const BFont *be_fixed_font = &kFixed;

// The defaults equal be_plain_font: regular sans at size 10, with shear 90 meaning upright.
BFont::BFont() : fFile(kFamilySans), fSize(10), fFace(B_REGULAR_FACE), fShear(90), fRotation(0) {}

// A null pointer gives the default font.
BFont::BFont(const BFont *font) : BFont() {
    if (font != nullptr)
        *this = *font;
}

// A null argument leaves that property as it is, so family or style can be set alone. A style
// replaces the whole face value, dropping flags set earlier through SetFace().
status_t BFont::SetFamilyAndStyle(const font_family family, const font_style style) {
    if (family != nullptr) {
        if (std::strcmp(family, kFamilyNames[kFamilySans]) == 0)
            fFile = kFamilySans;
        else if (std::strcmp(family, kFamilyNames[kFamilyMono]) == 0)
            fFile = kFamilyMono;
        else
            return B_NAME_NOT_FOUND;
    }
    if (style != nullptr) {
        if (std::strcmp(style, "Bold") == 0)
            fFace = B_BOLD_FACE;
        else if (std::strcmp(style, "Book") == 0 || std::strcmp(style, "Regular") == 0 ||
                 std::strcmp(style, "Roman") == 0)
            fFace = B_REGULAR_FACE;
        else
            return B_NAME_NOT_FOUND;
    }
    return B_OK;
}

// Either pointer may be null. The style is derived from the bold flag alone, so a font set as
// "Regular" or "Roman" reads back as "Book".
void BFont::GetFamilyAndStyle(font_family *family, font_style *style) const {
    if (family != nullptr)
        std::snprintf(*family, sizeof *family, "%s", kFamilyNames[fFile]);
    if (style != nullptr)
        std::snprintf(*style, sizeof *style, "%s", (fFace & B_BOLD_FACE) ? "Bold" : "Book");
}

// The negated comparison also catches NaN, which becomes 0 just as a negative size does.
void BFont::SetSize(float size) {
    // The platform accepts 0 to 10000 points.
    if (!(size >= 0))
        size = 0;
    fSize = std::fmin(size, 10000.0f);
}

void BFont::SetFace(uint16 face) {
    // Only regular and bold exist; other face flags are kept but drawn
    // regular.
    fFace = face == 0 ? uint16(B_REGULAR_FACE) : face;
}

bool BFont::IsFixed() const { return fFile == kFamilyMono; }

float BFont::StringWidth(const char *string) const {
    return string == nullptr ? 0 : kit::TextWidth(*this, string, int32(std::strlen(string)));
}

// Stops at length bytes or at a terminating zero, whichever comes first, so the text need not be
// terminated within length.
float BFont::StringWidth(const char *string, int32 length) const {
    if (string == nullptr || length <= 0)
        return 0;
    return kit::TextWidth(*this, string, int32(strnlen(string, size_t(length))));
}

void BFont::GetHeight(font_height *height) const {
    if (height != nullptr)
        kit::Metrics(*this, height);
}

// Spacing, encoding and flags bits have no field here and are ignored. Family and style brings the
// face along because bold is stored in fFace.
void BFont::CopyFrom(const BFont &font, uint32 mask) {
    if (mask & B_FONT_FAMILY_AND_STYLE) {
        fFile = font.fFile;
        fFace = font.fFace;
    }
    if (mask & B_FONT_SIZE)
        fSize = font.fSize;
    if (mask & B_FONT_SHEAR)
        fShear = font.fShear;
    if (mask & B_FONT_ROTATION)
        fRotation = font.fRotation;
    if (mask & B_FONT_FACE)
        fFace = font.fFace;
}

// Sizes are compared exactly: 10 and 10.4 differ, although both are drawn with the 10 pixel face.
bool BFont::operator==(const BFont &font) const {
    return fFile == font.fFile && fSize == font.fSize && fFace == font.fFace && fShear == font.fShear &&
           fRotation == font.fRotation;
}

namespace kit {

// The mutex is not recursive. TextWidth(), Metrics() and DrawText() take it themselves, so they
// must not be called by a thread that already holds it.
std::mutex &FontLock() {
    static std::mutex lock;
    return lock;
}

namespace {

// The opened faces by (file, pixel size). Closed when the process exits,
// after which no face is handed out any more.
struct FaceCache {
    std::map<std::pair<int32, int32>, TTF_Font *> faces;
    bool initialised = false;
    bool closed = false;
    // Faces are closed before TTF_Quit(), since closing one needs the library still running.
    ~FaceCache() {
        std::lock_guard<std::mutex> guard(FontLock());
        for (auto &entry : faces)
            if (entry.second != nullptr)
                TTF_CloseFont(entry.second);
        faces.clear();
        if (initialised)
            TTF_Quit();
        closed = true;
    }
};

FaceCache &Cache() {
    // This creates the mutex without locking it. Static objects are destroyed in reverse order of
    // construction, and the cache's destructor still needs the lock.
    FontLock();  // the lock outlives the cache: it is made first
    static FaceCache cache;
    return cache;
}

}  // namespace

// The caller must hold FontLock() during this call and while using the face. The cache owns the
// result, so it must not be closed; null means no face is available. A failed TTF_Init() is not
// remembered and is tried again on the next call.
TTF_Font *Face(const BFont &font) {
    FaceCache &cache = Cache();
    if (cache.closed)
        return nullptr;
    if (!cache.initialised) {
        if (TTF_Init() != 0)
            return nullptr;
        cache.initialised = true;
    }
    int32 bold = (font.Face() & B_BOLD_FACE) ? 1 : 0;
    // Packs family and weight into one number: bold mono is 1 * 2 + 1 = 3, which is split again
    // below into kFaceFiles[1][1].
    int32 file = font.FaceFileIndex() * 2 + bold;
    // Sizes round to whole pixels, at least 1: 12.4 gives 12, 12.5 gives 13 and 0 gives 1. Shear
    // and rotation are not part of the key and do not affect the face.
    int32 pixels = std::max<int32>(1, int32(std::lround(font.Size())));
    auto key = std::make_pair(file, pixels);
    auto it = cache.faces.find(key);
    if (it != cache.faces.end())
        return it->second;
    std::string path = std::string(CHIPLARK_FONT_DIR) + "/" + kFaceFiles[file / 2][file % 2];
    TTF_Font *face = TTF_OpenFont(path.c_str(), pixels);
    if (face != nullptr)
        TTF_SetFontHinting(face, TTF_HINTING_LIGHT);
    cache.faces[key] = face;  // a missing file is remembered as null too
    return face;
}

float TextWidth(const BFont &font, const char *text, int32 length) {
    if (length <= 0)
        return 0;
    std::lock_guard<std::mutex> guard(FontLock());
    TTF_Font *face = Face(font);
    // Without a face the width is estimated per byte, not per character: 5 bytes at size 10 give
    // 30.
    if (face == nullptr)
        return float(length) * font.Size() * 0.6f;
    // SDL2_ttf expects terminated text, so the given bytes are copied into a string.
    std::string piece(text, size_t(length));
    int w = 0, h = 0;
    if (TTF_SizeUTF8(face, piece.c_str(), &w, &h) != 0)
        return 0;
    return float(w);
}

void Metrics(const BFont &font, font_height *height) {
    std::lock_guard<std::mutex> guard(FontLock());
    TTF_Font *face = Face(font);
    // The estimate splits the size into ascent and descent: size 10 gives 8 and 2.
    if (face == nullptr) {
        height->ascent = font.Size() * 0.8f;
        height->descent = font.Size() * 0.2f;
        height->leading = 0;
        return;
    }
    height->ascent = float(TTF_FontAscent(face));
    // SDL2_ttf reports the descent as a negative offset from the baseline, while font_height holds
    // it as a positive distance.
    height->descent = float(-TTF_FontDescent(face));
    height->leading = float(std::max(0, TTF_FontLineSkip(face) - TTF_FontHeight(face)));
}

// Returns the width of the whole text even where clipping hides part of it, and 0 when nothing
// could be rendered.
float DrawText(SDL_Surface *surface, const Clip &clip, const BFont &font, const char *text, int32 length, float x,
               float baseline, rgb_color color) {
    if (length <= 0 || surface == nullptr)
        return 0;
    std::string piece(text, size_t(length));
    std::lock_guard<std::mutex> guard(FontLock());
    TTF_Font *face = Face(font);
    if (face == nullptr)
        return 0;
    SDL_Color fg = {color.red, color.green, color.blue, 255};
    SDL_Surface *glyphs = TTF_RenderUTF8_Blended(face, piece.c_str(), fg);
    if (glyphs == nullptr)
        return 0;
    // argb is either the same surface as glyphs or a converted copy. If the conversion fails,
    // nothing is drawn but the width is still returned.
    SDL_Surface *argb = glyphs;
    if (glyphs->format->format != SDL_PIXELFORMAT_ARGB8888)
        argb = SDL_ConvertSurfaceFormat(glyphs, SDL_PIXELFORMAT_ARGB8888, 0);
    int32 ox = int32(std::lround(x));
    // The rendered image starts one ascent above the baseline: baseline 20 with ascent 10 puts its
    // top row at 10.
    int32 oy = int32(std::lround(baseline)) - TTF_FontAscent(face);
    if (argb != nullptr) {
        // Blend each glyph pixel over the buffer by its coverage.
        for (int32 row = 0; row < argb->h; row++) {
            int32 dy = oy + row;
            // The clip has not been narrowed to the buffer here, so the buffer's own limits are
            // tested as well.
            if (dy < clip.top || dy > clip.bottom || dy < 0 || dy >= surface->h)
                continue;
            const uint32 *src =
                reinterpret_cast<const uint32 *>(static_cast<const uint8 *>(argb->pixels) + row * argb->pitch);
            uint32 *dst = reinterpret_cast<uint32 *>(static_cast<uint8 *>(surface->pixels) + dy * surface->pitch);
            for (int32 col = 0; col < argb->w; col++) {
                int32 dx = ox + col;
                if (dx < clip.left || dx > clip.right || dx < 0 || dx >= surface->w)
                    continue;
                uint32 a = src[col] >> 24;
                if (a == 0)
                    continue;
                uint32 d = dst[dx];
                // Coverage 255 gives the text colour exactly. Black text at coverage 128 over 216
                // gives 216 * 127 / 255, cut down to 107.
                auto mix = [a](uint32 s, uint32 t) { return (s * a + t * (255 - a)) / 255; };
                uint32 r = mix(color.red, (d >> 16) & 0xff);
                uint32 g = mix(color.green, (d >> 8) & 0xff);
                uint32 b = mix(color.blue, d & 0xff);
                dst[dx] = 0xff000000u | (r << 16) | (g << 8) | b;
            }
        }
        // Freed only when it is a separate copy; glyphs is released below in both cases.
        if (argb != glyphs)
            SDL_FreeSurface(argb);
    }
    int w = 0, h = 0;
    // Measured directly because the lock is already held; calling TextWidth() here would deadlock.
    TTF_SizeUTF8(face, piece.c_str(), &w, &h);
    SDL_FreeSurface(glyphs);
    return float(w);
}

}  // namespace kit
