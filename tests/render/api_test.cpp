// The renderer's C API end to end: opening from a file, memory and a stream, the picture's
// description, the lines in each pixel format, and the pictures the line module reads whole
// coming out sample for sample as it reads them.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "support/manifest.h"
#include "support/mem_io.h"
#include "support/pict_builder.h"
#include "support/sha256.h"
#include "zedpict.h"
#include "zedpict_render.h"

namespace {

using zedtest::Bytes;
using zedtest::PictBuilder;

struct Rendered {
    int status = -1;
    ZedRenderInfo info{};
    std::vector<uint8_t> pixels;  // format's bytes, lines top to bottom
    std::string message;
    bool warning = false;
};

Rendered renderBytes(const Bytes &b, int format = ZED_RENDER_RGB, unsigned flags = 0,
                     double dpi = 0) {
    Rendered out;
    ZedRender *r = zedRenderNew();
    EXPECT_NE(r, nullptr);
    EXPECT_EQ(zedRenderSetFlags(r, flags), ZED_RENDER_OK);
    EXPECT_EQ(zedRenderSetDpi(r, dpi), ZED_RENDER_OK);
    out.status = zedRenderOpenMemory(r, b.data(), b.size());
    out.message = zedRenderMessage(r);
    out.warning = zedRenderHasWarning(r) != 0;
    if (out.status == ZED_RENDER_OK) {
        EXPECT_EQ(zedRenderGetInfo(r, &out.info), ZED_RENDER_OK);
        const size_t bpp = format == ZED_RENDER_RGB ? 3 : format == ZED_RENDER_RGBA ? 4 : 1;
        out.pixels.resize(bpp * out.info.width * out.info.height);
        // In uneven pieces, to cross the canvas's bands at odd places.
        int32_t y = 0;
        for (int32_t step = 1; y < out.info.height; step = step * 2 + 1) {
            const int32_t n = std::min(step, out.info.height - y);
            EXPECT_EQ(
                zedRenderReadLines(r, format, out.pixels.data() + bpp * out.info.width * y, 0, n),
                ZED_RENDER_OK);
            y += n;
        }
        uint8_t spare[4];
        EXPECT_EQ(zedRenderReadLines(r, format, spare, 4, 1), ZED_RENDER_ERR_END);
    }
    zedRenderFree(r);
    return out;
}

Bytes readFile(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), {});
}

// A version-2 picture with a single 8-bit band covering its frame.
Bytes indexedPicture(int16_t w, int16_t h) {
    std::vector<Bytes> rows;
    for (int y = 0; y < h; ++y) {
        Bytes row(static_cast<size_t>(w));
        for (int x = 0; x < w; ++x) row[x] = static_cast<uint8_t>((x + 3 * y) % 4);
        rows.push_back(row);
    }
    return zedtest::simpleIndexed8(w, h, rows);
}

TEST(RenderApi, MisuseIsRefusedWithoutTouchingTheContext) {
    EXPECT_EQ(zedRenderOpenMemory(nullptr, "", 0), ZED_RENDER_ERR_ARGUMENT);
    ZedRender *r = zedRenderNew();
    ZedRenderInfo info;
    EXPECT_EQ(zedRenderGetInfo(r, &info), ZED_RENDER_ERR_ARGUMENT);  // nothing opened yet
    uint8_t line[16];
    EXPECT_EQ(zedRenderReadLines(r, ZED_RENDER_RGB, line, 0, 1), ZED_RENDER_ERR_ARGUMENT);
    EXPECT_EQ(zedRenderSetFlags(r, 0x100), ZED_RENDER_ERR_ARGUMENT);
    EXPECT_EQ(zedRenderSetDpi(r, -1), ZED_RENDER_ERR_ARGUMENT);
    EXPECT_EQ(zedRenderOpenFile(r, "/nonexistent/picture.pict"), ZED_RENDER_ERR_IO);
    EXPECT_STRNE(zedRenderMessage(r), "");
    zedRenderFree(r);
    EXPECT_STREQ(zedRenderMessage(nullptr), "");
    EXPECT_STRNE(zedRenderStatusText(ZED_RENDER_ERR_EMPTY), "");
    EXPECT_STREQ(zedRenderStatusText(12345), "unknown status");
}

TEST(RenderApi, NotAPictureAndNothingDrawable) {
    const Bytes junk(2000, 0x41);
    EXPECT_EQ(renderBytes(junk).status, ZED_RENDER_ERR_NOT_PICT);
    // A picture whose stream holds only state and a comment.
    PictBuilder b;
    b.header({0, 0, 10, 10}).version2().headerOp({0, 0, 10, 10}).clip({0, 0, 10, 10});
    b.op(0xA0).u16(100).end();
    EXPECT_EQ(renderBytes(b.bytes()).status, ZED_RENDER_ERR_EMPTY);
}

TEST(RenderApi, MaxPixelsRefusesLargerOutputs) {
    const Bytes pict = indexedPicture(40, 10);  // 400 pixels
    for (const auto &[limit, status] : std::vector<std::pair<int64_t, int>>{
             {0, ZED_RENDER_OK}, {400, ZED_RENDER_OK}, {399, ZED_RENDER_ERR_TOO_LARGE}}) {
        ZedRender *r = zedRenderNew();
        ASSERT_EQ(zedRenderSetMaxPixels(r, limit), ZED_RENDER_OK);
        EXPECT_EQ(zedRenderOpenMemory(r, pict.data(), pict.size()), status) << limit;
        zedRenderFree(r);
    }
    // At 36 dpi the same picture draws 20 x 5, which fits.
    ZedRender *r = zedRenderNew();
    ASSERT_EQ(zedRenderSetMaxPixels(r, 100), ZED_RENDER_OK);
    ASSERT_EQ(zedRenderSetDpi(r, 36), ZED_RENDER_OK);
    EXPECT_EQ(zedRenderOpenMemory(r, pict.data(), pict.size()), ZED_RENDER_OK);
    EXPECT_EQ(zedRenderSetMaxPixels(r, 5), ZED_RENDER_ERR_ARGUMENT);  // after the open
    zedRenderFree(r);
    EXPECT_EQ(zedRenderSetMaxPixels(nullptr, 1), ZED_RENDER_ERR_ARGUMENT);
}

TEST(RenderApi, FitSizeDrawsAtTheSizeAskedKeepingProportions) {
    const Bytes pict = indexedPicture(40, 10);
    struct Case {
        int32_t fitW, fitH, width, height;
    };
    for (const Case &c : std::vector<Case>{{20, 20, 20, 5},
                                           {0, 20, 80, 20},
                                           {100, 100, 100, 25},
                                           {40, 0, 40, 10},
                                           {3, 3, 3, 1},
                                           {1, 1, 1, 1}}) {
        ZedRender *r = zedRenderNew();
        ASSERT_EQ(zedRenderSetFitSize(r, c.fitW, c.fitH), ZED_RENDER_OK);
        ASSERT_EQ(zedRenderOpenMemory(r, pict.data(), pict.size()), ZED_RENDER_OK);
        ZedRenderInfo info;
        ASSERT_EQ(zedRenderGetInfo(r, &info), ZED_RENDER_OK);
        EXPECT_EQ(info.width, c.width) << c.fitW << "x" << c.fitH;
        EXPECT_EQ(info.height, c.height) << c.fitW << "x" << c.fitH;
        EXPECT_DOUBLE_EQ(info.xDpi, 72.0 * c.width / 40) << c.fitW << "x" << c.fitH;
        zedRenderFree(r);
    }
    // Drawn at that size, as at the matching resolution, not resampled afterwards.
    ZedRender *fit = zedRenderNew();
    ASSERT_EQ(zedRenderSetFitSize(fit, 20, 20), ZED_RENDER_OK);
    ASSERT_EQ(zedRenderOpenMemory(fit, pict.data(), pict.size()), ZED_RENDER_OK);
    std::vector<uint8_t> lines(20 * 5 * 3);
    ASSERT_EQ(zedRenderReadLines(fit, ZED_RENDER_RGB, lines.data(), 0, 5), ZED_RENDER_OK);
    EXPECT_EQ(zedRenderSetFitSize(fit, 1, 1), ZED_RENDER_ERR_ARGUMENT);  // after the open
    zedRenderFree(fit);
    EXPECT_EQ(lines, renderBytes(pict, ZED_RENDER_RGB, 0, 36).pixels);
    ZedRender *r = zedRenderNew();
    EXPECT_EQ(zedRenderSetFitSize(r, -1, 5), ZED_RENDER_ERR_ARGUMENT);
    EXPECT_EQ(zedRenderSetFitSize(r, 5, 40000), ZED_RENDER_ERR_ARGUMENT);
    zedRenderFree(r);
    EXPECT_EQ(zedRenderSetFitSize(nullptr, 1, 1), ZED_RENDER_ERR_ARGUMENT);
}

TEST(RenderApi, SingleBandStreamsWithPaletteAndIndices) {
    const Bytes pict = indexedPicture(37, 5);
    const Rendered idx = renderBytes(pict, ZED_RENDER_INDEX);
    ASSERT_EQ(idx.status, ZED_RENDER_OK) << idx.message;
    EXPECT_EQ(idx.info.width, 37);
    EXPECT_EQ(idx.info.height, 5);
    EXPECT_EQ(idx.info.model, ZED_RENDER_MODEL_INDEXED);
    EXPECT_EQ(idx.info.paletteSize, 256);
    EXPECT_EQ(idx.info.bitsPerSample, 8);
    EXPECT_EQ(idx.info.version, 2);
    EXPECT_EQ(idx.info.pixelBands, 1);
    EXPECT_EQ(idx.info.drawingOpcodes, 0);
    EXPECT_EQ(idx.info.headerKind, ZED_RENDER_HEADER_FILE);
    EXPECT_EQ(idx.info.frame[2], 5);
    EXPECT_EQ(idx.info.frame[3], 37);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 37; ++x) ASSERT_EQ(idx.pixels[y * 37 + x], (x + 3 * y) % 4);
    // RGB and RGBA lines give the palette's colours of the same indices.
    ZedRender *r = zedRenderNew();
    ASSERT_EQ(zedRenderOpenMemory(r, pict.data(), pict.size()), ZED_RENDER_OK);
    uint8_t pal[768];
    ASSERT_EQ(zedRenderGetPalette(r, pal, sizeof pal), ZED_RENDER_OK);
    zedRenderFree(r);
    const Rendered rgba = renderBytes(pict, ZED_RENDER_RGBA);
    ASSERT_EQ(rgba.status, ZED_RENDER_OK);
    for (size_t i = 0; i < idx.pixels.size(); ++i) {
        ASSERT_EQ(std::memcmp(&rgba.pixels[4 * i], &pal[3 * idx.pixels[i]], 3), 0) << i;
        ASSERT_EQ(rgba.pixels[4 * i + 3], 255);
    }
}

// Streaming reads the band from the renderer's own source: it holds none of the line module's
// few open-picture slots, so it streams (indices, not drawn colours) with all of them taken,
// and for more renderers at once than there are slots.
TEST(RenderApi, LoneBandStreamsWithEveryLineModuleSlotTaken) {
    const Bytes pict = indexedPicture(11, 3);
    std::vector<std::unique_ptr<zedtest::MemFile>> files;
    std::vector<int16_t> handles;
    for (int i = 0; i < 64; ++i) {
        files.push_back(std::make_unique<zedtest::MemFile>(pict));
        ImageInfo info{};
        const int16_t h = ZEDOPEN(files.back()->target(), zedtest::MemFile::kMode, &info);
        if (h < 0) break;
        handles.push_back(h);
    }
    ASSERT_FALSE(handles.empty());
    ASSERT_LT(handles.size(), 64u) << "the line module's slots never ran out";
    std::vector<ZedRender *> renders;
    for (size_t i = 0; i < handles.size() + 2; ++i) {
        ZedRender *r = zedRenderNew();
        ASSERT_NE(r, nullptr);
        renders.push_back(r);
        ASSERT_EQ(zedRenderOpenMemory(r, pict.data(), pict.size()), ZED_RENDER_OK)
            << zedRenderMessage(r);
        ZedRenderInfo info{};
        ASSERT_EQ(zedRenderGetInfo(r, &info), ZED_RENDER_OK);
        EXPECT_EQ(info.model, ZED_RENDER_MODEL_INDEXED) << "renderer " << i << " drew";
    }
    for (ZedRender *r : renders) {
        uint8_t line[11];
        for (int y = 0; y < 3; ++y) {
            ASSERT_EQ(zedRenderReadLines(r, ZED_RENDER_INDEX, line, 0, 1), ZED_RENDER_OK);
            for (int x = 0; x < 11; ++x) ASSERT_EQ(line[x], (x + 3 * y) % 4) << x << ", " << y;
        }
        zedRenderFree(r);
    }
    for (const int16_t h : handles) EXPECT_EQ(ZEDCLOSE(h), ZED_OK);
}

// A band stored at 144 dpi on a frame of 72-dpi units, drawn at 144 dpi, lies on the output one
// to one and streams: every stored row is a line, none passed over for the frame's height.
TEST(RenderApi, BandAtTwiceTheFrameResolutionStreamsEveryRow) {
    const zed::Rect frame{0, 0, 4, 5};
    const zed::Rect stored{0, 0, 8, 10};
    zed::PixMap pm = zedtest::makePixMap(8, 10, 8, 0, 1, zed::fixedFromDpi(144));
    std::vector<zedtest::Rgb16> palette(256);
    for (int i = 0; i < 256; ++i) {
        const auto v = static_cast<uint16_t>(i << 8);
        palette[i] = {v, v, v};
    }
    std::vector<Bytes> rows;
    for (int y = 0; y < 8; ++y) {
        Bytes row(10);
        for (int x = 0; x < 10; ++x) row[x] = static_cast<uint8_t>(16 * y + x);
        rows.push_back(row);
    }
    PictBuilder b;
    b.header(frame).version2();
    b.pixMapOp(zed::kOpPackBitsRect, pm, palette, stored, frame);
    b.packedRows(rows, pm.rowBytes & 0x7FFF);
    const Rendered out = renderBytes(b.end().bytes(), ZED_RENDER_INDEX, 0, 144);
    ASSERT_EQ(out.status, ZED_RENDER_OK) << out.message;
    EXPECT_EQ(out.info.model, ZED_RENDER_MODEL_INDEXED);
    ASSERT_EQ(out.info.width, 10);
    ASSERT_EQ(out.info.height, 8);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 10; ++x)
            ASSERT_EQ(out.pixels[y * 10 + x], 16 * y + x) << x << ", " << y;
}

TEST(RenderApi, BitsPerSampleFollowTheDepthNotTheComponentSize) {
    // A lone 32-bit band whose PixMap claims 248-bit components still has 8-bit samples.
    zed::PixMap pm = zedtest::makePixMap(32, 2, 1, 4, 3);
    pm.cmpSize = 248;
    PictBuilder b;
    b.header({0, 0, 1, 2}).version2().headerOp({0, 0, 1, 2}).clip({0, 0, 1, 2});
    b.pixMapOp(0x9A, pm, {}, {0, 0, 1, 2}, {0, 0, 1, 2});
    b.packedRows({{10, 20, 30, 40, 50, 60}}, pm.rowBytes & 0x7FFF);
    b.end();
    const Rendered out = renderBytes(b.bytes());
    ASSERT_EQ(out.status, ZED_RENDER_OK) << out.message;
    EXPECT_EQ(out.info.bitsPerSample, 8);
    EXPECT_EQ(out.pixels, (std::vector<uint8_t>{10, 30, 50, 20, 40, 60}));
}

TEST(RenderApi, PictureFoundBehindEachHeader) {
    const Bytes withHeader = indexedPicture(8, 3);
    const Bytes bare(withHeader.begin() + 512, withHeader.end());
    Bytes macBinary(128, 0);
    macBinary[1] = 5;
    std::memcpy(&macBinary[2], "x.pct", 5);
    const uint32_t fork = static_cast<uint32_t>(withHeader.size());
    macBinary[83] = fork >> 24, macBinary[84] = fork >> 16, macBinary[85] = fork >> 8,
    macBinary[86] = fork;
    macBinary.insert(macBinary.end(), withHeader.begin(), withHeader.end());
    const Rendered a = renderBytes(withHeader), b = renderBytes(bare), c = renderBytes(macBinary);
    ASSERT_EQ(b.status, ZED_RENDER_OK) << b.message;
    ASSERT_EQ(c.status, ZED_RENDER_OK) << c.message;
    EXPECT_EQ(b.info.headerKind, ZED_RENDER_HEADER_NONE);
    EXPECT_EQ(c.info.headerKind, ZED_RENDER_HEADER_MACBINARY);
    EXPECT_EQ(a.pixels, b.pixels);
    EXPECT_EQ(a.pixels, c.pixels);
}

struct StreamState {
    const Bytes *bytes;
    size_t at = 0;
};

TEST(RenderApi, StreamGivesTheSameLinesAsMemory) {
    const Bytes pict = indexedPicture(19, 7);
    ZedRenderStream s{[](void *u, void *buf, size_t n) -> int64_t {
                          auto *st = static_cast<StreamState *>(u);
                          const size_t k = std::min(n, st->bytes->size() - st->at);
                          std::memcpy(buf, st->bytes->data() + st->at, k);
                          st->at += k;
                          return static_cast<int64_t>(k);
                      },
                      [](void *u, int64_t pos) {
                          auto *st = static_cast<StreamState *>(u);
                          if (pos < 0 || static_cast<size_t>(pos) > st->bytes->size()) return -1;
                          st->at = static_cast<size_t>(pos);
                          return 0;
                      }};
    StreamState st{&pict};
    ZedRender *r = zedRenderNew();
    ASSERT_EQ(zedRenderOpenStream(r, &s, &st), ZED_RENDER_OK) << zedRenderMessage(r);
    std::vector<uint8_t> lines(19 * 7 * 3);
    ASSERT_EQ(zedRenderReadLines(r, ZED_RENDER_RGB, lines.data(), 0, 7), ZED_RENDER_OK);
    zedRenderFree(r);
    EXPECT_EQ(lines, renderBytes(pict).pixels);
}

// The corpus pictures the manifest lists with a raster: the renderer's RGB lines have the
// manifest's digest, whether the picture streams through the line module or is drawn.
TEST(RenderCorpus, ListedRastersComeOutAsTheLineModuleReadsThem) {
    const std::string dir = zedtest::sharedCorpusDir();
    if (dir.empty()) GTEST_SKIP() << "shared corpus not present";
    int compared = 0;
    for (const zedtest::ManifestRow &row : zedtest::readManifest(dir)) {
        if (row.result != 0 || row.rgbSha256.empty()) continue;
        SCOPED_TRACE(row.file);
        const Rendered out = renderBytes(readFile(dir + "/" + row.file));
        ASSERT_EQ(out.status, ZED_RENDER_OK) << out.message;
        EXPECT_EQ(out.info.width, row.width);
        EXPECT_EQ(out.info.height, row.height);
        EXPECT_EQ(out.info.bitsPerSample, row.bitsPerSample);
        std::vector<uint8_t> samples = out.pixels;
        if (row.bitsPerSample == 5) {
            // The manifest holds 5-bit components in the top bits; the renderer widens them to
            // the full range by repeating those bits below.
            for (uint8_t &c : samples) {
                ASSERT_EQ(c, (c & 0xF8) | (c >> 5));
                c &= 0xF8;
            }
        }
        EXPECT_EQ(zedtest::sha256Hex(samples.data(), samples.size()), row.rgbSha256);
        ++compared;
    }
    EXPECT_GE(compared, 5);
}

}  // namespace
