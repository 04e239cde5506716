// ZEDPUTLINE: host lines of every depth and lineMode as stored rows, the row forms and their
// length prefixes, the height limit and short writes.
#include <gtest/gtest.h>

#include <vector>

#include "api/context.h"
#include "support/mem_io.h"
#include "support/oracles.h"
#include "support/pict_builder.h"
#include "support/write_fixture.h"

using namespace zed;
using namespace zedtest;

namespace {

class PutLineTest : public WriterTest {};

struct RowCase {
    const char *name;
    int16_t colorType, bits, compression, width, lineMode;
    Bytes line;    // one host line
    Bytes stored;  // what follows the header: the row with its prefix, if any
};

// Test output names the case, not its bytes.
void PrintTo(const RowCase &c, std::ostream *os) {
    *os << c.name;
}

class RowLayoutTest : public PutLineTest, public ::testing::WithParamInterface<RowCase> {};

TEST_P(RowLayoutTest, HostLineBecomesTheStoredRow) {
    const RowCase &c = GetParam();
    MemFile f;
    ImageInfo info = infoFor(c.colorType, c.bits, c.compression, c.width, 2);
    const int16_t h = f.create(info);
    ASSERT_GE(h, 0);
    ASSERT_EQ(ZEDCONTROL(h, ZED_CTL_LINE_MODE, c.lineMode, 0, nullptr), 0);
    const size_t rowsStart = f.data.size();
    ASSERT_EQ(ZEDPUTLINE(h, 1, c.line.data(), 0), 0);
    EXPECT_EQ(Bytes(f.data.begin() + static_cast<long>(rowsStart), f.data.end()), c.stored);
    ASSERT_EQ(ZEDCLOSE(h), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, RowLayoutTest,
    ::testing::Values(
        // Version 1: host bit 1 is stored 0 in lineMode 0; rows of 2 bytes, the pad byte 0.
        RowCase{"bilevelPacked", 0, 1, 2, 8, 0, {0x0F}, {0xF0, 0x00}},
        RowCase{"bilevelPackedPadNotInverted",
                0,
                1,
                2,
                17,
                0,
                {0xFF, 0x00, 0x80},
                {0x00, 0xFF, 0x7F, 0x00}},
        RowCase{"bilevelScaled",
                0,
                1,
                2,
                8,
                3,
                {0x00, 0xFF, 0x80, 0x7F, 0x00, 0x00, 0x00, 0x00},
                {0x60, 0x00}},
        RowCase{"bilevelIndex", 0, 1, 2, 8, 1, {1, 0, 3, 2, 0, 0, 0, 1}, {0xA1, 0x00}},
        RowCase{"bilevelHigh", 0, 1, 2, 3, 2, {0x80, 0x7F, 0xFF}, {0xA0, 0x00}},
        RowCase{"bilevelInvertFlagTakesTopBits",
                0,
                1,
                2,
                8,
                4096 + 3,
                {0x00, 0xFF, 0x80, 0x7F, 0x00, 0x00, 0x00, 0x00},
                {0x60, 0x00}},
        RowCase{"twoBitIndex", 2, 2, 0, 5, 1, {1, 2, 3, 0, 1}, {0x6C, 0x40}},
        RowCase{"twoBitHigh", 2, 2, 0, 5, 2, {0x40, 0x80, 0xC0, 0x3F, 0x7F}, {0x6C, 0x40}},
        RowCase{"twoBitOtherModeTakesTopBits",
                2,
                2,
                0,
                5,
                9,
                {0x40, 0x80, 0xC0, 0x3F, 0x7F},
                {0x6C, 0x40}},
        RowCase{"twoBitPackedPadIsZero", 2, 2, 0, 9, 0, {1, 2, 3, 4, 5, 6, 7, 8, 9}, {1, 2, 3, 0}},
        RowCase{"fourBitScaled", 2, 4, 0, 2, 3, {0xF0, 0x1F}, {0xF1, 0x00}},
        RowCase{"fourBitOddWidth", 2, 4, 1, 3, 1, {1, 2, 3}, {0x12, 0x30}},
        RowCase{"fourBitPacked", 2, 4, 0, 3, 0, {0xAB, 0xCD, 0xEF}, {0xAB, 0xCD}},
        RowCase{"eightBitPadIsZero", 2, 8, 0, 5, 3, {1, 2, 3, 4, 5}, {1, 2, 3, 4, 5, 0}},
        RowCase{"eightBitAnyMode", 2, 8, 0, 2, 1, {0xFE, 0x80}, {0xFE, 0x80}},
        RowCase{"rowOfSixNeverPacked", 2, 8, 2, 6, 3, {1, 1, 1, 1, 1, 1}, {1, 1, 1, 1, 1, 1}},
        RowCase{"byteRuns",
                2,
                8,
                2,
                8,
                3,
                {0x41, 0x41, 0x41, 0x42, 5, 6, 7, 8},
                {0x08, 0xFE, 0x41, 0x04, 0x42, 5, 6, 7, 8}},
        RowCase{"indexedUnpackedLabel",
                2,
                8,
                0,
                8,
                3,
                {0x41, 0x41, 0x41, 0x42, 5, 6, 7, 8},
                {0x41, 0x41, 0x41, 0x42, 5, 6, 7, 8}},
        // 16-bit pixels, high byte first in every form.
        RowCase{"sixteenRgb", 3, 5, 0, 1, 3, {255, 128, 0}, {0x7E, 0x00}},
        RowCase{"sixteenRgbIndexMode", 3, 5, 0, 1, 1, {0x07, 0xFF, 0x08}, {0x03, 0xE1}},
        RowCase{"sixteenOtherModeIsRgb", 3, 5, 0, 1, 7, {255, 128, 0}, {0x7E, 0x00}},
        RowCase{"sixteenInvertFlagIsRgb", 3, 5, 0, 1, 4096, {255, 128, 0}, {0x7E, 0x00}},
        RowCase{"sixteenWords", 3, 5, 0, 1, 0, {0x12, 0x34}, {0x12, 0x34}},
        RowCase{"sixteenUnpackedHighByteFirst",
                3,
                5,
                0,
                4,
                0,
                {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0},
                {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0}},
        RowCase{"sixteenSmallRowUnpacked",
                3,
                5,
                2,
                3,
                0,
                {0x12, 0x34, 0x12, 0x34, 0x12, 0x34},
                {0x12, 0x34, 0x12, 0x34, 0x12, 0x34}},
        RowCase{"sixteenByWord",
                3,
                5,
                2,
                4,
                0,
                {0x12, 0x34, 0x12, 0x34, 0x12, 0x34, 0x56, 0x78},
                {0x06, 0xFE, 0x12, 0x34, 0x00, 0x56, 0x78}},
        // 32-bit pixels: three bytes each; component planes for packType 4.
        RowCase{"planes",
                3,
                8,
                2,
                3,
                3,
                {1, 2, 3, 4, 5, 6, 7, 8, 9},
                {0x0A, 0x08, 1, 4, 7, 2, 5, 8, 3, 6, 9}},
        // Two pixels: rowBytes 8 is not below 8, so the row is packed like any other.
        RowCase{
            "planesTwoPixels", 3, 8, 2, 2, 0, {1, 2, 3, 4, 5, 6}, {0x07, 0x05, 1, 4, 2, 5, 3, 6}},
        RowCase{"planesOnePixel", 3, 8, 2, 1, 1, {7, 8, 9}, {7, 8, 9, 0}},
        RowCase{
            "rgbUnpacked", 3, 8, 0, 3, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9}, {1, 2, 3, 4, 5, 6, 7, 8, 9}},
        RowCase{"rgbOtherPacking", 3, 8, 1, 2, 2, {1, 2, 3, 4, 5, 6}, {1, 2, 3, 4, 5, 6}}),
    [](const auto &info) { return std::string(info.param.name); });

struct PrefixCase {
    const char *name;
    int16_t colorType, bits, width;
    bool wordPrefix;
    size_t unpackedBytes;  // what the packed data decodes to
};

// Test output names the case, not its bytes.
void PrintTo(const PrefixCase &c, std::ostream *os) {
    *os << c.name;
}

class PrefixTest : public PutLineTest, public ::testing::WithParamInterface<PrefixCase> {};

TEST_P(PrefixTest, PrefixWidthFollowsTheRowSizeAReaderSees) {
    const PrefixCase &c = GetParam();
    MemFile f;
    ImageInfo info = infoFor(c.colorType, c.bits, 2, c.width, 1);
    const int16_t h = f.create(info);
    ASSERT_GE(h, 0);
    int16_t lineBytes = 0;
    ASSERT_EQ(ZEDCONTROL(h, ZED_CTL_LINE_SIZE, 0, 0, &lineBytes), 0);
    const Bytes line = randomRows(1, static_cast<size_t>(lineBytes), 99)[0];
    const size_t rowsStart = f.data.size();
    ASSERT_EQ(ZEDPUTLINE(h, 1, line.data(), 0), 0);
    const size_t rowSize = f.data.size() - rowsStart;
    const size_t prefix = c.wordPrefix ? 2 : 1;
    const size_t length = c.wordPrefix ? be16(f.data, rowsStart) : f.data[rowsStart];
    EXPECT_EQ(length + prefix, rowSize);
    const Bytes packed(f.data.begin() + static_cast<long>(rowsStart + prefix), f.data.end());
    EXPECT_EQ(unpackRuns(packed, c.bits == 5 ? 2 : 1).bytes.size(), c.unpackedBytes);
    ASSERT_EQ(ZEDCLOSE(h), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Prefixes, PrefixTest,
    ::testing::Values(
        PrefixCase{"indexed249", 2, 8, 249, false, 250},
        PrefixCase{"indexed250", 2, 8, 250, false, 250},
        PrefixCase{"indexed251", 2, 8, 251, true, 252},
        PrefixCase{"indexed252", 2, 8, 252, true, 252},
        PrefixCase{"words125", 3, 5, 125, false, 250}, PrefixCase{"words126", 3, 5, 126, true, 252},
        // Planes: 3 bytes a pixel are packed, rowBytes is 4 a pixel.
        PrefixCase{"planes62", 3, 8, 62, false, 186}, PrefixCase{"planes63", 3, 8, 63, true, 189},
        PrefixCase{"planes83", 3, 8, 83, true, 249}, PrefixCase{"planes84", 3, 8, 84, true, 252}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(PutLineTest, LinesAreSteppedByTheHostLineSize) {
    struct Case {
        int16_t colorType, bits, width, lineMode;
        Bytes lines;   // three lines back to back
        Bytes stored;  // three rows
    };
    const std::vector<Case> cases = {
        {2, 8, 3, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9}, {1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0}},
        {0, 1, 10, 0, {0x00, 0x3F, 0xFF, 0xC0, 0x55, 0x40}, {0xFF, 0xC0, 0, 0x3F, 0xAA, 0xBF}},
        {3, 5, 1, 3, {0xFF, 0, 0, 0, 0xFF, 0, 0, 0, 0xFF}, {0x7C, 0x00, 0x03, 0xE0, 0x00, 0x1F}},
    };
    for (const Case &c : cases) {
        MemFile f;
        ImageInfo info = infoFor(c.colorType, c.bits, 0, c.width, 3);
        const int16_t h = f.create(info);
        ASSERT_GE(h, 0);
        ASSERT_EQ(ZEDCONTROL(h, ZED_CTL_LINE_MODE, c.lineMode, 0, nullptr), 0);
        const size_t rowsStart = f.data.size();
        ASSERT_EQ(ZEDPUTLINE(h, 3, c.lines.data(), 0), 0);
        EXPECT_EQ(Bytes(f.data.begin() + static_cast<long>(rowsStart), f.data.end()), c.stored)
            << c.bits << "-bit";
        ASSERT_EQ(ZEDCLOSE(h), 0);
    }
}

TEST_F(PutLineTest, WidestRgbLinesStepByAnUnsignedLineSize) {
    // 3 x 16383 bytes is beyond a signed 16-bit number: the second line starts at 49149.
    constexpr int16_t kWidth = 16383;
    MemFile f;
    ImageInfo info = infoFor(3, 5, 0, kWidth, 2);
    const int16_t h = f.create(info);
    ASSERT_GE(h, 0);
    uint16_t lineBytes = 0;
    ASSERT_EQ(ZEDCONTROL(h, ZED_CTL_LINE_SIZE, 0, 0, &lineBytes), 0);
    ASSERT_EQ(lineBytes, 3u * kWidth);
    Bytes lines(2u * lineBytes, 0);
    lines[lineBytes] = 0xF8;           // second line, first pixel: red 31
    lines[2u * lineBytes - 1] = 0xF8;  // second line, last pixel: blue 31
    const size_t rowsStart = f.data.size();
    ASSERT_EQ(ZEDPUTLINE(h, 2, lines.data(), 0), 0);
    const size_t second = rowsStart + 2u * kWidth;
    ASSERT_EQ(f.data.size(), second + 2u * kWidth);
    EXPECT_EQ(be16(f.data, rowsStart), 0);
    EXPECT_EQ(be16(f.data, second), 0x7C00);
    EXPECT_EQ(be16(f.data, f.data.size() - 2), 0x001F);
    ASSERT_EQ(ZEDCLOSE(h), 0);
}

TEST_F(PutLineTest, LineModeChangesApplyToLaterLines) {
    MemFile f;
    ImageInfo info = infoFor(2, 4, 0, 2, 2);
    const int16_t h = f.create(info);
    ASSERT_GE(h, 0);
    const size_t rowsStart = f.data.size();
    const uint8_t scaled[2] = {0xF0, 0x1F};
    ASSERT_EQ(ZEDPUTLINE(h, 1, scaled, 0), 0);
    ASSERT_EQ(ZEDCONTROL(h, ZED_CTL_LINE_MODE, ZED_LINE_INDEX, 0, nullptr), 0);
    const uint8_t index[2] = {0x03, 0x1C};
    ASSERT_EQ(ZEDPUTLINE(h, 1, index, 0), 0);
    EXPECT_EQ(Bytes(f.data.begin() + static_cast<long>(rowsStart), f.data.end()),
              (Bytes{0xF1, 0x00, 0x3C, 0x00}));
    ASSERT_EQ(ZEDCLOSE(h), 0);
}

TEST_F(PutLineTest, CountsBelowOneWriteNothing) {
    MemFile f;
    ImageInfo info = infoFor(2, 8, 2, 10, 2);
    const int16_t h = f.create(info);
    ASSERT_GE(h, 0);
    const int writes = f.count(IoOp::Write);
    const Bytes line(10, 1);
    EXPECT_EQ(ZEDPUTLINE(h, 0, line.data(), 0), 0);
    EXPECT_EQ(ZEDPUTLINE(h, -1, line.data(), 0), 0);
    EXPECT_EQ(ZEDPUTLINE(h, -32768, line.data(), 0), 0);
    EXPECT_EQ(f.count(IoOp::Write), writes);
    ASSERT_EQ(ZEDCLOSE(h), 0);
}

TEST_F(PutLineTest, LinesBeyondTheHeightAreRefusedAndNotWritten) {
    MemFile f;
    ImageInfo info = infoFor(2, 8, 0, 4, 2);
    const int16_t h = f.create(info);
    ASSERT_GE(h, 0);
    const size_t rowsStart = f.data.size();
    const Bytes lines = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    EXPECT_EQ(ZEDPUTLINE(h, 3, lines.data(), 0), ZED_ERR_PUT_LINE);
    EXPECT_EQ(f.data.size(), rowsStart + 8);  // the two lines that fit
    EXPECT_EQ(ZEDPUTLINE(h, 1, lines.data(), 0), ZED_ERR_PUT_LINE);
    EXPECT_EQ(f.data.size(), rowsStart + 8);
    ASSERT_EQ(ZEDCLOSE(h), 0);
    EXPECT_EQ(f.data.size(), rowsStart + 8 + 2);  // no blank rows: the picture was complete
}

TEST_F(PutLineTest, WrongHandlesAnswerTwo) {
    const Bytes picture = simpleIndexed8(4, 2, randomRows(2, 4, 3));
    MemFile f(picture);
    ImageInfo info{};
    const int16_t h = f.openForReading(info);
    ASSERT_GE(h, 0);
    const Bytes line(4, 9);
    EXPECT_EQ(ZEDPUTLINE(h, 1, line.data(), 0), ZED_ERR_BAD_HANDLE);
    EXPECT_EQ(f.count(IoOp::Write), 0);
    ASSERT_EQ(ZEDCLOSE(h), 0);
    EXPECT_EQ(f.data, picture);
    for (int16_t bad : {int16_t{-1}, int16_t{0}, int16_t{4}}) {
        EXPECT_EQ(ZEDPUTLINE(bad, 1, line.data(), 0), ZED_ERR_BAD_HANDLE) << bad;
    }
}

TEST_F(PutLineTest, ShortWritesAnswerSixAndTheLineIsNotCounted) {
    // Packed rows: a prefix write, then the data write.
    for (int which : {1, 2}) {
        MemFile f;
        ImageInfo info = infoFor(2, 8, 2, 10, 3);
        const int16_t h = f.create(info);
        ASSERT_GE(h, 0);
        const Bytes lines(30, 0x44);
        ASSERT_EQ(ZEDPUTLINE(h, 1, lines.data(), 0), 0);
        const size_t afterFirst = f.data.size();
        f.failWriteAt(f.count(IoOp::Write) + which, which == 2 ? 1 : 0);
        EXPECT_EQ(ZEDPUTLINE(h, 2, lines.data(), 0), ZED_ERR_PUT_LINE);
        // Whatever reached the file stays: nothing, or the prefix and one byte.
        EXPECT_EQ(f.data.size(), afterFirst + (which == 2 ? 2 : 0));
        // The failed line is not counted: two more lines complete the picture.
        const int writes = f.count(IoOp::Write);
        EXPECT_EQ(ZEDPUTLINE(h, 2, lines.data(), 0), 0);
        EXPECT_EQ(f.count(IoOp::Write), writes + 4);
        EXPECT_EQ(ZEDPUTLINE(h, 1, lines.data(), 0), ZED_ERR_PUT_LINE);
        ASSERT_EQ(ZEDCLOSE(h), 0);
    }
}

TEST_F(PutLineTest, UnpackedRowIsOneWrite) {
    MemFile f;
    ImageInfo info = infoFor(3, 8, 0, 5, 2);
    const int16_t h = f.create(info);
    ASSERT_GE(h, 0);
    const Bytes line(15, 3);
    f.failWriteAt(f.count(IoOp::Write) + 1, 14);
    EXPECT_EQ(ZEDPUTLINE(h, 1, line.data(), 0), ZED_ERR_PUT_LINE);
    EXPECT_EQ(f.log.back().arg, 15);
    ASSERT_EQ(ZEDCLOSE(h), 0);
}

}  // namespace
