// Styled text: runs split and merge exactly where the ranges say.
#include <TextView.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

// The runs of the whole text, as (offset, font) pairs.
static std::vector<std::pair<int32, BFont>> Runs(const BTextView &view) {
    std::vector<std::pair<int32, BFont>> out;
    // The caller owns the returned array, so offsets and fonts are copied out before it is freed.
    // A null array gives an empty result.
    text_run_array *array = view.RunArray(0, view.TextLength());
    for (int32 i = 0; array != nullptr && i < array->count; i++)
        out.emplace_back(array->runs[i].offset, array->runs[i].font);
    BTextView::FreeRunArray(array);
    return out;
}

TEST(TextView, SelectionsStyleExactlyTheirRanges) {
    // A title, a bold heading with a fixed value, styled the way the song
    // information dialog does it.
    const std::string text = "Tune\n\n\nArtist(s):\nA\n\n";
    BTextView view(BRect(0, 0, 200, 100), "t", BRect(0, 0, 200, 100), B_FOLLOW_NONE);
    view.SetText(text.c_str());
    view.SetStylable(true);
    // The end of a selection is exclusive: the title is 0 to 4, the line feeds 4 to 7, the heading
    // with its line feed 7 to 18 and the value 18 to 21.
    view.Select(0, 4);
    view.SetFontAndColor(be_bold_font, B_FONT_ALL, nullptr);
    BFont title;
    // Reads back the bold font just set and changes only its size, so the title stays bold at 18.
    view.GetFontAndColor(0, &title, nullptr);
    title.SetSize(18);
    view.SetFontAndColor(&title, B_FONT_ALL, nullptr);
    view.Select(7, 18);
    view.SetFontAndColor(be_bold_font);
    view.Select(18, int32(text.size()));
    view.SetFontAndColor(be_fixed_font);

    auto runs = Runs(view);
    // Three ranges were styled; the untouched line feeds between title and heading make the fourth
    // run.
    ASSERT_EQ(runs.size(), 4u);
    EXPECT_EQ(runs[0].first, 0);
    EXPECT_EQ(runs[0].second.Size(), 18);
    EXPECT_TRUE(runs[0].second.Face() & B_BOLD_FACE);
    EXPECT_EQ(runs[1].first, 4);
    EXPECT_EQ(runs[1].second, *be_plain_font) << "the line feeds keep the view's font";
    EXPECT_EQ(runs[2].first, 7);
    EXPECT_EQ(runs[2].second, *be_bold_font);
    EXPECT_EQ(runs[3].first, 18);
    EXPECT_EQ(runs[3].second, *be_fixed_font);

    rgb_color color;
    BFont at;
    // Offset 17 is the heading's own line feed, the last position before the next run begins.
    view.GetFontAndColor(17, &at, &color);
    EXPECT_EQ(at, *be_bold_font);
    EXPECT_EQ(color, make_color(0, 0, 0)) << "no colour given: the text keeps its colour";
    view.GetFontAndColor(1000, &at);
    EXPECT_EQ(at, *be_fixed_font) << "past the end: the last run";
}

TEST(TextView, EmptyRangesAndPlainViews) {
    BTextView view(BRect(0, 0, 200, 100), "t", BRect(0, 0, 200, 100), B_FOLLOW_NONE);
    view.SetText("\n\n\nabc");
    view.SetStylable(true);
    view.Select(0, 0);
    BFont big(be_bold_font);
    // Differs from the plain font in both face and size, so either one leaking into the text would
    // show.
    big.SetSize(18);
    view.SetFontAndColor(&big);
    ASSERT_EQ(Runs(view).size(), 1u) << "an empty selection restyles nothing";
    EXPECT_EQ(Runs(view)[0].second, *be_plain_font);

    // Setting the same font over a run merges it away again.
    view.Select(1, 3);
    // Without merging, the cuts at 1 and 3 would leave three runs with equal fonts.
    view.SetFontAndColor(be_plain_font);
    EXPECT_EQ(Runs(view).size(), 1u);

    // Only the size changes with B_FONT_SIZE.
    view.Select(3, 6);
    // The font passed is bold too, but the mask lets only its size through.
    view.SetFontAndColor(&big, B_FONT_SIZE);
    BFont sized;
    view.GetFontAndColor(4, &sized);
    EXPECT_EQ(sized.Size(), 18);
    EXPECT_FALSE(sized.Face() & B_BOLD_FACE);

    // SetStylable() is not called here, so styling the first word has to restyle the whole text.
    BTextView plain(BRect(0, 0, 200, 100), "p", BRect(0, 0, 200, 100), B_FOLLOW_NONE);
    plain.SetText("one two");
    plain.Select(0, 3);
    plain.SetFontAndColor(be_bold_font);
    auto runs = Runs(plain);
    ASSERT_EQ(runs.size(), 1u) << "a plain view has one style for all its text";
    EXPECT_EQ(runs[0].second, *be_bold_font);
    EXPECT_STREQ(plain.Text(), "one two");
    EXPECT_EQ(plain.TextLength(), 7);
}

TEST(TextView, WrapsAtTheTextRectAndCountsLines) {
    BTextView view(BRect(0, 0, 60, 100), "t", BRect(0, 0, 60, 100), B_FOLLOW_NONE);
    view.SetText("alpha beta gamma delta\n\nend");
    int32 lines = view.CountLines();
    // The empty line and the last word take two lines, so the four words must wrap onto at least
    // three.
    EXPECT_GE(lines, 5) << "four words cannot share a 61-pixel line";
    float one = view.TextHeight(0, 0);
    EXPECT_GT(one, 8);
    // Line numbers are inclusive, so (0, 0) measures one line and (0, lines - 1) all of them. With
    // a single font the total is an exact multiple.
    EXPECT_FLOAT_EQ(view.TextHeight(0, lines - 1), one * float(lines));
}
