// Regions clipped to a rectangle against the general intersection they stand for, and
// rectangles against the rows a builder makes.
#include "render/region.h"

#include <gtest/gtest.h>

#include <vector>

namespace zed::render {
namespace {

constexpr RowWindow kAll{-1000, 1000};

// Every row of a region as its top and spans, for comparing two regions whole.
std::vector<std::vector<int32_t>> rowsOf(const Region &r) {
    std::vector<std::vector<int32_t>> out;
    out.push_back({r.top(), static_cast<int32_t>(r.rows())});
    for (int32_t y = r.top(); y < r.bottom(); ++y) {
        const Region::Spans s = r.row(y);
        out.emplace_back(s.begin, s.end);
    }
    return out;
}

Region shapes(int which) {
    switch (which) {
        case 0:
            return Region::rect(10, 20, 50, 60, kAll);
        case 1:  // an L: two rectangles joined
            return Region::rect(0, 0, 40, 10, kAll) | Region::rect(0, 10, 10, 50, kAll);
        case 2:  // a frame: a rectangle with a hole, two spans a row in its middle
            return Region::rect(-20, -20, 30, 30, kAll) - Region::rect(-10, -10, 20, 20, kAll);
        case 3:  // rows with gaps between them
            return Region::rect(5, 0, 15, 3, kAll) | Region::rect(5, 8, 25, 12, kAll);
        default:
            return {};
    }
}

struct Clip {
    int32_t left, top, right, bottom;
};

TEST(Region, ClippedToARectangleIsTheIntersectionWithIt) {
    const Clip clips[] = {
        {-100, -100, 100, 100},  // holds every shape: the shape itself
        {0, 0, 30, 30},          // cuts through
        {12, 25, 13, 26},        // one pixel
        {-5, 5, 100, 9},         // rows of one shape's gap
        {100, 0, 200, 50},       // beside every shape
        {0, 0, 0, 50},           // no width
        {20, 55, 60, 300},       // the bottom rows only
        {-30, -30, -15, 100},    // the left edge only
    };
    for (int which = 0; which <= 4; ++which) {
        const Region shape = shapes(which);
        for (const Clip &c : clips) {
            SCOPED_TRACE(testing::Message() << "shape " << which << " clip " << c.left << ","
                                            << c.top << "," << c.right << "," << c.bottom);
            const Region rect = Region::rect(c.left, c.top, c.right, c.bottom, kAll);
            const Region expected = shape & rect;
            const Region clipped = shape.clippedTo(c.left, c.top, c.right, c.bottom);
            EXPECT_EQ(clipped.empty(), expected.empty());
            if (!expected.empty()) {
                EXPECT_EQ(rowsOf(clipped), rowsOf(expected));
            }
        }
    }
}

TEST(Region, RectangleHasOneSpanInEachRowOfTheWindow) {
    const Region r = Region::rect(3, -5, 9, 40, RowWindow{0, 10});
    ASSERT_EQ(r.top(), 0);
    ASSERT_EQ(r.rows(), 10u);
    EXPECT_EQ(r.spanCount(), 10u);
    for (int32_t y = 0; y < 10; ++y) {
        const Region::Spans s = r.row(y);
        ASSERT_EQ(s.end - s.begin, 2);
        EXPECT_EQ(s.begin[0], 3);
        EXPECT_EQ(s.begin[1], 9);
    }
    EXPECT_TRUE(Region::rect(3, 20, 9, 40, RowWindow{0, 10}).empty());
    EXPECT_TRUE(Region::rect(9, 0, 9, 5, kAll).empty());
}

}  // namespace
}  // namespace zed::render
