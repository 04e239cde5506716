// Host line conversion: sample widening in every line mode and depth, the packed layouts,
// 16-bit and 32-bit direct pixels in each stored form, and the widening tables.
#include "read/convert.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "api/context.h"
#include "support/pict_builder.h"

namespace {

using Bytes = std::vector<uint8_t>;
using zedtest::makePixMap;

constexpr uint8_t kUntouched = 0x5A;

// A reading context with its own row buffer, for one depth and width.
struct Row {
    zed::FileContext ctx{};
    Bytes buffer = Bytes(zed::kRowBufferBytes, 0);

    Row(int16_t pixelSize, int16_t width, int16_t lineMode, uint16_t packType = 0,
        int16_t cmpCount = 1, int16_t boundsWidth = -1) {
        ctx.pixMap =
            makePixMap(pixelSize, boundsWidth < 0 ? width : boundsWidth, 1, packType, cmpCount);
        ctx.width = width;
        ctx.height = 1;
        ctx.lineMode = lineMode;
        ctx.packedRowBytes = ctx.pixMap.rowBytes & 0x7FFF;
        ctx.hostLineBytes = zed::hostLineBytesFor(ctx);
        ctx.rowBuffer = buffer.data();
    }
    void set(const Bytes &row) { std::copy(row.begin(), row.end(), buffer.begin()); }

    // The host line, converted into a buffer of exactly hostLineBytes bytes that starts out
    // as kUntouched; `ok` receives convertLine's result.
    Bytes convert(bool *ok = nullptr) {
        Bytes line(static_cast<size_t>(ctx.hostLineBytes), kUntouched);
        const bool converted = zed::convertLine(ctx, line.data());
        if (ok) *ok = converted;
        return line;
    }
};

// Sample i of a packed row, leftmost sample in the high bits of each byte.
unsigned sampleAt(const Bytes &row, int i, int bits) {
    const int bit = i * bits;
    return (row[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
}

// What a sample becomes in line mode 1, 2 or 3.
uint8_t widened(unsigned v, int bits, int mode, bool invert) {
    const unsigned m = (1u << bits) - 1;
    const unsigned u = invert ? m - v : v;
    switch (mode) {
        case 1:
            return static_cast<uint8_t>(u);
        case 2:
            return static_cast<uint8_t>(u * (256u >> bits));
        default:
            return static_cast<uint8_t>(u * (255u / m));
    }
}

struct SampleCase {
    int bits;
    int16_t lineMode;
    int16_t width;
};

void PrintTo(const SampleCase &c, std::ostream *os) {
    *os << c.bits << " bits, line mode " << c.lineMode << ", width " << c.width;
}

std::string sampleName(const ::testing::TestParamInfo<SampleCase> &info) {
    return "bits" + std::to_string(info.param.bits) + "_mode" +
           std::to_string(info.param.lineMode) + "_w" + std::to_string(info.param.width);
}

class SampleConversionTest : public ::testing::TestWithParam<SampleCase> {};

TEST_P(SampleConversionTest, MatchesTheLayoutOfTheLineMode) {
    const SampleCase c = GetParam();
    Row r(static_cast<int16_t>(c.bits), c.width, c.lineMode);
    // The row and the bytes behind it that a packed line copies.
    const size_t rowBytes = std::max<size_t>(r.ctx.packedRowBytes, r.ctx.hostLineBytes);
    const Bytes stored = zedtest::randomRows(1, rowBytes, 77u + c.bits * 31u + c.width)[0];
    r.set(stored);
    bool ok = false;
    const Bytes line = r.convert(&ok);
    EXPECT_TRUE(ok);
    const int packedBytes = (c.bits * c.width + 7) / 8;

    Bytes expected(line.size(), kUntouched);
    if (c.lineMode == 0) {
        // Packed as stored, hostLineBytes of them; 1-bit lines inverted.
        for (size_t i = 0; i < line.size(); ++i) {
            expected[i] = c.bits == 1 ? static_cast<uint8_t>(~stored[i]) : stored[i];
        }
    } else if (c.lineMode == 4096) {
        // Packed and inverted, only the bytes that hold the samples.
        for (int i = 0; i < packedBytes; ++i) expected[i] = static_cast<uint8_t>(~stored[i]);
    } else {
        const bool invert = c.lineMode >= 4096;
        const int mode = invert ? c.lineMode - 4096 : c.lineMode;
        for (int i = 0; i < c.width; ++i)
            expected[i] = widened(sampleAt(stored, i, c.bits), c.bits, mode, invert);
    }
    EXPECT_EQ(line, expected);
}

std::vector<SampleCase> sampleCases() {
    std::vector<SampleCase> cases;
    for (int bits : {1, 2, 4}) {
        for (int16_t mode : {0, 1, 2, 3, 4096, 4097, 4098, 4099}) {
            for (int16_t width : {1, 8, 13, 37}) cases.push_back({bits, mode, width});
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(EveryDepthAndMode, SampleConversionTest,
                         ::testing::ValuesIn(sampleCases()), sampleName);

struct ExampleCase {
    const char *name;
    int16_t pixelSize;
    int16_t width;
    int16_t lineMode;
    Bytes row;
    Bytes expected;
};

// Test output names the case, not its bytes.
void PrintTo(const ExampleCase &c, std::ostream *os) {
    *os << c.name;
}

class ConversionExampleTest : public ::testing::TestWithParam<ExampleCase> {};

TEST_P(ConversionExampleTest, GivesTheListedHostBytes) {
    const ExampleCase &c = GetParam();
    Row r(c.pixelSize, c.width, c.lineMode, 0, c.pixelSize == 16 ? 3 : 1);
    r.set(c.row);
    const Bytes line = r.convert();
    ASSERT_GE(line.size(), c.expected.size());
    EXPECT_EQ(Bytes(line.begin(), line.begin() + c.expected.size()), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Examples, ConversionExampleTest,
    ::testing::Values(ExampleCase{"oneBitPacked", 1, 8, 0, {0x0F}, {0xF0}},
                      ExampleCase{"oneBitScaled", 1, 3, 3, {0xA0}, {255, 0, 255}},
                      ExampleCase{"oneBitIndex", 1, 3, 1, {0xA0}, {1, 0, 1}},
                      ExampleCase{"oneBitHigh", 1, 3, 2, {0xA0}, {0x80, 0, 0x80}},
                      ExampleCase{"oneBitScaledInverted", 1, 3, 4096 + 3, {0xA0}, {0, 255, 0}},
                      ExampleCase{"fourBitScaled", 4, 2, 3, {0x1F}, {17, 255}},
                      ExampleCase{"fourBitHigh", 4, 2, 2, {0x1F}, {0x10, 0xF0}},
                      ExampleCase{"twoBitScaled", 2, 4, 3, {0x1B}, {0, 85, 170, 255}},
                      ExampleCase{"twoBitPackedInverted", 2, 4, 4096, {0x1B}, {0xE4}},
                      // Line modes outside 0 to 3 convert as mode 3, inverted from 4096 up.
                      ExampleCase{"modeSevenIsScaled", 2, 4, 7, {0x1B}, {0, 85, 170, 255}},
                      ExampleCase{"negativeModeIsScaled", 2, 4, -1, {0x1B}, {0, 85, 170, 255}},
                      ExampleCase{
                          "mode4105IsScaledInverted", 2, 4, 4096 + 9, {0x1B}, {255, 170, 85, 0}},
                      ExampleCase{"mode8192IsScaledInverted", 4, 2, 8192, {0x1F}, {238, 0}},
                      ExampleCase{"sixteenBit",
                                  16,
                                  5,
                                  3,
                                  {0x7F, 0xFF, 0x7C, 0x00, 0x03, 0xE0, 0x00, 0x1F, 0x80, 0x00},
                                  {0xF8, 0xF8, 0xF8, 0xF8, 0, 0, 0, 0xF8, 0, 0, 0, 0xF8, 0, 0, 0}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(Conversion, EightBitRowsAreCopiedInEveryLineMode) {
    const Bytes stored = zedtest::randomRows(1, 20, 5)[0];
    for (int16_t mode : {0, 1, 2, 3, 4096, 4099, 77}) {
        SCOPED_TRACE(mode);
        Row r(8, 19, mode);
        r.set(stored);
        EXPECT_EQ(r.convert(), Bytes(stored.begin(), stored.begin() + 19));
    }
}

TEST(Conversion, SixteenBitComponentsLandInTheTopFiveBits) {
    const int16_t width = 40;
    const Bytes stored = zedtest::randomRows(1, 2 * width, 16)[0];
    Row r(16, width, 3, 0, 3);
    r.set(stored);
    const Bytes line = r.convert();
    ASSERT_EQ(line.size(), size_t(3) * width);
    for (int j = 0; j < width; ++j) {
        const unsigned pixel = (unsigned{stored[2 * j]} << 8) | stored[2 * j + 1];
        EXPECT_EQ(line[3 * j], ((pixel >> 10) & 31) * 8) << j;
        EXPECT_EQ(line[3 * j + 1], ((pixel >> 5) & 31) * 8) << j;
        EXPECT_EQ(line[3 * j + 2], (pixel & 31) * 8) << j;
    }
}

// Component planes stand `stride` bytes apart in the row; the host line interleaves them.
Bytes planes(const std::vector<Bytes> &p, size_t stride) {
    Bytes row(p.size() * stride, 0);
    for (size_t k = 0; k < p.size(); ++k)
        std::copy(p[k].begin(), p[k].end(), row.begin() + k * stride);
    return row;
}

struct PlanarCase {
    const char *name;
    int16_t width;
    int16_t boundsWidth;
    int16_t cmpCount;
    bool stretchX;
    size_t stride;  // where the planes stand in the row
    std::vector<Bytes> planes;
    Bytes expected;
};

// Test output names the case, not its bytes.
void PrintTo(const PlanarCase &c, std::ostream *os) {
    *os << c.name;
}

class PlanarConversionTest : public ::testing::TestWithParam<PlanarCase> {};

TEST_P(PlanarConversionTest, ReadsThePlanesAtTheirStride) {
    const PlanarCase &c = GetParam();
    Row r(32, c.width, 3, 4, c.cmpCount, c.boundsWidth);
    r.ctx.stretchX = c.stretchX ? 1 : 0;
    r.set(planes(c.planes, c.stride));
    EXPECT_EQ(r.convert(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Planes, PlanarConversionTest,
    ::testing::Values(
        PlanarCase{"threePlanes", 2, 2, 3, false, 2, {{1, 2}, {3, 4}, {5, 6}}, {1, 3, 5, 2, 4, 6}},
        // Planes stand at the bounds width, which here is wider than the picture.
        PlanarCase{"boundsWider",
                   2,
                   4,
                   3,
                   false,
                   4,
                   {{1, 2, 9, 9}, {3, 4, 9, 9}, {5, 6, 9, 9}},
                   {1, 3, 5, 2, 4, 6}},
        // Pixels beyond the decoded plane width are zero.
        PlanarCase{"boundsNarrower",
                   3,
                   2,
                   3,
                   false,
                   2,
                   {{1, 2}, {3, 4}, {5, 6}},
                   {1, 3, 5, 2, 4, 6, 0, 0, 0}},
        // After the horizontal stretch the planes stand at the picture width.
        PlanarCase{"stretched",
                   3,
                   2,
                   3,
                   true,
                   3,
                   {{1, 2, 7}, {3, 4, 8}, {5, 6, 9}},
                   {1, 3, 5, 2, 4, 6, 7, 8, 9}},
        // Four planes alpha, red, green, blue give red, green, blue, alpha.
        PlanarCase{"alphaPlane",
                   2,
                   3,
                   4,
                   false,
                   3,
                   {{10, 11, 0}, {1, 2, 0}, {3, 4, 0}, {5, 6, 0}},
                   {1, 3, 5, 10, 2, 4, 6, 11}}),
    [](const auto &info) { return std::string(info.param.name); });

struct WholeCase {
    const char *name;
    uint16_t packType;
    int16_t cmpCount;
    Bytes row;
    Bytes expected;
};

// Test output names the case, not its bytes.
void PrintTo(const WholeCase &c, std::ostream *os) {
    *os << c.name;
}

class WholePixelTest : public ::testing::TestWithParam<WholeCase> {};

TEST_P(WholePixelTest, DeliversTheColourBytes) {
    const WholeCase &c = GetParam();
    Row r(32, 2, 3, c.packType, c.cmpCount);
    r.set(c.row);
    EXPECT_EQ(r.convert(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    StoredWhole, WholePixelTest,
    ::testing::Values(
        // Byte 0 of a whole 32-bit pixel is the pad (or alpha), never red.
        WholeCase{"packType0", 0, 3, {0xEE, 1, 2, 3, 0xEE, 4, 5, 6}, {1, 2, 3, 4, 5, 6}},
        WholeCase{"packType1", 1, 3, {0xEE, 1, 2, 3, 0xEE, 4, 5, 6}, {1, 2, 3, 4, 5, 6}},
        WholeCase{"packType3", 3, 3, {0xEE, 1, 2, 3, 0xEE, 4, 5, 6}, {1, 2, 3, 4, 5, 6}},
        WholeCase{"packType0Alpha", 0, 4, {9, 1, 2, 3, 8, 4, 5, 6}, {1, 2, 3, 9, 4, 5, 6, 8}},
        // packType 2 keeps three bytes per pixel, copied as stored.
        WholeCase{"packType2", 2, 3, {1, 2, 3, 4, 5, 6}, {1, 2, 3, 4, 5, 6}},
        WholeCase{"packType2Alpha", 2, 4, {1, 2, 3, 4, 5, 6}, {1, 2, 3, 0, 4, 5, 6, 0}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(Conversion, PixelSizesWithoutALayoutGiveZeroLines) {
    for (int16_t size : {3, 24, 0, -8}) {
        SCOPED_TRACE(size);
        Row r(8, 6, 3);
        r.ctx.pixMap.pixelSize = size;
        r.set({1, 2, 3, 4, 5, 6});
        bool ok = true;
        EXPECT_EQ(r.convert(&ok), Bytes(6, 0));
        EXPECT_FALSE(ok);
    }
}

// Pictures of different depths and line modes converted in turn: each keeps its own layout,
// whichever converted last.
TEST(WideningTables, PicturesOfOtherDepthsAndModesDoNotDisturbEachOther) {
    Row four(4, 2, 3);
    four.set({0x1F});
    Row two(2, 2, 4096 + 1);
    two.set({0x1B});
    Row one(1, 3, 2);
    one.set({0xA0});
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        four.ctx.lineMode = 3;
        EXPECT_EQ(four.convert(), (Bytes{17, 255}));
        EXPECT_EQ(two.convert(), (Bytes{3, 2}));
        four.ctx.lineMode = 1;
        EXPECT_EQ(four.convert(), (Bytes{1, 15}));
        EXPECT_EQ(one.convert(), (Bytes{0x80, 0, 0x80}));
        four.ctx.lineMode = 4096 + 1;
        EXPECT_EQ(four.convert(), (Bytes{14, 0}));
        EXPECT_EQ(two.convert(), (Bytes{3, 2}));
    }
}

// Every sample value of a depth, in order, widened in one line mode.
TEST(WideningTables, EntriesFollowEachMode) {
    struct Expect {
        int bits;
        int16_t lineMode;
        Bytes entries;
    };
    const Expect cases[] = {
        {1, 1, {0, 1}},
        {1, 2, {0, 0x80}},
        {1, 3, {0, 255}},
        {1, 4096 + 1, {1, 0}},
        {1, 4096 + 2, {0x80, 0}},
        {2, 1, {0, 1, 2, 3}},
        {2, 2, {0, 0x40, 0x80, 0xC0}},
        {2, 3, {0, 85, 170, 255}},
        {2, 4096 + 3, {255, 170, 85, 0}},
        {4, 1, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
        {4, 2, {0, 16, 32, 48, 64, 80, 96, 112, 128, 144, 160, 176, 192, 208, 224, 240}},
        {4, 3, {0, 17, 34, 51, 68, 85, 102, 119, 136, 153, 170, 187, 204, 221, 238, 255}},
        {4, 4096 + 2, {240, 224, 208, 192, 176, 160, 144, 128, 112, 96, 80, 64, 48, 32, 16, 0}},
    };
    for (const Expect &e : cases) {
        SCOPED_TRACE(testing::Message() << e.bits << " bits, line mode " << e.lineMode);
        // The values 0, 1, 2, ... packed one after the other, first in the high bits.
        const uint32_t count = static_cast<uint32_t>(e.entries.size());
        Bytes packed((count * e.bits + 7) / 8, 0);
        for (uint32_t v = 0; v < count; ++v) {
            const uint32_t bit = v * e.bits;
            packed[bit / 8] |= static_cast<uint8_t>(v << (8 - e.bits - bit % 8));
        }
        Bytes out(count, kUntouched);
        zed::expandSamples(out.data(), packed.data(), count, e.bits, e.lineMode);
        EXPECT_EQ(out, e.entries);
    }
}

// Threads widening pictures of different depths and modes at once each get their own layout
// (under ThreadSanitizer, any shared state written on the way is reported as well).
TEST(WideningTables, ThreadsOfDifferentDepthsAndModesAgree) {
    struct Job {
        int bits;
        int16_t lineMode;
    };
    const Job jobs[] = {{1, 3}, {2, 4096 + 1}, {4, 2}, {1, 4096 + 2}, {4, 3}, {2, 3}};
    const uint32_t count = 997;
    const Bytes row = zedtest::randomRows(1, count, 4242)[0];
    std::vector<Bytes> expected;
    for (const Job &j : jobs) {
        Bytes out(count);
        zed::expandSamples(out.data(), row.data(), count, j.bits, j.lineMode);
        expected.push_back(out);
    }
    std::vector<int> mismatches(std::size(jobs), 0);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < std::size(jobs); ++t) {
        threads.emplace_back([&, t] {
            Bytes out(count);
            for (int round = 0; round < 2000; ++round) {
                zed::expandSamples(out.data(), row.data(), count, jobs[t].bits, jobs[t].lineMode);
                if (out != expected[t]) ++mismatches[t];
            }
        });
    }
    for (std::thread &th : threads) th.join();
    for (size_t t = 0; t < std::size(jobs); ++t) {
        EXPECT_EQ(mismatches[t], 0) << jobs[t].bits << " bits, line mode " << jobs[t].lineMode;
    }
}

TEST(RowBytesConverted, CoversWhatEachConversionReads) {
    struct Expect {
        const char *name;
        int16_t pixelSize, width, lineMode;
        uint16_t packType;
        int16_t cmpCount, boundsWidth;
        uint32_t bytes;
    };
    const Expect cases[] = {
        {"oneBitScaled", 1, 20, 3, 0, 1, 20, 20},  // the line is 20 bytes; the row 3
        {"oneBitPacked", 1, 20, 0, 0, 1, 20, 3},  {"fourBitScaled", 4, 20, 3, 0, 1, 20, 20},
        {"eightBit", 8, 20, 3, 0, 1, 20, 20},     {"sixteenBit", 16, 20, 3, 0, 3, 20, 40},
        {"wholePixels", 32, 20, 3, 0, 3, 20, 80}, {"threeBytePixels", 32, 20, 3, 2, 3, 20, 60},
        {"planes", 32, 20, 3, 4, 3, 25, 75},
    };
    for (const Expect &e : cases) {
        SCOPED_TRACE(e.name);
        Row r(e.pixelSize, e.width, e.lineMode, e.packType, e.cmpCount, e.boundsWidth);
        EXPECT_EQ(zed::rowBytesConverted(r.ctx), e.bytes);
    }
}

}  // namespace
