// The about window's buttons, and the bitmap copy that fills its logos.
#include "ui_fixture.h"

#include <Bitmap.h>

#include <algorithm>
#include <cstring>

#include <sys/mman.h>
#include <unistd.h>

#include "ui/AboutWindow.h"
#include "ui/Misc.h"

// Checks the about window's link and done buttons by clicking them, then Misc::BlitToBBitmap() on
// its own. Link presses are observed from outside the process: a script standing in for xdg-open
// writes down each address, and the test polls that file. The copy test pairs a source buffer that
// ends at an inaccessible page with a bitmap prefilled with a marker, so that reading too far
// faults and bytes written outside the copied area show up.
class AboutWindowTest : public UiTest {};

// A fake xdg-open first on PATH: each launch appends its argument to a file.
TEST_F(AboutWindowTest, EachLinkPressLaunchesOnceAndOnlyDoneCloses) {
    const std::string bin = path("bin"), log = path("launched.txt");
    std::filesystem::create_directories(bin);
    {
        // The inner scope closes the script before anything runs it, so its text is flushed and no
        // write handle is left open.
        std::ofstream script(bin + "/xdg-open");
        script << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << log << "'\n";
    }
    std::filesystem::permissions(bin + "/xdg-open", std::filesystem::perms::owner_all);
    const char *old_path = std::getenv("PATH");
    setenv("PATH", (bin + ":" + (old_path ? old_path : "/usr/bin:/bin")).c_str(), 1);

    ASSERT_TRUE(plugin_->About(false));
    BWindow *window = opened();
    ASSERT_NE(window, nullptr);
    EXPECT_STREQ(window->Title(), "About chiplark");
    click(window, "lark_web");
    click(window, "lark_web");
    click(window, "pinecone_web");

    // The openers run detached: wait for all three lines.
    std::vector<std::string> lines;
    // Gives up after 500 waits of 10 ms, about five seconds. The file is read afresh each time, as
    // more lines may have arrived.
    for (int tries = 0; tries < 500 && lines.size() < 3; tries++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        lines.clear();
        std::ifstream in(log);
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
    }
    // Counted per address, since detached openers may finish in any order.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), kChiplarkHomePage), 2);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), kAuthorHomePage), 1);
    EXPECT_EQ(lines.size(), 3u);
    EXPECT_EQ(kit::CountWindows(), 1) << "a link button leaves the window open";

    EXPECT_TRUE(click_closing(window, "done"));
    setenv("PATH", old_path ? old_path : "/usr/bin:/bin", 1);
}

// Source pixels placed so that their last byte is the last readable byte
// before an inaccessible page: reading one byte too many faults.
class GuardedSource {
public:
    explicit GuardedSource(size_t length) {
        page_ = size_t(sysconf(_SC_PAGESIZE));
        // The added page keeps one data page even for length 0. With 4096-byte pages, 3072 bytes
        // get 1 + 1 = 2 data pages, and bytes_ starts at 8192 - 3072 = 5120.
        size_t data_pages = (length + page_ - 1) / page_ + 1;
        size_ = (data_pages + 1) * page_;
        void *map = mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        base_ = map == MAP_FAILED ? nullptr : static_cast<unsigned char *>(map);
        if (base_ != nullptr)
            mprotect(base_ + data_pages * page_, page_, PROT_NONE);
        bytes_ = base_ + data_pages * page_ - length;
        // 251 is prime and larger than the tested row lengths, so a copy that is off by one row
        // gives different values.
        for (size_t i = 0; i < length; i++)
            bytes_[i] = static_cast<unsigned char>(i % 251);
    }
    ~GuardedSource() {
        if (base_ != nullptr)
            munmap(base_, size_);
    }
    unsigned char *bytes() const { return bytes_; }

private:
    size_t page_ = 0, size_ = 0;
    unsigned char *base_ = nullptr;
    unsigned char *bytes_ = nullptr;
};

TEST(BlitToBBitmap, CopiesRowsOfRowLengthAndLeavesTheRestAlone) {
    struct Case {
        BRect bounds;
        // One less than the pixel size, as a BRect includes its right and bottom edges: bounds to
        // 96 and 32 make a 97 by 33 bitmap whose last column and row stay untouched.
        int32 rows, row_length;  // what must be copied
    };
    const Case cases[] = {
        {BRect(0, 0, 96, 32), 32, 96},      // the word mark: 3072 bytes
        {BRect(0, 0, 200, 153), 153, 200},  // the lark: 30600 bytes
        {BRect(0, 0, 0, 0), 0, 0},          // one pixel: nothing
        {BRect(0, 0, 10, 0), 0, 10},        // no rows
        {BRect(0, 0, 0, 10), 10, 0},        // rows of no length
        {BRect(0, 0, 4.9f, 2.9f), 2, 4},    // fractions drop toward zero
    };
    constexpr uint8 kUntouched = 0xEE;
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "bounds right " << c.bounds.right << " bottom " << c.bounds.bottom);
        BBitmap *bitmap = new BBitmap(c.bounds, B_CMAP8);
        ASSERT_TRUE(bitmap->IsValid());
        std::memset(bitmap->Bits(), kUntouched, size_t(bitmap->BitsLength()));
        GuardedSource source(size_t(c.rows) * size_t(c.row_length));

        Misc::BlitToBBitmap(bitmap, source.bytes());

        const uint8 *bits = static_cast<const uint8 *>(bitmap->Bits());
        const int32 stride = bitmap->BytesPerRow();
        int32 wrong = 0;
        for (int32 offset = 0; offset < bitmap->BitsLength(); offset++) {
            int32 row = offset / stride, column = offset % stride;
            // Row padding up to the stride must still hold the marker, as must the last row and
            // column. In the 4.9 by 2.9 case, row 1, column 3 must hold source byte 1 * 4 + 3 = 7.
            bool copied = row < c.rows && column < c.row_length && c.rows > 0 && c.row_length > 0;
            uint8 want = copied ? uint8((row * c.row_length + column) % 251) : kUntouched;
            wrong += bits[offset] != want;
        }
        EXPECT_EQ(wrong, 0);
        delete bitmap;
    }
}
