// Shared pieces of the expansion-chip tests: a sound unit with one chip
// attached and only the chip's channel heard, and checks of a chip's
// handler lists.
#ifndef CHIPLARK_TESTS_EXT_FIXTURE_H
#define CHIPLARK_TESTS_EXT_FIXTURE_H

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

#include "apu/nes_apu.h"

namespace exttest {

// Write and Process are the chip's register write handler and its
// per-sample generator, used by w() and run().
template <void (*Write)(uint32_t, uint8_t), int32_t (*Process)(void)>
class ChipUnit : public ::testing::Test {
protected:
    apustate_t *unit = nullptr;
    void TearDown() override {
        apu_destroy(unit);
        apu_setcontext(nullptr);
    }
    // A fresh 16-bit unit with only the expansion channel heard, no filter,
    // and chip attached; the caller resets it.
    void attach_chip(const extsound_t *chip, int rate, int fps) {
        apu_destroy(unit);
        unit = apu_create(rate, fps, 16);
        ASSERT_NE(unit, nullptr);
        apu_setfilter(0);
        for (int i = 0; i < 5; i++)
            apu_setchan(i, false);
        apu_setext(unit, chip);
    }
    static void w(std::initializer_list<std::pair<uint32_t, uint8_t>> writes) {
        for (auto [a, v] : writes)
            Write(a, v);
    }
    static std::vector<int32_t> run(int n) {
        std::vector<int32_t> out;
        for (int i = 0; i < n; i++)
            out.push_back(Process());
        return out;
    }
};

// One expected entry of a handler list.
template <typename Handler>
struct Range {
    uint32_t first;
    uint32_t last;
    Handler handler;
};
using ReadRange = Range<uint8_t (*)(uint32_t)>;
using WriteRange = Range<void (*)(uint32_t, uint8_t)>;

// The list holds exactly the expected entries, in order, then the end record.
template <typename Entry, typename Handler>
void expect_list(const Entry *list, std::initializer_list<Range<Handler>> want) {
    ASSERT_NE(list, nullptr);
    std::size_t i = 0;
    for (const auto &r : want) {
        SCOPED_TRACE(::testing::Message() << "entry " << i);
        EXPECT_EQ(list[i].first, r.first);
        EXPECT_EQ(list[i].last, r.last);
        EXPECT_EQ(list[i].handler, r.handler);
        i++;
    }
    EXPECT_EQ(list[i].first, NES6502_END_OF_LIST);
    EXPECT_EQ(list[i].handler, nullptr);
}

inline void expect_reads(const memread_t *list, std::initializer_list<ReadRange> want) { expect_list(list, want); }
inline void expect_writes(const memwrite_t *list, std::initializer_list<WriteRange> want) { expect_list(list, want); }

}  // namespace exttest

#endif
