// The PNG writer's choices as a client sees them: an image of at most 256 colours comes back
// as a palette PNG of the smallest depth that holds its colours (unless it is so small that
// the palette costs more than it saves), any other as colour, and either way with the same
// pixels. The 257th colour is put at several places, so that the
// writer meets it while still holding the rows, and after it wrote the first of them.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdint>
#include <string>
#include <vector>

#include "cli_harness.h"

namespace {

using namespace clitest;

struct Case {
    const char *name;
    int width, height;
    int colours;    // distinct colours in a repeating pattern
    int lateAt;     // row of one extra colour, or -1
    int colorType;  // what the PNG must be
    int bitDepth;
};

Raster imageOf(const Case &c, int rowPeriod = 0) {
    Raster r;
    r.width = c.width, r.height = c.height, r.channels = 3;
    r.pixels.resize(static_cast<size_t>(c.width) * c.height * 3);
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x) {
            // Runs of three pixels of colours picked by a hash, so that rows are neither flat
            // nor alike (and a palette pays for itself).
            // With a period, rows repeat, so that a row matches one a few rows above.
            const int row = rowPeriod ? y % rowPeriod : y;
            uint32_t h =
                static_cast<uint32_t>(x / 3) * 2654435761u ^ static_cast<uint32_t>(row) * 40503u;
            h ^= h >> 15;
            const uint32_t k = h % static_cast<uint32_t>(c.colours);
            uint8_t *p = &r.pixels[(static_cast<size_t>(y) * c.width + x) * 3];
            p[0] = static_cast<uint8_t>(k * 37), p[1] = static_cast<uint8_t>(k * 11 + (k >> 8)),
            p[2] = static_cast<uint8_t>(255 - k);
        }
    if (c.lateAt >= 0) {
        uint8_t *p = &r.pixels[(static_cast<size_t>(c.lateAt) * c.width + c.width / 2) * 3];
        p[0] = 1, p[1] = 2, p[2] = 3;  // a colour the pattern never makes
    }
    return r;
}

TEST(CliPngWriter, PaletteWhenTheColoursFitAndTheSamePixelsEitherWay) {
    const Case cases[] = {
        {"two colours", 37, 5, 2, -1, PNG_COLOR_TYPE_PALETTE, 1},
        {"four colours", 64, 9, 4, -1, PNG_COLOR_TYPE_PALETTE, 2},
        {"sixteen colours", 50, 70, 16, -1, PNG_COLOR_TYPE_PALETTE, 4},
        {"256 colours", 600, 300, 256, -1, PNG_COLOR_TYPE_PALETTE, 8},
        {"257th colour in the last row", 300, 100, 256, 99, PNG_COLOR_TYPE_RGB, 8},
        {"257th colour in the first row", 300, 100, 256, 0, PNG_COLOR_TYPE_RGB, 8},
        // Larger than the writer holds whole: it has written rows when the colour comes.
        {"257th colour after the held rows", 1000, 1000, 256, 700, PNG_COLOR_TYPE_RGB, 8},
        {"many colours", 200, 150, 4000, -1, PNG_COLOR_TYPE_RGB, 8},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const Raster image = imageOf(c);
        writeBytes(dir.file("in.ppm"), makePnm(image));
        ASSERT_EQ(
            runZedpict({"encode", "--depth", "32", dir.file("in.ppm"), dir.file("p.pict")}).status,
            0);
        const RunResult r =
            runZedpict({"decode", "--raw", dir.file("p.pict"), dir.file("out.png")});
        ASSERT_EQ(r.status, 0) << r.err;
        Raster png;
        ASSERT_TRUE(readPngFile(dir.file("out.png"), png));
        EXPECT_EQ(png.pngColorType, c.colorType);
        EXPECT_EQ(png.pngBitDepth, c.bitDepth);
        ASSERT_EQ(png.width, image.width);
        ASSERT_EQ(png.height, image.height);
        ASSERT_EQ(png.channels, 3);
        EXPECT_TRUE(png.pixels == image.pixels);
    }
}

// The image data is deflated in chunks of whole rows, by several threads at once for one
// conversion: the chunks are joined into one stream that libpng reads back to the same pixels,
// whether the image was held whole or streamed, whatever the rows' length. A batch's
// conversions use one thread each and write the same bytes: a held image's chunks begun the
// quickest way while its trial runs, kept (noise, which every way writes alike) or dropped
// (rows that the quickest way writes worse), and a picture of palette indices held whole.
TEST(CliPngWriter, ChunkedImageDataReadsBackWithTheSamePixels) {
    struct Chunked {
        Case image;
        int rowPeriod;
        int dpi;  // drawn at this resolution (its pixels those of the same drawing as PPM), or 0
        bool noise = false;  // every pixel's channels drawn by a hash
        int depth = 32;      // of the picture encoded
    };
    const Chunked cases[] = {
        {{"held whole, several chunks", 1000, 600, 4000, -1, PNG_COLOR_TYPE_RGB, 8}, 0, 0},
        {{"rows repeating across chunks", 1000, 600, 4000, -1, PNG_COLOR_TYPE_RGB, 8}, 7, 0},
        {{"one row", 4000, 1, 4000, -1, PNG_COLOR_TYPE_RGB, 8}, 0, 0},
        // Larger than the writer holds: the rows are deflated as they come.
        {{"streamed, several chunks", 1500, 800, 4000, -1, PNG_COLOR_TYPE_RGB, 8}, 5, 0},
        {{"palette of 256 colours", 2000, 1500, 256, -1, PNG_COLOR_TYPE_PALETTE, 8}, 0, 0},
        {{"four-bit palette of odd width", 3001, 900, 16, -1, PNG_COLOR_TYPE_PALETTE, 4}, 3, 0},
        // Rows of 96,000 bytes, a chunk each.
        {{"rows as long as a chunk, held", 4000, 2, 4000, -1, PNG_COLOR_TYPE_RGB, 8}, 0, 576},
        {{"rows as long as a chunk, streamed", 4000, 3, 4000, -1, PNG_COLOR_TYPE_RGB, 8}, 0, 576},
        {{"noise held whole", 600, 400, 4000, -1, PNG_COLOR_TYPE_RGB, 8}, 0, 0, true},
        {{"palette indices held whole", 900, 500, 200, -1, PNG_COLOR_TYPE_PALETTE, 8},
         4,
         0,
         false,
         8},
    };
    for (const Chunked &c : cases) {
        SCOPED_TRACE(c.image.name);
        if (c.dpi && !kRenderer) continue;
        TempDir dir;
        Raster image = imageOf(c.image, c.rowPeriod);
        if (c.noise) {
            uint32_t h = 2463534242u;
            for (uint8_t &v : image.pixels) {
                h ^= h << 13, h ^= h >> 17, h ^= h << 5;
                v = static_cast<uint8_t>(h >> 24);
            }
        }
        writeBytes(dir.file("in.ppm"), makePnm(image));
        for (const char *name : {"p.pict", "q.pict"})
            ASSERT_EQ(runZedpict({"encode", "--depth", std::to_string(c.depth), dir.file("in.ppm"),
                                  dir.file(name)})
                          .status,
                      0);
        std::vector<std::string> how = {"--raw"};
        if (c.dpi) {
            how = {"--dpi", std::to_string(c.dpi)};
            std::vector<std::string> args = {"decode"};
            args.insert(args.end(), how.begin(), how.end());
            args.insert(args.end(), {dir.file("p.pict"), dir.file("drawn.ppm")});
            ASSERT_EQ(runZedpict(args).status, 0);
            ASSERT_TRUE(parsePnm(readBytes(dir.file("drawn.ppm")), image));
        }
        std::vector<std::string> args = {"decode"};
        args.insert(args.end(), how.begin(), how.end());
        args.insert(args.end(), {dir.file("p.pict"), dir.file("out.png")});
        const RunResult r = runZedpict(args);
        ASSERT_EQ(r.status, 0) << r.err;
        Raster png;
        ASSERT_TRUE(readPngFile(dir.file("out.png"), png));
        EXPECT_EQ(png.pngColorType, c.image.colorType);
        EXPECT_EQ(png.pngBitDepth, c.image.bitDepth);
        ASSERT_EQ(png.width, image.width);
        ASSERT_EQ(png.height, image.height);
        ASSERT_EQ(png.channels, 3);
        EXPECT_TRUE(png.pixels == image.pixels);
        // Two conversions side by side, one thread each: the same bytes.
        args = {"decode", "-j", "2", "-o", dir.file("batch")};
        args.insert(args.end(), how.begin(), how.end());
        args.insert(args.end(), {dir.file("p.pict"), dir.file("q.pict")});
        const RunResult batch = runZedpict(args);
        ASSERT_EQ(batch.status, 0) << batch.err;
        EXPECT_TRUE(readBytes(dir.file("batch/p.png")) == readBytes(dir.file("out.png")));
        EXPECT_TRUE(readBytes(dir.file("batch/q.png")) == readBytes(dir.file("out.png")));
    }
}

}  // namespace
