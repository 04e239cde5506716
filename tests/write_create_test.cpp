// Files as created: the header up to the first row, byte for byte, and every refusal and
// failure of a creating open.
#include <gtest/gtest.h>

#include <vector>

#include "api/context.h"
#include "support/mem_io.h"
#include "support/pict_builder.h"
#include "support/write_fixture.h"

using namespace zed;
using namespace zedtest;

namespace {

// finalWord starts out holding a value that the open has to replace.
ImageInfo createInfo(int16_t colorType, int16_t bits, int16_t compression, int16_t width,
                     int16_t height) {
    ImageInfo info = infoFor(colorType, bits, compression, width, height);
    info.finalWord = 0x5555;
    return info;
}

class CreateTest : public WriterTest {};

// What the published layout puts before the first row, built field by field.
struct Expected {
    // Zero selects the version 1 header, which has no pixel map. The comparison then reads nothing
    // further from this struct but rowBytes and rowsStart.
    uint16_t opcode;
    int16_t pixelType, pixelSize, cmpCount, cmpSize;
    uint16_t packType;
    // Width 101 at 8 bits is rounded up to the even 102 (0x66) and gets the flag bit, giving
    // 0x8066. RGB at 8 bits counts four bytes a pixel, so width 100 gives 400, or 0x8190. Version
    // 1 carries no flag: 17 pixels need 3 bytes and the field holds 4.
    uint16_t rowBytes;  // the field as written, flag bit included
    int32_t rowsStart;
};

// Version 1 opcodes are single bytes with no alignment between them, and the bitmap has neither
// resolution nor colour table, so the length is 564 whatever the picture's size.
Bytes expectedVersion1(int16_t w, int16_t h, uint16_t rowBytes) {
    const Rect frame{0, 0, h, w};
    PictBuilder b;
    b.header(frame).u8(0x11).u8(0x01).u8(0x01).u16(10).rect(frame).u8(0x98).u16(rowBytes);
    b.rect(frame).rect(frame).rect(frame).u16(0);
    return b.bytes();
}

// Both resolutions are 72 dpi in 16.16 fixed point, which a picture keeps until another is set.
// The two opcodes part in two places: 0x9A has a four-byte base address before rowBytes, 0x98 a
// colour table after the pixel map.
Bytes expectedVersion2(int16_t w, int16_t h, const Expected &e) {
    const Rect frame{0, 0, h, w};
    PictBuilder b;
    b.header(frame).u16(0x0011).u16(0x02FF).u16(0x0C00).u16(0xFFFE).u16(0);
    b.u32(0x00480000).u32(0x00480000).rect(frame).u32(0);
    b.u16(0x0001).u16(10).rect(frame).u16(e.opcode);
    if (e.opcode == 0x9A) b.u32(0x000000FF);
    b.u16(e.rowBytes).rect(frame).u16(0).u16(e.packType).u32(0).u32(0x00480000).u32(0x00480000);
    b.u16(static_cast<uint16_t>(e.pixelType)).u16(static_cast<uint16_t>(e.pixelSize));
    b.u16(static_cast<uint16_t>(e.cmpCount)).u16(static_cast<uint16_t>(e.cmpSize));
    b.u32(0).u32(0).u32(0);
    if (e.opcode == 0x98) {
        // The table is an eight-byte head and eight bytes per entry, which is what separates the
        // indexed offsets: 4 entries add 40 bytes, 256 add 2056. Its count field holds the last
        // index, not the number of entries.
        const int entries = 1 << e.pixelSize;
        b.u32(0).u16(0x8000).u16(static_cast<uint16_t>(entries - 1));
        for (int i = 0; i < entries; ++i) {
            // Levels step by 256 at each depth, so entry 3 of a 2-bit table is 0x0300 and entry
            // 255 of an 8-bit one is 0xFF00.
            const auto level = static_cast<uint16_t>(i * 256);
            b.u16(static_cast<uint16_t>(i)).u16(level).u16(level).u16(level);
        }
    }
    b.rect(frame).rect(frame).u16(0);
    return b.bytes();
}

// The values from colorType to height go into the open, and e is what the file must then hold. The
// table fills the fields by position, so their order here matters.
struct LayoutCase {
    const char *name;
    int16_t colorType, bits, compression, width, height;
    Expected e;
};

// Test output names the case, not its bytes.
void PrintTo(const LayoutCase &c, std::ostream *os) {
    *os << c.name;
}

class CreateLayoutTest : public CreateTest, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(CreateLayoutTest, HeaderUpToFirstRowIsThePublishedLayout) {
    const LayoutCase &c = GetParam();
    MemFile f;
    ImageInfo info = createInfo(c.colorType, c.bits, c.compression, c.width, c.height);
    const int16_t h = f.create(info);
    ASSERT_GE(h, 0);
    EXPECT_EQ(info.finalWord, 0);
    const Bytes expected = c.e.opcode == 0 ? expectedVersion1(c.width, c.height, c.e.rowBytes)
                                           : expectedVersion2(c.width, c.height, c.e);
    // Checks the builder against the table first, so that a mismatch between the two expectations
    // is not taken for a wrong file.
    ASSERT_EQ(static_cast<int32_t>(expected.size()), c.e.rowsStart);
    EXPECT_EQ(f.data, expected);
    EXPECT_EQ(f.pos, c.e.rowsStart);  // the file stands at the first row
    ASSERT_EQ(f.opens(), 1);
    EXPECT_EQ(f.log[0].arg, 0x8302);  // create, truncate, read-write, binary
    EXPECT_EQ(ZEDCLOSE(h), 0);
}

// rowsStart: 564 version 1; 634 direct; 670, 766, 2686 indexed 2, 4, 8 bits.
INSTANTIATE_TEST_SUITE_P(
    Layouts, CreateLayoutTest,
    ::testing::Values(LayoutCase{"v1w8", 0, 1, 2, 8, 3, {0, 0, 1, 1, 1, 0, 2, 564}},
                      LayoutCase{"v1w17", 0, 1, 0, 17, 1, {0, 0, 1, 1, 1, 0, 4, 564}},
                      LayoutCase{"v1w10", 0, 1, 1, 10, 2, {0, 0, 1, 1, 1, 0, 2, 564}},
                      LayoutCase{"v1FromRgb", 3, 1, 2, 10, 2, {0, 0, 1, 1, 1, 0, 2, 564}},
                      LayoutCase{"i8w101c2", 2, 8, 2, 101, 4, {0x98, 0, 8, 1, 8, 0, 0x8066, 2686}},
                      LayoutCase{"i8w101c1", 2, 8, 1, 101, 4, {0x98, 0, 8, 1, 8, 0, 0x8066, 2686}},
                      LayoutCase{"i8w101c0", 2, 8, 0, 101, 4, {0x98, 0, 8, 1, 8, 1, 0x8066, 2686}},
                      LayoutCase{"i8w640", 2, 8, 2, 640, 480, {0x98, 0, 8, 1, 8, 0, 0x8280, 2686}},
                      LayoutCase{"i2w9", 2, 2, 2, 9, 1, {0x98, 0, 2, 1, 2, 0, 0x8004, 670}},
                      LayoutCase{"i4w5", 2, 4, 0, 5, 1, {0x98, 0, 4, 1, 4, 1, 0x8004, 766}},
                      LayoutCase{"i8FromOther", 5, 8, 2, 3, 1, {0x98, 0, 8, 1, 8, 0, 0x8004, 2686}},
                      LayoutCase{"rgb8c2", 3, 8, 2, 100, 2, {0x9A, 16, 32, 3, 8, 4, 0x8190, 634}},
                      LayoutCase{"rgb8c1", 3, 8, 1, 100, 2, {0x9A, 16, 32, 3, 8, 2, 0x8190, 634}},
                      LayoutCase{"rgb8c0", 3, 8, 0, 100, 2, {0x9A, 16, 32, 3, 8, 2, 0x8190, 634}},
                      LayoutCase{"rgb5c2", 3, 5, 2, 100, 2, {0x9A, 16, 16, 3, 5, 3, 0x80C8, 634}},
                      LayoutCase{"rgb5c1", 3, 5, 1, 100, 2, {0x9A, 16, 16, 3, 5, 3, 0x80C8, 634}},
                      LayoutCase{"rgb5c0", 3, 5, 0, 100, 2, {0x9A, 16, 16, 3, 5, 1, 0x80C8, 634}}),
    [](const auto &info) { return std::string(info.param.name); });

// Eight writes of 64 make the 512-byte preamble, and 10 the picture size and frame. The 30 run
// from the version opcode to the end of the header opcode. Then come the clip region (2, 2, 8),
// the opcode, the base address, the 46-byte pixel map, two rectangles and the transfer mode: 634
// bytes in all, the direct rowsStart.
TEST_F(CreateTest, WritesMoveWholeFieldsAndTheFirstThirtyVersion2BytesGoTogether) {
    MemFile f;
    ImageInfo info = createInfo(3, 8, 2, 4, 1);
    const int16_t h = f.create(info);
    ASSERT_GE(h, 0);
    std::vector<int32_t> sizes;
    for (const IoCall &c : f.log) {
        if (c.op == IoOp::Write) sizes.push_back(c.arg);
    }
    const std::vector<int32_t> expected = {64, 64, 64, 64, 64, 64, 64, 64, 10, 30,
                                           2,  2,  8,  2,  4,  46, 8,  8,  2};
    EXPECT_EQ(sizes, expected);
    EXPECT_EQ(ZEDCLOSE(h), 0);
}

// By default a host line has one byte per component whatever the depth: ten 4-bit pixels take 10
// bytes, not the 5 of a packed line, and ten 5-bit RGB pixels take 30, not 20.
TEST_F(CreateTest, HostLineSizeFollowsTheDefaultLineMode) {
    struct Case {
        int16_t colorType, bits, width, lineBytes;
    };
    for (const Case &c : {Case{0, 1, 10, 10}, Case{2, 4, 10, 10}, Case{2, 8, 7, 7},
                          Case{3, 8, 10, 30}, Case{3, 5, 10, 30}}) {
        MemFile f;
        ImageInfo info = createInfo(c.colorType, c.bits, 2, c.width, 2);
        const int16_t h = f.create(info);
        ASSERT_GE(h, 0);
        // Starts at a size no line can have, so a control that answers 0 without storing anything
        // is caught.
        int16_t bytes = -1;
        EXPECT_EQ(ZEDCONTROL(h, ZED_CTL_LINE_SIZE, 0, 0, &bytes), 0);
        EXPECT_EQ(bytes, c.lineBytes) << c.bits << "-bit, width " << c.width;
        EXPECT_EQ(ZEDCLOSE(h), 0);
    }
}

// Mode 1 goes with image infos that are refused, mode 2 is refused itself. The exact result
// matters because some rows hold two faults, and the answer tells which was judged first.
struct RefusalCase {
    const char *name;
    uint16_t mode;
    int16_t colorType, bits, compression, width, height;
    int16_t result;
};

// Test output names the case, not its bytes.
void PrintTo(const RefusalCase &c, std::ostream *os) {
    *os << c.name;
}

class CreateRefusalTest : public CreateTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(CreateRefusalTest, RefusedBeforeAnyFileIsOpened) {
    const RefusalCase &c = GetParam();
    MemFile f;
    f.data = {1, 2, 3};
    ImageInfo info = createInfo(c.colorType, c.bits, c.compression, c.width, c.height);
    EXPECT_EQ(ZEDOPEN(f.target(), MemFile::kMode | c.mode, &info), c.result);
    EXPECT_EQ(f.calls(), 0);  // nothing opened, nothing truncated
    EXPECT_EQ(f.data, (Bytes{1, 2, 3}));
}

// Depth 3 with compression 5 answers -3, so depth is judged before compression; mode 2 with
// compression 5 answers -2, so compression is judged before the mode. Zero and negative sizes
// answer -2, sizes too large answer -3. In rowBytesFlagReached, 8192 pixels of four bytes make
// 32768, or 0x8000, the very bit rowBytes uses as its flag.
INSTANTIATE_TEST_SUITE_P(
    Refusals, CreateRefusalTest,
    ::testing::Values(
        RefusalCase{"bits0", 1, 2, 0, 0, 8, 8, -3}, RefusalCase{"bits3", 1, 2, 3, 0, 8, 8, -3},
        RefusalCase{"bits6", 1, 2, 6, 0, 8, 8, -3}, RefusalCase{"bits16", 1, 3, 16, 0, 8, 8, -3},
        RefusalCase{"compression5", 1, 2, 8, 5, 8, 8, -2},
        RefusalCase{"compressionNegative", 1, 2, 8, -1, 8, 8, -2},
        RefusalCase{"bitsBeforeCompression", 1, 2, 3, 5, 8, 8, -3},
        RefusalCase{"bits5Bilevel", 1, 0, 5, 0, 8, 8, -3},
        RefusalCase{"bits5Indexed", 1, 2, 5, 0, 8, 8, -3},
        RefusalCase{"bits5OtherLayout", 1, 5, 5, 0, 8, 8, -3},
        RefusalCase{"rgbBits2", 1, 3, 2, 0, 8, 8, -3},
        RefusalCase{"rgbBits4", 1, 3, 4, 2, 8, 8, -3},
        RefusalCase{"formatBeforeCompression", 1, 2, 5, 9, 8, 8, -3},
        RefusalCase{"rgb5BadCompression", 1, 3, 5, 9, 8, 8, -2},
        RefusalCase{"width0", 1, 2, 8, 0, 0, 8, -2}, RefusalCase{"height0", 1, 2, 8, 0, 8, 0, -2},
        RefusalCase{"widthNegative", 1, 2, 8, 0, -5, 8, -2},
        RefusalCase{"heightNegative", 1, 0, 1, 0, 8, -1, -2},
        RefusalCase{"buffersTooLarge", 1, 2, 8, 0, 16384, 1, -3},
        RefusalCase{"bilevelTooWide", 1, 0, 1, 0, 16384, 1, -3},
        RefusalCase{"rowBytesFlagReached", 1, 3, 8, 2, 8192, 1, -3},
        RefusalCase{"mode2", 2, 2, 8, 0, 8, 8, -3},
        RefusalCase{"mode2Binary", 2 | ZED_MODE_BINARY, 2, 8, 0, 8, 8, -3},
        RefusalCase{"mode2InvalidInfo", 2, 2, 3, 0, 8, 8, -3},
        RefusalCase{"mode2BadCompression", 2, 2, 8, 5, 8, 8, -2}),
    [](const auto &info) { return std::string(info.param.name); });

// The near side of the limits refused above, one pixel narrower. 8191 pixels of four bytes make
// 32764 and 16383 of two bytes make 32766, both still below the flag bit 0x8000.
TEST_F(CreateTest, LargestSizesAreAccepted) {
    struct Case {
        int16_t colorType, bits, width;
    };
    for (const Case &c : {Case{2, 8, 16383}, Case{0, 1, 16383}, Case{3, 5, 16383}, Case{3, 8, 8191},
                          Case{2, 2, 16383}}) {
        MemFile f;
        ImageInfo info = createInfo(c.colorType, c.bits, 2, c.width, 1);
        const int16_t h = f.create(info);
        EXPECT_GE(h, 0) << c.bits << "-bit, width " << c.width;
        if (h >= 0) {
            EXPECT_EQ(ZEDCLOSE(h), 0);
        }
    }
}

// The single recorded call is the failed open itself, so nothing is written or closed after it.
TEST_F(CreateTest, OpenFailureClosesNothingAndReleasesTheBuffers) {
    MemFile f;
    f.openFails = true;
    ImageInfo info = createInfo(2, 8, 2, 10, 10);
    EXPECT_EQ(f.create(info), -ZED_ERR_OPEN);
    EXPECT_EQ(f.closes(), 0);
    EXPECT_EQ(f.calls(), 1);
}

TEST_F(CreateTest, AllocationFailuresAnswerNoMemory) {
    // Allocations of a creating open: the context, workBuffer, rowBuffer, the colour table.
    for (int nth = 1; nth <= 4; ++nth) {
        MemFile f;
        // An indexed format, because the fourth allocation is its colour table.
        ImageInfo info = createInfo(2, 4, 2, 10, 10);
        testhooks::failAllocation(nth);
        EXPECT_EQ(f.create(info), -ZED_ERR_NO_MEMORY) << "allocation " << nth;
        testhooks::failAllocation(0);
        // Only the colour table comes after the file is opened; that file is closed once.
        EXPECT_EQ(f.opens(), nth == 4 ? 1 : 0) << "allocation " << nth;
        EXPECT_EQ(f.closes(), f.opens()) << "allocation " << nth;
        EXPECT_EQ(testhooks::liveAllocations(), 0);
    }
}

// One good creation shows how many writes there are and how long each is; the creation is then
// repeated with each of them cut short in turn. Taking the list from the probe keeps the loop
// complete when the sequence of writes changes.
TEST_F(CreateTest, ShortWriteAtEveryStepAnswersElevenAndCleansUp) {
    struct Kind {
        int16_t colorType, bits;
    };
    for (const Kind &k : {Kind{0, 1}, Kind{2, 8}, Kind{2, 2}, Kind{3, 8}, Kind{3, 5}}) {
        MemFile probe;
        ImageInfo info = createInfo(k.colorType, k.bits, 2, 9, 3);
        const int16_t ok = probe.create(info);
        ASSERT_GE(ok, 0);
        std::vector<int32_t> sizes;  // the writes of the creation alone
        for (const IoCall &c : probe.log) {
            if (c.op == IoOp::Write) sizes.push_back(c.arg);
        }
        // The sizes are collected before this close, which writes the rows and the end of the
        // picture.
        ASSERT_EQ(ZEDCLOSE(ok), 0);
        for (int nth = 1; nth <= static_cast<int>(sizes.size()); ++nth) {
            // Nothing accepted, or all but one byte.
            const int32_t asked = sizes[nth - 1];
            for (int32_t partial : {0, asked - 1}) {
                if (partial == asked) continue;  // a one-byte write has one way to fail
                MemFile f;
                f.failWriteAt(nth, static_cast<uint16_t>(partial));
                const int16_t h = f.create(info);
                EXPECT_EQ(h, -ZED_ERR_SHORT_WRITE)
                    << k.bits << "-bit, write " << nth << ", partial " << partial;
                // A handle exists here when the expectation above has failed. Closing it keeps the
                // slot and memory checks below from failing for that reason too.
                if (h >= 0) {
                    ASSERT_EQ(ZEDCLOSE(h), 0);
                }
                EXPECT_EQ(f.opens(), 1);
                EXPECT_EQ(f.closes(), 1);
                // The short write is counted as well: with nth 3 there are exactly three, so the
                // cleanup adds none.
                EXPECT_EQ(f.count(IoOp::Write), nth);  // nothing more after the short one
                EXPECT_EQ(testhooks::liveAllocations(), 0);
                // A failed open must give its slot back, or repeated failures would use up the
                // table.
                for (int16_t s = 0; s < kSlotCount; ++s) ASSERT_EQ(getContext(s), nullptr);
            }
        }
    }
}

}  // namespace
