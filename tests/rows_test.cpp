// Reading stored rows: the row forms and length prefixes, short and overrunning rows, passing
// over rows unread, and both stretch rules.
#include "read/rows.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/context.h"
#include "pict/fields.h"
#include "support/mem_io.h"
#include "support/pict_builder.h"

namespace {

using Bytes = std::vector<uint8_t>;
using zedtest::IoOp;
using zedtest::MemFile;

// Both buffers start out full of this value, so a byte that readRow neither decodes nor zeroes
// shows up in a comparison as 0xEE instead of passing as a plausible zero.
constexpr uint8_t kStale = 0xEE;  // what an earlier row left in the buffers

// A context reading rows from `f` with its own buffers: 8-bit pixels, one per byte of the
// unpacked row, so the conversion reads exactly the row.
struct RowReader {
    // ctx holds raw pointers into these two vectors. They must keep their size for the reader's
    // lifetime, and a copied RowReader would have a ctx that still points into the source object's
    // buffers.
    Bytes rowBuffer = Bytes(zed::kRowBufferBytes, kStale);
    Bytes workBuffer = Bytes(zed::kRowBufferBytes, kStale);
    zed::FileContext ctx;

    RowReader(MemFile &f, uint16_t packedRowBytes, uint16_t packType, int16_t pixelSize = 8)
        : ctx(zedtest::contextOn(f)) {
        // The pixel width follows from the row size. A 32-bit row counts four bytes per pixel
        // although only three planes are stored, so 8 bytes give 2 pixels; an 8-bit row has as
        // many pixels as bytes.
        const int16_t width =
            static_cast<int16_t>(pixelSize == 32 ? packedRowBytes / 4 : packedRowBytes);
        ctx.pixMap = zedtest::makePixMap(pixelSize, width, 1, packType, pixelSize == 32 ? 3 : 1);
        ctx.packedRowBytes = packedRowBytes;
        ctx.width = width;
        ctx.height = 1;
        // Computed from the context itself, so the pixel map, row size and dimensions are set
        // before it.
        ctx.hostLineBytes = zed::hostLineBytesFor(ctx);
        ctx.rowBuffer = rowBuffer.data();
        ctx.workBuffer = workBuffer.data();
        // Drops whatever the setup logged, so that the read and seek counts in the tests start at
        // the first readRow.
        f.log.clear();
    }
    Bytes row(size_t n) const { return Bytes(rowBuffer.begin(), rowBuffer.begin() + n); }
};

// Steps of 7 modulo 256 repeat only after 256 bytes, so a row delivered shifted by a few bytes
// does not compare equal. Seed 3 gives 3, 10, 17 and so on.
Bytes pattern(size_t n, uint8_t seed) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(seed + 7 * i);
    return b;
}

// The first argument is taken by value and extended, so callers can pass the same row twice, as in
// cat(row, row), without changing it.
Bytes cat(Bytes a, const Bytes &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A packed row as stored: the length prefix (byte or word by the row size) and the data.
Bytes prefixed(const Bytes &packed, uint16_t packedRowBytes) {
    Bytes out;
    // The unpacked row size picks the prefix width, not the packed size: rows up to 250 bytes get
    // one byte, longer ones a big-endian word. For a 300-byte row, 1200 packed bytes give 0x04
    // 0xB0. The casts keep only the low bits, so data for a short row must pack to at most 255
    // bytes.
    if (packedRowBytes > 250) {
        out = {static_cast<uint8_t>(packed.size() >> 8), static_cast<uint8_t>(packed.size())};
    } else {
        out = {static_cast<uint8_t>(packed.size())};
    }
    return cat(out, packed);
}

struct FormCase {
    const char *name;
    uint16_t packedRowBytes;
    uint16_t packType;
    // ByByte and ByWord tell whether PackBits counts work on single bytes or on two-byte units;
    // Raw rows have no prefix at all.
    enum { Raw, ByByte, ByWord } form;
};

// Test output names the case, not its bytes.
void PrintTo(const FormCase &c, std::ostream *os) {
    *os << c.name;
}

class RowFormTest : public ::testing::TestWithParam<FormCase> {};

TEST_P(RowFormTest, ReadsOneRowInItsForm) {
    const FormCase &c = GetParam();
    const Bytes row = pattern(c.packedRowBytes, 3);
    Bytes stored;
    switch (c.form) {
        case FormCase::Raw:
            stored = row;
            break;
        case FormCase::ByByte:
            stored = prefixed(zedtest::literalPackBits(row, 1), c.packedRowBytes);
            break;
        case FormCase::ByWord:
            stored = prefixed(zedtest::literalPackBits(row, 2), c.packedRowBytes);
            break;
    }
    // Bytes of a following row. A reader that takes too much moves the file position into them,
    // which the position check below catches.
    const Bytes next = {0xAB, 0xCD};
    MemFile f(cat(stored, next));
    RowReader r(f, c.packedRowBytes, c.packType);
    EXPECT_EQ(zed::readRow(r.ctx, true), ZED_OK);
    EXPECT_EQ(r.row(c.packedRowBytes), row);
    // The file stands at the next row.
    EXPECT_EQ(f.pos, static_cast<int64_t>(stored.size()));
    // One read for an unpacked row; the prefix and the data for a packed one.
    EXPECT_EQ(f.count(IoOp::Read), c.form == FormCase::Raw ? 1 : 2);
}

// The cases sit on the boundaries of the form choice. Rows under 8 bytes are unpacked whatever the
// pack type, types 1 and 2 are unpacked at any size, type 3 packs by words, and 250 against 251
// switches the prefix from byte to word.
INSTANTIATE_TEST_SUITE_P(Forms, RowFormTest,
                         ::testing::Values(FormCase{"under8Unpacked", 7, 0, FormCase::Raw},
                                           FormCase{"under8WithWordPacking", 6, 3, FormCase::Raw},
                                           FormCase{"packType1Unpacked", 300, 1, FormCase::Raw},
                                           FormCase{"packType2Unpacked", 12, 2, FormCase::Raw},
                                           FormCase{"packType0ByByte", 8, 0, FormCase::ByByte},
                                           FormCase{"packType4ByByte", 40, 4, FormCase::ByByte},
                                           FormCase{"packType3ByWord", 40, 3, FormCase::ByWord},
                                           FormCase{"bytePrefixAt250", 250, 0, FormCase::ByByte},
                                           FormCase{"wordPrefixAt251", 251, 0, FormCase::ByByte},
                                           FormCase{"wordPrefixByWord", 600, 3, FormCase::ByWord}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(ReadRow, APrefixOf4StopsDecodingAfterFourBytes) {
    // 0xFE repeats the next byte 257 - 254 = 3 times, and 0x00 announces one literal. That uses up
    // the four bytes of the prefix; the 0x7F behind them would start a 128-byte literal if
    // decoding ran on.
    MemFile f({0x04, 0xFE, 0x41, 0x00, 0x42, 0x7F});
    RowReader r(f, 10, 0);
    EXPECT_EQ(zed::readRow(r.ctx, true), ZED_OK);
    // Six of the ten bytes come from no run: they are zero, not what was in the buffer.
    EXPECT_EQ(r.row(10), (Bytes{0x41, 0x41, 0x41, 0x42, 0, 0, 0, 0, 0, 0}));
    // One prefix byte plus four data bytes; the 0x7F is left for the next row.
    EXPECT_EQ(f.pos, 5);
}

TEST(ReadRow, AnEmptyPackedRowIsAZeroRow) {
    // The prefix is 0, so the 0x02 behind it, which would start a three-byte literal, already
    // belongs to the next row.
    MemFile f({0x00, 0x02, 1, 2, 3});
    RowReader r(f, 10, 0);
    EXPECT_EQ(zed::readRow(r.ctx, true), ZED_OK);
    EXPECT_EQ(r.row(10), Bytes(10, 0));
    EXPECT_EQ(f.pos, 1);
}

TEST(ReadRow, RunsThatOverrunTheRowStayInTheBuffer) {
    // 600 runs of 129 bytes ask for 77400 bytes of a 300-byte row; the buffer takes 65535.
    Bytes packed;
    // 0x80 counts here as a repeat of 257 - 128 = 129 bytes, not as a no-op. Run i writes the
    // value i modulo 256, so the byte at offset p must be p / 129 modulo 256.
    for (int i = 0; i < 600; ++i) packed.insert(packed.end(), {0x80, static_cast<uint8_t>(i)});
    MemFile f(prefixed(packed, 300));
    RowReader r(f, 300, 0);
    EXPECT_EQ(zed::readRow(r.ctx, true), ZED_OK);
    EXPECT_EQ(r.rowBuffer[0], 0);
    EXPECT_EQ(r.rowBuffer[129], 1);
    // 65534 / 129 is 508, which is 252 as a byte: decoding went on up to this offset instead of
    // stopping at the 300 bytes of the row.
    EXPECT_EQ(r.rowBuffer[65534], static_cast<uint8_t>(65534 / 129));
}

struct ShortCase {
    const char *name;
    uint16_t packedRowBytes;
    uint16_t packType;
    Bytes file;
    Bytes expected;  // the row as delivered
};

// Test output names the case, not its bytes.
void PrintTo(const ShortCase &c, std::ostream *os) {
    *os << c.name;
}

class ShortRowTest : public ::testing::TestWithParam<ShortCase> {};

// A short read is reported, yet the row is still delivered: what could be decoded comes first and
// zeros fill the rest, so a caller can go on with a defined row.
TEST_P(ShortRowTest, DeliversZerosForWhatTheFileLacks) {
    const ShortCase &c = GetParam();
    MemFile f(c.file);
    RowReader r(f, c.packedRowBytes, c.packType);
    EXPECT_EQ(zed::readRow(r.ctx, true), ZED_ERR_SHORT_READ);
    EXPECT_EQ(r.row(c.packedRowBytes), c.expected);
}

// In packedDataCut, 0x04 promises five literals and the three present are kept. In
// packedRepeatCut, 0xFD has lost the byte it repeats and so adds nothing. In byWordCut, 0x01
// promises two words, and the half of the second one that is there is kept too.
INSTANTIATE_TEST_SUITE_P(
    Truncated, ShortRowTest,
    ::testing::Values(
        ShortCase{"unpackedCut", 6, 0, {1, 2, 3}, {1, 2, 3, 0, 0, 0}},
        ShortCase{"unpackedMissing", 6, 0, {}, Bytes(6, 0)},
        ShortCase{"packedDataCut", 10, 0, {0x06, 0x04, 1, 2, 3}, {1, 2, 3, 0, 0, 0, 0, 0, 0, 0}},
        ShortCase{"packedRepeatCut",
                  10,
                  0,
                  {0x07, 0x03, 9, 9, 9, 9, 0xFD},
                  {9, 9, 9, 9, 0, 0, 0, 0, 0, 0}},
        ShortCase{"prefixMissing", 10, 0, {}, Bytes(10, 0)},
        ShortCase{"wordPrefixHalf", 300, 0, {0x01}, Bytes(300, 0)},
        ShortCase{"byWordCut",
                  10,
                  3,
                  {0x05, 0x01, 0x12, 0x34, 0x56},
                  {0x12, 0x34, 0x56, 0, 0, 0, 0, 0, 0, 0}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(ReadRow, AFailedReadGivesAZeroRowNotTheLastOne) {
    const Bytes row = pattern(12, 1);
    // Both rows are equal on purpose: if the tail of the first row were left in the buffer, the
    // cut second row would look complete.
    MemFile f(cat(row, row));
    RowReader r(f, 12, 1);
    ASSERT_EQ(zed::readRow(r.ctx, true), ZED_OK);
    // The second read delivers five of its 12 bytes and then fails.
    f.failReadAt(2, 5);
    EXPECT_EQ(zed::readRow(r.ctx, true), ZED_ERR_SHORT_READ);
    EXPECT_EQ(r.row(12), cat(Bytes(row.begin(), row.begin() + 5), Bytes(7, 0)));
}

TEST(PassOverRow, SeeksPastRowsWithoutReadingThem) {
    struct Case {
        const char *name;
        uint16_t packedRowBytes, packType;
        bool stretchY;
        Bytes file;
        int64_t end;
        int reads, seeks;
    };
    // One prefix byte, one PackBits count byte and eight literals.
    const Bytes packed8 = prefixed(zedtest::literalPackBits(pattern(8, 0), 1), 8);  // 10 bytes
    // An unpacked row needs only a seek, as its size is known. A packed one needs its prefix read
    // first to know how far to seek, and under stretchY this happens twice, ending at 20 instead
    // of 10. The word prefix case ends at 2 + 3 = 5.
    const Case cases[] = {
        {"unpacked", 5, 0, false, pattern(12, 0), 5, 0, 1},
        {"unpackedIgnoresStretchY", 5, 0, true, pattern(12, 0), 5, 0, 1},
        {"packed", 8, 0, false, cat(packed8, packed8), 10, 1, 1},
        {"packedStretchYPassesTwo", 8, 0, true, cat(packed8, packed8), 20, 2, 2},
        {"wordPrefix", 300, 0, false, cat({0x00, 0x03, 1, 2, 3}, {9}), 5, 1, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MemFile f(c.file);
        RowReader r(f, c.packedRowBytes, c.packType);
        r.ctx.stretchY = c.stretchY;
        EXPECT_EQ(zed::readRow(r.ctx, false), ZED_OK);
        EXPECT_EQ(f.pos, c.end);
        EXPECT_EQ(f.count(IoOp::Read), c.reads);
        EXPECT_EQ(f.count(IoOp::Seek), c.seeks);
        for (const auto &call : f.log) {
            // Only length prefixes are read.
            if (call.op == IoOp::Read) {
                EXPECT_LE(call.arg, 2);
            }
        }
    }
}

TEST(PassOverRow, ReportsAFailedSeekAndAMissingPrefix) {
    MemFile f(pattern(20, 0));
    RowReader r(f, 8, 0);
    // Makes the next seek fail. The prefix read here is 0, as pattern(20, 0) starts with 0, so the
    // test also relies on a seek being made for an empty row.
    f.failSeekAt(f.count(IoOp::Seek) + 1);
    EXPECT_EQ(zed::readRow(r.ctx, false), ZED_ERR_SEEK);

    MemFile g(pattern(20, 0));
    // A 5-byte row is unpacked and has no prefix, so the seek is the first file call that can
    // fail.
    RowReader u(g, 5, 0);
    g.failSeekAt(g.count(IoOp::Seek) + 1);
    EXPECT_EQ(zed::readRow(u.ctx, false), ZED_ERR_SEEK);

    // With no prefix to read, the error is a short read and not a seek error.
    MemFile empty;
    RowReader e(empty, 8, 0);
    EXPECT_EQ(zed::readRow(e.ctx, false), ZED_ERR_SHORT_READ);
}

TEST(VerticalStretch, EachLineTakesTwoPackedRows) {
    Bytes file;
    std::vector<Bytes> rows;
    for (int i = 0; i < 4; ++i) {
        // Seeds 0, 16, 32 and 48 make the four rows differ, so the row delivered can be told from
        // its neighbours.
        rows.push_back(pattern(8, static_cast<uint8_t>(16 * i)));
        file = cat(file, prefixed(zedtest::literalPackBits(rows.back(), 1), 8));
    }
    MemFile f(file);
    RowReader r(f, 8, 0);
    r.ctx.stretchY = 1;
    ASSERT_EQ(zed::readRow(r.ctx, true), ZED_OK);
    EXPECT_EQ(r.row(8), rows[0]);
    ASSERT_EQ(zed::readRow(r.ctx, true), ZED_OK);
    // The first call delivered row 0 and passed over row 1, so the second starts at row 2.
    EXPECT_EQ(r.row(8), rows[2]);
    // The flag has to survive each call, because every later line needs it again.
    EXPECT_EQ(r.ctx.stretchY, 1);
    EXPECT_EQ(f.pos, static_cast<int64_t>(file.size()));
    // The rows in between were passed over: their data was never read.
    EXPECT_EQ(f.bytesRead(), 2 * (1 + 9) + 2 * 1);
}

TEST(VerticalStretch, UnpackedRowsAreOnePerLine) {
    const Bytes a = pattern(6, 1), b = pattern(6, 50);
    MemFile f(cat(a, b));
    RowReader r(f, 6, 0);
    r.ctx.stretchY = 1;
    ASSERT_EQ(zed::readRow(r.ctx, true), ZED_OK);
    ASSERT_EQ(zed::readRow(r.ctx, true), ZED_OK);
    // If unpacked rows were also taken in pairs, the first call would have used up both and this
    // one would find the end of the file.
    EXPECT_EQ(r.row(6), b);
}

// The plane stretch as the rectangles define it: output byte k takes source byte
// ceil((k + 1) * S / W) - 1.
Bytes stretchedPlane(const Bytes &src, size_t w) {
    Bytes out(w);
    const size_t s = src.size();
    // Adding w - 1 before dividing rounds up. For 2 bytes to 4 the indices are 0, 0, 1, 1; for 4
    // to 2 they are 1 and 3. The last output byte takes the last source byte at any ratio, since k
    // = w - 1 gives s - 1. Both sizes must be above zero.
    for (size_t k = 0; k < w; ++k) out[k] = src[((k + 1) * s + w - 1) / w - 1];
    return out;
}

struct StretchCase {
    int16_t width;
    int16_t boundsWidth;
};

void PrintTo(const StretchCase &c, std::ostream *os) {
    *os << "width " << c.width << " from " << c.boundsWidth;
}

class HorizontalStretchTest : public ::testing::TestWithParam<StretchCase> {};

TEST_P(HorizontalStretchTest, MapsEachPlaneToThePictureWidth) {
    const StretchCase c = GetParam();
    MemFile f;
    // The reader is built with the source width, and the picture width is set afterwards. The file
    // stays empty because stretchPlanes works on the row buffer alone.
    RowReader r(f, 4 * c.boundsWidth, 4, 32);
    r.ctx.width = c.width;
    r.ctx.pixMap.bounds = {0, 0, 1, c.boundsWidth};
    r.ctx.stretchX = 1;
    std::vector<Bytes> src;
    for (int k = 0; k < 3; ++k) {
        src.push_back(pattern(c.boundsWidth, static_cast<uint8_t>(1 + 100 * k)));
        // Planes lie end to end, boundsWidth bytes apart, with different seeds so that a mixed-up
        // plane is noticed.
        std::copy(src[k].begin(), src[k].end(), r.rowBuffer.begin() + k * c.boundsWidth);
    }
    // The result replaces the source in the same buffer with planes now c.width apart. From 3 to
    // 7, the planes move from offsets 0, 3, 6 to 0, 7, 14, so the new first plane covers bytes
    // where the other two were stored.
    zed::stretchPlanes(r.ctx);
    for (int k = 0; k < 3; ++k) {
        const Bytes got(r.rowBuffer.begin() + k * c.width, r.rowBuffer.begin() + (k + 1) * c.width);
        EXPECT_EQ(got, stretchedPlane(src[k], c.width)) << "plane " << k;
    }
}

// Covers widening, narrowing, equal widths, a ratio close to one, and a single output pixel, which
// takes the last of nine source bytes.
INSTANTIATE_TEST_SUITE_P(Ratios, HorizontalStretchTest,
                         ::testing::Values(StretchCase{4, 2}, StretchCase{2, 4}, StretchCase{7, 3},
                                           StretchCase{3, 7}, StretchCase{5, 5},
                                           StretchCase{404, 411}, StretchCase{1, 9}),
                         [](const auto &info) {
                             return "w" + std::to_string(info.param.width) + "_s" +
                                    std::to_string(info.param.boundsWidth);
                         });

TEST(HorizontalStretch, GivesTheListedPlanes) {
    MemFile f;
    RowReader r(f, 8, 4, 32);
    r.ctx.pixMap.cmpCount = 1;
    r.ctx.stretchX = 1;
    r.ctx.width = 4;
    r.ctx.pixMap.bounds = {0, 0, 1, 2};
    r.rowBuffer[0] = 0x10;
    r.rowBuffer[1] = 0x11;
    zed::stretchPlanes(r.ctx);
    EXPECT_EQ(r.row(4), (Bytes{0x10, 0x10, 0x11, 0x11}));

    r.ctx.width = 2;
    r.ctx.pixMap.bounds = {0, 0, 1, 4};
    const Bytes p = {0x20, 0x21, 0x22, 0x23};
    std::copy(p.begin(), p.end(), r.rowBuffer.begin());
    zed::stretchPlanes(r.ctx);
    // Narrowing keeps the last byte of each pair, at indices 1 and 3, not the first.
    EXPECT_EQ(r.row(2), (Bytes{0x21, 0x23}));
}

TEST(HorizontalStretch, RunsOnDecodedPlanarRows) {
    // Two pixels per plane in the file, three planes, stretched to four pixels.
    const Bytes planes = {1, 2, 3, 4, 5, 6};
    // The row size is 8 bytes for two 32-bit pixels, but the three planes fill only 6 of them.
    MemFile f(prefixed(zedtest::literalPackBits(planes, 1), 8));
    RowReader r(f, 8, 4, 32);
    r.ctx.width = 4;
    r.ctx.pixMap.bounds = {0, 0, 1, 2};
    r.ctx.stretchX = 1;
    ASSERT_EQ(zed::readRow(r.ctx, true), ZED_OK);
    EXPECT_EQ(r.row(12), (Bytes{1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6}));
}

TEST(HorizontalStretch, StaysInsideTheRowBuffer) {
    // 3 planes of a 32767-pixel width would need 98301 bytes; only whole planes that fit
    // are written.
    MemFile f;
    RowReader r(f, 8, 4, 32);
    // Two planes of this width take 65534 bytes; a third would run past the buffer.
    r.ctx.width = 32767;
    r.ctx.pixMap.bounds = {0, 0, 1, 2};
    r.ctx.stretchX = 1;
    r.rowBuffer[0] = 7;
    r.rowBuffer[1] = 8;
    zed::stretchPlanes(r.ctx);
    EXPECT_EQ(r.rowBuffer[0], 7);
    // The last byte of the first plane takes the second source byte, so that plane was stretched
    // in full.
    EXPECT_EQ(r.rowBuffer[32766], 8);
}

}  // namespace
