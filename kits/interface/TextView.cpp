// BTextView: text, style runs, word-wrapped layout and drawing.
//
// The runs are kept normalised: the first starts at 0, offsets rise, no
// run starts at or past the end of the text (except the one at 0 of an
// empty text), and no two neighbours have the same font and colour.
#include <TextView.h>

#include "KitPrivate.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

// Holds a text as one byte string plus a list of style runs, and turns both into wrapped lines
// when they are needed. Edits change the string first, then restyle ranges through
// SetFontAndColor, which splits runs at the range's ends, changes the runs between and merges
// equal neighbours. _Layout builds lines and their pieces from the text, the runs and the text
// rectangle; nothing is cached, so counting lines, measuring height and drawing each lay out the
// whole text again. Offsets are bytes, and the run list must never be empty because lookups index
// it unchecked.
BTextView::BTextView(BRect frame, const char *name, BRect textRect, uint32 resizingMode, uint32 flags)
    : BTextView(frame, name, textRect, nullptr, nullptr, resizingMode, flags) {}

BTextView::BTextView(BRect frame, const char *name, BRect textRect, const BFont *initialFont,
                     const rgb_color *initialColor, uint32 resizingMode, uint32 flags)
    : BView(frame, name, resizingMode, flags), fTextRect(textRect), fSelStart(0), fSelEnd(0), fStylable(false),
      fEditable(true), fSelectable(true), fWordWrap(true), fAlignment(B_ALIGN_LEFT), fTabWidth(28) {
    if (initialFont != nullptr)
        SetFont(initialFont);
    // Reading the font back from the view gives the first run a complete font whether or not an
    // initial one was passed. This run at offset 0 is the one the other methods rely on.
    BFont font;
    GetFont(&font);
    fRuns.push_back(Run{0, font, initialColor ? *initialColor : make_color(0, 0, 0)});
}

BTextView::~BTextView() = default;

// The text rectangle stays as it was, so a new frame size does not change where lines wrap.
void BTextView::FrameResized(float, float) { Invalidate(); }

void BTextView::SetText(const char *text, const text_run_array *runs) {
    SetText(text, text != nullptr ? int32(std::strlen(text)) : 0, runs);
}

void BTextView::SetText(const char *text, int32 length, const text_run_array *runs) {
    fText.assign(text != nullptr ? text : "", text != nullptr ? size_t(std::max(0, length)) : 0);
    // The style of the old first run survives and becomes the base for the new text, also for
    // bytes before the first entry of runs.
    Run base = fRuns.front();
    base.offset = 0;
    fRuns.assign(1, base);
    if (runs != nullptr) {
        for (int32 i = 0; i < runs->count; i++) {
            int32 start = runs->runs[i].offset;
            int32 end = i + 1 < runs->count ? runs->runs[i + 1].offset : TextLength();
            bool stylable = fStylable;
            // Without this a plain view would apply each entry to the whole text. The flag is put
            // back after each call, so the view stays plain for later style changes.
            fStylable = true;
            SetFontAndColor(start, end, &runs->runs[i].font, B_FONT_ALL, &runs->runs[i].color);
            fStylable = stylable;
        }
    }
    fSelStart = fSelEnd = 0;
    Invalidate();
}

void BTextView::Insert(const char *text, const text_run_array *runs) {
    if (text == nullptr)
        return;
    int32 at = fSelStart;
    int32 length = int32(std::strlen(text));
    fText.insert(size_t(at), text, size_t(length));
    // A run that starts exactly at the insertion point stays put, so the new bytes take its style.
    // With runs at 0 and 5, inserting 3 bytes at 4 moves the second run to 8; inserting at 5
    // leaves it at 5.
    for (Run &run : fRuns)
        if (run.offset > at)
            run.offset += length;
    if (runs != nullptr) {
        bool stylable = fStylable;
        fStylable = true;
        for (int32 i = 0; i < runs->count; i++) {
            // Offsets in runs count from the start of the inserted text, so they are shifted by
            // at. The last entry ends with the inserted bytes and does not reach the old text
            // after them.
            int32 start = at + runs->runs[i].offset;
            int32 end = at + (i + 1 < runs->count ? runs->runs[i + 1].offset : length);
            SetFontAndColor(start, end, &runs->runs[i].font, B_FONT_ALL, &runs->runs[i].color);
        }
        fStylable = stylable;
    }
    fSelStart = fSelEnd = at + length;
    _MergeRuns();
    Invalidate();
}

char BTextView::ByteAt(int32 offset) const {
    if (offset < 0 || offset >= TextLength())
        return 0;
    return fText[size_t(offset)];
}

void BTextView::SetWordWrap(bool wrap) {
    fWordWrap = wrap;
    Invalidate();
}

void BTextView::Select(int32 startOffset, int32 endOffset) {
    int32 length = TextLength();
    // Ends may come in either order and lie outside the text: Select(9, 4) on 6 bytes becomes 6
    // and 4, then selects 4 to 6.
    startOffset = std::clamp(startOffset, 0, length);
    endOffset = std::clamp(endOffset, 0, length);
    if (startOffset > endOffset)
        std::swap(startOffset, endOffset);
    fSelStart = startOffset;
    fSelEnd = endOffset;
}

void BTextView::GetSelection(int32 *startOffset, int32 *endOffset) const {
    if (startOffset != nullptr)
        *startOffset = fSelStart;
    if (endOffset != nullptr)
        *endOffset = fSelEnd;
}

// Finds the last run that starts at or before offset: with runs at 0, 5 and 9, offset 7 gives
// index 1. An offset past the end gives the last run, a negative one the first.
int32 BTextView::_RunIndexAt(int32 offset) const {
    int32 index = 0;
    for (int32 i = 0; i < int32(fRuns.size()); i++)
        if (fRuns[size_t(i)].offset <= offset)
            index = i;
    return index;
}

void BTextView::_SplitAt(int32 offset) {
    // No split is needed at 0, where a run already starts, nor at the end, where no run may start.
    if (offset <= 0 || offset >= TextLength())
        return;
    int32 index = _RunIndexAt(offset);
    if (fRuns[size_t(index)].offset == offset)
        return;
    Run copy = fRuns[size_t(index)];
    copy.offset = offset;
    fRuns.insert(fRuns.begin() + index + 1, copy);
}

void BTextView::_MergeRuns() {
    std::vector<Run> merged;
    for (const Run &run : fRuns) {
        // Testing for an empty result first keeps the run at 0 even when the text is empty and 0
        // >= TextLength() holds. Later runs are dropped if they start past the text or repeat the
        // style before them.
        if (!merged.empty() &&
            (run.offset >= TextLength() || (run.font == merged.back().font && run.color == merged.back().color)))
            continue;
        merged.push_back(run);
    }
    merged.front().offset = 0;
    fRuns.swap(merged);
}

void BTextView::SetFontAndColor(const BFont *font, uint32 mode, const rgb_color *color) {
    SetFontAndColor(fSelStart, fSelEnd, font, mode, color);
}

void BTextView::SetFontAndColor(int32 startOffset, int32 endOffset, const BFont *font, uint32 mode,
                                const rgb_color *color) {
    int32 length = TextLength();
    if (!fStylable) {
        // A plain text view has one style for all its text.
        startOffset = 0;
        // At least 1, so that the loop below still reaches the run at 0 of an empty text and its
        // style applies to text set later.
        endOffset = std::max(length, 1);
        fRuns.resize(1);
    } else {
        startOffset = std::clamp(startOffset, 0, length);
        endOffset = std::clamp(endOffset, 0, length);
        if (startOffset >= endOffset)
            return;
        // After both splits the range is made of whole runs, so the loop can restyle them without
        // touching text outside. One run over 10 bytes with range 3 to 6 becomes runs at 0, 3 and
        // 6.
        _SplitAt(startOffset);
        _SplitAt(endOffset);
    }
    for (Run &run : fRuns) {
        if (run.offset < startOffset || run.offset >= endOffset)
            continue;
        if (font != nullptr)
            run.font.CopyFrom(*font, mode);
        if (color != nullptr)
            run.color = *color;
    }
    _MergeRuns();
    Invalidate();
}

void BTextView::GetFontAndColor(int32 offset, BFont *font, rgb_color *color) const {
    const Run &run = fRuns[size_t(_RunIndexAt(offset))];
    if (font != nullptr)
        *font = run.font;
    if (color != nullptr)
        *color = run.color;
}

// Copies the styles of a range into a malloc'ed block that the caller releases with FreeRunArray.
// An empty range still yields one run, the style at startOffset. The length returned is the
// block's size in bytes, not the number of runs.
text_run_array *BTextView::RunArray(int32 startOffset, int32 endOffset, int32 *length) const {
    int32 textLength = TextLength();
    startOffset = std::clamp(startOffset, 0, textLength);
    endOffset = std::clamp(endOffset, startOffset, textLength);
    std::vector<const Run *> picked;
    int32 first = _RunIndexAt(startOffset);
    for (int32 i = first; i < int32(fRuns.size()); i++) {
        if (i != first && fRuns[size_t(i)].offset >= endOffset)
            break;
        picked.push_back(&fRuns[size_t(i)]);
    }
    size_t count = picked.size();
    size_t bytes = sizeof(text_run_array) + (count > 1 ? count - 1 : 0) * sizeof(text_run);
    void *memory = std::malloc(bytes);
    if (memory == nullptr)
        return nullptr;
    auto *array = static_cast<text_run_array *>(memory);
    array->count = int32(count);
    for (size_t i = 0; i < count; i++) {
        // Offsets in the copy count from startOffset.
        text_run *run = new (&array->runs[i]) text_run;
        // The first run may begin before the range, hence the floor of 0: for startOffset 8, runs
        // at 5 and 12 become 0 and 4.
        run->offset = std::max(0, picked[i]->offset - startOffset);
        run->font = picked[i]->font;
        run->color = picked[i]->color;
    }
    if (length != nullptr)
        *length = int32(bytes);
    return array;
}

void BTextView::FreeRunArray(text_run_array *array) {
    std::free(array);  // text_run is trivially destructible
}

void BTextView::SetTextRect(BRect rect) {
    fTextRect = rect;
    Invalidate();
}

// --- layout ----------------------------------------------------------------

std::vector<BTextView::Line> BTextView::_Layout() const {
    std::vector<Line> lines;
    // Edges are inclusive, so the width in pixels is one more than right - left.
    const float width = fTextRect.Width() + 1;
    const int32 n = TextLength();
    const char *text = fText.c_str();
    float top = 0;
    Line line{0, 0, 0, 0, 0, 0, {}};
    float x = 0;

    // Closes the current line at end and starts the next one there. The tallest ascent and the
    // deepest descent plus leading among its pieces set the height; a line without pieces takes
    // them from the run at its start, so blank lines keep their height.
    auto finish = [&](int32 end) {
        line.end = end;
        line.width = x;
        float ascent = 0, below = 0;
        auto account = [&](const BFont &font) {
            font_height fh;
            font.GetHeight(&fh);
            ascent = std::max(ascent, fh.ascent);
            below = std::max(below, fh.descent + fh.leading);
        };
        if (line.pieces.empty())
            account(fRuns[size_t(_RunIndexAt(line.start))].font);
        for (const Piece &piece : line.pieces)
            account(fRuns[size_t(piece.run)].font);
        line.top = top;
        line.ascent = std::ceil(ascent);
        line.height = std::ceil(ascent + below);
        top += line.height;
        lines.push_back(line);
        line = Line{end, end, 0, 0, 0, 0, {}};
        x = 0;
    };

    int32 i = 0;
    while (i < n) {
        char c = text[i];
        if (c == '\n') {
            finish(i);
            // The newline belongs to neither line, so the new line starts one byte further on.
            line.start = line.end = i + 1;
            i++;
            continue;
        }
        int32 run = _RunIndexAt(i);
        if (c == '\t') {
            // Moves to the next stop strictly beyond x: with a tab width of 28, x = 30 goes to 56,
            // and so does x = 28.
            float stop = fTabWidth > 0 ? (std::floor(x / fTabWidth) + 1) * fTabWidth : x;
            line.pieces.push_back(Piece{i, i + 1, x, run});
            x = stop;
            i++;
            continue;
        }
        if (c == ' ') {
            line.pieces.push_back(Piece{i, i + 1, x, run});
            x += fRuns[size_t(run)].font.StringWidth(" ");
            i++;
            continue;
        }
        // A word, cut into pieces where the style changes.
        int32 j = i;
        while (j < n && text[j] != ' ' && text[j] != '\t' && text[j] != '\n')
            j++;
        std::vector<Piece> word;
        float w = 0;
        for (int32 k = i; k < j;) {
            int32 r = _RunIndexAt(k);
            // Each pass moves k forward only because run offsets strictly rise.
            int32 next = r + 1 < int32(fRuns.size()) ? std::min(j, fRuns[size_t(r + 1)].offset) : j;
            word.push_back(Piece{k, next, w, r});
            w += fRuns[size_t(r)].font.StringWidth(text + k, next - k);
            k = next;
        }
        // The whole word moves down, even if its style changes midway: at width 100, x = 70 and w
        // = 40 wrap. A word at x = 0 stays, so one wider than the rectangle overflows and makes no
        // empty line before it.
        if (fWordWrap && x > 0 && x + w > width)
            finish(i);
        for (Piece &piece : word) {
            piece.x += x;
            line.pieces.push_back(piece);
        }
        x += w;
        i = j;
    }
    // Runs for empty text and after a final newline too, so there is at least one line and "a\n"
    // has two.
    finish(n);
    return lines;
}

int32 BTextView::CountLines() const { return int32(_Layout().size()); }

float BTextView::TextHeight(int32 startLine, int32 endLine) const {
    std::vector<Line> lines = _Layout();
    float height = 0;
    // Both line numbers are inclusive and count from 0, so TextHeight(0, 0) is the first line's
    // height. Numbers outside the layout add nothing.
    for (int32 i = std::max(0, startLine); i <= endLine && i < int32(lines.size()); i++)
        height += lines[size_t(i)].height;
    return height;
}

void BTextView::Draw(BRect) {
    const float width = fTextRect.Width() + 1;
    for (const Line &line : _Layout()) {
        // For a width of 200 and a line of 150, centring shifts by 25 and right alignment by 50.
        // The line's width includes its trailing spaces.
        float shift = fAlignment == B_ALIGN_CENTER  ? std::floor((width - line.width) / 2)
                      : fAlignment == B_ALIGN_RIGHT ? width - line.width
                                                    : 0;
        float baseline = fTextRect.top + line.top + line.ascent;
        for (const Piece &piece : line.pieces) {
            char c = fText[size_t(piece.start)];
            if (c == '\t' || c == ' ')
                continue;
            const Run &run = fRuns[size_t(piece.run)];
            DrawTextWith(fText.c_str() + piece.start, piece.end - piece.start,
                         BPoint(fTextRect.left + shift + piece.x, baseline), run.font, run.color);
        }
    }
}
