/*
 * Exercises the table that maps small integer handles to FileContext objects, the buffer
 * allocator, and the rule for host bytes per line. The slot tests share one table that outlives
 * each test, so the fixture empties it afterwards and then checks that no allocation is left. The
 * line size cases need no slot: they fill four fields of a zeroed context on the stack and compare
 * the result of hostLineBytesFor with a table.
 */
#include "api/context.h"

#include <gtest/gtest.h>

#include "support/mem_io.h"

using namespace zed;

namespace {

class SlotTest : public ::testing::Test {
  protected:
    // The order matters: slots left occupied by the test are freed first, because their contexts
    // would otherwise count as live, and the injected failure is reset so that it cannot reach the
    // next test.
    void TearDown() override {
        for (int16_t h = 0; h < kSlotCount; ++h) {
            if (getContext(h)) freeSlot(h);
        }
        testhooks::failAllocation(0);
        EXPECT_EQ(testhooks::liveAllocations(), 0);
    }
};

TEST_F(SlotTest, FourSlotsThenFullAndLowestFreeIsReused) {
    for (int16_t expected = 0; expected < kSlotCount; ++expected) {
        EXPECT_EQ(allocSlot(), expected);
    }
    EXPECT_EQ(allocSlot(), ZED_TABLE_FULL);
    // Kept across the free and the reuse of slot 1, to show that neither moves the context of
    // another slot.
    FileContext *two = getContext(2);
    freeSlot(1);
    EXPECT_EQ(getContext(1), nullptr);
    EXPECT_EQ(allocSlot(), 1);
    EXPECT_EQ(getContext(2), two);  // the others are untouched
}

TEST_F(SlotTest, FreshContextIsAllZero) {
    const int16_t h = allocSlot();
    ASSERT_GE(h, 0);
    // Read as raw bytes, so padding must be zero as well as the named fields.
    const auto *bytes = reinterpret_cast<const uint8_t *>(getContext(h));
    for (size_t i = 0; i < sizeof(FileContext); ++i) ASSERT_EQ(bytes[i], 0) << "byte " << i;
}

TEST_F(SlotTest, GetContextRejectsOutOfRangeAndEmptySlots) {
    // 4 is one past the last slot; 0 is in range but empty, since this test allocates nothing.
    for (int16_t h : {int16_t{-1}, int16_t{4}, int16_t{32767}, int16_t{-32768}, int16_t{0}}) {
        EXPECT_EQ(getContext(h), nullptr) << h;
    }
}

TEST_F(SlotTest, ContextAllocationFailureLeavesSlotEmpty) {
    testhooks::failAllocation(1);
    // The error comes back negated, in the same return value that otherwise carries the handle.
    EXPECT_EQ(allocSlot(), -ZED_ERR_NO_MEMORY);
    EXPECT_EQ(getContext(0), nullptr);
    EXPECT_EQ(allocSlot(), 0);
}

TEST(BufferTest, AllocatesZeroFilledAndFreesNull) {
    // uint16_t(-1) is 65535, the largest 16-bit size, so the last valid index is 65534.
    auto *p = static_cast<uint8_t *>(allocBuffer(uint16_t(-1)));
    ASSERT_NE(p, nullptr);
    for (uint32_t i = 0; i < 65535; ++i) ASSERT_EQ(p[i], 0);
    p[65534] = 1;  // the whole request is usable
    freeBuffer(p);
    freeBuffer(nullptr);
    EXPECT_EQ(testhooks::liveAllocations(), 0);
}

struct LineSizeCase {
    const char *name;
    int16_t width, lineMode, cmpSize, cmpCount, expected;
};

// Test output names the case, not its bytes.
void PrintTo(const LineSizeCase &c, std::ostream *os) {
    *os << c.name;
}

class HostLineSizeTest : public ::testing::TestWithParam<LineSizeCase> {};

TEST_P(HostLineSizeTest, FollowsTheRule) {
    const LineSizeCase &c = GetParam();
    FileContext ctx{};
    ctx.width = c.width;
    ctx.lineMode = c.lineMode;
    ctx.pixMap.cmpSize = c.cmpSize;
    ctx.pixMap.cmpCount = c.cmpCount;
    EXPECT_EQ(hostLineBytesFor(ctx), c.expected);
}

// Only one-bit samples in lineMode 0 stay packed: width 10 gives (10 + 7) / 8 = 2 bytes. Other
// cases take width * cmpCount, whatever the sample size, so 5-bit RGB still needs 30.
INSTANTIATE_TEST_SUITE_P(Table, HostLineSizeTest,
                         ::testing::Values(LineSizeCase{"bits_packed", 10, 0, 1, 1, 2},
                                           LineSizeCase{"bits_packed_9", 9, 0, 1, 1, 2},
                                           LineSizeCase{"bits_scaled", 10, 3, 1, 1, 10},
                                           LineSizeCase{"bits_inverted", 10, 4096, 1, 1, 10},
                                           LineSizeCase{"rgb", 10, 3, 8, 3, 30},
                                           LineSizeCase{"rgb_packed_mode", 10, 0, 8, 3, 30},
                                           LineSizeCase{"rgb555", 10, 1, 5, 3, 30},
                                           LineSizeCase{"nibbles_any_mode", 10, 0, 4, 1, 10},
                                           LineSizeCase{"nibbles_mode3", 10, 3, 4, 1, 10},
                                           LineSizeCase{"argb_planes", 10, 3, 8, 4, 40},
                                           LineSizeCase{"argb_planes_mode0", 10, 0, 8, 4, 40},
                                           LineSizeCase{"zero_width_bits", 0, 0, 1, 1, 0},
                                           LineSizeCase{"zero_width_rgb", 0, 3, 8, 3, 0},
                                           LineSizeCase{"zero_width_index", 0, 1, 8, 1, 0}),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
