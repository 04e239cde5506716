// The drawing shown in the README: a picture built here, drawn by the renderer, and compared
// with docs/drawing.png, so the picture in the README stays what the renderer draws. With
// ZEDPICT_WRITE_DOCS=1 in the environment the PNG is written instead.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/pict_builder.h"
#include "zedpict_render.h"

namespace {

using zed::Rect;
using zedtest::Bytes;
using zedtest::PictBuilder;

PictBuilder &rgbFg(PictBuilder &b, uint16_t r, uint16_t g, uint16_t bl) {
    return b.op(0x1A).u16(r).u16(g).u16(bl);
}

// Shapes of every kind in a few colours, a pattern, a region, thick lines and text.
Bytes drawing() {
    const Rect frame{0, 0, 160, 260};
    PictBuilder b;
    b.header(frame).version2().headerOp(frame).clip(frame);
    // A pale background and a framed rounded rectangle with a 3 x 3 pen.
    b.op(0x1B).u16(0xF0F0).u16(0xF4F4).u16(0xFFFF).op(0x32).rect(frame);  // EraseRect
    b.op(0x0B).u16(24).u16(24);                                           // OvSize
    b.op(0x07).u16(3).u16(3);                                             // PnSize
    rgbFg(b, 0x2222, 0x3333, 0x8888).op(0x40).rect({6, 6, 154, 254});     // FrameRRect
    b.op(0x07).u16(1).u16(1);
    // A sun: a filled oval and its framed ring.
    rgbFg(b, 0xFFFF, 0xCCCC, 0x0000).op(0x51).rect({20, 20, 70, 70});
    rgbFg(b, 0xCC00, 0x6600, 0x0000).op(0x58);  // FrameSameOval
    // Pie wedges: arcs turning clockwise from 12 o'clock.
    rgbFg(b, 0xDDDD, 0x2222, 0x2222).op(0x61).rect({20, 90, 80, 150}).u16(0).u16(120);
    rgbFg(b, 0x2222, 0x9999, 0x3333).op(0x69).u16(120).u16(150);
    rgbFg(b, 0x2222, 0x4444, 0xDDDD).op(0x69).u16(270).u16(90);
    // A star: a polygon, painted, then framed.
    const int16_t star[][2] = {{18, 200}, {38, 207}, {38, 229}, {52, 213}, {72, 220}, {58, 200},
                               {72, 180}, {52, 187}, {38, 171}, {38, 193}, {18, 200}};
    const auto poly = [&](uint16_t op) {
        b.op(op).u16(10 + 4 * 11).rect({18, 171, 72, 229});
        for (const auto &p : star)
            b.u16(static_cast<uint16_t>(p[0])).u16(static_cast<uint16_t>(p[1]));
    };
    rgbFg(b, 0x9999, 0x3333, 0xCCCC);
    poly(0x71);
    rgbFg(b, 0x3333, 0x1111, 0x4444);
    poly(0x70);
    // A region with a hole, filled with a diagonal pattern.
    b.op(0x0A).u8(0x88).u8(0x44).u8(0x22).u8(0x11).u8(0x88).u8(0x44).u8(0x22).u8(0x11);
    rgbFg(b, 0x0000, 0x6666, 0x6666);
    b.op(0x84).u16(10 + 4 * 8 + 2).rect({92, 20, 140, 90});
    b.u16(92).u16(20).u16(90).u16(0x7FFF);
    b.u16(104).u16(40).u16(70).u16(0x7FFF);
    b.u16(128).u16(40).u16(70).u16(0x7FFF);
    b.u16(140).u16(20).u16(90).u16(0x7FFF);
    b.u16(0x7FFF);
    // Thick lines in the pen's hanging geometry.
    b.op(0x07).u16(4).u16(4);
    rgbFg(b, 0x0000, 0x0000, 0x0000).op(0x20).u16(100).u16(108).u16(135).u16(138);
    b.op(0x23).u8(30).u8(0xDD);  // ShortLineFrom (+30, -35)
    b.op(0x07).u16(1).u16(1);
    // Text: Helvetica bold, 18 points.
    b.op(0x03).u16(21).op(0x0D).u16(18).op(0x04).u8(1).padEven();
    rgbFg(b, 0x1111, 0x1111, 0x3333);
    const std::string word = "zedpict";
    b.op(0x28).u16(130).u16(180).u8(static_cast<uint8_t>(word.size()));
    for (char c : word) b.u8(static_cast<uint8_t>(c));
    b.padEven().end();
    return b.bytes();
}

TEST(Docs, TheReadmeDrawingIsWhatTheRendererDraws) {
    const Bytes pict = drawing();
    ZedRender *r = zedRenderNew();
    ASSERT_EQ(zedRenderOpenMemory(r, pict.data(), pict.size()), ZED_RENDER_OK)
        << zedRenderMessage(r);
    ZedRenderInfo info;
    ASSERT_EQ(zedRenderGetInfo(r, &info), ZED_RENDER_OK);
    std::vector<uint8_t> rgb(size_t(3) * info.width * info.height);
    ASSERT_EQ(zedRenderReadLines(r, ZED_RENDER_RGB, rgb.data(), 0, info.height), ZED_RENDER_OK);
    zedRenderFree(r);

    const std::string path = std::string(ZEDPICT_SOURCE_DIR) + "/docs/drawing.png";
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    if (const char *w = std::getenv("ZEDPICT_WRITE_DOCS"); w && *w == '1') {
        img.width = static_cast<png_uint_32>(info.width);
        img.height = static_cast<png_uint_32>(info.height);
        img.format = PNG_FORMAT_RGB;
        ASSERT_TRUE(png_image_write_to_file(&img, path.c_str(), 0, rgb.data(), 0, nullptr)) << path;
        return;
    }
    ASSERT_TRUE(png_image_begin_read_from_file(&img, path.c_str())) << path;
    img.format = PNG_FORMAT_RGB;
    ASSERT_EQ(img.width, static_cast<png_uint_32>(info.width));
    ASSERT_EQ(img.height, static_cast<png_uint_32>(info.height));
    std::vector<uint8_t> stored(PNG_IMAGE_SIZE(img));
    ASSERT_TRUE(png_image_finish_read(&img, nullptr, stored.data(), 0, nullptr));
    // Text goes through the installed fonts: the shapes are compared exactly, the text's
    // rows (the bottom third) only in how many pixels differ.
    size_t textDiffer = 0;
    for (int32_t y = 0; y < info.height; ++y)
        for (int32_t x = 0; x < info.width; ++x) {
            const size_t i = 3 * (size_t(y) * info.width + x);
            const bool same =
                rgb[i] == stored[i] && rgb[i + 1] == stored[i + 1] && rgb[i + 2] == stored[i + 2];
            if (y >= 105 && y < 140 && x >= 170) {
                textDiffer += !same;
            } else {
                ASSERT_TRUE(same) << "pixel (" << x << ", " << y << ")";
            }
        }
    EXPECT_LT(textDiffer, 600u);
}

}  // namespace
