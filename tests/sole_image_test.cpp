// ZEDOPEN with ZED_MODE_SOLE_IMAGE: a picture opens only when drawing it gives exactly its
// lines (one pixel image copied whole onto the whole frame, nothing else drawn), and then reads
// as it does without the bit.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/mem_io.h"
#include "support/pict_builder.h"
#include "zedpict.h"

using namespace zed;
using zedtest::Bytes;
using zedtest::MemFile;
using zedtest::PictBuilder;
using zedtest::Rgb16;

namespace {

constexpr int16_t kWidth = 6, kHeight = 4;
constexpr Rect kFrame{0, 0, kHeight, kWidth};
constexpr uint16_t kDirectBitsRgn = 0x9B, kSrcOr = 1, kDitherCopy = 64;
constexpr Fixed kFixed144 = 0x00900000;

// How a test picture departs from the plain one: a 32-bit DirectBitsRect of 6 x 4 pixels
// copied onto its frame, behind an extended header at 72 dpi and a clip of the frame.
struct Shape {
    uint16_t opcode = kOpDirectBitsRect;
    int16_t pixelSize = 32;
    Rect frame = kFrame;                               // picFrame
    Rect headerRect = kFrame;                          // the extended header's frame
    Fixed headerRes = kFixed72;                        // its resolution
    bool headerOp = true;                              // false: no HeaderOp at all
    Fixed pixMapRes = kFixed72;                        // the PixMap's resolution
    Rect src = kFrame, dst = kFrame;                   // the pixel opcode's rectangles
    uint16_t mode = 0;                                 // its transfer mode
    std::vector<Rect> clips{kFrame};                   // rectangular clip regions before the image
    std::function<void(PictBuilder &)> before, after;  // more opcodes around the image
    bool secondBand = false;
    bool endPic = true;
    size_t cutRows = 0;  // bytes taken off the end of the rows (and everything behind them)
};

std::vector<Rgb16> greys(size_t n) {
    std::vector<Rgb16> p(n);
    for (size_t i = 0; i < n; ++i) p[i] = {uint16_t(i * 0x1111), uint16_t(i * 0x1111), 0};
    return p;
}

void pixelOp(PictBuilder &b, const Shape &s) {
    const bool direct = s.pixelSize >= 16;
    // Rows of the PixMap's own form: planar packed rows for 32 bits; short rows unpacked.
    const PixMap pm = zedtest::makePixMap(s.pixelSize, kWidth, kHeight, direct ? 4 : 0,
                                          direct ? 3 : 1, s.pixMapRes);
    b.pixMapOp(s.opcode, pm, direct ? std::vector<Rgb16>{} : greys(16), s.src, s.dst, s.mode);
    const uint16_t rowBytes = pm.rowBytes & 0x7FFF;
    if (rowBytes < 8) {
        b.rawRows(zedtest::randomRows(kHeight, rowBytes, 5));
    } else {
        const size_t decoded = s.pixelSize == 32 ? 3 * kWidth : rowBytes;
        b.packedRows(zedtest::randomRows(kHeight, decoded, 5), rowBytes);
    }
}

// The picture, and the size its rows end at.
Bytes build(const Shape &s) {
    PictBuilder b;
    b.header(s.frame).version2();
    if (s.headerOp) b.headerOp(s.headerRect, s.headerRes, s.headerRes);
    for (const Rect &c : s.clips) b.clip(c);
    if (s.before) s.before(b);
    pixelOp(b, s);
    if (s.cutRows) {
        Bytes bytes = b.bytes();
        bytes.resize(bytes.size() - s.cutRows);
        return bytes;
    }
    b.padEven();
    if (s.secondBand) pixelOp(b, s), b.padEven();
    if (s.after) s.after(b);
    if (s.endPic) b.end();
    return b.bytes();
}

// Every line of the picture opened with `mode`, or the open's negative result.
struct Read {
    int16_t opened = 0;
    int16_t read = ZED_OK;  // ZEDGETLINE's result for all the lines
    std::vector<uint8_t> lines;
};

Read readAll(const Bytes &bytes, uint16_t mode) {
    MemFile f(bytes);
    ImageInfo info{};
    Read r;
    r.opened = ZEDOPEN(f.target(), static_cast<uint16_t>(MemFile::kMode | mode), &info);
    if (r.opened < 0) return r;
    uint16_t lineBytes = 0;
    EXPECT_EQ(ZEDCONTROL(r.opened, ZED_CTL_LINE_SIZE, 0, 0, &lineBytes), ZED_OK);
    r.lines.resize(size_t{lineBytes} * size_t(info.height));
    r.read = ZEDGETLINE(r.opened, info.height, r.lines.data(), 0);
    EXPECT_EQ(ZEDCLOSE(r.opened), ZED_OK);
    return r;
}

struct Case {
    const char *name;
    std::function<void(Shape &)> change;
    bool sole;
};

const Case kCases[] = {
    {"plain 32-bit image", [](Shape &) {}, true},
    {"8-bit PackBitsRect", [](Shape &s) { s.opcode = kOpPackBitsRect, s.pixelSize = 8; }, true},
    {"no HeaderOp", [](Shape &s) { s.headerOp = false; }, true},
    {"no clip", [](Shape &s) { s.clips.clear(); }, true},
    {"clip larger than the frame",
     [](Shape &s) {
         s.clips = {Rect{-5, -5, 50, 50}};
     },
     true},
    {"ditherCopy", [](Shape &s) { s.mode = kDitherCopy; }, true},
    {"at 144 dpi, frame at 72",
     [](Shape &s) {
         s.frame = {0, 0, kHeight / 2, kWidth / 2};
         s.headerRes = s.pixMapRes = kFixed144;
     },
     true},
    {"comments, text and pen settings around it",
     [](Shape &s) {
         s.before = [](PictBuilder &b) {
             b.op(0x001E).op(0x00A0).u16(130).op(0x0003).u16(21).op(0x0007).u32(0x00020002);
         };
         s.after = [](PictBuilder &b) { b.op(0x00A1).u16(100).u16(3).u8(1).u8(2).u8(3); };
     },
     true},
    {"a rectangle framed after it",
     [](Shape &s) { s.after = [](PictBuilder &b) { b.op(0x0030).rect(kFrame); }; }, false},
    {"a line before it",
     [](Shape &s) { s.before = [](PictBuilder &b) { b.op(0x0020).u32(0).u32(0x00040004); }; },
     false},
    {"a foreground colour before it",
     [](Shape &s) { s.before = [](PictBuilder &b) { b.op(0x001A).u16(1).u16(2).u16(3); }; }, false},
    {"an origin change before it",
     [](Shape &s) { s.before = [](PictBuilder &b) { b.op(0x000C).u32(0x00010001); }; }, false},
    {"a second band", [](Shape &s) { s.secondBand = true; }, false},
    {"a mask region", [](Shape &s) { s.opcode = kDirectBitsRgn; }, false},
    {"srcOr", [](Shape &s) { s.mode = kSrcOr; }, false},
    {"clip inside the frame",
     [](Shape &s) {
         s.clips = {Rect{0, 0, 2, kWidth}};
     },
     false},
    {"a later clip inside the frame",
     [](Shape &s) {
         s.clips = {kFrame, Rect{1, 1, 3, 3}};
     },
     false},
    {"copied onto part of the frame",
     [](Shape &s) {
         s.dst = {0, 0, 2, 3};
     },
     false},
    {"part of the image copied",
     [](Shape &s) {
         s.src = {0, 0, 2, 3};
     },
     false},
    {"stretched onto a larger frame",
     [](Shape &s) {
         s.frame = s.headerRect = s.dst = {0, 0, 8, 12};
     },
     false},
    {"image at 144 dpi in a picture at 72", [](Shape &s) { s.pixMapRes = kFixed144; }, false},
    {"no OpEndPic", [](Shape &s) { s.endPic = false; }, false},
    {"rows cut short", [](Shape &s) { s.cutRows = 3; }, false},
};

TEST(SoleImage, OpensExactlyThePicturesThatAreTheirImage) {
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        Shape shape;
        c.change(shape);
        const Bytes bytes = build(shape);
        const Read plain = readAll(bytes, 0);
        const Read sole = readAll(bytes, ZED_MODE_SOLE_IMAGE);
        if (c.sole) {
            ASSERT_GE(sole.opened, 0);
            // The check leaves the picture at its first line: every line as without it.
            EXPECT_EQ(sole.read, ZED_OK);
            EXPECT_EQ(plain.read, ZED_OK);
            EXPECT_EQ(sole.lines, plain.lines);
        } else if (shape.cutRows == 0) {
            // Only the bit keeps these from opening.
            EXPECT_GE(plain.opened, 0);
            EXPECT_EQ(sole.opened, -ZED_ERR_UNSUPPORTED);
        } else {
            EXPECT_EQ(sole.opened, -ZED_ERR_UNSUPPORTED);
        }
    }
}

TEST(SoleImage, AVersion1BitmapIsItsImage) {
    const Rect frame{0, 0, 3, 16};
    const auto rows = zedtest::randomRows(3, 2, 9);
    const auto picture = [&](uint16_t mode) {
        PictBuilder b;
        b.header(frame).version1().bitMapOp(kOpBitsRect, 2, frame, frame, frame, mode);
        b.rawRows(rows).end();
        return b.bytes();
    };
    const Read sole = readAll(picture(0), ZED_MODE_SOLE_IMAGE);
    ASSERT_GE(sole.opened, 0);
    EXPECT_EQ(sole.read, ZED_OK);
    EXPECT_EQ(sole.lines, readAll(picture(0), 0).lines);
    EXPECT_EQ(readAll(picture(kSrcOr), ZED_MODE_SOLE_IMAGE).opened, -ZED_ERR_UNSUPPORTED);
}

TEST(SoleImage, TheBitIsOnlyForReading) {
    // Creating with it is creating without it; what the writer makes is its image.
    MemFile f;
    ImageInfo info{};
    info.width = 8, info.height = 2, info.colorType = 0, info.bitsPerSample = 1;
    const int16_t h =
        ZEDOPEN(f.target(), MemFile::kMode | ZED_MODE_CREATE | ZED_MODE_SOLE_IMAGE, &info);
    ASSERT_GE(h, 0);
    uint16_t lineBytes = 0;
    ASSERT_EQ(ZEDCONTROL(h, ZED_CTL_LINE_SIZE, 0, 0, &lineBytes), ZED_OK);
    const std::vector<uint8_t> lines(2 * size_t{lineBytes}, 0);
    EXPECT_EQ(ZEDPUTLINE(h, 2, lines.data(), 0), ZED_OK);
    EXPECT_EQ(ZEDCLOSE(h), ZED_OK);
    EXPECT_GE(readAll(f.data, ZED_MODE_SOLE_IMAGE).opened, 0);
}

}  // namespace
