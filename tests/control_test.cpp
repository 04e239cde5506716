// ZEDCONTROL: line size, line layout, palette size and contents, resolution, and the requests
// that do not exist.
#include "api/control.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "api/context.h"
#include "support/mem_io.h"
#include "support/pict_builder.h"
#include "zedpict.h"

using namespace zed;
using zedtest::Bytes;
using zedtest::MemFile;
using zedtest::PictBuilder;
using zedtest::Rgb16;

namespace {

// Ten pixels are not a whole number of bytes at one bit each, so a packed line (2 bytes) and an
// expanded one (10) differ and the rounding shows.
constexpr int16_t kWidth = 10, kHeight = 3;
const Rect kFrame{0, 0, kHeight, kWidth};

// Colour table entry i: red 0x11 * i + 0x01 high byte, green its complement, blue i.
std::vector<Rgb16> distinctPalette(size_t n) {
    std::vector<Rgb16> p(n);
    for (size_t i = 0; i < n; ++i) {
        const auto v = static_cast<uint16_t>(i);
        // The low bytes 0x7F and 0x01 are there to be dropped: a palette query must return the
        // high byte of each word. Entry 2 is 0x237F, 0xFD01, 0x0200 and must read back as 0x23,
        // 0xFD, 0x02.
        p[i] = {static_cast<uint16_t>(((v * 0x11 + 1) & 0xFF) << 8 | 0x7F),
                static_cast<uint16_t>((0xFF - v) << 8 | 0x01), static_cast<uint16_t>(v << 8)};
    }
    return p;
}

// What pictureOf needs to build a picture. For version 1 it uses only the opcode, and the
// remaining numbers just describe the one-bit pixels.
struct Depth {
    const char *name;
    int version;
    uint16_t opcode;
    int16_t pixelSize, cmpCount, cmpSize;
    size_t paletteEntries;  // 0: no colour table
};

// Builds a complete picture in memory. The tests here query an open picture and never read a line,
// so zeros serve as pixel data. The resolutions have no effect for version 1, whose branch does
// not use them.
Bytes pictureOf(const Depth &d, Fixed hRes = kFixed72, Fixed vRes = kFixed72) {
    PictBuilder b;
    b.header(kFrame);
    if (d.version == 1) {
        b.version1().clip(kFrame).bitMapOp(d.opcode, 2, kFrame, kFrame, kFrame);
        return b.zeros(16).end().bytes();
    }
    PixMap pm{};
    const int32_t bits = int32_t{d.pixelSize} * kWidth;
    // Bits are rounded up to bytes, then to an even count: two-bit pixels take 20 bits, so 3
    // bytes, so 4. The top bit marks the record as a PixMap rather than a BitMap.
    pm.rowBytes = static_cast<uint16_t>(0x8000 | (((bits + 7) / 8 + 1) & ~1));
    pm.bounds = kFrame;
    pm.packType = d.pixelSize == 32 ? 4 : 0;
    pm.hRes = hRes;
    pm.vRes = vRes;
    pm.pixelSize = d.pixelSize;
    pm.cmpCount = d.cmpCount;
    pm.cmpSize = d.cmpSize;
    b.version2().headerOp(kFrame, hRes, vRes).clip(kFrame);
    b.pixMapOp(d.opcode, pm, distinctPalette(d.paletteEntries), kFrame, kFrame);
    return b.zeros(64).end().bytes();
}

// A picture open for reading, closed at the end of the scope.
struct Opened {
    // Must outlive the handle. The destructor body closes the picture before the members are
    // destroyed, so the file still exists during ZEDCLOSE.
    std::unique_ptr<MemFile> file;
    int16_t handle = -1;

    // A failed open leaves a negative handle, which the destructor skips; tests assert on it
    // before they use the helpers below.
    explicit Opened(const Bytes &bytes) : file(std::make_unique<MemFile>(bytes)) {
        ImageInfo info{};
        handle = file->openForReading(info);
    }
    ~Opened() {
        if (handle >= 0) ZEDCLOSE(handle);
    }
    // A copy would close the same handle twice.
    Opened(const Opened &) = delete;
    Opened &operator=(const Opened &) = delete;

    int16_t lineSize() const {
        // Starts at a value no line size can have, so a call that writes nothing is noticed.
        int16_t bytes = -1;
        EXPECT_EQ(ZEDCONTROL(handle, ZED_CTL_LINE_SIZE, 0, 0, &bytes), 0);
        return bytes;
    }
    uint16_t paletteSize() const {
        uint16_t bytes = 0;
        EXPECT_EQ(ZEDCONTROL(handle, ZED_CTL_PALETTE | ZED_CTL_PALETTE_SIZE_FLAG, 0, 0, &bytes), 0);
        return bytes;
    }
    void lineMode(int16_t mode) const {
        EXPECT_EQ(ZEDCONTROL(handle, ZED_CTL_LINE_MODE, mode, 0, nullptr), 0);
    }
    // The palette query into a buffer larger than any palette, marked so that every byte
    // written shows; returns the buffer and the number of bytes written (the last changed).
    std::vector<uint8_t> palette(size_t *written) const {
        std::vector<uint8_t> buf(1024, 0xA5);
        EXPECT_EQ(ZEDCONTROL(handle, ZED_CTL_PALETTE, 0, 0, buf.data()), 0);
        size_t last = 0;
        for (size_t i = 0; i < buf.size(); ++i) {
            // Finds the end of the output by its last byte that differs from the marker, so a
            // palette ending in 0xA5 would be measured short. The palettes whose exact length is
            // tested end in blue 255, 15, 3 or 1, or in grey 0.
            if (buf[i] != 0xA5) last = i + 1;
        }
        *written = last;
        return buf;
    }
};

// Copies the raw context, padding and pointer values included. Comparing two snapshots shows a
// replaced buffer, but not a change inside the memory that a pointer refers to.
std::vector<uint8_t> snapshot(const FileContext &ctx) {
    std::vector<uint8_t> bytes(sizeof ctx);
    std::memcpy(bytes.data(), &ctx, sizeof ctx);
    return bytes;
}

// The opcodes are spread over the rectangle and region forms, packed and unpacked, so the answers
// are shown to depend on depth and not on the kind of opcode.
const Depth kV1Bits{"version 1, 1 bit", 1, kOpPackBitsRect, 1, 1, 1, 0};
const Depth kIndexed1{"1-bit indexed", 2, kOpPackBitsRect, 1, 1, 1, 2};
const Depth kIndexed2{"2-bit indexed", 2, kOpPackBitsRect, 2, 1, 2, 4};
const Depth kIndexed4{"4-bit indexed", 2, kOpPackBitsRgn, 4, 1, 4, 16};
const Depth kIndexed8{"8-bit indexed", 2, kOpBitsRect, 8, 1, 8, 256};
const Depth kDirect2{"2-bit direct grey", 2, kOpDirectBitsRect, 2, 1, 2, 0};
const Depth kDirect16{"16-bit direct", 2, kOpDirectBitsRect, 16, 3, 5, 0};
const Depth kDirect32{"32-bit direct", 2, kOpDirectBitsRgn, 32, 3, 8, 0};
const Depth kDirect32Alpha{"32-bit direct with alpha", 2, kOpDirectBitsRect, 32, 4, 8, 0};
// 65536 values of three bytes would be 196608 bytes, beyond both the 768-byte limit and a uint16_t
// result, so this depth tests the cap.
const Depth kWideSamples{"16 bits per sample", 2, kOpDirectBitsRect, 16, 1, 16, 0};

TEST(ControlTest, LineSizeFollowsDepthAndLineMode) {
    struct Case {
        Depth depth;
        int16_t packedMode, otherModes;  // lineMode 0; lineModes 1, 2, 3 and inverted ones
    };
    // Only one-bit pixels shrink in lineMode 0, to (10 + 7) / 8 = 2 bytes; two- and four-bit
    // pixels still take a byte each. Direct pixels take a byte per component: 3 * 10 = 30, or 40
    // with alpha.
    const std::vector<Case> cases = {
        {kV1Bits, 2, 10},    {kIndexed1, 2, 10},  {kIndexed2, 10, 10}, {kIndexed4, 10, 10},
        {kIndexed8, 10, 10}, {kDirect16, 30, 30}, {kDirect32, 30, 30}, {kDirect32Alpha, 40, 40},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.depth.name);
        Opened p(pictureOf(c.depth));
        ASSERT_GE(p.handle, 0);
        EXPECT_EQ(p.lineSize(), c.otherModes);  // lineMode 3 after the open
        for (int16_t mode : {0, 1, 2, 3, 4096, 4096 + 3}) {
            SCOPED_TRACE(mode);
            p.lineMode(mode);
            EXPECT_EQ(getContext(p.handle)->lineMode, mode);
            const int16_t expected = mode == 0 ? c.packedMode : c.otherModes;
            EXPECT_EQ(p.lineSize(), expected);
            // Bit 15 is a modifier of the palette request only.
            int16_t bytes = -1;
            EXPECT_EQ(ZEDCONTROL(p.handle, ZED_CTL_LINE_SIZE | 0x8000, 0, 0, &bytes), 0);
            EXPECT_EQ(bytes, expected);
        }
        // The loop ended in mode 4099, so for one-bit pictures the packed size below proves that
        // mode 0 was really set despite bit 15.
        EXPECT_EQ(ZEDCONTROL(p.handle, ZED_CTL_LINE_MODE | 0x8000, 0, 0, nullptr), 0);
        EXPECT_EQ(p.lineSize(), c.packedMode);
    }
}

// The size is 3 * 2^cmpSize, capped at 768: five-bit components give 3 * 32 = 96. It counts pixel
// values and ignores lineMode, so it can be less than the palette query writes: a four-bit picture
// in lineMode 2 answers 48 here but fills 768 bytes there. Callers of the palette query need room
// for the larger amount.
TEST(ControlTest, PaletteSizeIsThreeBytesPerPixelValueAtMost768) {
    struct Case {
        Depth depth;
        uint16_t bytes;
    };
    const std::vector<Case> cases = {
        {kV1Bits, 6},     {kIndexed1, 6},  {kIndexed2, 12},  {kIndexed4, 48},
        {kIndexed8, 768}, {kDirect16, 96}, {kDirect32, 768}, {kWideSamples, 768},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.depth.name);
        Opened p(pictureOf(c.depth));
        ASSERT_GE(p.handle, 0);
        for (int16_t mode : {0, 1, 3}) {
            p.lineMode(mode);
            EXPECT_EQ(p.paletteSize(), c.bytes);
        }
    }
}

void expectEntry(const std::vector<uint8_t> &pal, size_t k, uint8_t r, uint8_t g, uint8_t b) {
    EXPECT_EQ(pal[3 * k], r) << "entry " << k;
    EXPECT_EQ(pal[3 * k + 1], g) << "entry " << k;
    EXPECT_EQ(pal[3 * k + 2], b) << "entry " << k;
}

void expectTableEntry(const std::vector<uint8_t> &pal, size_t k, size_t value) {
    // An entry does not depend on the table's length, so the 256-entry table serves for smaller
    // depths too.
    const Rgb16 c = distinctPalette(256)[value];
    expectEntry(pal, k, static_cast<uint8_t>(c.red >> 8), static_cast<uint8_t>(c.green >> 8),
                static_cast<uint8_t>(c.blue >> 8));
}

TEST(ControlTest, IndexedPaletteComesFromTheColourTable) {
    struct Case {
        Depth depth;
        int16_t lineMode;
        size_t written;
        size_t repeat;  // entries per pixel value
    };
    // Modes 0 and 1 give one entry per pixel value. In the others the palette covers all 256 byte
    // values, each colour repeated 256 / values times: for four bits in lineMode 2, entry 37 is
    // colour 37 / 16 = 2. Inversion (4096) also gives the long form and leaves the table's order
    // as it is.
    const std::vector<Case> cases = {
        {kIndexed8, 3, 768, 1},   {kIndexed8, 0, 768, 1},     {kIndexed4, 2, 768, 16},
        {kIndexed4, 1, 48, 1},    {kIndexed4, 4096, 768, 16}, {kIndexed2, 0, 12, 1},
        {kIndexed1, 3, 768, 128},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.depth.name) + " lineMode " + std::to_string(c.lineMode));
        Opened p(pictureOf(c.depth));
        ASSERT_GE(p.handle, 0);
        p.lineMode(c.lineMode);
        size_t written = 0;
        const std::vector<uint8_t> pal = p.palette(&written);
        EXPECT_EQ(written, c.written);
        for (size_t k = 0; k < c.written / 3; ++k) expectTableEntry(pal, k, k / c.repeat);
    }
}

TEST(ControlTest, PaletteWithoutColourTableIsAGreyRampFromWhiteToBlack) {
    // Version 1: two values, white then black.
    {
        Opened p(pictureOf(kV1Bits));
        ASSERT_GE(p.handle, 0);
        size_t written = 0;
        std::vector<uint8_t> pal = p.palette(&written);
        EXPECT_EQ(written, 768u);
        // The picture is still in lineMode 3 from the open, so two values fill 256 entries, 128
        // each; lineMode 0 below cuts this to one entry per value.
        for (size_t k = 0; k < 128; ++k) expectEntry(pal, k, 255, 255, 255);
        for (size_t k = 128; k < 256; ++k) expectEntry(pal, k, 0, 0, 0);
        p.lineMode(0);
        pal = p.palette(&written);
        EXPECT_EQ(written, 6u);
        expectEntry(pal, 0, 255, 255, 255);
        expectEntry(pal, 1, 0, 0, 0);
    }
    // Four values: 255, 170, 85, 0.
    {
        Opened p(pictureOf(kDirect2));
        ASSERT_GE(p.handle, 0);
        // Mode 1 asks for one entry per value; the mode set by the open would repeat each of the
        // four 64 times.
        p.lineMode(1);
        size_t written = 0;
        const std::vector<uint8_t> pal = p.palette(&written);
        EXPECT_EQ(written, 12u);
        const uint8_t greys[] = {255, 170, 85, 0};
        for (size_t k = 0; k < 4; ++k) expectEntry(pal, k, greys[k], greys[k], greys[k]);
    }
    // 16-bit direct pixels: 32 values of 5 bits, each 8 times in 256 entries.
    {
        Opened p(pictureOf(kDirect16));
        ASSERT_GE(p.handle, 0);
        size_t written = 0;
        const std::vector<uint8_t> pal = p.palette(&written);
        EXPECT_EQ(written, 768u);
        for (size_t k = 0; k < 256; ++k) {
            // Integer division fixes the rounding: value 1 (entries 8 to 15) is 255 - 255 / 31 =
            // 255 - 8 = 247, and value 31 is exactly 0.
            const auto grey = static_cast<uint8_t>(255 - (255 * (k / 8)) / 31);
            expectEntry(pal, k, grey, grey, grey);
        }
    }
}

TEST(ControlTest, PaletteNeverExceeds768Bytes) {
    for (const Depth &d : {kWideSamples, kDirect32, kDirect32Alpha, kIndexed8}) {
        SCOPED_TRACE(d.name);
        Opened p(pictureOf(d));
        ASSERT_GE(p.handle, 0);
        // Both forms of the palette are covered, short and repeated. The helper's 1024-byte buffer
        // leaves 256 bytes past the limit, so a modest overrun is measured instead of damaging
        // memory.
        for (int16_t mode : {0, 1, 2, 3, 4096}) {
            p.lineMode(mode);
            size_t written = 0;
            (void)p.palette(&written);
            EXPECT_LE(written, 768u);
            EXPECT_LE(p.paletteSize(), 768u);
        }
    }
}

TEST(ControlTest, ResolutionIsReportedInWholeDotsPerInch) {
    struct Case {
        const char *name;
        Depth depth;
        Fixed hRes, vRes;
        int16_t flags;
        std::vector<int32_t> values;
    };
    // Resolutions are 16.16 fixed point and the fraction is dropped: 0x012C8000 is 300.5 and reads
    // as 300. Flag bit 0 asks for the horizontal value and bit 1 for the vertical. Values are
    // stored without gaps, so the vertical one moves to the front when it is asked for alone.
    const std::vector<Case> cases = {
        {"both", kIndexed8, 0x012C8000, 150 << 16, 3, {300, 150}},
        {"horizontal", kIndexed8, 0x012C8000, 150 << 16, 1, {300}},
        {"vertical alone comes first", kIndexed8, 0x012C8000, 150 << 16, 2, {150}},
        {"neither", kIndexed8, 0x012C8000, 150 << 16, 0, {}},
        {"other flag bits ignored", kDirect32, 0x00488000, 0x00600000, 0x7FF3, {72, 96}},
        {"version 1 reports 72", kV1Bits, 0, 0, 3, {72, 72}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Opened p(pictureOf(c.depth, c.hRes, c.vRes));
        ASSERT_GE(p.handle, 0);
        std::vector<uint8_t> data(16, 0xA5);
        EXPECT_EQ(ZEDCONTROL(p.handle, ZED_CTL_RESOLUTION, c.flags, 0, data.data()), 0);
        for (size_t i = 0; i < c.values.size(); ++i) {
            int32_t v;
            // The buffer holds bytes, so each value is copied out rather than read through a cast
            // pointer.
            std::memcpy(&v, data.data() + 4 * i, 4);
            EXPECT_EQ(v, c.values[i]) << "value " << i;
        }
        // Bytes after the requested values must keep the marker: a value not asked for is not
        // written, and a caller wanting one needs room for only one.
        for (size_t i = 4 * c.values.size(); i < data.size(); ++i) EXPECT_EQ(data[i], 0xA5) << i;
    }
}

TEST(ControlTest, UnknownRequestsChangeNothing) {
    Opened p(pictureOf(kIndexed8));
    ASSERT_GE(p.handle, 0);
    const std::vector<uint8_t> before = snapshot(*getContext(p.handle));
    const int calls = p.file->calls();
    // 0x8000 and 0x8004 are the unknown requests 0 and 4 with the modifier bit, which must not
    // make them valid.
    for (uint16_t request : {0, 4, 5, 6, 8, 0x7FFF, 0x8000, 0x8004, 0xFFFF}) {
        SCOPED_TRACE(request);
        std::vector<uint8_t> data(1024, 0xA5);
        EXPECT_EQ(ZEDCONTROL(p.handle, request, 3, 0, data.data()), ZED_ERR_UNSUPPORTED);
        // The context is looked up again on each pass, so the check also covers the slot still
        // being occupied.
        EXPECT_EQ(snapshot(*getContext(p.handle)), before);
        EXPECT_EQ(data, std::vector<uint8_t>(1024, 0xA5));
    }
    EXPECT_EQ(p.file->calls(), calls);  // no file access
}

TEST(ControlTest, HandlesThatNameNoPictureAreRefused) {
    int16_t closed;
    {
        Opened p(pictureOf(kIndexed8));
        // The number outlives the picture: the scope's end closes it, leaving a handle that is in
        // range but names an empty slot.
        closed = p.handle;
    }
    for (int16_t handle : {int16_t{-1}, int16_t{4}, int16_t{32767}, closed}) {
        SCOPED_TRACE(handle);
        int16_t data = 0x5A5A;
        // Request 4 does not exist, yet it gets the handle error as well: the handle is checked
        // before the request.
        for (uint16_t request : {1, 2, 3, 4, 7}) {
            EXPECT_EQ(ZEDCONTROL(handle, request, 0, 0, &data), ZED_ERR_BAD_HANDLE);
        }
        EXPECT_EQ(data, 0x5A5A);
    }
}

// A context being written, with a colour table of `entries` entries of which the first
// `ctSize + 1` belong to the picture.
struct WritingContext {
    // Built by hand, outside the slot table. It has no handle, so the tests below pass it to
    // control() directly instead of going through ZEDCONTROL.
    FileContext ctx{};
    explicit WritingContext(uint16_t ctSize, bool withTable = true) {
        ctx.openMode = 1;
        ctx.pictVersion = 2;
        ctx.width = 100;
        ctx.height = 50;
        ctx.ctSize = ctSize;
        ctx.pixMap.hRes = ctx.pixMap.vRes = kFixed72;
        if (withTable) {
            ctx.colorTable =
                static_cast<ColorSpec *>(allocBuffer((uint32_t{ctSize} + 2) * sizeof(ColorSpec)));
            for (uint32_t i = 0; i <= uint32_t{ctSize} + 1; ++i) {
                ctx.colorTable[i] = {static_cast<uint16_t>(i), 0x1111, 0x2222, 0x3333};
            }
        }
    }
    ~WritingContext() { releaseBuffers(ctx); }
};

TEST(ControlTest, PaletteSetFillsTheColourTableOfAPictureBeingWritten) {
    WritingContext w(2);
    // Three triples for the three entries of ctSize 2, then a fourth that must not be stored.
    uint8_t triples[] = {0x10, 0x20, 0x30, 0xFF, 0x00, 0x80, 0x01, 0x02, 0x03, 0xEE, 0xEE, 0xEE};
    EXPECT_EQ(control(w.ctx, ZED_CTL_PALETTE, 0, triples), ZED_OK);
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(w.ctx.colorTable[i].value, i);  // kept
        // Multiplying by 0x0101 repeats the byte in both halves, so 0x80 becomes 0x8080, and a
        // later query that takes the high byte returns the value that was set.
        EXPECT_EQ(w.ctx.colorTable[i].red, triples[3 * i] * 0x0101);
        EXPECT_EQ(w.ctx.colorTable[i].green, triples[3 * i + 1] * 0x0101);
        EXPECT_EQ(w.ctx.colorTable[i].blue, triples[3 * i + 2] * 0x0101);
    }
    // The byte stands in both halves of the word: 0xFF is full intensity, 0xFFFF.
    EXPECT_EQ(w.ctx.colorTable[1].red, 0xFFFF);
    EXPECT_EQ(w.ctx.colorTable[1].green, 0x0000);
    EXPECT_EQ(w.ctx.colorTable[1].blue, 0x8080);
    // Entries beyond ctSize are not the picture's.
    EXPECT_EQ(w.ctx.colorTable[3].red, 0x1111);
    // The size query answers for the depth, whatever the direction.
    w.ctx.bitsPerComponent = 4;
    uint16_t bytes = 0;
    EXPECT_EQ(control(w.ctx, ZED_CTL_PALETTE | ZED_CTL_PALETTE_SIZE_FLAG, 0, &bytes), ZED_OK);
    // 3 * 2^4 = 48, although the table holds only three colours of the picture: ctSize plays no
    // part in the answer.
    EXPECT_EQ(bytes, 48);
}

TEST(ControlTest, PaletteSetWithoutColourTableDoesNothing) {
    WritingContext w(0, false);
    // A ctSize of 0 would still mean one entry, so it is the null table that must stop the write.
    const std::vector<uint8_t> before = snapshot(w.ctx);
    uint8_t triples[3] = {1, 2, 3};
    EXPECT_EQ(control(w.ctx, ZED_CTL_PALETTE, 0, triples), ZED_OK);
    EXPECT_EQ(snapshot(w.ctx), before);
}

TEST(ControlTest, ResolutionSetTakesTheLow16BitsAsWholeDotsPerInch) {
    struct Case {
        const char *name;
        int16_t flags;
        std::vector<int32_t> values;
        Fixed hRes, vRes;
    };
    // 0x00010096 has 0x0096 = 150 in its low half; the upper half is dropped before the shift to
    // 16.16. As in the query, a vertical value sent alone is taken from the first position. A
    // direction whose flag is clear keeps the 72 that WritingContext gave it.
    const std::vector<Case> cases = {
        {"both", 3, {300, 150}, 300 << 16, 150 << 16},
        {"vertical alone from the first value", 2, {0x00010096}, kFixed72, 150 << 16},
        {"horizontal alone", 1, {144}, 144 << 16, kFixed72},
        {"neither", 0, {600, 600}, kFixed72, kFixed72},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        WritingContext w(0, false);
        std::vector<int32_t> data = c.values;
        // Padded to two values, so that reading the second position stays inside the vector even
        // in the cases that supply one.
        data.resize(2, 0);
        EXPECT_EQ(control(w.ctx, ZED_CTL_RESOLUTION, c.flags, data.data()), ZED_OK);
        EXPECT_EQ(w.ctx.pixMap.hRes, c.hRes);
        EXPECT_EQ(w.ctx.pixMap.vRes, c.vRes);
    }
}

}  // namespace
