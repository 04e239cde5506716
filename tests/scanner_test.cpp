// The opcode scanner and the version detection in front of it, on small streams built byte by
// byte. Data that the scanner must pass over is filled with bytes that stop or derail a scan
// that reads them as opcodes, so any wrong length shows up in the result or the position.
#include "read/scanner.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "pict/opcodes.h"
#include "support/mem_io.h"
#include "support/pict_builder.h"

using namespace zed;
using zedtest::Bytes;
using zedtest::contextOn;
using zedtest::IoOp;
using zedtest::MemFile;
using zedtest::PictBuilder;

namespace {

// Filler for skipped data: 0xFF is OpEndPic in version 1; in version 2 the words 0x00FF are
// OpEndPic at even offsets and reserved opcodes with negative lengths at odd ones.
void filler(PictBuilder &b, size_t n, int version) {
    for (size_t i = 0; i < n; ++i) b.u8(version == 1 || (b.size() & 1) ? 0xFF : 0x00);
}

// How the data behind an opcode is laid out in the format.
enum class Data { None, Fixed, SizeWord, LengthWord, Long32, CountByte, LongComment };

struct Range {
    uint16_t first, last;
    Data data;
    uint16_t fixed;  // Fixed: the byte count; CountByte: the bytes before the count byte
};

// The format's table of opcodes with the data each one carries (pixel patterns and the
// stopping opcodes are tested on their own).
const std::vector<Range> kRanges = {
    {0x00, 0x00, Data::None, 0},       {0x01, 0x01, Data::SizeWord, 0},
    {0x02, 0x02, Data::Fixed, 8},      {0x03, 0x03, Data::Fixed, 2},
    {0x04, 0x04, Data::Fixed, 1},      {0x05, 0x05, Data::Fixed, 2},
    {0x06, 0x07, Data::Fixed, 4},      {0x08, 0x08, Data::Fixed, 2},
    {0x09, 0x0A, Data::Fixed, 8},      {0x0B, 0x0C, Data::Fixed, 4},
    {0x0D, 0x0D, Data::Fixed, 2},      {0x0E, 0x0F, Data::Fixed, 4},
    {0x10, 0x10, Data::Fixed, 8},      {0x11, 0x11, Data::Fixed, 1},
    {0x15, 0x16, Data::Fixed, 2},      {0x17, 0x19, Data::None, 0},
    {0x1A, 0x1B, Data::Fixed, 6},      {0x1C, 0x1C, Data::None, 0},
    {0x1D, 0x1D, Data::Fixed, 6},      {0x1E, 0x1E, Data::None, 0},
    {0x1F, 0x1F, Data::Fixed, 6},      {0x20, 0x20, Data::Fixed, 8},
    {0x21, 0x21, Data::Fixed, 4},      {0x22, 0x22, Data::Fixed, 6},
    {0x23, 0x23, Data::Fixed, 2},      {0x24, 0x27, Data::LengthWord, 0},
    {0x28, 0x28, Data::CountByte, 4},  {0x29, 0x2A, Data::CountByte, 1},
    {0x2B, 0x2B, Data::CountByte, 2},  {0x2C, 0x2F, Data::LengthWord, 0},
    {0x30, 0x37, Data::Fixed, 8},      {0x38, 0x3F, Data::None, 0},
    {0x40, 0x47, Data::Fixed, 8},      {0x48, 0x4F, Data::None, 0},
    {0x50, 0x57, Data::Fixed, 8},      {0x58, 0x5F, Data::None, 0},
    {0x60, 0x67, Data::Fixed, 12},     {0x68, 0x6F, Data::Fixed, 4},
    {0x70, 0x77, Data::SizeWord, 0},   {0x78, 0x7F, Data::None, 0},
    {0x80, 0x87, Data::SizeWord, 0},   {0x88, 0x8F, Data::None, 0},
    {0x92, 0x97, Data::LengthWord, 0}, {0x9C, 0x9F, Data::LengthWord, 0},
    {0xA0, 0xA0, Data::Fixed, 2},      {0xA1, 0xA1, Data::LongComment, 0},
    {0xA2, 0xAF, Data::LengthWord, 0}, {0xB0, 0xCF, Data::None, 0},
    {0xD0, 0xFE, Data::Long32, 0},     {0x8000, 0x80FF, Data::None, 0},
    {0x8100, 0x81FF, Data::Long32, 0}, {0x8202, 0xFFFF, Data::Long32, 0},
};

// The two-byte opcodes 0x0100 to 0x7FFF, HeaderOp among them: 0xnnXX carries 2 * nn bytes
// (0x0100: 2, 0x0C00: 24, 0x7F00: 254).
std::vector<Range> twoByteRanges() {
    std::vector<Range> ranges;
    for (uint16_t nn = 0x01; nn <= 0x7F; ++nn) {
        const auto first = static_cast<uint16_t>(nn << 8);
        ranges.push_back({first, static_cast<uint16_t>(first | 0xFF), Data::Fixed,
                          static_cast<uint16_t>(2 * nn)});
    }
    return ranges;
}

// Appends one opcode with data of the given layout; returns the bytes of length, size and
// count fields that a scanner has to read (everything else it passes over by seeks).
int appendOpcode(PictBuilder &b, int version, uint16_t opcode, const Range &r) {
    b.op(opcode);
    const size_t start = b.size();
    int fieldBytes = 0;
    switch (r.data) {
        case Data::None:
            break;
        case Data::Fixed:
            filler(b, r.fixed, version);
            break;
        case Data::SizeWord:  // counts its own two bytes
            b.u16(9);
            filler(b, 7, version);
            fieldBytes = 2;
            break;
        case Data::LengthWord:
            b.u16(5);
            filler(b, 5, version);
            fieldBytes = 2;
            break;
        case Data::Long32:
            b.u32(7);
            filler(b, 7, version);
            fieldBytes = 4;
            break;
        case Data::CountByte:
            filler(b, r.fixed, version);
            b.u8(3);
            filler(b, 3, version);
            fieldBytes = 1;
            break;
        case Data::LongComment:
            b.u16(100).u16(5);
            filler(b, 5, version);
            fieldBytes = 4;
            break;
    }
    // Version 2 pads the data of every opcode to an even length.
    if (version == 2 && ((b.size() - start) & 1)) filler(b, 1, version);
    return fieldBytes;
}

std::vector<uint16_t> opcodesOf(const Range &r, int version) {
    if (version == 1 && r.first > 0xFF) return {};
    const uint16_t last = version == 1 && r.last > 0xFF ? 0xFF : r.last;
    if (last - r.first < 40) {
        std::vector<uint16_t> all;
        for (uint32_t op = r.first; op <= last; ++op) all.push_back(static_cast<uint16_t>(op));
        return all;
    }
    // Long reserved ranges: both ends and two values between.
    return {r.first, static_cast<uint16_t>(r.first + 1),
            static_cast<uint16_t>((r.first + last) / 2), last};
}

struct Scan {
    uint16_t result;
    int64_t pos;
    int64_t bytesRead;
};

Scan scan(const Bytes &bytes, int version) {
    MemFile f(bytes);
    FileContext ctx = contextOn(f, static_cast<uint8_t>(version));
    const uint16_t result = scanOpcodes(ctx);
    return {result, f.pos, f.bytesRead()};
}

std::string hex(uint16_t v) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "0x%04X", v);
    return buf;
}

TEST(ScannerTest, PassesOverEveryOpcodeOfTheTableByItsLengthRule) {
    for (int version : {1, 2}) {
        const uint16_t stop = version == 1 ? kOpPackBitsRect : kOpDirectBitsRect;
        const int opBytes = version == 1 ? 1 : 2;
        std::vector<Range> ranges = kRanges;
        for (const Range &r : twoByteRanges()) ranges.push_back(r);
        for (const Range &r : ranges) {
            for (uint16_t opcode : opcodesOf(r, version)) {
                SCOPED_TRACE("version " + std::to_string(version) + " opcode " + hex(opcode));
                PictBuilder s(version);
                const int fields = appendOpcode(s, version, opcode, r);
                s.op(stop);
                const size_t stopEnd = s.size();
                filler(s, 4, version);  // the stop opcode's data: never read by the scanner
                const Scan got = scan(s.bytes(), version);
                EXPECT_EQ(got.result, stop);
                EXPECT_EQ(got.pos, static_cast<int64_t>(stopEnd));
                // Opcodes and length fields are read; data is passed over.
                EXPECT_EQ(got.bytesRead, 2 * opBytes + fields);
            }
        }
    }
}

TEST(ScannerTest, ReservedTwoByteOpcodesBetweenShapesArePassedOverWhole) {
    // Data that a shorter length would land in: 0x0034 (paintRect) and 0x00FF (OpEndPic).
    auto decoy = [](PictBuilder &b, size_t n) {
        for (size_t i = 0; i < n; i += 2) b.u16(i % 4 == 0 ? 0x0034 : 0x00FF);
    };
    PictBuilder s(2);
    s.op(0x0030).rect(Rect{0, 0, 8, 8});
    s.op(0x0305);
    decoy(s, 6);
    s.op(0x0031).rect(Rect{2, 2, 6, 6});
    s.op(0x1000);
    decoy(s, 32);
    s.op(0x7EFF);
    decoy(s, 252);
    s.op(0x0050).rect(Rect{0, 0, 8, 8});
    s.op(kOpDirectBitsRect);
    const Scan got = scan(s.bytes(), 2);
    EXPECT_EQ(got.result, kOpDirectBitsRect);
    EXPECT_EQ(got.pos, static_cast<int64_t>(s.size()));
}

TEST(ScannerTest, FontNameLongerThan255BytesIsPassedOverByItsLengthWord) {
    // A font number, a name length byte and a 255-byte name: 258 bytes behind the length.
    PictBuilder s(2);
    s.op(0x002C).u16(258).u16(300).u8(255);
    for (int i = 0; i < 255; ++i) s.u8(0xFF);
    s.op(kOpDirectBitsRect);
    const Scan got = scan(s.bytes(), 2);
    EXPECT_EQ(got.result, kOpDirectBitsRect);
    EXPECT_EQ(got.pos, static_cast<int64_t>(s.size()));
}

TEST(OpcodeTable, PublishedNames) {
    const std::vector<std::pair<uint16_t, std::string>> cases = {
        {0x0000, "NOP"},
        {0x0001, "Clip"},
        {0x0011, "VersionOp"},
        {0x001C, "HiliteMode"},
        {0x001D, "HiliteColor"},
        {0x001E, "DefHilite"},
        {0x002C, "FontName"},
        {0x002D, "LineJustify"},
        {0x0030, "frameRect"},
        {0x0033, "invertRect"},
        {0x0035, "reserved"},
        {0x003B, "invertSameRect"},
        {0x0061, "paintArc"},
        {0x008C, "fillSameRgn"},
        {0x0098, "PackBitsRect"},
        {0x009A, "DirectBitsRect"},
        {0x00A1, "LongComment"},
        {0x00FF, "OpEndPic"},
        {0x0C00, "HeaderOp"},
        {0x0305, "reserved"},
        {0x8200, "CompressedQuickTime"},
        {0xFFFF, "reserved"},
    };
    for (const auto &[op, name] : cases) EXPECT_EQ(opcodeName(op), name) << hex(op);
}

TEST(OpcodeTable, TwoByteOpcodesCarryTwiceTheirHighByte) {
    for (const auto &[op, bytes] : std::vector<std::pair<uint16_t, uint16_t>>{{0x0100, 2},
                                                                              {0x01FF, 2},
                                                                              {0x0305, 6},
                                                                              {0x0C00, 24},
                                                                              {0x1000, 32},
                                                                              {0x7EFF, 252},
                                                                              {0x7F00, 254},
                                                                              {0x7FFF, 254}}) {
        const OpcodeRule r = opcodeRule(op);
        EXPECT_EQ(r.data, OpData::FixedBytes) << hex(op);
        EXPECT_EQ(r.bytes, bytes) << hex(op);
    }
}

TEST(ScannerTest, StopsAtPixelQuickTimeAndEndOpcodesWithTheirDataUnread) {
    struct Case {
        int version;
        uint16_t opcode;
    };
    const std::vector<Case> cases = {
        {1, 0x90}, {1, 0x91}, {1, 0x98}, {1, 0x99}, {1, 0x9A}, {1, 0x9B}, {1, 0xFF},   {2, 0x90},
        {2, 0x91}, {2, 0x98}, {2, 0x99}, {2, 0x9A}, {2, 0x9B}, {2, 0xFF}, {2, 0x8200}, {2, 0x8201},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE("version " + std::to_string(c.version) + " opcode " + hex(c.opcode));
        PictBuilder b(c.version);
        b.op(kOpNop).op(c.opcode);
        const size_t end = b.size();
        filler(b, 6, c.version);
        const Scan got = scan(b.bytes(), c.version);
        EXPECT_EQ(got.result, c.opcode);
        EXPECT_EQ(got.pos, static_cast<int64_t>(end));
    }
}

TEST(ScannerTest, Version1ClipRegionThenPackBitsRect) {
    const Bytes bytes = {0x01, 0x00, 0x0A, 0, 0, 0, 0, 0, 0x10, 0, 0x10, 0x98, 0xAB};
    const Scan got = scan(bytes, 1);
    EXPECT_EQ(got.result, kOpPackBitsRect);
    EXPECT_EQ(got.pos, 12);
}

TEST(ScannerTest, Version2HeaderOpDrawingStateAndClipThenDirectBits) {
    PictBuilder s(2);
    s.headerOp(Rect{0, 0, 10, 10}).op(0x001E).op(0x0001).u16(10).rect(Rect{0, 0, 10, 10});
    s.op(kOpDirectBitsRect);
    const Scan got = scan(s.bytes(), 2);
    EXPECT_EQ(got.result, kOpDirectBitsRect);
    EXPECT_EQ(got.pos, static_cast<int64_t>(s.size()));
}

TEST(ScannerTest, Version2ScanAtAnOddOffsetPassesOverOneByteFirst) {
    // The scan starts at offset 1, on a pad byte; the opcode stands at offset 2.
    const Bytes bytes = {0xFF, 0xFF, 0x00, 0x98, 0x00};
    MemFile f(bytes);
    FileContext ctx = contextOn(f, 2);
    f.pos = 1;
    EXPECT_EQ(scanOpcodes(ctx), kOpPackBitsRect);
    EXPECT_EQ(f.pos, 4);
}

TEST(ScannerTest, LongCommentPassesOverKindLengthAndData) {
    // 0x00A1, kind 100, length 6, six bytes, then the pixel opcode.
    const Bytes bytes = {0x00, 0xA1, 0x00, 0x64, 0x00, 0x06, 0x00,
                         0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0x98};
    const Scan got = scan(bytes, 2);
    EXPECT_EQ(got.result, kOpPackBitsRect);
    EXPECT_EQ(got.pos, 14);
}

TEST(ScannerTest, SizeWordBelowTwoWrapsTo65534Or65535) {
    for (uint16_t size : {0, 1}) {
        SCOPED_TRACE(size);
        PictBuilder s(1);
        s.op(0x80).u16(size);
        filler(s, size == 0 ? 65534 : 65535, 1);
        s.op(kOpBitsRect);
        const Scan got = scan(s.bytes(), 1);
        EXPECT_EQ(got.result, kOpBitsRect);
        EXPECT_EQ(got.pos, static_cast<int64_t>(s.size()));
    }
}

TEST(ScannerTest, NegativeLongLengthPassesOverNothing) {
    for (uint16_t opcode : {0x00D0, 0x8100, 0xFFFF}) {
        SCOPED_TRACE(hex(opcode));
        PictBuilder s;
        s.u16(opcode).u32(0x80000010).u16(kOpBitsRgn);
        const Scan got = scan(s.bytes(), 2);
        EXPECT_EQ(got.result, kOpBitsRgn);
        EXPECT_EQ(got.pos, 8);
    }
}

TEST(ScannerTest, ZeroLengthStillScansOn) {
    PictBuilder s;
    s.u16(0x00A2).u16(0).u16(0x8100).u32(0).u16(kOpPackBitsRgn);
    const Scan got = scan(s.bytes(), 2);
    EXPECT_EQ(got.result, kOpPackBitsRgn);
    EXPECT_EQ(got.pos, static_cast<int64_t>(s.size()));
}

TEST(ScannerTest, Version1ZeroBytesBetweenOpcodesAreNoOperations) {
    const Bytes bytes = {0x00, 0x00, 0x03, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x91};
    const Scan got = scan(bytes, 1);
    EXPECT_EQ(got.result, kOpBitsRgn);
    EXPECT_EQ(got.pos, 9);
}

TEST(ScannerTest, OddLengthVersion2DataIsPaddedToEven) {
    struct Case {
        const char *name;
        Bytes bytes;  // ends with the pixel opcode 0x0098
    };
    const std::vector<Case> cases = {
        {"one byte of 0x0004", {0x00, 0x04, 0x01, 0xFF, 0x00, 0x98}},
        {"comment of length 3", {0x00, 0xA1, 0x00, 0x01, 0x00, 0x03, 1, 2, 3, 0xFF, 0x00, 0x98}},
        {"text with count 2", {0x00, 0x28, 0, 1, 0, 2, 0x02, 'h', 'i', 0xFF, 0x00, 0x98}},
        {"long length 1", {0x00, 0xD0, 0, 0, 0, 1, 0x7E, 0xFF, 0x00, 0x98}},
        {"reserved length word 5", {0x00, 0x92, 0x00, 0x05, 1, 2, 3, 4, 5, 0xFF, 0x00, 0x98}},
        {"version opcode", {0x00, 0x11, 0x02, 0xFF, 0x00, 0x98}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Scan got = scan(c.bytes, 2);
        EXPECT_EQ(got.result, kOpPackBitsRect);
        EXPECT_EQ(got.pos, static_cast<int64_t>(c.bytes.size()));
    }
}

// A PixMap for a pixel pattern with the given row size and rows.
PixMap patternPixMap(uint16_t rowBytes, int16_t rows) {
    PixMap pm{};
    pm.rowBytes = static_cast<uint16_t>(0x8000 | rowBytes);
    pm.bounds = Rect{0, 0, rows, static_cast<int16_t>(rowBytes)};
    pm.pixelSize = 8;
    pm.cmpCount = 1;
    pm.cmpSize = 8;
    pm.hRes = pm.vRes = kFixed72;
    return pm;
}

TEST(ScannerTest, PixelPatternsOfBothKindsArePassedOver) {
    struct Case {
        const char *name;
        uint16_t rowBytes;  // 0: dither pattern
        int16_t rows;
        size_t paletteSize;
    };
    const std::vector<Case> cases = {
        {"dither pattern", 0, 0, 0},
        {"unpacked rows of 3 bytes", 3, 5, 2},
        {"unpacked rows of 7 bytes", 7, 8, 16},
        {"rows of 8 bytes with count bytes", 8, 8, 256},
        {"rows of 250 bytes with count bytes", 250, 3, 4},
        {"rows of 251 bytes with count words", 251, 3, 4},
        {"no rows", 16, 0, 1},
    };
    for (uint16_t opcode : {kOpBkPixPat, kOpPnPixPat, kOpFillPixPat}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(hex(opcode) + " " + c.name);
            PictBuilder s(2);
            // A pattern with the pixel opcode behind it, then data that must not be reached.
            s.op(kOpNop);
            if (c.rowBytes == 0) {
                s.ditherPat(opcode, {0x1234, 0x5678, 0x9ABC});
            } else {
                std::vector<zedtest::Rgb16> palette(c.paletteSize, {0xFFFF, 0, 0xFFFF});
                s.pixPat(opcode, patternPixMap(c.rowBytes, c.rows), palette,
                         zedtest::randomRows(c.rows, c.rowBytes, opcode + c.rows));
            }
            s.padEven().op(kOpPackBitsRect);
            const size_t end = s.size();
            filler(s, 8, 2);
            const Scan got = scan(s.bytes(), 2);
            EXPECT_EQ(got.result, kOpPackBitsRect);
            EXPECT_EQ(got.pos, static_cast<int64_t>(end));
        }
    }
}

TEST(ScannerTest, PixelPatternInVersion1IsPassedOverToo) {
    PictBuilder t(1);
    t.pixPat(kOpPnPixPat, patternPixMap(12, 2), {{1, 2, 3}}, zedtest::randomRows(2, 12, 7));
    t.op(kOpBitsRect);
    const Scan got = scan(t.bytes(), 1);
    EXPECT_EQ(got.result, kOpBitsRect);
    EXPECT_EQ(got.pos, static_cast<int64_t>(t.size()));
}

// A stream with one opcode of each length kind, a pixel pattern and a pixel opcode last.
Bytes mixedVersion2Stream() {
    PictBuilder t(2);
    t.headerOp(Rect{0, 0, 4, 4}).clip(Rect{0, 0, 4, 4}).op(0x0004).u8(1).u8(0);
    t.op(0x00A1).u16(100).u16(3).u8(1).u8(2).u8(3).u8(0);
    t.op(0x00D0).u32(2).u16(0).op(0x8100).u32(4).u32(0);
    t.pixPat(kOpFillPixPat, patternPixMap(10, 2), {{1, 2, 3}, {4, 5, 6}},
             zedtest::randomRows(2, 10, 3));
    t.padEven().op(0x0028).u32(0).u8(1).u8('x').op(kOpDirectBitsRgn);
    return t.bytes();
}

TEST(ScannerTest, EveryTruncationOfTheStreamEndsTheScanAsTheEndOfThePicture) {
    const Bytes whole = mixedVersion2Stream();
    ASSERT_EQ(scan(whole, 2).result, kOpDirectBitsRgn);
    for (size_t len = 0; len < whole.size(); ++len) {
        SCOPED_TRACE(len);
        EXPECT_EQ(scan(Bytes(whole.begin(), whole.begin() + static_cast<long>(len)), 2).result,
                  kScanEnd);
    }
}

TEST(ScannerTest, EndOfFileIsDetectedFromReadCounts) {
    struct Case {
        const char *name;
        int version;
        Bytes bytes;
    };
    // Without a test of the counts, a version-1 read past the end makes up 0x00 (a no-op) for
    // ever, and a version-2 one makes up 0x0000.
    const std::vector<Case> cases = {
        {"empty v1", 1, {}},
        {"empty v2", 2, {}},
        {"no-ops only v1", 1, Bytes(300, 0x00)},
        {"no-ops only v2", 2, Bytes(300, 0x00)},
        {"half an opcode v2", 2, {0x00}},
        {"length beyond the end", 2, {0x00, 0xD0, 0x00, 0x10, 0x00, 0x00}},
        {"length up to the 32-bit limit", 2, {0x81, 0x00, 0x7F, 0xFF, 0xFF, 0xFF}},
        {"comment beyond the end", 1, {0xA1, 0x00, 0x01, 0xFF, 0xF0, 0x00}},
        {"pattern PixMap beyond the end", 2, {0x00, 0x12, 0x00, 0x01, 0,    0,    0, 0,
                                              0,    0,    0,    0,    0x80, 0x10, 0, 0,
                                              0,    0,    0x7F, 0xFF, 0x00, 0x10}},
        {"pattern rows beyond the end", 2,
         PictBuilder(2)
             .pixPat(kOpBkPixPat, patternPixMap(16, 0x7FFF), {{1, 2, 3}},
                     zedtest::randomRows(2, 16, 1))
             .bytes()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(scan(c.bytes, c.version).result, kScanEnd);
    }
}

TEST(ScannerTest, FailedSeeksAndReadsEndTheScan) {
    const Bytes whole = mixedVersion2Stream();
    // Each seek and each read of the scan fails in turn.
    MemFile probe(whole);
    {
        FileContext ctx = contextOn(probe, 2);
        ASSERT_EQ(scanOpcodes(ctx), kOpDirectBitsRgn);
    }
    const int seeks = probe.count(IoOp::Seek);
    const int reads = probe.count(IoOp::Read);
    for (int n = 1; n <= seeks; ++n) {
        SCOPED_TRACE("seek " + std::to_string(n));
        MemFile f(whole);
        FileContext ctx = contextOn(f, 2);
        f.failSeekAt(n);
        EXPECT_EQ(scanOpcodes(ctx), kScanEnd);
    }
    for (int n = 1; n <= reads; ++n) {
        SCOPED_TRACE("read " + std::to_string(n));
        MemFile f(whole);
        FileContext ctx = contextOn(f, 2);
        f.failReadAt(n);
        EXPECT_EQ(scanOpcodes(ctx), kScanEnd);
    }
}

TEST(ScannerTest, SeeksThatAnswerZeroDoNotStopTheScan) {
    // A host whose seek moves but reports 0: the position is taken as even.
    const Bytes whole = mixedVersion2Stream();
    MemFile f(whole);
    f.seekReportsZero = true;
    FileContext ctx = contextOn(f, 2);
    EXPECT_EQ(scanOpcodes(ctx), kOpDirectBitsRgn);
    EXPECT_EQ(f.pos, static_cast<int64_t>(whole.size()));
}

TEST(ScannerTest, ScanOfANextBandStartsAtTheCurrentPosition) {
    // Two pixel opcodes; a second scan from behind the first one's data finds the second.
    const Bytes bytes = {0x00, 0x98, 0xEE, 0xEE, 0xEE, 0xFF, 0x00, 0x1E, 0x00, 0x99};
    MemFile f(bytes);
    FileContext ctx = contextOn(f, 2);
    EXPECT_EQ(scanOpcodes(ctx), kOpPackBitsRect);
    EXPECT_EQ(f.pos, 2);
    f.pos = 5;  // odd: behind 3 bytes of row data, a pad byte before the next opcode
    EXPECT_EQ(scanOpcodes(ctx), kOpPackBitsRgn);
    EXPECT_EQ(f.pos, 10);
}

TEST(DetectVersionTest, RecognisesTheVersionBehindAnyZeroBytes) {
    struct Case {
        const char *name;
        Bytes bytes;
        int version;
        int64_t pos;  // where the stream starts behind the version
    };
    const std::vector<Case> cases = {
        {"version 1", {0x11, 0x01, 0xA0}, 1, 2},
        {"version 1 behind two zero bytes", {0x00, 0x00, 0x11, 0x01, 0xA0}, 1, 4},
        {"version 2 with its zero byte", {0x00, 0x11, 0x02, 0xFF, 0x0C}, 2, 4},
        {"version 2, last byte not examined", {0x11, 0x02, 0x00, 0x0C}, 2, 3},
        {"version 3", {0x11, 0x03, 0xFF}, -1, -1},
        {"not the version opcode", {0x00, 0x12, 0x01}, -1, -1},
        {"empty", {}, -1, -1},
        {"zero bytes to the end", Bytes(64, 0x00), -1, -1},
        {"ends behind the version opcode", {0x00, 0x11}, -1, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MemFile f(c.bytes);
        FileContext ctx = contextOn(f, 0);
        EXPECT_EQ(detectVersion(ctx), c.version);
        if (c.pos >= 0) {
            EXPECT_EQ(f.pos, c.pos);
        }
    }
}

}  // namespace
