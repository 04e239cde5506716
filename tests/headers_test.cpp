// The pieces of a pixel opcode's header, read and passed over on a bare FileContext.
#include "read/headers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/context.h"
#include "pict/types.h"
#include "support/mem_io.h"
#include "support/pict_builder.h"

using namespace zed;
using zedtest::Bytes;
using zedtest::contextOn;
using zedtest::IoOp;
using zedtest::MemFile;
using zedtest::PictBuilder;

namespace {

// Drives the functions that read or pass over a pixel opcode's header with pictures held in
// memory, and checks both what reaches the FileContext and where the file position ends. A test
// lays out bytes, puts them in a MemFile, makes a version 1 or 2 context with contextOn and sets
// the fields that steer the step, such as pixelOpcode and ctSize. The position and the read counts
// then tell bytes that were read from bytes that were only passed over. Tests that obtain a colour
// table release it with releaseBuffers, and some count live allocations around the call.
struct DerivedCase {
    const char *name;
    uint16_t rowBytes;
    uint16_t packType;
    int16_t cmpCount, cmpSize;
    uint16_t packedRowBytes;
    uint8_t componentCount, bitsPerComponent;
};

// The derived fields follow from the record: packedRowBytes is rowBytes without its top bit and,
// in the packType 2 cases, three quarters of that rounded down, so 10 gives 30 / 4 = 7.
// componentCount and bitsPerComponent keep the low byte only: 0x0103 becomes 3 and 0x0208 becomes
// 8.
TEST(HeadersTest, ReadPixMapFillsTheRecordAndTheDerivedFields) {
    const std::vector<DerivedCase> cases = {
        {"flag bit cleared", 0x8000 | 40, 0, 1, 8, 40, 1, 8},
        {"packType 2 keeps three bytes of four", 0x8000 | 400, 2, 3, 8, 300, 3, 8},
        {"packType 2 truncates", 0x8000 | 10, 2, 3, 8, 7, 3, 8},
        // 3 x 32767 does not fit 16 bits; the row still holds three bytes of each four.
        {"packType 2 at the largest row", 0xFFFF, 2, 3, 8, 24575, 3, 8},
        {"packType 4 left as is", 0x8000 | 1024, 4, 3, 8, 1024, 3, 8},
        {"four components", 0x8000 | 1024, 4, 4, 8, 1024, 4, 8},
        {"16-bit pixels", 0x8000 | 200, 3, 3, 5, 200, 3, 5},
        {"low 8 bits of cmpCount and cmpSize", 0x8000 | 8, 0, 0x0103, 0x0208, 8, 3, 8},
    };
    for (const DerivedCase &c : cases) {
        SCOPED_TRACE(c.name);
        PixMap pm{};
        pm.rowBytes = c.rowBytes;
        pm.bounds = Rect{1, 2, 30, 40};
        pm.pmVersion = 4;
        pm.packType = c.packType;
        // The four bytes differ, so a long read in the wrong byte order or from a neighbouring
        // offset does not compare equal.
        pm.packSize = 0x01020304;
        pm.hRes = 0x012C8000;
        pm.vRes = kFixed72;
        pm.pixelType = 16;
        pm.pixelSize = 32;
        pm.cmpCount = c.cmpCount;
        pm.cmpSize = c.cmpSize;
        pm.planeBytes = 7;
        pm.pmTable = 8;
        pm.pmReserved = 9;
        PictBuilder b(2);
        // Two bytes follow the record, so a read that runs too far leaves the position beyond
        // kPixMapRecordBytes instead of stopping at the end of the data.
        b.pixMapRecord(pm).u16(0xBEEF);
        MemFile f(b.bytes());
        FileContext ctx = contextOn(f, 2);
        readPixMap(ctx);
        EXPECT_EQ(f.pos, kPixMapRecordBytes);
        // The whole record is fetched in one read and taken apart in memory, not field by field
        // from the file.
        EXPECT_EQ(f.count(IoOp::Read), 1);
        EXPECT_EQ(ctx.pixMap.rowBytes, c.rowBytes);  // flag bit kept in the record
        EXPECT_EQ(ctx.pixMap.bounds.top, 1);
        EXPECT_EQ(ctx.pixMap.bounds.right, 40);
        EXPECT_EQ(ctx.pixMap.packType, c.packType);
        EXPECT_EQ(ctx.pixMap.packSize, 0x01020304);
        EXPECT_EQ(ctx.pixMap.hRes, 0x012C8000);
        EXPECT_EQ(ctx.pixMap.cmpCount, c.cmpCount);
        EXPECT_EQ(ctx.pixMap.pmReserved, 9);
        EXPECT_EQ(ctx.packedRowBytes, c.packedRowBytes);
        EXPECT_EQ(ctx.componentCount, c.componentCount);
        EXPECT_EQ(ctx.bitsPerComponent, c.bitsPerComponent);
    }
}

// A version 1 picture has no PixMap record, so the call must neither read nor touch the context.
// The filler 0x11 and the preset 6 make a mistake visible: a record read here would replace
// packedRowBytes.
TEST(HeadersTest, ReadPixMapDoesNothingInVersion1) {
    MemFile f(Bytes(64, 0x11));
    FileContext ctx = contextOn(f, 1);
    ctx.packedRowBytes = 6;
    readPixMap(ctx);
    EXPECT_EQ(f.pos, 0);
    EXPECT_EQ(f.count(IoOp::Read), 0);
    EXPECT_EQ(ctx.packedRowBytes, 6);
}

// The 46 bytes are the PixMap from rowBytes to pmReserved, without baseAddr; the 10 bytes of
// version 1 are rowBytes (2) and bounds (8). Functions that do not apply to an opcode or version
// must leave the position at 0.
TEST(HeadersTest, SkipFormsMoveByTheHeaderLayout) {
    struct Case {
        const char *name;
        int version;
        uint16_t opcode;
        void (*step)(PictureReading &);
        int64_t moved;
    };
    const std::vector<Case> cases = {
        {"PixMap, version 2", 2, kOpPackBitsRect, skipPixMap, 46},
        {"BitMap rowBytes and bounds, version 1", 1, kOpPackBitsRect, skipPixMap, 10},
        {"baseAddr of 0x9A", 2, kOpDirectBitsRect, skipBaseAddr, 4},
        {"baseAddr of 0x9B", 2, kOpDirectBitsRgn, skipBaseAddr, 4},
        {"no baseAddr for 0x98", 2, kOpPackBitsRect, skipBaseAddr, 0},
        {"no baseAddr for 0x90", 2, kOpBitsRect, skipBaseAddr, 0},
        {"no colour table for 0x9A", 2, kOpDirectBitsRect, skipColorTable, 0},
        {"no colour table in version 1", 1, kOpPackBitsRect, skipColorTable, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MemFile f(Bytes(100, 0x00));
        FileContext ctx = contextOn(f, static_cast<uint8_t>(c.version));
        ctx.pixelOpcode = c.opcode;
        // A large ctSize gives the "no colour table" cases their meaning: if skipColorTable did
        // act on it, the file would move by 8 + 256 * 8 bytes instead of 0.
        ctx.ctSize = 255;
        c.step(ctx);
        EXPECT_EQ(f.pos, c.moved);
        // Only baseAddr is actually read, and only for the direct opcodes; the other forms move
        // without reading a byte.
        EXPECT_EQ(f.bytesRead(), c.opcode >= kOpDirectBitsRect && c.step == skipBaseAddr ? 4 : 0);
    }
}

TEST(HeadersTest, SkipColorTableUsesTheFirstTablesSize) {
    // The file's own ctSize (0 here) is not read: every later table is taken to be as large
    // as the first.
    for (uint16_t opcode : {kOpBitsRect, kOpBitsRgn, kOpPackBitsRect, kOpPackBitsRgn}) {
        SCOPED_TRACE(opcode);
        MemFile f(Bytes(4096, 0x00));
        FileContext ctx = contextOn(f, 2);
        ctx.pixelOpcode = opcode;
        ctx.ctSize = 255;
        skipColorTable(ctx);
        // An 8-byte table header and 256 entries of 8 bytes. Going by the zero ctSize in the file
        // would stop after one entry, at 16.
        EXPECT_EQ(f.pos, 8 + 2048);
        EXPECT_EQ(f.bytesRead(), 0);
    }
}

// A colour table as stored: ctSeed, ctFlags, ctSize, then entries value, red, green, blue.
// Entry i gets value word `valueOf(i)` and colours derived from i.
Bytes colorTableBytes(uint32_t entries, uint16_t ctSize, uint16_t (*valueOf)(uint32_t)) {
    PictBuilder b(2);
    // ctSize is given apart from the number of entries written, so a table can announce more than
    // it holds. A consistent table has ctSize one less than its entries.
    b.u32(0x11223344).u16(0x8000).u16(ctSize);
    for (uint32_t i = 0; i < entries; ++i) {
        // The colour words are cut to 16 bits, so they repeat in part for large i; entry 1 is red
        // 0x0101, green 0xFFFE, blue 3.
        b.u16(valueOf(i)).u16(static_cast<uint16_t>(0x100 * i + 1));
        b.u16(static_cast<uint16_t>(0xFFFF - i)).u16(static_cast<uint16_t>(i * 3));
    }
    return b.bytes();
}

// Gives 1 for entry 0 and 0 for entry 1, so value words and positions disagree; it suits tables of
// two entries only.
uint16_t reversedValue(uint32_t i) {
    return static_cast<uint16_t>(1 - i);
}
uint16_t ownValue(uint32_t i) {
    return static_cast<uint16_t>(i);
}

// Repeats the formulas of colorTableBytes, so the two must change together. The value word is
// passed in because it need not equal the position i.
void expectEntry(const ColorSpec &e, uint32_t i, uint16_t value) {
    EXPECT_EQ(e.value, value) << "entry " << i;
    EXPECT_EQ(e.red, static_cast<uint16_t>(0x100 * i + 1)) << "entry " << i;
    EXPECT_EQ(e.green, static_cast<uint16_t>(0xFFFF - i)) << "entry " << i;
    EXPECT_EQ(e.blue, static_cast<uint16_t>(i * 3)) << "entry " << i;
}

// ASSERT ends this helper at the first entry that is not zero, which keeps a badly filled table
// from reporting hundreds of failures. The caller goes on.
void expectZeroEntries(const FileContext &ctx, uint32_t from) {
    for (uint32_t i = from; i < kColorTableEntries; ++i) {
        const ColorSpec &e = ctx.colorTable[i];
        ASSERT_TRUE(e.value == 0 && e.red == 0 && e.green == 0 && e.blue == 0) << "entry " << i;
    }
}

TEST(HeadersTest, ColorTableEntriesGoByFilePositionIntoAZeroedBlock) {
    // Two entries whose value words say 1 and 0: they still land at positions 0 and 1.
    Bytes bytes = colorTableBytes(2, 1, reversedValue);
    // A byte after the last entry shows up a read that goes past the table.
    bytes.push_back(0x77);
    MemFile f(bytes);
    FileContext ctx = contextOn(f, 2);
    ctx.pixelOpcode = kOpPackBitsRect;
    const int before = testhooks::liveAllocations();
    ASSERT_EQ(readColorTable(ctx), ZED_OK);
    // The table is one block, held by the context until releaseBuffers; the last check of the test
    // sees the count fall back.
    EXPECT_EQ(testhooks::liveAllocations(), before + 1);
    ASSERT_NE(ctx.colorTable, nullptr);
    EXPECT_EQ(ctx.ctSeed, 0x11223344);
    EXPECT_EQ(ctx.ctFlags, 0x8000);
    EXPECT_EQ(ctx.ctSize, 1);
    expectEntry(ctx.colorTable[0], 0, 1);
    expectEntry(ctx.colorTable[1], 1, 0);
    expectZeroEntries(ctx, 2);
    EXPECT_EQ(f.pos, 8 + 16);
    // The header and the entries are one read each.
    ASSERT_EQ(f.count(IoOp::Read), 2);
    EXPECT_EQ(f.log[1].arg, 8);
    EXPECT_EQ(f.log[2].arg, 16);
    releaseBuffers(ctx);
    EXPECT_EQ(testhooks::liveAllocations(), before);
}

TEST(HeadersTest, ColorTableAbove256EntriesKeepsTheFirst256AndPassesOverTheRest) {
    // 255 announces exactly 256 entries, the most that are kept; 256 is the first size with one to
    // drop, and 0xFFFF is the largest the field can hold.
    for (uint16_t ctSize : {255, 256, 300, 0xFFFF}) {
        SCOPED_TRACE(ctSize);
        // Counted in 32 bits, since 0xFFFF announces 65536 entries.
        const uint32_t entries = uint32_t{ctSize} + 1;
        Bytes bytes = colorTableBytes(entries, ctSize, ownValue);
        bytes.push_back(0x77);
        MemFile f(bytes);
        FileContext ctx = contextOn(f, 2);
        ctx.pixelOpcode = kOpPackBitsRgn;
        ASSERT_EQ(readColorTable(ctx), ZED_OK);
        ASSERT_NE(ctx.colorTable, nullptr);
        EXPECT_EQ(ctx.ctSize, ctSize);
        for (uint32_t i : {0u, 1u, 128u, 255u}) expectEntry(ctx.colorTable[i], i, ownValue(i));
        // The position must reach the end of the whole table, or the next part of the header would
        // be read from colour entries. For ctSize 300 that is 8 + 301 * 8 = 2416, of which the
        // last 45 entries are not read.
        EXPECT_EQ(f.pos, static_cast<int64_t>(8 + entries * 8));
        EXPECT_LE(f.bytesRead(), 8 + 2048);
        releaseBuffers(ctx);
    }
}

TEST(HeadersTest, ColorTableCutShortLeavesTheMissingEntriesZero) {
    Bytes bytes = colorTableBytes(4, 9, ownValue);  // ten entries announced, four present
    bytes.resize(bytes.size() - 5);                 // and the fourth cut inside red
    MemFile f(bytes);
    FileContext ctx = contextOn(f, 2);
    ctx.pixelOpcode = kOpBitsRect;
    // A short table is no error. The file has 8 + 32 - 5 = 35 bytes, so the fourth entry, starting
    // at 32, has its value word and one byte of red; the rest stays as the zeroed block left it.
    ASSERT_EQ(readColorTable(ctx), ZED_OK);
    ASSERT_NE(ctx.colorTable, nullptr);
    for (uint32_t i = 0; i < 3; ++i) expectEntry(ctx.colorTable[i], i, ownValue(i));
    EXPECT_EQ(ctx.colorTable[3].value, 3);
    EXPECT_EQ(ctx.colorTable[3].red, 0x300);  // high byte 0x03 present, low byte missing
    EXPECT_EQ(ctx.colorTable[3].green, 0);
    EXPECT_EQ(ctx.colorTable[3].blue, 0);
    expectZeroEntries(ctx, 4);
    releaseBuffers(ctx);
}

TEST(HeadersTest, ColorTableWithoutMemoryReportsItAndReadsNoEntries) {
    MemFile f(colorTableBytes(2, 1, ownValue));
    FileContext ctx = contextOn(f, 2);
    ctx.pixelOpcode = kOpPackBitsRect;
    const int before = testhooks::liveAllocations();
    // Set after the context is made and just before the call, so that the table's own allocation
    // is the one to fail; it is reset right afterwards so that later allocations succeed.
    testhooks::failAllocation(1);
    EXPECT_EQ(readColorTable(ctx), ZED_ERR_NO_MEMORY);
    testhooks::failAllocation(0);
    EXPECT_EQ(ctx.colorTable, nullptr);
    EXPECT_EQ(testhooks::liveAllocations(), before);
    EXPECT_EQ(f.count(IoOp::Read), 1);  // the table's header only
}

// Having no table is a success, not an error. The file does hold a well-formed table, so a call
// that wrongly tried to read one would move the position and allocate.
TEST(HeadersTest, NoColorTableForDirectPixelsOrVersion1) {
    struct Case {
        int version;
        uint16_t opcode;
    };
    for (const Case &c : std::vector<Case>{{2, kOpDirectBitsRect},
                                           {2, kOpDirectBitsRgn},
                                           {1, kOpPackBitsRect},
                                           {1, kOpBitsRect}}) {
        SCOPED_TRACE(c.opcode);
        MemFile f(colorTableBytes(2, 1, ownValue));
        FileContext ctx = contextOn(f, static_cast<uint8_t>(c.version));
        ctx.pixelOpcode = c.opcode;
        const int before = testhooks::liveAllocations();
        EXPECT_EQ(readColorTable(ctx), ZED_OK);
        EXPECT_EQ(ctx.colorTable, nullptr);
        EXPECT_EQ(ctx.ctSize, 0);
        EXPECT_EQ(f.pos, 0);
        EXPECT_EQ(testhooks::liveAllocations(), before);
    }
}

// The size word counts itself: after reading its 2 bytes the step moves by size - 2, so size 10
// goes from 100 to 102 and on to 110. That difference is signed and may be negative, while the
// size is not: 0xFFFF means 65535 bytes forward.
TEST(HeadersTest, MaskRegionOfOddOpcodesIsPassedOverBySignedSize) {
    struct Case {
        uint16_t opcode;
        uint16_t size;
        int64_t pos;  // after the step, from the region's start at offset 100
    };
    const std::vector<Case> cases = {
        {kOpBitsRgn, 10, 110},
        {kOpPackBitsRgn, 10, 110},
        {kOpDirectBitsRgn, 26, 126},
        {kOpPackBitsRgn, 2, 102},
        {kOpPackBitsRgn, 0xFFFF, 100 + 0xFFFF},
        {kOpPackBitsRgn, 1, 101},  // the size word read, then one byte back
        {kOpPackBitsRgn, 0, 100},  // two bytes back: onto the size word again
        {kOpBitsRect, 10, 100},
        {kOpPackBitsRect, 10, 100},
        {kOpDirectBitsRect, 10, 100},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.opcode) + " size " + std::to_string(c.size));
        PictBuilder b(2);
        // The region starts at 100 to leave room for backward steps, and the zeros after it are
        // enough for the largest size.
        b.zeros(100).u16(c.size).zeros(0x10000);
        MemFile f(b.bytes());
        FileContext ctx = contextOn(f, 2);
        ctx.pixelOpcode = c.opcode;
        f.pos = 100;
        skipMaskRegion(ctx);
        EXPECT_EQ(f.pos, c.pos);
        // The low bit of the opcode marks the forms with a region; for even opcodes not even the
        // size word is read.
        EXPECT_EQ(f.bytesRead(), c.opcode & 1 ? 2 : 0);
    }
}

}  // namespace
