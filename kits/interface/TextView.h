// BTextView: a block of UTF-8 text with style runs, wrapped to the text
// rectangle. A run is an offset with the font and colour that hold from
// there up to the next run's offset; the first run starts at 0. In a
// stylable view SetFontAndColor() restyles the selection only; in a plain
// one it restyles the whole text. Offsets count bytes. Tabs advance to the
// next multiple of the tab width (28 pixels).
//
// RunArray() hands out a copy of the runs of a range (FreeRunArray frees
// it), which is also how tests read the styling back.
#ifndef CHIPLARK_KITS_TEXTVIEW_H
#define CHIPLARK_KITS_TEXTVIEW_H

#include <Font.h>
#include <View.h>

#include <string>
#include <vector>

struct text_run {
    int32 offset;
    BFont font;
    rgb_color color;
};

struct text_run_array {
    int32 count;
    text_run runs[1];
};

class BTextView : public BView {
public:
    BTextView(BRect frame, const char *name, BRect textRect, uint32 resizingMode,
              uint32 flags = B_WILL_DRAW | B_NAVIGABLE);
    BTextView(BRect frame, const char *name, BRect textRect, const BFont *initialFont, const rgb_color *initialColor,
              uint32 resizingMode, uint32 flags = B_WILL_DRAW | B_NAVIGABLE);
    virtual ~BTextView();

    virtual void Draw(BRect updateRect);
    virtual void FrameResized(float newWidth, float newHeight);

    void SetText(const char *text, const text_run_array *runs = NULL);
    void SetText(const char *text, int32 length, const text_run_array *runs = NULL);
    void Insert(const char *text, const text_run_array *runs = NULL);
    const char *Text() const { return fText.c_str(); }
    int32 TextLength() const { return int32(fText.size()); }
    char ByteAt(int32 offset) const;

    void SetStylable(bool stylable) { fStylable = stylable; }
    bool IsStylable() const { return fStylable; }
    void MakeEditable(bool editable = true) { fEditable = editable; }
    bool IsEditable() const { return fEditable; }
    void MakeSelectable(bool selectable = true) { fSelectable = selectable; }
    bool IsSelectable() const { return fSelectable; }
    void SetWordWrap(bool wrap);
    bool DoesWordWrap() const { return fWordWrap; }
    void SetAlignment(alignment flag) {
        fAlignment = flag;
        Invalidate();
    }
    alignment Alignment() const { return fAlignment; }
    void SetTabWidth(float width) {
        fTabWidth = width;
        Invalidate();
    }
    float TabWidth() const { return fTabWidth; }

    // Selection, clamped to the text; start and end are swapped if needed.
    void Select(int32 startOffset, int32 endOffset);
    void GetSelection(int32 *startOffset, int32 *endOffset) const;

    void SetFontAndColor(const BFont *font, uint32 mode = B_FONT_ALL, const rgb_color *color = NULL);
    void SetFontAndColor(int32 startOffset, int32 endOffset, const BFont *font, uint32 mode = B_FONT_ALL,
                         const rgb_color *color = NULL);
    // The font and colour at an offset (past the end: those of the last run).
    void GetFontAndColor(int32 offset, BFont *font, rgb_color *color = NULL) const;
    text_run_array *RunArray(int32 startOffset, int32 endOffset, int32 *length = NULL) const;
    static void FreeRunArray(text_run_array *array);

    void SetTextRect(BRect rect);
    BRect TextRect() const { return fTextRect; }
    int32 CountLines() const;
    // Height in pixels of the lines from startLine to endLine inclusive.
    float TextHeight(int32 startLine, int32 endLine) const;

    // Kit side: one laid-out piece of a line, for drawing and measuring.
    struct Piece {
        int32 start;
        int32 end;
        float x;
        int32 run;
    };
    struct Line {
        int32 start;
        int32 end;
        float top;
        float ascent;
        float height;
        float width;
        std::vector<Piece> pieces;
    };
    std::vector<Line> _Layout() const;

private:
    struct Run {
        int32 offset;
        BFont font;
        rgb_color color;
    };
    void _SplitAt(int32 offset);
    void _MergeRuns();
    int32 _RunIndexAt(int32 offset) const;

    std::string fText;
    std::vector<Run> fRuns;
    BRect fTextRect;
    int32 fSelStart;
    int32 fSelEnd;
    bool fStylable;
    bool fEditable;
    bool fSelectable;
    bool fWordWrap;
    alignment fAlignment;
    float fTabWidth;
};

#endif
