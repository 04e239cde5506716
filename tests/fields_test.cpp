/*
 * Checks the helpers that move big-endian fields between a file and host values: bytes, words,
 * longs, rectangles, the 46-byte PixMap record and the in-place block swaps. Each file test builds
 * a MemFile, wraps it in a context with contextOn and calls the helpers in file order, since every
 * transfer moves the file's position. Besides the values, the tests pin the number of host calls,
 * because failures are injected by call number. Short reads give zero bytes and set
 * ctx.source.ended, while short writes come back as an error.
 */
#include "pict/fields.h"

#include <gtest/gtest.h>

#include <cstring>

#include "support/mem_io.h"

using namespace zed;
using zedtest::contextOn;
using zedtest::IoOp;
using zedtest::MemFile;

namespace {

TEST(FieldsTest, ReadsBigEndianValuesOneCallEach) {
    // Fifteen bytes in reading order: a word, a long, a rectangle of four words (0, 0, 0x01E0 =
    // 480, 0x0280 = 640) and one byte.
    MemFile f(
        {0x02, 0xFF, 0x00, 0x48, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0xE0, 0x02, 0x80, 0xAB});
    FileContext ctx = contextOn(f);
    EXPECT_EQ(readWord(ctx), 0x02FF);
    EXPECT_EQ(static_cast<Fixed>(readLong(ctx)), kFixed72);
    Rect r;
    readRect(ctx, r);
    EXPECT_EQ(r.top, 0);
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.bottom, 480);
    EXPECT_EQ(r.right, 640);
    EXPECT_EQ(readByte(ctx), 0xAB);
    EXPECT_FALSE(ctx.source.ended);
    // A rectangle is read as four separate words, though it is written with a single call.
    EXPECT_EQ(f.count(IoOp::Read), 1 + 1 + 4 + 1);
}

TEST(FieldsTest, WithoutSwapBytesMovesBytesUnchanged) {
    MemFile f({0x12, 0x34});
    FileContext ctx = contextOn(f);
    ctx.swapBytes = 0;
    const uint16_t w = readWord(ctx);
    uint8_t raw[2];
    // Comparing the bytes in memory, not the number, keeps this true whatever the host's byte
    // order.
    std::memcpy(raw, &w, 2);
    EXPECT_EQ(raw[0], 0x12);
    EXPECT_EQ(raw[1], 0x34);
}

TEST(FieldsTest, ShortReadGivesZeroBytesAndIsNoted) {
    MemFile f({0x12, 0x34, 0x56});
    FileContext ctx = contextOn(f);
    EXPECT_EQ(readWord(ctx), 0x1234);
    EXPECT_FALSE(ctx.source.ended);
    // One byte is left of the four asked for. It stays the highest byte and the missing three
    // count as zero.
    EXPECT_EQ(readLong(ctx), 0x56000000u);
    EXPECT_TRUE(ctx.source.ended);
    EXPECT_EQ(readWord(ctx), 0);
}

TEST(FieldsTest, WritesBigEndianAndReportsShortWrites) {
    MemFile f;
    FileContext ctx = contextOn(f);
    EXPECT_EQ(writeWord(ctx, 0x00FF), ZED_OK);
    EXPECT_EQ(writeLong(ctx, 0x00480000), ZED_OK);
    EXPECT_EQ(writeRect(ctx, Rect{0, 0, 480, 640}), ZED_OK);
    const std::vector<uint8_t> expected = {0x00, 0xFF, 0x00, 0x48, 0x00, 0x00, 0x00,
                                           0x00, 0x00, 0x00, 0x01, 0xE0, 0x02, 0x80};
    EXPECT_EQ(f.data, expected);
    EXPECT_EQ(f.count(IoOp::Write), 3);

    // Write calls count from the file's first, and three were made above, so this hits the fourth.
    // The limits 1, 3 and 7 are each one byte less than the 2, 4 and 8 asked.
    f.failWriteAt(4, 1);
    EXPECT_EQ(writeWord(ctx, 1), ZED_ERR_SHORT_WRITE);
    f.failWriteAt(5, 3);
    EXPECT_EQ(writeLong(ctx, 1), ZED_ERR_SHORT_WRITE);
    f.failWriteAt(6, 7);
    EXPECT_EQ(writeRect(ctx, Rect{}), ZED_ERR_SHORT_WRITE);
}

TEST(FieldsTest, WriteDoesNotSwapTheCallersValue) {
    MemFile f;
    FileContext ctx = contextOn(f);
    const uint16_t value = 0x1234;
    ASSERT_EQ(writeWord(ctx, value), ZED_OK);
    EXPECT_EQ(value, 0x1234);
}

std::vector<uint8_t> sampleRecord() {
    std::vector<uint8_t> rec(46);
    // The values run from 0x10 to 0xF1 without repeating, so a field taken from the wrong offset
    // or with its bytes exchanged gives a wrong number. The bytes set below then fix rowBytes at
    // 0x8050 and hRes at 72.0.
    for (size_t i = 0; i < rec.size(); ++i) rec[i] = static_cast<uint8_t>(0x10 + i * 5);
    rec[0] = 0x80;
    rec[1] = 0x50;
    rec[18] = 0x00;
    rec[19] = 0x48;
    rec[20] = 0x00;
    rec[21] = 0x00;
    return rec;
}

TEST(PixMapRecordTest, DecodesEveryFieldAndRoundTripsTheBytes) {
    const std::vector<uint8_t> rec = sampleRecord();
    MemFile f(rec);
    FileContext ctx = contextOn(f);
    PixMap pm{};
    EXPECT_EQ(readPixMapRecord(ctx, pm), 46);
    EXPECT_EQ(f.count(IoOp::Read), 1);
    EXPECT_EQ(pm.rowBytes, 0x8050);  // flag bit kept
    EXPECT_EQ(pm.rowBytes & 0x7FFF, 80);
    EXPECT_EQ(pm.bounds.top, static_cast<int16_t>((rec[2] << 8) | rec[3]));
    EXPECT_EQ(pm.packType, (rec[12] << 8) | rec[13]);
    EXPECT_EQ(static_cast<uint32_t>(pm.packSize),
              (uint32_t{rec[14]} << 24) | (rec[15] << 16) | (rec[16] << 8) | rec[17]);
    EXPECT_EQ(pm.hRes, kFixed72);
    EXPECT_EQ(pm.cmpSize, static_cast<int16_t>((rec[32] << 8) | rec[33]));
    EXPECT_EQ(static_cast<uint32_t>(pm.pmReserved),
              (uint32_t{rec[42]} << 24) | (rec[43] << 16) | (rec[44] << 8) | rec[45]);

    MemFile out;
    FileContext wctx = contextOn(out);
    EXPECT_EQ(writePixMapRecord(wctx, pm), 46);
    EXPECT_EQ(out.count(IoOp::Write), 1);
    EXPECT_EQ(out.data, rec);
}

TEST(PixMapRecordTest, VersionOneContextTransfersNothing) {
    MemFile f(sampleRecord());
    FileContext ctx = contextOn(f, 1);
    PixMap pm{};
    EXPECT_EQ(readPixMapRecord(ctx, pm), -1);
    EXPECT_EQ(writePixMapRecord(ctx, pm), -1);
    EXPECT_EQ(f.pos, 0);
    EXPECT_EQ(f.count(IoOp::Read) + f.count(IoOp::Write), 0);
}

TEST(PixMapRecordTest, ShortRecordReportsCountAndZeroFillsTheRest) {
    std::vector<uint8_t> rec = sampleRecord();
    rec.resize(20);
    MemFile f(rec);
    FileContext ctx = contextOn(f);
    PixMap pm;
    // Filled with 0xAA first, so that the zeros checked below must have come from the read.
    std::memset(&pm, 0xAA, sizeof pm);
    EXPECT_EQ(readPixMapRecord(ctx, pm), 20);
    EXPECT_TRUE(ctx.source.ended);
    EXPECT_EQ(pm.cmpSize, 0);
    EXPECT_EQ(pm.vRes, 0);
    // The 20 bytes end halfway through hRes, which occupies bytes 18 to 21, so only its upper word
    // came from the file.
    EXPECT_EQ(static_cast<uint32_t>(pm.hRes) >> 16, 0x0048u);
}

// The swaps turn file-order (big-endian) blocks into host-order values in place, whatever the
// host's byte order: a no-op on a big-endian host.
TEST(SwapTest, WordsAndLongsAndZeroCount) {
    uint8_t words[4] = {1, 2, 3, 4};
    swapWords(words, 0);
    EXPECT_EQ(words[0], 1);
    swapWords(words, 2);
    uint16_t w[2];
    std::memcpy(w, words, sizeof w);
    EXPECT_EQ(w[0], 0x0102);
    EXPECT_EQ(w[1], 0x0304);
    uint8_t longs[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // The count is in items, not bytes: two longs cover all eight bytes.
    swapLongs(longs, 2);
    uint32_t l[2];
    std::memcpy(l, longs, sizeof l);
    EXPECT_EQ(l[0], 0x01020304u);
    EXPECT_EQ(l[1], 0x05060708u);
}

}  // namespace
