// The band reader other parts of the library use: headers of every pixel opcode in both
// versions, and rows that equal what the line module delivers for the same picture.
#include "read/band.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "support/mem_io.h"
#include "support/pict_builder.h"
#include "zedpict.h"

using namespace zed;
using namespace zedtest;

namespace {

// A width of 13 makes rows of 1, 2 and 4 bits per pixel end inside a byte: 13 bits fill one byte
// and 5 bits of the next, 52 bits fill six and a half.
constexpr int16_t kWidth = 13;
constexpr int16_t kHeight = 6;
const Rect kFrame{0, 0, kHeight, kWidth};

// Picture bytes served through readMemory. The pointer is borrowed, so the Bytes must outlive the
// readers; `fail` turns reads into errors.
struct Memory {
    const Bytes *bytes;
    bool fail = false;
};

// Gives the count of bytes copied, which is less than `n` where the data ends: of 100 bytes, 10
// asked for at 96 give 4, and at 100 or beyond 0. A failure is -1, distinct from the end.
int64_t readMemory(void *user, int64_t pos, void *buf, size_t n) {
    const auto *m = static_cast<const Memory *>(user);
    if (m->fail) return -1;
    const auto size = static_cast<int64_t>(m->bytes->size());
    if (pos >= size) return 0;
    const size_t take = static_cast<size_t>(std::min<int64_t>(int64_t(n), size - pos));
    std::memcpy(buf, m->bytes->data() + pos, take);
    return int64_t(take);
}

// 97 is odd, so i * 97 % 256 gives 256 different reds and a wrong index cannot hide behind an
// equal colour. Entry 5: 485 % 256 is 229, 0xE5, widened to 0xE5E5; green is the complement 0x1A1A
// and blue is 155 << 8, 0x9B00.
std::vector<Rgb16> ramp(int entries) {
    std::vector<Rgb16> p;
    for (int i = 0; i < entries; ++i) {
        const auto v = static_cast<uint16_t>((i * 97 % 256) * 0x0101);
        p.push_back(
            {v, static_cast<uint16_t>(0xFFFF - v), static_cast<uint16_t>((i * 31 % 256) << 8)});
    }
    return p;
}

struct Picture {
    Bytes bytes;
    int64_t opcodeData;  // the byte behind the pixel opcode
    int64_t bandEnd;     // the byte behind the last row
    uint16_t opcode;
    int version;
};

// One band covering the frame; `pixelSize` 0 makes a version-1 BitMap, -1 a version-2 one.
Picture picture(uint16_t opcode, int pixelSize, uint16_t packType = 0) {
    Picture p{};
    p.opcode = opcode;
    PictBuilder b;
    b.header(kFrame);
    if (pixelSize == 0) {
        p.version = 1;
        b.version1();
    } else {
        p.version = 2;
        b.version2().headerOp(kFrame);
    }
    if (pixelSize <= 0) {
        const uint16_t rowBytes = 10;  // packed rows with a byte prefix
        b.op(opcode);
        // Taken behind op() rather than computed, since the opcode is one byte in version 1 and
        // two in version 2.
        p.opcodeData = int64_t(b.size());
        b.u16(rowBytes).rect(kFrame).rect(kFrame).rect(kFrame).u16(0);
        // An odd pixel opcode carries a mask region between the mode and the rows.
        if (opcode & 1) b.maskRegion(kFrame);
        b.packedRows(randomRows(kHeight, rowBytes, 7), rowBytes);
    } else {
        const int16_t cmpCount = pixelSize == 32 && packType == 4 ? 4 : pixelSize >= 16 ? 3 : 1;
        const PixMap pm =
            makePixMap(static_cast<int16_t>(pixelSize), kWidth, kHeight, packType, cmpCount);
        const bool direct = isDirectBitsOpcode(opcode);
        const size_t headerStart = b.size();
        b.pixMapOp(opcode, pm, direct ? std::vector<Rgb16>{} : ramp(1 << pixelSize), kFrame, kFrame,
                   0x40);
        p.opcodeData = int64_t(headerStart) + 2;
        const uint16_t stored = pm.rowBytes & 0x7FFF;
        // By planes, a row unpacks to 13 bytes per component, 4 * 13 = 52 with alpha. The other
        // forms unpack to rowBytes, whose top bit is the PixMap flag and is masked off above.
        const size_t decoded = packType == 4 ? size_t(cmpCount) * kWidth : stored;
        // The seed is the pixel size: IndexRowsAndSkippedRows makes the same rows again from seed
        // 8 to compare the samples.
        const std::vector<Bytes> rows = randomRows(kHeight, decoded, uint32_t(pixelSize));
        // Rows under 8 bytes are stored unpacked whatever packType says, without a length prefix.
        if (stored < 8 || packType == 1) {
            b.rawRows(rows);
        } else if (packType == 3) {
            // Type 3 packs 16-bit units, so a repeated pixel makes a run even when its two bytes
            // differ.
            b.packedRowsByWord(rows, stored);
        } else {
            b.packedRows(rows, stored);
        }
    }
    // Noted before the padding, as the reader stops behind the last row and not at the next
    // opcode.
    p.bandEnd = int64_t(b.size());
    if (p.version == 2) b.padEven();
    b.end();
    p.bytes = b.bytes();
    return p;
}

// What the line module makes of the same picture, as RGBA: indices through its palette, or
// its scaled direct lines.
Bytes moduleRgba(const Picture &p) {
    MemFile f(p.bytes);
    ImageInfo info{};
    const int16_t h = f.openForReading(info);
    EXPECT_GE(h, 0);
    // EXPECT does not stop the function; the empty result then makes the caller's comparison fail
    // too.
    if (h < 0) return {};
    Bytes out;
    const bool indexed = info.colorType == 0 || info.colorType == 2;
    EXPECT_EQ(
        ZEDCONTROL(h, ZED_CTL_LINE_MODE, indexed ? ZED_LINE_INDEX : ZED_LINE_SCALED, 0, nullptr),
        0);
    uint16_t lineBytes = 0;
    EXPECT_EQ(ZEDCONTROL(h, ZED_CTL_LINE_SIZE, 0, 0, &lineBytes), 0);
    uint8_t palette[768] = {};
    if (indexed) {
        EXPECT_EQ(ZEDCONTROL(h, ZED_CTL_PALETTE, 0, 0, palette), 0);
    }
    Bytes line(lineBytes);
    // Bytes per pixel: 39 / 13 is 3 for direct lines without alpha, 52 / 13 is 4 with it.
    const size_t per = indexed ? 1 : lineBytes / size_t(kWidth);
    for (int y = 0; y < info.height; ++y) {
        EXPECT_EQ(ZEDGETLINE(h, 1, line.data(), 0), 0);
        for (int x = 0; x < kWidth; ++x) {
            const uint8_t *s =
                indexed ? palette + 3 * line[size_t(x)] : line.data() + per * size_t(x);
            for (int k = 0; k < 3; ++k) {
                uint8_t v = s[k];
                // A 5-bit sample sits in the upper bits of the scaled byte. Its top three bits are
                // copied into the lower ones to reach the band reader's full range: 0xF8 becomes
                // 0xFF and 0x80 becomes 0x84.
                if (info.bitsPerSample == 5) v = static_cast<uint8_t>(v | (v >> 5));
                out.push_back(v);
            }
            out.push_back(per == 4 ? s[3] : uint8_t{255});
        }
    }
    EXPECT_EQ(ZEDCLOSE(h), 0);
    return out;
}

struct Case {
    const char *name;
    uint16_t opcode;
    int pixelSize;
    uint16_t packType;
};

const Case kCases[] = {
    {"version-1 BitMap", kOpPackBitsRect, 0, 0},
    {"version-1 BitMap with mask", kOpPackBitsRgn, 0, 0},
    {"version-2 BitMap", kOpPackBitsRect, -1, 0},
    {"version-2 BitMap with mask", kOpBitsRgn, -1, 0},
    {"1-bit PixMap", kOpPackBitsRect, 1, 0},
    {"2-bit PixMap", kOpPackBitsRect, 2, 0},
    {"4-bit PixMap with mask", kOpPackBitsRgn, 4, 0},
    {"8-bit PixMap", kOpPackBitsRect, 8, 0},
    {"8-bit unpacked", kOpBitsRect, 8, 1},
    {"16-bit", kOpDirectBitsRect, 16, 3},
    {"32-bit planes with alpha", kOpDirectBitsRgn, 32, 4},
    {"32-bit whole pixels", kOpDirectBitsRect, 32, 1},
};

TEST(BandReader, RowsEqualTheLineModulesLines) {
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        const Picture p = picture(c.opcode, c.pixelSize, c.packType);
        Memory m{&p.bytes};
        const BandBytes bytes{&m, readMemory};
        BandHeader h;
        ASSERT_EQ(readBandHeader(bytes, p.opcodeData, p.version, p.opcode, h), ZED_OK);
        EXPECT_EQ(h.width(), kWidth);
        EXPECT_EQ(h.height(), kHeight);
        EXPECT_EQ(h.bitMap, c.pixelSize <= 0);
        EXPECT_EQ(h.srcRect.bottom, kHeight);
        EXPECT_EQ(h.dstRect.right, kWidth);
        // A rectangle's region is its size word and one rect: 2 + 8 bytes.
        EXPECT_EQ(h.maskSize, (c.opcode & 1) ? 10 : 0);
        BandRows rows(bytes, h);
        Bytes rgba(size_t(kWidth) * 4 * kHeight);
        for (int y = 0; y < kHeight; ++y) {
            EXPECT_EQ(rows.nextRow(rgba.data() + size_t(y) * kWidth * 4), ZED_OK);
        }
        EXPECT_EQ(rows.rowsLeft(), 0);
        EXPECT_EQ(rows.position(), p.bandEnd);
        EXPECT_EQ(rgba, moduleRgba(p));
        // Both colours at least, so equal rows mean something.
        std::vector<bool> seen(256);
        int distinct = 0;
        // Counts a red value when first seen: the flag is set only if it was clear.
        for (size_t i = 0; i < rgba.size(); i += 4)
            distinct += !seen[rgba[i]] && (seen[rgba[i]] = true);
        EXPECT_GE(distinct, 2);
    }
}

TEST(BandReader, IndexRowsAndSkippedRows) {
    const Picture p = picture(kOpPackBitsRect, 8, 0);
    Memory m{&p.bytes};
    const BandBytes bytes{&m, readMemory};
    BandHeader h;
    ASSERT_EQ(readBandHeader(bytes, p.opcodeData, p.version, p.opcode, h), ZED_OK);
    EXPECT_EQ(h.colorCount, 256);
    EXPECT_EQ(h.colors[5].red, ramp(256)[5].red);
    EXPECT_EQ(h.mode, 0x40);
    const std::vector<Bytes> stored = randomRows(kHeight, h.packedRowBytes, 8);
    BandRows rows(bytes, h);
    uint8_t index[kWidth];
    // Skipping must leave the reader at the second row, though packed rows may differ in length.
    ASSERT_EQ(rows.skipRow(), ZED_OK);
    ASSERT_EQ(rows.nextRowIndex(index), ZED_OK);
    // The second stored row's samples, as written.
    EXPECT_EQ(Bytes(index, index + kWidth), Bytes(stored[1].begin(), stored[1].begin() + kWidth));
    // Direct bands have no sample values.
    const Picture d = picture(kOpDirectBitsRect, 32, 1);
    Memory md{&d.bytes};
    const BandBytes dbytes{&md, readMemory};
    ASSERT_EQ(readBandHeader(dbytes, d.opcodeData, d.version, d.opcode, h), ZED_OK);
    BandRows drows(dbytes, h);
    EXPECT_EQ(drows.nextRowIndex(index), ZED_ERR_UNSUPPORTED);
    // The refusal uses up no row.
    EXPECT_EQ(drows.rowsLeft(), kHeight);
}

TEST(BandReader, SixteenBitComponentsWidenToFullRange) {
    // One row of white and one of pure red, unpacked (2 x 2 bytes is below 8).
    PictBuilder b;
    const Rect r{0, 0, 2, 2};
    b.header(r).version2().headerOp(r);
    const size_t at = b.size() + 2;
    b.pixMapOp(kOpDirectBitsRect, makePixMap(16, 2, 2, 3, 3), {}, r, r);
    // 0x7FFF is 31 in all three fields and 0x7C00 is 31 << 10, red alone; 31 widens to 255.
    b.raw({0x7F, 0xFF, 0x7F, 0xFF, 0x7C, 0x00, 0x7C, 0x00}).end();
    const Bytes pict = b.bytes();
    Memory m{&pict};
    const BandBytes bytes{&m, readMemory};
    BandHeader h;
    ASSERT_EQ(readBandHeader(bytes, int64_t(at), 2, kOpDirectBitsRect, h), ZED_OK);
    BandRows rows(bytes, h);
    uint8_t rgba[8];
    ASSERT_EQ(rows.nextRow(rgba), ZED_OK);
    EXPECT_EQ(Bytes(rgba, rgba + 8), (Bytes{255, 255, 255, 255, 255, 255, 255, 255}));
    ASSERT_EQ(rows.nextRow(rgba), ZED_OK);
    EXPECT_EQ(Bytes(rgba, rgba + 8), (Bytes{255, 0, 0, 255, 255, 0, 0, 255}));
}

TEST(BandReader, DataThatEndsOrFailsIsReported) {
    const Picture p = picture(kOpPackBitsRect, 8, 0);
    BandHeader h;
    // Cut inside the colour table: the header is short.
    const Bytes cut(p.bytes.begin(), p.bytes.begin() + p.opcodeData + 60);
    Memory mc{&cut};
    EXPECT_EQ(readBandHeader({&mc, readMemory}, p.opcodeData, 2, p.opcode, h), ZED_ERR_SHORT_READ);
    // Cut inside the third row: two rows read, the third is short.
    Memory m{&p.bytes};
    ASSERT_EQ(readBandHeader({&m, readMemory}, p.opcodeData, 2, p.opcode, h), ZED_OK);
    int64_t third = 0;
    {
        BandRows whole({&m, readMemory}, h);
        ASSERT_EQ(whole.skipRow(), ZED_OK);
        ASSERT_EQ(whole.skipRow(), ZED_OK);
        // Packed lengths vary with the data, so the cut is found by skipping two rows, not by
        // arithmetic.
        third = whole.position();
    }
    const Bytes rowsCut(p.bytes.begin(), p.bytes.begin() + third + 4);
    Memory mr{&rowsCut};
    BandRows rows({&mr, readMemory}, h);
    uint8_t rgba[kWidth * 4];
    EXPECT_EQ(rows.nextRow(rgba), ZED_OK);
    EXPECT_EQ(rows.nextRow(rgba), ZED_OK);
    EXPECT_EQ(rows.nextRow(rgba), ZED_ERR_SHORT_READ);
    // Bytes that cannot be had at all.
    Memory failing{&p.bytes, true};
    EXPECT_EQ(readBandHeader({&failing, readMemory}, p.opcodeData, 2, p.opcode, h),
              ZED_ERR_SHORT_READ);
    // What is no pixel opcode, or an unknown version, is refused before any read.
    EXPECT_EQ(readBandHeader({&m, readMemory}, p.opcodeData, 2, 0x00A1, h), ZED_ERR_UNSUPPORTED);
    EXPECT_EQ(readBandHeader({&m, readMemory}, p.opcodeData, 3, p.opcode, h), ZED_ERR_UNSUPPORTED);
}

}  // namespace
