// ZEDOPEN for reading: the headers of every pixel opcode, the derived sizes, the ImageInfo, the
// modes, and every failure with its clean-up (the file closed once, every block released).
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "api/context.h"
#include "support/mem_io.h"
#include "support/opened_picture.h"
#include "support/oracles.h"
#include "support/pict_builder.h"
#include "zedpict.h"

using namespace zed;
using zedtest::Bytes;
using zedtest::IoOp;
using zedtest::lineSizeOf;
using zedtest::MemFile;
using zedtest::OpenedPicture;
using zedtest::PictBuilder;
using zedtest::Rgb16;

namespace {

// A picture, with the offsets where its stages end.
struct Fixture {
    // The four offsets below count from the first byte of the file, including the 512 bytes in
    // front of the picture, and never decrease in the order they are declared. The truncation test
    // picks the expected result by comparing the cut length with them.
    Bytes bytes;
    size_t versionEnd = 0;  // shortest length whose version is recognised
    size_t opcodeEnd = 0;   // behind the first pixel opcode
    size_t rowsStart = 0;   // behind its header
    size_t rowsEnd = 0;     // behind its rows
};

// Rows of the band in their stored form, from the PixMap's packing.
void storedRows(PictBuilder &b, const PixMap &pm, uint16_t packedRowBytes, int16_t height) {
    // Needed for packType 4 only, where the stored row is made of component planes and its length
    // follows from the width instead of rowBytes.
    const int32_t boundsWidth = pm.bounds.right - pm.bounds.left;
    // Rows shorter than 8 bytes are stored raw whatever the packType says, and packTypes 1 and 2
    // are raw at every length. With packType 0, 6 bytes go in raw and 8 bytes are packed.
    const bool unpacked = packedRowBytes < 8 || pm.packType == 1 || pm.packType == 2;
    // Planes have no pad byte. Six pixels with three components give 3 * 6 = 18 bytes although
    // rowBytes is 24; with four components they give 24.
    const size_t decoded =
        pm.packType == 4 ? size_t(pm.cmpCount) * size_t(boundsWidth) : packedRowBytes;
    // Raw rows must fill exactly packedRowBytes, since nothing in the data tells the reader where
    // such a row ends.
    const auto rows = zedtest::randomRows(height, unpacked ? packedRowBytes : decoded, 11);
    if (unpacked) {
        b.rawRows(rows);
    } else if (pm.packType == 3) {
        // packType 3 repeats 16-bit units and not single bytes, so it needs its own packer.
        b.packedRowsByWord(rows, packedRowBytes);
    } else {
        // packedRowBytes goes along with the rows because for packType 4 it differs from the
        // length of the rows themselves.
        b.packedRows(rows, packedRowBytes);
    }
}

// Neighbouring entries differ in all three channels, so a table read one entry off is noticed.
// Entry 2 is red 0x2222, green 0x0200, blue 0xFDFF. From entry 256 on the casts wrap, and entry
// 256 equals entry 0.
std::vector<Rgb16> palette(size_t n) {
    std::vector<Rgb16> p(n);
    for (size_t i = 0; i < n; ++i) {
        p[i] = {static_cast<uint16_t>(0x1111 * (i % 16)), static_cast<uint16_t>(i << 8),
                static_cast<uint16_t>(0xFFFF - (i << 8))};
    }
    return p;
}

// Drawing opcodes in front of the pixel opcode: a clip region, a comment of odd length, a
// pen size; version 2 adds pixel patterns.
void drawingPrelude(PictBuilder &b, Rect frame) {
    // The comment carries 3 bytes of data, so a reader that ignores odd lengths loses its place
    // before it reaches the pixel opcode.
    b.clip(frame).op(kOpLongComment).u16(100).u16(3).u8(1).u8(2).u8(3);
    // Version 2 opcodes start at even offsets. In version 1, where opcodes are single bytes, the
    // extra zero reads as the no-op opcode and does no harm.
    if (b.size() & 1) b.u8(0);
    b.op(0x07).u16(1).u16(1);
}

// Writes the stages in file order and notes the size of the builder at each border, so the offsets
// stay right when a stage in front grows. The resolution arguments go into the header opcode only;
// the PixMap brings its own.
Fixture version2Picture(uint16_t opcode, const PixMap &pm, Rect frame, Rect src, Rect dst,
                        size_t paletteSize = 4, Fixed hRes = kFixed72) {
    Fixture fx;
    PictBuilder b;
    b.header(frame).version2();
    fx.versionEnd = 512 + 10 + 3;  // 0x00 0x11 0x02; the byte behind is not examined
    b.headerOp(frame, hRes, hRes);
    drawingPrelude(b, frame);
    // Pixel patterns of both kinds.
    PixMap pattern{};
    // The high bit of rowBytes marks a PixMap as opposed to a BitMap. The row length is the rest,
    // 8 bytes, and matches the 8 by 8 rows passed to pixPat below.
    pattern.rowBytes = 0x8000 | 8;
    pattern.bounds = Rect{0, 0, 8, 8};
    pattern.pixelSize = pattern.cmpCount = 1;
    pattern.cmpSize = 8;
    b.ditherPat(kOpBkPixPat, {0x1000, 0x2000, 0x3000});
    // Packed pattern rows can end at an odd offset. Without the padding the pixel opcode would not
    // be aligned and opcodeEnd would be wrong.
    b.pixPat(kOpFillPixPat, pattern, palette(3), zedtest::randomRows(8, 8, 5)).padEven();
    // Taken before the opcode is written; an opcode has two bytes in version 2.
    fx.opcodeEnd = b.size() + 2;
    b.pixMapOp(opcode, pm, palette(paletteSize), src, dst);
    fx.rowsStart = b.size();
    // Removes the PixMap flag, so 0x8018 becomes 24.
    uint16_t packed = pm.rowBytes & 0x7FFF;
    // packType 2 leaves out the pad byte of each 4-byte pixel, so 24 bytes in memory are 18 in the
    // file.
    if (pm.packType == 2) packed = static_cast<uint16_t>(packed * 3 / 4);
    // The number of stored rows follows the source rectangle, not the bounds or the destination.
    storedRows(b, pm, packed, static_cast<int16_t>(src.bottom - src.top));
    fx.rowsEnd = b.size();
    b.end();
    fx.bytes = b.bytes();
    return fx;
}

// Differs from the version 2 builder in having one-byte opcodes, no header opcode, no pixel
// patterns and no colour table.
Fixture version1Picture(uint16_t opcode, uint16_t rowBytes, Rect frame, Rect bounds, Rect src,
                        Rect dst) {
    Fixture fx;
    PictBuilder b;
    b.header(frame).version1();
    // The version takes two bytes here, 0x11 0x01, and both are needed to recognise it.
    fx.versionEnd = 512 + 10 + 2;
    drawingPrelude(b, frame);
    // Only one byte is added, the width of a version 1 opcode.
    fx.opcodeEnd = b.size() + 1;
    b.bitMapOp(opcode, rowBytes, bounds, src, dst);
    fx.rowsStart = b.size();
    // An empty PixMap has packType 0, so storedRows decides by the row length alone: 4 and 6 bytes
    // stay raw, 8 and 10 are packed.
    PixMap pm{};
    storedRows(b, pm, rowBytes, static_cast<int16_t>(src.bottom - src.top));
    fx.rowsEnd = b.size();
    b.end();
    fx.bytes = b.bytes();
    return fx;
}

// An ImageInfo whose bytes are all 0xA5, so that every field written shows.
ImageInfo markedInfo() {
    ImageInfo info;
    // Covers the reserved bytes as well, which expectReservedUntouched relies on. As a signed
    // 16-bit field the mark is negative, which is why the tests cast to uint16_t before comparing
    // with 0xA5A5.
    std::memset(&info, 0xA5, sizeof info);
    return info;
}

// Meaningful only for a record that came from markedInfo; one that was zeroed would fail here.
void expectReservedUntouched(const ImageInfo &info) {
    for (uint8_t b : info.reserved) EXPECT_EQ(b, 0xA5);
}

// The host line size rule for lineMode 3 (one byte per sample, three or four per pixel).
int16_t scaledLineBytes(const PixMap &pm, int16_t width) {
    // The size of a component does not matter much in this mode: 6 pixels of three components take
    // 18 bytes whether the components have 5 or 8 bits.
    return static_cast<int16_t>(zedtest::hostLineBytes(pm.cmpSize, pm.cmpCount, width, 3));
}

// Bounds, source, destination and frame are kept distinguishable where it matters, so a size taken
// from the wrong rectangle shows. The rows are not read here; only the position in front of them
// is checked.
TEST(OpenReadTest, Version1BitMapHeaders) {
    const Rect frame{0, 0, 20, 30};
    const Rect bounds{5, 5, 100, 100};  // the picture's size is picFrame's, not this
    // The destination is twice the source in both directions, so the stretch flags would be 1 if
    // version 1 computed them.
    const Rect src{0, 0, 20, 30}, dst{0, 0, 40, 60};
    struct Case {
        uint16_t opcode;
        uint16_t rowBytes;
        int16_t compression;
    };
    // Compression 2 stands for packed rows and 0 for raw ones. The last case uses a packing opcode
    // with the flag bit set in rowBytes, and 0 is expected for it; read as a signed 16-bit number,
    // 0x8004 is negative and so below 8.
    const std::vector<Case> cases = {
        {kOpBitsRect, 4, 0},     {kOpBitsRgn, 6, 0},           {kOpPackBitsRect, 8, 2},
        {kOpPackBitsRgn, 10, 2}, {kOpPackBitsRect, 0x8004, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.opcode) + " rowBytes " + std::to_string(c.rowBytes));
        const Fixture fx = version1Picture(c.opcode, c.rowBytes, frame, bounds, src, dst);
        MemFile f(fx.bytes);
        ImageInfo info = markedInfo();
        const int16_t h = f.openForReading(info);
        ASSERT_GE(h, 0);
        EXPECT_EQ(info.width, 30);
        EXPECT_EQ(info.height, 20);
        EXPECT_EQ(info.colorType, 0);
        EXPECT_EQ(info.bitsPerSample, 1);
        EXPECT_EQ(info.compression, c.compression);
        EXPECT_EQ(info.finalWord, 0);
        expectReservedUntouched(info);

        // Refers to the live record in the slot, so it may be used only until ZEDCLOSE below.
        const FileContext &ctx = *getContext(h);
        // The open has to stop exactly at the first row, because the line reads carry on from the
        // current position.
        EXPECT_EQ(f.pos, static_cast<int64_t>(fx.rowsStart));
        EXPECT_EQ(ctx.pictVersion, 1);
        EXPECT_EQ(ctx.pixelOpcode, c.opcode);
        EXPECT_EQ(ctx.packedRowBytes, c.rowBytes);  // as stored, flag bit and all
        EXPECT_TRUE(sameRect(ctx.srcRect, src));
        EXPECT_TRUE(sameRect(ctx.dstRect, dst));
        EXPECT_TRUE(sameRect(ctx.picFrame, frame));
        EXPECT_EQ(ctx.stretchX, 0);  // never computed for version 1
        EXPECT_EQ(ctx.stretchY, 0);
        EXPECT_EQ(ctx.pixMap.rowBytes, c.rowBytes);
        EXPECT_EQ(ctx.pixMap.pixelSize, 1);
        EXPECT_EQ(ctx.pixMap.cmpCount, 1);
        EXPECT_EQ(ctx.pixMap.cmpSize, 1);
        EXPECT_EQ(ctx.pixMap.packType, 0);
        EXPECT_EQ(ctx.pixMap.hRes, kFixed72);
        EXPECT_EQ(ctx.pixMap.vRes, kFixed72);
        // The bounds in the file end at 100. They are not kept for version 1, where the frame
        // alone gives the size.
        EXPECT_EQ(ctx.pixMap.bounds.right, 0);
        EXPECT_EQ(ctx.componentCount, 1);
        EXPECT_EQ(ctx.bitsPerComponent, 1);
        EXPECT_EQ(ctx.hasColorTable, 0);
        EXPECT_EQ(ctx.colorTable, nullptr);
        // In the scaled line mode each 1-bit pixel takes a whole byte, so 30 pixels need 30 bytes
        // and not 4.
        EXPECT_EQ(lineSizeOf(h), 30);
        EXPECT_EQ(ctx.currentLine, 0);
        EXPECT_EQ(ctx.openMode, 0);
        EXPECT_EQ(ctx.lineMode, ZED_LINE_SCALED);
        EXPECT_NE(ctx.rowBuffer, nullptr);
        EXPECT_NE(ctx.workBuffer, nullptr);
        EXPECT_EQ(ZEDCLOSE(h), 0);
        EXPECT_EQ(f.closes(), 1);
    }
}

// The first group of fields goes into the picture, the second is what the open must derive from
// it. Tests that only need a PixMap reuse the type through pixMapFor, which ignores the name, the
// opcode and the expected fields.
struct PixMapCase {
    const char *name;
    uint16_t opcode;
    int16_t pixelSize, cmpCount, cmpSize;
    uint16_t packType;
    uint16_t rowBytes;  // as stored
    // Expected
    int16_t colorType, bitsPerSample, compression;
    uint16_t packedRowBytes;
};

// Rect lists top, left, bottom, right, so height comes before width in the bounds. The resolution
// is fixed at 72 dpi, which makes the frame alone decide the image size.
PixMap pixMapFor(const PixMapCase &c, int16_t width, int16_t height) {
    PixMap pm{};
    pm.rowBytes = c.rowBytes;
    pm.bounds = Rect{0, 0, height, width};
    pm.packType = c.packType;
    pm.hRes = pm.vRes = kFixed72;
    // Direct pixels, those of 16 bits and more, carry pixel type 16; indexed ones carry 0.
    pm.pixelType = c.pixelSize >= 16 ? 16 : 0;
    pm.pixelSize = c.pixelSize;
    pm.cmpCount = c.cmpCount;
    pm.cmpSize = c.cmpSize;
    return pm;
}

// Each case is opened, compared with the table and then read to the last line. The final position
// ties the parts together: it is right only if the packing was recognised and every row was
// decoded with its true stored length.
TEST(OpenReadTest, Version2PixelOpcodeHeaders) {
    constexpr int16_t kWidth = 6, kHeight = 5;
    // The expected colour type is 0 for 1-bit pixels, 2 for the other indexed depths, 3 for three
    // components and 5 for four. Compression is 2 only when the rows are really packed: BitsRect
    // rows under 8 bytes and packTypes 1 and 2 give 0.
    const std::vector<PixMapCase> cases = {
        {"BitsRect 8-bit, 6-byte rows", kOpBitsRect, 8, 1, 8, 0, 0x8006, 2, 8, 0, 6},
        {"BitsRgn 4-bit", kOpBitsRgn, 4, 1, 4, 0, 0x8004, 2, 4, 0, 4},
        {"PackBitsRect 1-bit", kOpPackBitsRect, 1, 1, 1, 0, 0x8008, 0, 1, 2, 8},
        {"PackBitsRect 2-bit", kOpPackBitsRect, 2, 1, 2, 0, 0x800A, 2, 2, 2, 10},
        {"PackBitsRgn 8-bit", kOpPackBitsRgn, 8, 1, 8, 0, 0x8008, 2, 8, 2, 8},
        {"PackBitsRect packType 1", kOpPackBitsRect, 8, 1, 8, 1, 0x8008, 2, 8, 0, 8},
        {"DirectBitsRect 16-bit", kOpDirectBitsRect, 16, 3, 5, 3, 0x800C, 3, 5, 2, 12},
        {"DirectBitsRect 32-bit planes", kOpDirectBitsRect, 32, 3, 8, 4, 0x8018, 3, 8, 2, 24},
        {"DirectBitsRect 32-bit packType 2", kOpDirectBitsRect, 32, 3, 8, 2, 0x8018, 3, 8, 0, 18},
        {"DirectBitsRect 32-bit packType 1", kOpDirectBitsRect, 32, 3, 8, 1, 0x8018, 3, 8, 0, 24},
        {"DirectBitsRgn 32-bit with alpha", kOpDirectBitsRgn, 32, 4, 8, 4, 0x8018, 5, 8, 2, 24},
        {"DirectBitsRgn 32-bit packType 3", kOpDirectBitsRgn, 32, 3, 8, 3, 0x8018, 3, 8, 2, 24},
    };
    const Rect frame{0, 0, kHeight, kWidth};
    // The destination is moved but keeps the size of the source, so both stretch flags must stay
    // 0.
    const Rect src{0, 0, kHeight, kWidth}, dst{10, 20, 10 + kHeight, 20 + kWidth};
    for (const PixMapCase &c : cases) {
        SCOPED_TRACE(c.name);
        const PixMap pm = pixMapFor(c, kWidth, kHeight);
        // Direct pixels have no colour table in the file, which decides the table checks below.
        const bool direct = c.opcode == kOpDirectBitsRect || c.opcode == kOpDirectBitsRgn;
        const Fixture fx = version2Picture(c.opcode, pm, frame, src, dst, 3);
        MemFile f(fx.bytes);
        ImageInfo info = markedInfo();
        const int16_t h = f.openForReading(info);
        ASSERT_GE(h, 0);
        EXPECT_EQ(info.width, kWidth);
        EXPECT_EQ(info.height, kHeight);
        EXPECT_EQ(info.colorType, c.colorType);
        EXPECT_EQ(info.bitsPerSample, c.bitsPerSample);
        EXPECT_EQ(info.compression, c.compression);
        EXPECT_EQ(info.finalWord, 0);
        expectReservedUntouched(info);

        const FileContext &ctx = *getContext(h);
        EXPECT_EQ(f.pos, static_cast<int64_t>(fx.rowsStart));
        EXPECT_EQ(ctx.pictVersion, 2);
        EXPECT_EQ(ctx.pixelOpcode, c.opcode);
        EXPECT_EQ(ctx.packedRowBytes, c.packedRowBytes);
        EXPECT_EQ(ctx.pixMap.rowBytes, c.rowBytes);
        EXPECT_EQ(ctx.pixMap.packType, c.packType);
        EXPECT_EQ(ctx.componentCount, c.cmpCount);
        EXPECT_EQ(ctx.bitsPerComponent, c.cmpSize);
        EXPECT_EQ(ctx.hasColorTable, direct ? 0 : 1);
        EXPECT_EQ(ctx.colorTable == nullptr, direct);
        // ctSize holds the index of the last entry, so a palette of 3 gives 2.
        EXPECT_EQ(ctx.ctSize, direct ? 0 : 2);
        if (!direct) {
            // Must have the same size as the palette given to version2Picture above. The last
            // entry is compared because it is the first to go wrong when the table is read at a
            // shifted offset.
            const std::vector<Rgb16> p = palette(3);
            EXPECT_EQ(ctx.colorTable[2].red, p[2].red);
            EXPECT_EQ(ctx.colorTable[2].blue, p[2].blue);
        }
        EXPECT_TRUE(sameRect(ctx.srcRect, src));
        EXPECT_TRUE(sameRect(ctx.dstRect, dst));
        EXPECT_EQ(ctx.stretchX, 0);
        EXPECT_EQ(ctx.stretchY, 0);
        EXPECT_EQ(lineSizeOf(h), scaledLineBytes(pm, kWidth));
        EXPECT_NE(ctx.rowBuffer, nullptr);
        EXPECT_NE(ctx.workBuffer, nullptr);
        // The rows start where the open left the file.
        std::vector<uint8_t> lines(size_t(kHeight) * lineSizeOf(h));
        // Reading all the lines in one call leaves the file behind the last stored row. A wrong
        // row length shows in the position below even where the read itself succeeds.
        EXPECT_EQ(ZEDGETLINE(h, kHeight, lines.data(), 0), ZED_OK);
        EXPECT_EQ(f.pos, static_cast<int64_t>(fx.rowsEnd));
        EXPECT_EQ(ZEDCLOSE(h), 0);
        EXPECT_EQ(f.closes(), 1);
    }
}

// The file holds 300 entries and the last one kept is 255. The other 44 still have to be passed
// over, otherwise the position would not be at the rows.
TEST(OpenReadTest, ColorTableAbove256EntriesOpensWithTheFirst256) {
    PixMapCase c{"", kOpPackBitsRect, 8, 1, 8, 0, 0x8008, 2, 8, 2, 8};
    const Rect frame{0, 0, 4, 8};
    const Fixture fx =
        version2Picture(kOpPackBitsRect, pixMapFor(c, 8, 4), frame, frame, frame, 300);
    OpenedPicture pic(fx.bytes);
    ASSERT_TRUE(pic);
    const int16_t h = pic.handle();
    MemFile &f = pic.file();
    const FileContext &ctx = *getContext(h);
    EXPECT_EQ(f.pos, static_cast<int64_t>(fx.rowsStart));
    // The count is kept as the file states it, last index 299, although only 256 entries are
    // stored. It must not be used as a limit for colorTable.
    EXPECT_EQ(ctx.ctSize, 299);
    EXPECT_EQ(ctx.colorTable[255].green, palette(300)[255].green);
}

// The frame is scaled by the resolution over 72, then each direction on its own moves to the
// bounds if they are at most 3 away. At 300 dpi a width of 341 gives 341 * 300 / 72 = 1420, cut
// down from 1420.8; bounds of 1417 and 1423 win, while 1416 and 1424 leave 1420. At 72 dpi the
// frame stands as it is, and a zero resolution or an empty frame falls back to the bounds.
TEST(OpenReadTest, WidthAndHeightScaleByTheResolution) {
    struct Case {
        const char *name;
        Rect frame;
        Rect bounds;
        Fixed hRes, vRes;
        int16_t width, height;
    };
    // Fixed has the whole part in its upper 16 bits. 0x00488000 in the table is therefore 72.5,
    // which counts as 72 and leaves the width at 200.
    constexpr Fixed k144 = 144 << 16, k300 = 300 << 16;
    const std::vector<Case> cases = {
        {"72 dpi", {0, 0, 100, 200}, {0, 0, 100, 200}, kFixed72, kFixed72, 200, 100},
        {"frame off the origin",
         {10, 20, 110, 220},
         {0, 0, 100, 200},
         kFixed72,
         kFixed72,
         200,
         100},
        {"72 dpi takes the frame even one off the bounds",
         {0, 0, 100, 200},
         {0, 0, 101, 201},
         kFixed72,
         kFixed72,
         200,
         100},
        {"144 dpi, bounds far off", {0, 0, 100, 200}, {0, 0, 50, 50}, k144, k144, 400, 200},
        {"fraction of the resolution dropped",
         {0, 0, 100, 200},
         {0, 0, 10, 10},
         0x00488000,
         kFixed72,
         200,
         100},
        {"zero resolution takes the bounds", {0, 0, 100, 200}, {0, 0, 30, 40}, 0, 0, 40, 30},
        {"zero frame takes the bounds", {0, 0, 0, 0}, {0, 0, 30, 40}, k144, k144, 40, 30},
        {"300 dpi scan rounded to the bounds",
         {0, 0, 240, 341},
         {0, 0, 1001, 1419},
         k300,
         k300,
         1419,
         1001},
        {"300 dpi band: height stays the scaled frame",
         {0, 0, 240, 341},
         {0, 0, 100, 1419},
         k300,
         k300,
         1419,
         1000},
        {"300 dpi, bounds 3 wider", {0, 0, 240, 341}, {0, 0, 1000, 1423}, k300, k300, 1423, 1000},
        {"300 dpi, bounds 4 wider", {0, 0, 240, 341}, {0, 0, 1000, 1424}, k300, k300, 1420, 1000},
        {"300 dpi, bounds 3 narrower",
         {0, 0, 240, 341},
         {0, 0, 1000, 1417},
         k300,
         k300,
         1417,
         1000},
        {"300 dpi, bounds 4 narrower",
         {0, 0, 240, 341},
         {0, 0, 1000, 1416},
         k300,
         k300,
         1420,
         1000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PixMap pm{};
        const int16_t boundsWidth = static_cast<int16_t>(c.bounds.right - c.bounds.left);
        // Rows have an even length: a width of 1419 gives 1420 bytes and 200 stays 200. The high
        // bit marks the PixMap.
        pm.rowBytes = static_cast<uint16_t>(0x8000 | ((boundsWidth + 1) & ~1));
        pm.bounds = c.bounds;
        pm.hRes = c.hRes;
        pm.vRes = c.vRes;
        pm.pixelSize = 8;
        pm.cmpCount = 1;
        pm.cmpSize = 8;
        // No resolution is passed on, so the header opcode says 72 dpi in every case. The expected
        // sizes can only come from the resolution in the PixMap.
        const Fixture fx = version2Picture(kOpPackBitsRect, pm, c.frame, c.bounds, c.bounds);
        OpenedPicture pic(fx.bytes);
        ASSERT_TRUE(pic);
        const int16_t h = pic.handle();
        EXPECT_EQ(pic.info().width, c.width);
        EXPECT_EQ(pic.info().height, c.height);
        // One byte per pixel for 8-bit indexed data, so the line follows the derived width and not
        // rowBytes.
        EXPECT_EQ(lineSizeOf(h), c.width);
    }
}

// The flags compare widths with widths and heights with heights, so position plays no part: a
// source from 5, 7 to 105, 107 is 100 by 100 and matches a destination at the origin.
TEST(OpenReadTest, StretchFlagsCompareSourceAndDestinationExtents) {
    struct Case {
        const char *name;
        int version;
        Rect src, dst;
        int16_t stretchX, stretchY;
    };
    const std::vector<Case> cases = {
        {"doubled", 2, {0, 0, 100, 100}, {0, 0, 200, 200}, 1, 1},
        {"moved only", 2, {0, 0, 100, 100}, {10, 10, 110, 110}, 0, 0},
        {"wider", 2, {0, 0, 100, 100}, {0, 0, 100, 200}, 1, 0},
        {"shorter", 2, {0, 0, 100, 100}, {0, 0, 50, 100}, 0, 1},
        {"source off the origin", 2, {5, 7, 105, 107}, {0, 0, 100, 100}, 0, 0},
        {"version 1 never stretches", 1, {0, 0, 100, 100}, {0, 0, 200, 200}, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Rect frame{0, 0, 100, 100};
        Fixture fx;
        if (c.version == 1) {
            // 100 pixels of one bit need 13 bytes, rounded up to the even 14.
            fx = version1Picture(kOpPackBitsRect, 14, frame, frame, c.src, c.dst);
        } else {
            // One byte per pixel, so rowBytes is the width of 100 with the PixMap flag.
            PixMapCase pc{"", kOpPackBitsRect, 8, 1, 8, 0, 0x8000 | 100, 2, 8, 2, 100};
            fx = version2Picture(kOpPackBitsRect, pixMapFor(pc, 100, 100), frame, c.src, c.dst);
        }
        OpenedPicture pic(fx.bytes);
        ASSERT_TRUE(pic);
        const int16_t h = pic.handle();
        EXPECT_EQ(getContext(h)->stretchX, c.stretchX);
        EXPECT_EQ(getContext(h)->stretchY, c.stretchY);
    }
}

// An 8 by 4 picture with a colour table, used where the content hardly matters. A packType other
// than 0 serves the failure cases that expect the open to refuse it.
Fixture indexedPicture(uint16_t packType = 0) {
    PixMapCase c{"", kOpPackBitsRgn, 8, 1, 8, packType, 0x8008, 2, 8, 2, 8};
    const Rect frame{0, 0, 4, 8};
    return version2Picture(kOpPackBitsRgn, pixMapFor(c, 8, 4), frame, frame, frame);
}

// The counterpart without a colour table: one allocation fewer during the open, and rows of three
// planes, 3 * 8 = 24 bytes, while rowBytes is 8 * 4 = 32.
Fixture directPicture() {
    PixMapCase c{"", kOpDirectBitsRect, 32, 3, 8, 4, 0x8020, 3, 8, 2, 32};
    const Rect frame{0, 0, 4, 8};
    return version2Picture(kOpDirectBitsRect, pixMapFor(c, 8, 4), frame, frame, frame);
}

// A valid picture in which the open meets no pixel opcode. It runs into last instead, which is
// either the end of the picture or a QuickTime opcode.
Bytes drawingOnly(uint16_t last) {
    const Rect frame{0, 0, 4, 8};
    PictBuilder b;
    b.header(frame).version2().headerOp(frame);
    drawingPrelude(b, frame);
    b.op(0x0030).rect(frame).op(last);
    // A QuickTime opcode is followed by its 32-bit length and that many bytes, here 100. The end
    // opcode needs nothing behind it.
    if (last != kOpEndPic) b.u32(100).zeros(100).end();
    return b.bytes();
}

// Puts the given bytes where the version belongs. With none given, only zeros follow the header up
// to the end of the file, so the search for a version must stop there by itself.
Bytes withVersionBytes(const Bytes &version) {
    PictBuilder b;
    b.header(Rect{0, 0, 4, 8}).raw(version).zeros(40);
    return b.bytes();
}

struct FailureCase {
    const char *name;
    Bytes bytes;
    int16_t result;
    // Makes the host's open entry fail, which is the one case where the file must not be closed.
    bool openFails = false;
    int failAllocation = 0;  // the nth allocation of the open fails (1: the context)
};

// Each case arms one failure, opens, and then checks the result, the allocations, the host calls
// and what was written to the record. How far the open got decides the expectations: without a
// context nothing is opened or written, with one the final word is set and an opened file is
// closed.
TEST(OpenReadTest, EveryFailureClosesTheFileOnceAndReleasesEveryBlock) {
    const Fixture indexed = indexedPicture();
    const Fixture direct = directPicture();
    Bytes packType5 = indexedPicture(5).bytes;
    Bytes packTypeHigh = indexedPicture(0x8000).bytes;
    // The allocations of an open come in the order context, colour table, work buffer, row buffer.
    // Direct pixels have no table, so their work buffer is the second and their row buffer the
    // third. A new allocation in the open shifts these numbers.
    const std::vector<FailureCase> cases = {
        {"open fails", indexed.bytes, -ZED_ERR_OPEN, true},
        {"empty file", {}, -ZED_ERR_NOT_PICT},
        {"header only", Bytes(512, 0), -ZED_ERR_NOT_PICT},
        {"version 3", withVersionBytes({0x00, 0x11, 0x03, 0xFF}), -ZED_ERR_NOT_PICT},
        {"no version opcode", withVersionBytes({0x00, 0x12, 0x02, 0xFF}), -ZED_ERR_NOT_PICT},
        {"zero bytes to the end", withVersionBytes({}), -ZED_ERR_NOT_PICT},
        {"drawing only", drawingOnly(kOpEndPic), -ZED_ERR_UNSUPPORTED},
        {"compressed QuickTime", drawingOnly(kOpCompressedQuickTime), -ZED_ERR_QUICKTIME},
        {"uncompressed QuickTime", drawingOnly(kOpUncompressedQuickTime), -ZED_ERR_QUICKTIME},
        {"packType 5", packType5, -ZED_ERR_UNSUPPORTED},
        {"packType 0x8000", packTypeHigh, -ZED_ERR_UNSUPPORTED},
        {"no memory for the context", indexed.bytes, -ZED_ERR_NO_MEMORY, false, 1},
        {"no memory for the colour table", indexed.bytes, -ZED_ERR_NO_MEMORY, false, 2},
        {"no memory for the work buffer", indexed.bytes, -ZED_ERR_NO_MEMORY, false, 3},
        {"no memory for the row buffer", indexed.bytes, -ZED_ERR_NO_MEMORY, false, 4},
        {"direct: no memory for the work buffer", direct.bytes, -ZED_ERR_NO_MEMORY, false, 2},
        {"direct: no memory for the row buffer", direct.bytes, -ZED_ERR_NO_MEMORY, false, 3},
    };
    for (const FailureCase &c : cases) {
        SCOPED_TRACE(c.name);
        MemFile f(c.bytes);
        f.openFails = c.openFails;
        ImageInfo info = markedInfo();
        const int before = testhooks::liveAllocations();
        // Armed directly before the open and switched off directly after it, so that the count
        // starts with the context and the good open below is not hit.
        testhooks::failAllocation(c.failAllocation);
        const int16_t h = f.openForReading(info);
        testhooks::failAllocation(0);
        EXPECT_EQ(h, c.result);
        EXPECT_EQ(testhooks::liveAllocations(), before);
        // The context is the first allocation; if it fails, the host is not called and the record
        // stays as it was.
        const bool gotSlot = c.failAllocation != 1;
        EXPECT_EQ(f.opens(), gotSlot ? 1 : 0);
        // Closed exactly once when it was opened; a failed open calls nothing else.
        EXPECT_EQ(f.closes(), gotSlot && !c.openFails ? 1 : 0);
        if (c.openFails) {
            EXPECT_EQ(f.calls(), 1);
        }
        EXPECT_FALSE(f.isOpen);
        if (gotSlot) {
            // The final word is cleared as soon as the slot is taken, so it is 0 even though the
            // open failed later.
            EXPECT_EQ(info.finalWord, 0);
        } else {
            EXPECT_EQ(static_cast<uint16_t>(info.finalWord), 0xA5A5);
        }
        EXPECT_EQ(static_cast<uint16_t>(info.width), 0xA5A5);  // fillImageInfo did not run
        expectReservedUntouched(info);
        // The slot is free again: the next open takes handle 0.
        MemFile good(indexed.bytes);
        ImageInfo goodInfo{};
        // The lowest free slot is handed out, so any other handle than 0 would mean that the
        // failed open kept its slot. This handle has to be closed before the next case.
        EXPECT_EQ(good.openForReading(goodInfo), 0);
        EXPECT_EQ(ZEDCLOSE(0), 0);
    }
}

// Cuts each picture at every possible length and takes the expected result from the stage the cut
// falls in. In version 1, for example, versionEnd is 524, so lengths 0 to 523 are not recognised
// as a picture and from 524 on the missing pixel opcode is the reason.
TEST(OpenReadTest, TruncationAtEachStageGivesItsCode) {
    const Rect frame{0, 0, 4, 8};
    const std::vector<std::pair<const char *, Fixture>> pictures = {
        {"version 2", indexedPicture()},
        {"version 2 direct", directPicture()},
        {"version 1", version1Picture(kOpPackBitsRgn, 2, frame, frame, frame, frame)},
    };
    for (const auto &[name, fx] : pictures) {
        // The end is included, so the whole picture is tried as well.
        for (size_t len = 0; len <= fx.bytes.size(); ++len) {
            SCOPED_TRACE(std::string(name) + " cut at " + std::to_string(len));
            MemFile f(Bytes(fx.bytes.begin(), fx.bytes.begin() + static_cast<long>(len)));
            const int before = testhooks::liveAllocations();
            ImageInfo info{};
            const int16_t h = f.openForReading(info);
            if (len < fx.versionEnd) {
                EXPECT_EQ(h, -ZED_ERR_NOT_PICT);
            } else if (len < fx.opcodeEnd) {
                EXPECT_EQ(h, -ZED_ERR_UNSUPPORTED);
            } else if (len < fx.rowsStart) {
                // Header fields are read without a test of the count: a cut header opens
                // with what was read, or is refused when it gives no size.
                EXPECT_TRUE(h >= 0 || h == -ZED_ERR_UNSUPPORTED) << h;
            } else {
                // All header fields are present from rowsStart on, so a cut in the rows cannot be
                // noticed by the open.
                ASSERT_GE(h, 0);
                EXPECT_EQ(info.width, 8);
                EXPECT_EQ(info.height, 4);
                // Rows cut short show when they are read.
                int16_t lineBytes = 0;
                ASSERT_EQ(ZEDCONTROL(h, ZED_CTL_LINE_SIZE, 0, 0, &lineBytes), 0);
                std::vector<uint8_t> lines(4 * size_t(lineBytes));
                // Behind rowsEnd only the end opcode can be missing, and reading the four lines
                // does not need it.
                EXPECT_EQ(ZEDGETLINE(h, 4, lines.data(), 0),
                          len < fx.rowsEnd ? ZED_ERR_SHORT_READ : ZED_OK);
            }
            if (h >= 0) {
                EXPECT_EQ(ZEDCLOSE(h), 0);
            }
            // Holds on both paths: a refused open closes the file itself, a successful one leaves
            // that to ZEDCLOSE.
            EXPECT_EQ(f.closes(), 1);
            EXPECT_EQ(testhooks::liveAllocations(), before);
        }
    }
}

// Version 2 with the given frame, and bounds of the frame's size.
Fixture sizedPicture(Rect frame, const PixMapCase &c) {
    // Bounds of the same size as the frame leave no better size to fall back on when the frame is
    // empty.
    const auto width = static_cast<int16_t>(frame.right - frame.left);
    const auto height = static_cast<int16_t>(frame.bottom - frame.top);
    return version2Picture(c.opcode, pixMapFor(c, width, height), frame, frame, frame);
}

// Zero and negative extents are refused, and so are rows too long for their buffers. 20000 pixels
// of 4 bytes need 80000 bytes, while the 15 usable bits of rowBytes end at 32767; 30000 RGB pixels
// would give the host a line of 90000 bytes, more than 16 bits can hold.
TEST(OpenReadTest, SizesThatNoLineCouldHoldAreRefused) {
    const PixMapCase indexed8{"", kOpPackBitsRect, 8, 1, 8, 0, 0x8008, 0, 0, 0, 0};
    const std::vector<std::pair<const char *, Fixture>> cases = {
        {"no width", sizedPicture({0, 0, 4, 0}, indexed8)},
        {"no height", sizedPicture({0, 0, 0, 8}, indexed8)},
        {"negative height in version 1", version1Picture(kOpPackBitsRect, 2, {10, 0, 0, 8},
                                                         {0, 0, 4, 8}, {0, 0, 4, 8}, {0, 0, 4, 8})},
        {"negative width in version 1", version1Picture(kOpPackBitsRect, 2, {0, 8, 4, 0},
                                                        {0, 0, 4, 8}, {0, 0, 4, 8}, {0, 0, 4, 8})},
        {"32-bit row beyond the row buffer",
         sizedPicture({0, 0, 4, 20000}, {"", kOpDirectBitsRect, 32, 3, 8, 4, 0xFFFF, 0, 0, 0, 0})},
        {"16-bit RGB row and line beyond 16 bits",
         sizedPicture({0, 0, 4, 30000}, {"", kOpDirectBitsRect, 16, 3, 5, 0, 0xFFFF, 0, 0, 0, 0})},
    };
    for (const auto &[name, fx] : cases) {
        SCOPED_TRACE(name);
        MemFile f(fx.bytes);
        const int before = testhooks::liveAllocations();
        ImageInfo info{};
        const int16_t h = f.openForReading(info);
        EXPECT_EQ(h, -ZED_ERR_UNSUPPORTED);
        // Gives the slot back if a case opens against expectation, so the failure does not spread
        // to the cases after it.
        if (h >= 0) ZEDCLOSE(h);
        EXPECT_EQ(f.closes(), 1);
        EXPECT_EQ(testhooks::liveAllocations(), before);
    }
}

TEST(OpenReadTest, ModesThatCannotOpenAreRefusedOnceTheSlotIsTaken) {
    // As for mode 2, an operation above 3 is refused with 3 after the slot is taken and the
    // final word written; nothing is opened and nothing stays allocated.
    const Fixture fx = indexedPicture();
    // The high bit is not part of the operation: 0x8004 is refused like 4, just as 0x8000 and
    // 0x8003 are accepted in the test of the reading modes.
    for (uint16_t mode : {4, 5, 0x7F, 0x0184, 0x8004, 0xFFFF}) {
        SCOPED_TRACE(mode);
        MemFile f(fx.bytes);
        const int before = testhooks::liveAllocations();
        ImageInfo info = markedInfo();
        EXPECT_EQ(ZEDOPEN(f.target(), static_cast<uint16_t>(mode | ZED_MODE_HOST_IO), &info),
                  -ZED_ERR_UNSUPPORTED);
        EXPECT_EQ(f.calls(), 0);
        EXPECT_EQ(testhooks::liveAllocations(), before);
        EXPECT_EQ(info.finalWord, 0);
        expectReservedUntouched(info);
        EXPECT_EQ(getContext(0), nullptr);
    }
}

// Every slot taken by the picture open for reading, handles 0 to 3 in turn; each is closed (and
// the close checked) when the table goes.
std::vector<std::unique_ptr<OpenedPicture>> fillTheTable(const Bytes &bytes) {
    // Held by pointer, so that a growing vector moves only the pointers and each picture stays at
    // its address while it is open.
    std::vector<std::unique_ptr<OpenedPicture>> table;
    for (int i = 0; i < 4; ++i) {
        table.push_back(std::make_unique<OpenedPicture>(bytes));
        // Only an EXPECT, as a function with a return value cannot use ASSERT. A caller that
        // depends on a full table has to check for failures itself.
        EXPECT_EQ(table.back()->handle(), i);
    }
    return table;
}

// The mode is wrong and the table is full, and the full table is what must be reported. The
// untouched final word confirms that no slot was taken.
TEST(OpenReadTest, ModesThatCannotOpenMeetAFullTableFirst) {
    const Fixture fx = indexedPicture();
    const auto table = fillTheTable(fx.bytes);
    // Stops if the table did not fill up, since mode 4 would then find a free slot and give a
    // different result.
    ASSERT_FALSE(::testing::Test::HasFailure());
    MemFile f(fx.bytes);
    ImageInfo info = markedInfo();
    EXPECT_EQ(ZEDOPEN(f.target(), 4 | ZED_MODE_HOST_IO, &info), ZED_TABLE_FULL);
    EXPECT_EQ(static_cast<uint16_t>(info.finalWord), 0xA5A5);
}

// The log of host calls shows how the file was really opened: its first entry has to be the open,
// and the flags in it must not ask for more than reading.
TEST(OpenReadTest, ReadingModesOpenReadOnlyThroughTheHostTable) {
    const Fixture fx = indexedPicture();
    for (int mode : {0, 3, 0x8000, 0x8003}) {
        SCOPED_TRACE(mode);
        MemFile f(fx.bytes);
        ImageInfo info{};
        const int16_t h =
            ZEDOPEN(f.target(), static_cast<uint16_t>(mode | ZED_MODE_HOST_IO), &info);
        ASSERT_GE(h, 0);
        EXPECT_EQ(info.width, 8);
        ASSERT_FALSE(f.log.empty());
        EXPECT_EQ(f.log[0].op, IoOp::Open);
        EXPECT_EQ(f.log[0].arg, ZED_O_BINARY);  // read only: no write, create or truncate bit
        // The handle reads like one opened with mode 0: writing on it is refused.
        EXPECT_EQ(ZEDPUTLINE(h, 1, nullptr, 0), ZED_ERR_BAD_HANDLE);
        // A null buffer alone already gives this result, so the refusal is repeated with a real
        // buffer, which leaves the reading handle as the only cause.
        std::vector<uint8_t> line(lineSizeOf(h), 0);
        const int writes = f.count(IoOp::Write);
        EXPECT_EQ(ZEDPUTLINE(h, 1, line.data(), 0), ZED_ERR_BAD_HANDLE);
        EXPECT_EQ(f.count(IoOp::Write), writes);
        EXPECT_EQ(ZEDCLOSE(h), 0);
        EXPECT_EQ(f.closes(), 1);
    }
}

// The simulated host moves correctly but answers 0 to each seek. The open therefore must not take
// the answer for the new position or for an error; f.pos shows where the file really is.
TEST(OpenReadTest, HostSeeksThatAnswerZeroStillOpen) {
    for (const Fixture &fx : {indexedPicture(), directPicture()}) {
        MemFile f(fx.bytes);
        f.seekReportsZero = true;
        ImageInfo info{};
        const int16_t h = f.openForReading(info);
        ASSERT_GE(h, 0);
        EXPECT_EQ(info.width, 8);
        EXPECT_EQ(info.height, 4);
        EXPECT_EQ(f.pos, static_cast<int64_t>(fx.rowsStart));
        // Positioning back starts the stream again at the usual offset.
        const size_t lineBytes = lineSizeOf(h);
        // The second buffer is filled with a mark, so lines that were not delivered after the seek
        // cannot pass as equal.
        std::vector<uint8_t> first(4 * lineBytes), again(4 * lineBytes, 0xA5);
        EXPECT_EQ(ZEDGETLINE(h, 4, first.data(), 0), ZED_OK);
        // The index of the next entry in the log, which must be the first host call that ZEDSEEK
        // makes.
        const size_t logged = f.log.size();
        EXPECT_EQ(ZEDSEEK(h, 0), ZED_OK);
        ASSERT_GT(f.log.size(), logged);
        EXPECT_EQ(f.log[logged].op, IoOp::Seek);
        EXPECT_EQ(f.log[logged].origin, 0);
        EXPECT_EQ(f.log[logged].arg, kVersion2StreamOffset);
        EXPECT_EQ(ZEDGETLINE(h, 4, again.data(), 0), ZED_OK);
        EXPECT_EQ(first, again);
        EXPECT_EQ(ZEDCLOSE(h), 0);
    }
}

// A host table whose open fails, recording the name it was given; no other entry may run.
struct RefusingIo {
    // Has to stay the first member: the address of the whole record is passed to ZEDOPEN as the
    // host table.
    IoVector vector;
    const void *name = nullptr;
    uint16_t oflag = 0;
    int16_t pmode = 0;
    int otherCalls = 0;
};
// The entries are plain function pointers, so the lambdas cannot capture anything and reach the
// record through this variable. It must be set before the open and cleared before the record goes
// out of scope.
RefusingIo *refusing = nullptr;

// The open entry gets the table's own address in place of a file name, which is how a host can
// find its data behind the entries. After the failure no other entry may run, not even close,
// since there is no file to close.
TEST(OpenReadTest, HostOpenGetsItsTableAsTheNameAndItsFailureEndsTheOpen) {
    RefusingIo io;
    io.vector.open = [](const void *name, uint16_t oflag, int16_t pmode) -> int16_t {
        refusing->name = name;
        refusing->oflag = oflag;
        refusing->pmode = pmode;
        return -1;
    };
    io.vector.close = [](int16_t) -> int16_t {
        ++refusing->otherCalls;
        return 0;
    };
    io.vector.read = [](int16_t, void *, uint16_t) -> uint16_t {
        ++refusing->otherCalls;
        return 0;
    };
    io.vector.write = [](int16_t, const void *, uint16_t) -> uint16_t {
        ++refusing->otherCalls;
        return 0;
    };
    io.vector.seek = [](int16_t, int32_t, int16_t) -> int32_t {
        ++refusing->otherCalls;
        return -1;
    };
    refusing = &io;
    const int before = testhooks::liveAllocations();
    ImageInfo info = markedInfo();
    EXPECT_EQ(ZEDOPEN(&io, ZED_MODE_HOST_IO, &info), -ZED_ERR_OPEN);
    EXPECT_EQ(io.name, &io);
    EXPECT_EQ(io.oflag, ZED_O_BINARY);
    EXPECT_EQ(io.pmode, 438);
    EXPECT_EQ(io.otherCalls, 0);
    EXPECT_EQ(info.finalWord, 0);
    EXPECT_EQ(testhooks::liveAllocations(), before);
    EXPECT_EQ(getContext(0), nullptr);
    refusing = nullptr;
}

TEST(OpenReadTest, MissingFileByNameFailsToOpen) {
    const int before = testhooks::liveAllocations();
    ImageInfo info{};
    // Without ZED_MODE_HOST_IO the target is taken as a file name. The folder does not exist, so
    // the open fails after the slot is taken, and the slot must be free again.
    EXPECT_EQ(ZEDOPEN("/nonexistent-folder/picture.pict", ZED_MODE_READ, &info), -ZED_ERR_OPEN);
    EXPECT_EQ(testhooks::liveAllocations(), before);
    EXPECT_EQ(getContext(0), nullptr);
}

TEST(OpenReadTest, FullTableRefusesAFifthOpenWithoutTouchingAnything) {
    const Fixture fx = indexedPicture();
    const auto table = fillTheTable(fx.bytes);
    MemFile fifth(fx.bytes);
    ImageInfo info = markedInfo();
    // Taken once the table is full, because the four open pictures hold memory of their own.
    const int before = testhooks::liveAllocations();
    EXPECT_EQ(fifth.openForReading(info), ZED_TABLE_FULL);
    EXPECT_EQ(fifth.calls(), 0);
    EXPECT_EQ(testhooks::liveAllocations(), before);
    const ImageInfo marked = markedInfo();
    // Compares all the bytes, so a write to any field, the final word and the reserved bytes
    // included, is noticed.
    EXPECT_EQ(std::memcmp(&info, &marked, sizeof info), 0);
}

}  // namespace
