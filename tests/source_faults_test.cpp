// The reading cursor's rule at the places that used to let a failure through: a colour table
// read that answers 0xFFFF, failed moves over header parts, and a failure that stays.
#include <gtest/gtest.h>

#include <vector>

#include "api/context.h"
#include "support/mem_io.h"
#include "support/opened_picture.h"
#include "support/pict_builder.h"
#include "zedpict.h"

using namespace zed;
using namespace zedtest;

namespace {

constexpr int16_t kWidth = 10;
constexpr int16_t kHeight = 4;

// A version-2 8-bit picture behind a PackBitsRgn (colour table and mask region).
Bytes maskedIndexed() {
    const Rect frame{0, 0, kHeight, kWidth};
    std::vector<Rgb16> palette;
    for (int i = 0; i < 256; ++i) palette.push_back({uint16_t(i << 8), 0, 0});
    PictBuilder b;
    b.header(frame).version2().headerOp(frame);
    b.pixMapOp(kOpPackBitsRgn, makePixMap(8, kWidth, kHeight, 0), palette, frame, frame);
    b.packedRows(randomRows(kHeight, 10, 3), 10).end();
    return b.bytes();
}

// The index, among the file's reads (or seeks), of the first one at or after byte `offset`.
int callAt(const MemFile &clean, IoOp op, int64_t offset) {
    int n = 0;
    for (const IoCall &c : clean.log) {
        if (c.op != op) continue;
        ++n;
        if (c.posBefore >= offset) return n;
    }
    return -1;
}

TEST(SourceFaults, AColourTableReadThatFailsFailsTheOpen) {
    const Bytes pict = maskedIndexed();
    OpenedPicture opened(pict);
    ASSERT_TRUE(opened);
    ASSERT_EQ(opened.close(), 0);
    const MemFile &clean = opened.file();
    ImageInfo info{};
    // The entries start behind opcode, PixMap and the table's 8-byte head.
    const int64_t entries = 552 + 2 + 46 + 8;
    const int nth = callAt(clean, IoOp::Read, entries);
    ASSERT_GT(nth, 0);
    MemFile f(pict);
    f.failReadBadlyAt(nth);
    const int before = testhooks::liveAllocations();
    EXPECT_EQ(f.openForReading(info), -ZED_ERR_SHORT_READ);
    EXPECT_EQ(testhooks::liveAllocations(), before);
    EXPECT_EQ(f.closes(), 1);
}

TEST(SourceFaults, EveryFailedMoveOverTheHeaderFailsTheOpen) {
    const Bytes pict = maskedIndexed();
    OpenedPicture opened(pict);
    ASSERT_TRUE(opened);
    ASSERT_EQ(opened.close(), 0);
    const MemFile &clean = opened.file();
    ImageInfo info{};
    const int seeks = clean.count(IoOp::Seek);
    ASSERT_GE(seeks, 3);
    for (int n = 1; n <= seeks; ++n) {
        SCOPED_TRACE(n);
        MemFile f(pict);
        f.failSeekAt(n);
        EXPECT_EQ(f.openForReading(info), -ZED_ERR_SEEK);
        EXPECT_EQ(f.closes(), 1);
    }
}

TEST(SourceFaults, AFailedRowReadStaysFailedUntilTheStartAgain) {
    const Bytes pict = maskedIndexed();
    OpenedPicture opened(pict);
    ASSERT_TRUE(opened);
    const int16_t h = opened.handle();
    MemFile &f = opened.file();
    ImageInfo info{};
    f.failReadBadlyAt(f.count(IoOp::Read) + 2);  // the first row's data
    std::vector<uint8_t> lines(size_t(kWidth) * kHeight);
    EXPECT_EQ(ZEDGETLINE(h, kHeight, lines.data(), 0), ZED_ERR_SHORT_READ);
    // No later row is read from a file that failed, and none of the scribbled bytes came out.
    for (uint8_t v : lines) EXPECT_NE(v, 0xEE);
    const int reads = f.count(IoOp::Read);
    EXPECT_EQ(ZEDGETLINE(h, 1, lines.data(), 0), ZED_ERR_SHORT_READ);
    EXPECT_EQ(f.count(IoOp::Read), reads);
    // Starting again from the top reads the picture as if nothing had happened.
    ASSERT_EQ(ZEDSEEK(h, 0), ZED_OK);
    EXPECT_EQ(ZEDGETLINE(h, kHeight, lines.data(), 0), ZED_OK);
    MemFile clean(pict);
    const int16_t c = clean.openForReading(info);
    std::vector<uint8_t> expected(lines.size());
    EXPECT_EQ(ZEDGETLINE(c, kHeight, expected.data(), 0), ZED_OK);
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(ZEDCLOSE(c), 0);
}

}  // namespace
