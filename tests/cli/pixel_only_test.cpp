// Pictures that are only their direct-colour pixel image, drawn at their own size, are read
// through the line module without the renderer: the files are those the renderer writes, and
// the renderer is not needed for them.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "cli_harness.h"
#include "support/pict_builder.h"
#include "zedpict.h"

namespace {

using namespace clitest;
using zed::Rect;
using zedtest::PictBuilder;

constexpr int16_t kWidth = 40, kHeight = 12;
constexpr zed::Fixed kFixed144 = 0x00900000;

struct Picture {
    const char *name;
    int16_t pixelSize;
    int16_t components;
    bool at144;                                // an extended header at 144 dpi, its frame at 72
    std::function<void(PictBuilder &)> after;  // opcodes behind the image
    int dpi() const { return at144 ? 144 : 72; }
};

std::vector<uint8_t> build(const Picture &p) {
    const Rect bounds{0, 0, kHeight, kWidth};
    const Rect frame = p.at144 ? Rect{0, 0, kHeight / 2, kWidth / 2} : bounds;
    const zed::Fixed res = p.at144 ? kFixed144 : zed::kFixed72;
    const bool planar = p.pixelSize == 32;
    const zed::PixMap pm =
        zedtest::makePixMap(p.pixelSize, kWidth, kHeight, planar ? 4 : 3, p.components, res);
    PictBuilder b;
    b.header(frame).version2().headerOp(bounds, res, res).clip(bounds);
    b.pixMapOp(zed::kOpDirectBitsRect, pm, {}, bounds, bounds);
    const uint16_t rowBytes = pm.rowBytes & 0x7FFF;
    if (planar) {
        b.packedRows(zedtest::randomRows(kHeight, size_t(p.components) * kWidth, 3), rowBytes);
    } else {
        b.packedRowsByWord(zedtest::randomRows(kHeight, rowBytes, 3), rowBytes);
    }
    b.padEven();
    if (p.after) p.after(b);
    b.end();
    return b.bytes();
}

const Picture kPixelOnly[] = {
    {"32-bit", 32, 3, false, nullptr},
    {"32-bit with a fourth plane", 32, 4, false, nullptr},
    {"16-bit", 16, 3, false, nullptr},
    {"32-bit at 144 dpi", 32, 3, true, nullptr},
};

TEST(CliPixelOnly, WritesWhatTheRendererWrites) {
    if (!kRenderer) GTEST_SKIP() << "the converter has no renderer";
    // With --dpi at the picture's own resolution the renderer draws it (and streams its rows);
    // without, the line module reads it. Every output kind is the same file either way.
    for (const Picture &p : kPixelOnly) {
        SCOPED_TRACE(p.name);
        TempDir dir;
        writeBytes(dir.file("p.pict"), build(p));
        for (const char *ext : {"png", "ppm", "pam", "jpg", "tif", "webp"}) {
            SCOPED_TRACE(ext);
            const std::string read = dir.file(std::string("read.") + ext);
            const std::string drawn = dir.file(std::string("drawn.") + ext);
            const RunResult a = runZedpict({"decode", dir.file("p.pict"), read});
            const RunResult b =
                runZedpict({"decode", "--dpi", std::to_string(p.dpi()), dir.file("p.pict"), drawn});
            ASSERT_EQ(a.status, 0) << a.err;
            ASSERT_EQ(b.status, 0) << b.err;
            EXPECT_EQ(a.err, b.err);
            if (p.pixelSize == 16 && std::string(ext) == "png") {
                // Drawn at its own size, a PNG of 16-bit pixels says that 5 bits of each
                // sample are significant (drawn at a resolution asked for, it does not).
                Raster ra, rb;
                ASSERT_TRUE(readPngFile(read, ra));
                ASSERT_TRUE(readPngFile(drawn, rb));
                EXPECT_EQ(ra.pixels, rb.pixels);
                const std::vector<uint8_t> bytes = readBytes(read);
                const std::string sbit = "sBIT\x05\x05\x05";
                EXPECT_NE(std::string(bytes.begin(), bytes.end()).find(sbit), std::string::npos);
                continue;
            }
            EXPECT_TRUE(readBytes(read) == readBytes(drawn));
        }
        Raster raster;
        ASSERT_TRUE(readPngFile(dir.file("read.png"), raster));
        EXPECT_EQ(raster.width, kWidth);
        EXPECT_EQ(raster.height, kHeight);
        EXPECT_EQ(raster.dpiX, p.dpi());
    }
}

TEST(CliPixelOnly, NeedsNoRendererWhereNothingIsDrawn) {
#ifndef ZEDPICT_HOLLOW_RENDER_DIR
    GTEST_SKIP() << "the converter has no renderer";
#else
    TempDir dir;
    const Picture framed{"a rectangle framed over the image", 32, 3, false, [](PictBuilder &b) {
                             b.op(0x0030).rect(Rect{2, 2, 8, 30});
                         }};
    writeBytes(dir.file("pixels.pict"), build(kPixelOnly[0]));
    writeBytes(dir.file("framed.pict"), build(framed));
    ASSERT_EQ(runZedpict({"decode", dir.file("pixels.pict"), dir.file("real.png")}).status, 0);
    ASSERT_EQ(runZedpict({"decode", dir.file("framed.pict"), dir.file("framed.ppm")}).status, 0);
    ASSERT_EQ(runZedpict({"decode", "--raw", dir.file("framed.pict"), dir.file("raw.ppm")}).status,
              0);
    // The frame is drawn: the picture is no longer its pixel data.
    EXPECT_FALSE(readBytes(dir.file("framed.ppm")) == readBytes(dir.file("raw.ppm")));

    const std::string hollow = ZEDPICT_HOLLOW_RENDER_DIR;
    const RunResult pixels =
        runZedpictWithLibraries(hollow, {"decode", dir.file("pixels.pict"), dir.file("p.png")});
    const RunResult drawn =
        runZedpictWithLibraries(hollow, {"decode", dir.file("framed.pict"), dir.file("f.ppm")});
    EXPECT_EQ(pixels.status, 0) << pixels.err;
    EXPECT_TRUE(readBytes(dir.file("p.png")) == readBytes(dir.file("real.png")));
    EXPECT_EQ(drawn.status, 1);
    EXPECT_NE(drawn.err.find("lacks functions"), std::string::npos) << drawn.err;
    EXPECT_FALSE(fileExists(dir.file("f.ppm")));
#endif
}

}  // namespace
