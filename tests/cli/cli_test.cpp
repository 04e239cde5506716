// The zedpict binary as a user runs it: conversions of real and generated pictures, the
// containers pictures come in, batches, and the way failures are reported.
#include <gtest/gtest.h>
#include <png.h>

#include <string>
#include <vector>

#include "cli_harness.h"
#include "patterns.h"
#include "zedpict.h"

namespace {

using namespace clitest;

// Decodes `picture` to PPM in `dir`; the raster, or a failure naming what went wrong.
::testing::AssertionResult decodeToRaster(const std::string &picture, const TempDir &dir,
                                          Raster &raster,
                                          const std::vector<std::string> &extra = {}) {
    // Each call writes to this one name in `dir`, so a second decode in the same folder replaces
    // the first one's file. The container test relies on that: it compares standard output with
    // the "decoded.ppm" left by the latest call.
    const std::string out = dir.file("decoded.ppm");
    std::vector<std::string> args = {"decode"};
    // Options go between the command and the two paths, so `extra` = {"--raw"} gives decode --raw
    // picture out.
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(picture);
    args.push_back(out);
    const RunResult r = runZedpict(args);
    // The failure is returned instead of asserted here, so callers can wrap the call in
    // ASSERT_TRUE, stop at their own line, and still see the exit status and standard error.
    if (r.status != 0)
        return ::testing::AssertionFailure() << "decode exit " << r.status << ": " << r.err;
    if (!parsePnm(readBytes(out), raster))
        return ::testing::AssertionFailure() << "decode wrote no well-formed PPM";
    return ::testing::AssertionSuccess();
}

// ---------------------------------------------------------------------------------------
// The shared corpus

TEST(CliCorpus, EveryPictureDecodesAsTheManifestSays) {
    const auto rows = readManifest();
    if (rows.empty()) GTEST_SKIP() << "shared corpus not present";
    for (const ManifestRow &row : rows) {
        SCOPED_TRACE(row.file);
        // A new folder for each row, so the checks on its entries see what this one conversion
        // left and nothing from the rows before.
        TempDir dir;
        const std::string path = corpusDir() + "/" + row.file;
        const std::string out = dir.file("out.ppm");
        // The line module's pixel data, as the manifest lists it.
        const RunResult r = runZedpict({"decode", "--raw", path, out});
        // A nonzero result is the error code the manifest expects. Such a row must exit with 1,
        // print one line that holds both the path and the text for that code, and leave the output
        // folder empty. The remaining checks are for accepted pictures, hence the `continue`.
        if (row.result != 0) {
            EXPECT_EQ(r.status, 1);
            const auto lines = linesOf(r.err);
            ASSERT_EQ(lines.size(), 1u) << r.err;
            EXPECT_NE(lines[0].find(path), std::string::npos) << lines[0];
            EXPECT_NE(lines[0].find(zedErrorText(row.result)), std::string::npos) << lines[0];
            EXPECT_TRUE(dir.entries().empty());
            continue;
        }
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(r.err.empty()) << r.err;
        const std::vector<uint8_t> ppm = readBytes(out);
        Raster raster;
        ASSERT_TRUE(parsePnm(ppm, raster));
        EXPECT_EQ(raster.width, row.width);
        EXPECT_EQ(raster.height, row.height);
        EXPECT_EQ(raster.channels, 3);
        // Rows may come without a hash. For those, size and channel count are what is checked.
        if (!row.rgbSha256.empty()) {
            EXPECT_EQ(sha256Hex(raster.pixels.data(), raster.pixels.size()), row.rgbSha256);
        }
        // Comparing the whole list also shows that no temporary file stays beside the output.
        EXPECT_EQ(dir.entries(), std::vector<std::string>{"out.ppm"});
    }
}

TEST(CliCorpus, InfoReportsTheManifestFields) {
    const auto rows = readManifest();
    if (rows.empty()) GTEST_SKIP() << "shared corpus not present";
    std::vector<std::string> args = {"info", "--json"};
    for (const ManifestRow &row : rows) args.push_back(corpusDir() + "/" + row.file);
    const RunResult r = runZedpict(args);
    // One object per line, in the order of the files.
    std::vector<std::string> objects;
    // Lines that do not start an object, such as brackets around a list, are passed over, so the
    // test does not depend on how several objects are wrapped.
    for (const std::string &line : linesOf(r.out))
        if (line.find("{\"file\"") != std::string::npos) objects.push_back(line);
    // The loop below pairs objects[i] with rows[i], so a differing count has to stop the test
    // before it indexes past the end or compares the wrong files.
    ASSERT_EQ(objects.size(), rows.size()) << r.out;
    // Counts the rows whose object carries an error. After the loop it gives both the number of
    // lines expected on standard error and the exit status: 0 with no errors, 1 with one or more.
    size_t errorLines = 0;
    for (size_t i = 0; i < rows.size(); ++i) {
        const ManifestRow &row = rows[i];
        SCOPED_TRACE(row.file);
        const std::string &o = objects[i];
        EXPECT_EQ(jsonField(o, "file"), corpusDir() + "/" + row.file);
        if (row.result != 0) {
            // A picture the line module refuses is described by the renderer when it draws it,
            // with the module's verdict beside the drawing's facts.
            if (kRenderer && !jsonField(o, "lineModuleError").empty()) {
                // The picture was drawn although the line module refused it, so it has a size, a
                // version and an empty "error". The `continue` leaves errorLines alone, because
                // such a row must add no line to standard error and must not make the exit status
                // 1.
                EXPECT_EQ(jsonField(o, "lineModuleError"), zedErrorText(row.result));
                EXPECT_GT(jsonInt(o, "width"), 0);
                EXPECT_GT(jsonInt(o, "version"), 0);
                EXPECT_EQ(jsonField(o, "error"), "");
                continue;
            }
            // Without a "lineModuleError" the refusal is the final word on the file: it appears in
            // "error" and counts towards standard error and the exit status.
            EXPECT_EQ(jsonField(o, "error"), zedErrorText(row.result));
            ++errorLines;
            continue;
        }
        // The manifest gives the pixel data's size; "width" is the size decode writes.
        EXPECT_EQ(jsonInt(o, "pixelWidth"), row.width);
        EXPECT_EQ(jsonInt(o, "pixelHeight"), row.height);
        EXPECT_EQ(jsonInt(o, "colorType"), row.colorType);
        EXPECT_EQ(jsonInt(o, "bitsPerSample"), row.bitsPerSample);
        EXPECT_EQ(jsonInt(o, "compression"), row.compression);
        // A real file has its 512-byte header: the container guess must not misfire. (Where
        // the picture lay is told by the renderer.)
        if (kRenderer) {
            EXPECT_EQ(jsonField(o, "container"), "PICT file");
        }
    }
    EXPECT_EQ(linesOf(r.err).size(), errorLines) << r.err;
    EXPECT_EQ(r.status, errorLines ? 1 : 0);
}

TEST(CliCorpus, PngOutputReadsBackAsThePpmRaster) {
    const auto rows = readManifest();
    if (rows.empty()) GTEST_SKIP() << "shared corpus not present";
    for (const ManifestRow &row : rows) {
        if (row.result != 0) continue;
        SCOPED_TRACE(row.file);
        TempDir dir;
        const std::string path = corpusDir() + "/" + row.file;
        // The line module's pixel data, in both formats.
        Raster ppm;
        ASSERT_TRUE(decodeToRaster(path, dir, ppm, {"--raw"}));
        const RunResult r = runZedpict({"decode", "--raw", path, dir.file("out.png")});
        ASSERT_EQ(r.status, 0) << r.err;
        Raster png;
        ASSERT_TRUE(readPngFile(dir.file("out.png"), png));
        // Colour types 0 and 2 are the ones stored as palette indices. They must come out as
        // palette PNGs at the picture's own bit depth, while the other types may become RGB or a
        // palette.
        const bool indexed = row.colorType == 0 || row.colorType == 2;
        // Direct colour of at most 256 colours is written as a palette image of its colours.
        const bool asPalette = !indexed && png.pngColorType == PNG_COLOR_TYPE_PALETTE;
        if (asPalette) {
            // The palette is held as bytes, three for each colour, so 256 colours are 768 bytes.
            EXPECT_LE(png.palette.size(), 3u * 256);
        } else {
            EXPECT_EQ(png.pngColorType, indexed ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_RGB);
            EXPECT_EQ(png.pngBitDepth, indexed ? row.bitsPerSample : 8);
        }
        if (indexed) {
            // The palette must be full size for the depth, not trimmed to the colours used: 3 << 1
            // is 6 bytes for 1 bit, 3 << 4 is 48 for 4 bits and 3 << 8 is 768 for 8 bits.
            EXPECT_EQ(png.palette.size(), 3u << row.bitsPerSample);
        }
        EXPECT_EQ(png.dpiX, 72);
        EXPECT_EQ(png.dpiY, 72);
        // readPngFile looks palette colours up, so palette and RGB files both arrive as three
        // bytes a pixel. The byte comparison with the PPM below needs that same layout.
        ASSERT_EQ(png.channels, 3);
        EXPECT_TRUE(png.pixels == ppm.pixels);
    }
}

TEST(CliCorpus, FourthComponentBecomesAlphaOnlyWhenAsked) {
    const auto rows = readManifest();
    const std::string dir0 = corpusDir();
    if (rows.empty()) GTEST_SKIP() << "shared corpus not present";
    for (const ManifestRow &row : rows) {
        // Colour type 5 is the type expected to carry a fourth component, so the other accepted
        // types are left out.
        if (row.result != 0 || row.colorType != 5) continue;
        SCOPED_TRACE(row.file);
        TempDir dir;
        const std::string path = dir0 + "/" + row.file;
        Raster ppm;
        ASSERT_TRUE(decodeToRaster(path, dir, ppm, {"--raw"}));
        ASSERT_EQ(runZedpict({"decode", "--raw", path, dir.file("rgb.png")}).status, 0);
        ASSERT_EQ(runZedpict({"decode", "--raw", "--alpha", path, dir.file("rgba.png")}).status, 0);
        Raster rgb, rgba;
        ASSERT_TRUE(readPngFile(dir.file("rgb.png"), rgb));
        ASSERT_TRUE(readPngFile(dir.file("rgba.png"), rgba));
        EXPECT_EQ(rgb.pngColorType, PNG_COLOR_TYPE_RGB);
        EXPECT_EQ(rgba.pngColorType, PNG_COLOR_TYPE_RGB_ALPHA);
        EXPECT_TRUE(rgb.pixels == ppm.pixels);
        ASSERT_EQ(rgba.channels, 4);
        // The RGBA raster with the fourth byte of each pixel removed: 10 20 30 40 becomes 10 20
        // 30. If this equals the PPM, asking for alpha added a channel without altering the
        // colours, for example by multiplying them with it.
        std::vector<uint8_t> dropped;
        for (size_t i = 0; i < rgba.pixels.size(); i += 4)
            dropped.insert(dropped.end(), &rgba.pixels[i], &rgba.pixels[i] + 3);
        EXPECT_TRUE(dropped == ppm.pixels);
    }
}

// ---------------------------------------------------------------------------------------
// Encoding then decoding

struct DepthCase {
    // `name` becomes part of the test's name, while `packing` is the word given to --compression.
    // The requested packing and the reported `compression` are separate fields because they need
    // not agree, as d1_none shows.
    const char *name;
    int depth;
    const char *packing;
    int colorType, bitsPerSample, compression;  // what the picture then reports
};

// GoogleTest finds this overload through the argument's type and prints the name in failure
// messages. Without it the parameter would be shown as raw bytes.
void PrintTo(const DepthCase &c, std::ostream *os) {
    *os << c.name;
}

// Holds no state. It exists to give TEST_P its parameter type, and each case makes its own folder.
class CliRoundTrip : public ::testing::TestWithParam<DepthCase> {};

// The image each depth holds without loss, written as the input file; and the RGB raster a
// decode must give back.
void inputFor(int depth, const TempDir &dir, std::string &input, std::vector<uint8_t> &expected) {
    // 301 pixels take 37 bytes and 5 bits at depth 1, 75 bytes and 2 bits at depth 2, and 150
    // bytes and 4 bits at depth 4, so the unused end of the last byte is exercised at these
    // depths. The round-trip test repeats 301 and 9 as literals, so change them together.
    const int w = 301, h = 9;  // odd width: rows end inside a byte; long rows: word prefixes
    if (depth == 1) {
        const Raster r = greyPattern(w, h, true);
        input = dir.file("in.pgm");
        writeBytes(input, makePnm(r));
        expected = asRgb(r);
    } else if (depth <= 8) {
        // Depths 2 and 4 use the full number of colours, 4 and 16. Depth 8 uses 200 of the
        // possible 256, which covers a palette that is not full.
        const Raster r = indexedPattern(w, h, depth == 8 ? 200 : 1 << depth);
        input = dir.file("in.png");
        // The indices are stored in the PNG at the same depth the picture will have, so reading
        // packed 2-bit and 4-bit PNG rows is covered too.
        writePngFile(input, r, depth);
        expected = asRgb(r);
    } else {
        const Raster r = colourPattern(w, h);
        input = dir.file("in.ppm");
        writeBytes(input, makePnm(r));
        // This stands unchanged for depth 32. For depth 16 the loop below lowers it to what
        // survives: 200 keeps its top five bits as 200, gains 200 >> 5 = 6 in the low bits and
        // becomes 206, while 255 stays 255.
        expected = asRgb(r);
        // 16-bit pixels keep five bits of each component; decoding widens them to the full
        // range by repeating the top bits (31 is 255 again).
        if (depth == 16)
            for (uint8_t &v : expected) v = static_cast<uint8_t>((v & 0xF8) | (v >> 5));
    }
}

TEST_P(CliRoundTrip, DecodesToTheEncodedPixels) {
    const DepthCase &c = GetParam();
    TempDir dir;
    std::string input;
    std::vector<uint8_t> expected;
    inputFor(c.depth, dir, input, expected);
    const std::string pict = dir.file("out.pict");
    const RunResult enc = runZedpict(
        {"encode", "--depth", std::to_string(c.depth), "--compression", c.packing, input, pict});
    ASSERT_EQ(enc.status, 0) << enc.err;
    // A successful single conversion must say nothing. The lossy 16-bit case is included, so no
    // warning is expected for it either.
    EXPECT_TRUE(enc.err.empty()) << enc.err;

    const RunResult info = runZedpict({"info", "--json", pict});
    ASSERT_EQ(info.status, 0) << info.err;
    EXPECT_EQ(jsonInt(info.out, "colorType"), c.colorType);
    EXPECT_EQ(jsonInt(info.out, "bitsPerSample"), c.bitsPerSample);
    EXPECT_EQ(jsonInt(info.out, "compression"), c.compression);

    Raster back;
    // Decoded without --raw, so this goes the way a user's plain decode goes. The corpus tests
    // above ask for the line module's pixel data instead.
    ASSERT_TRUE(decodeToRaster(pict, dir, back));
    EXPECT_EQ(back.width, 301);
    EXPECT_EQ(back.height, 9);
    EXPECT_TRUE(back.pixels == expected);

    // The PNG of the same picture holds the same pixels.
    ASSERT_EQ(runZedpict({"decode", pict, dir.file("back.png")}).status, 0);
    Raster png;
    ASSERT_TRUE(readPngFile(dir.file("back.png"), png));
    EXPECT_TRUE(png.pixels == expected);
    // For depths 16 and 32 the kind of PNG is left open, since direct colour with few colours may
    // be written as a palette image. Their pixels have been compared above in either case.
    if (c.depth <= 8) {
        EXPECT_EQ(png.pngColorType, PNG_COLOR_TYPE_PALETTE);
        EXPECT_EQ(png.pngBitDepth, c.depth);
    }
}

// The last three numbers are what `info` must report. A 16-bit picture counts five bits a sample
// and a 32-bit one eight, both as colour type 3. The function at the end turns `name` into the
// test's suffix, so names must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(EveryDepth, CliRoundTrip,
                         // 1-bit pictures are version 1, whose rows are always packed.
                         ::testing::Values(DepthCase{"d1_packbits", 1, "packbits", 0, 1, 2},
                                           DepthCase{"d1_none", 1, "none", 0, 1, 2},
                                           DepthCase{"d2_packbits", 2, "packbits", 2, 2, 2},
                                           DepthCase{"d2_none", 2, "none", 2, 2, 0},
                                           DepthCase{"d4_packbits", 4, "packbits", 2, 4, 2},
                                           DepthCase{"d4_none", 4, "none", 2, 4, 0},
                                           DepthCase{"d8_packbits", 8, "packbits", 2, 8, 2},
                                           DepthCase{"d8_none", 8, "none", 2, 8, 0},
                                           DepthCase{"d16_packbits", 16, "packbits", 3, 5, 2},
                                           DepthCase{"d16_none", 16, "none", 3, 5, 0},
                                           DepthCase{"d32_packbits", 32, "packbits", 3, 8, 2},
                                           DepthCase{"d32_none", 32, "none", 3, 8, 0}),
                         [](const auto &info) { return std::string(info.param.name); });

// Colour images whose colours fit the depth keep every pixel: runs of one to five pixels of
// colours spread over the whole cube, at widths that end a row inside and past every group of
// pixels the converter takes at once.
struct ExactColoursCase {
    // `colours` is how many palette entries are drawn, and must not exceed what `depth` can index:
    // 4 for depth 2, 16 for depth 4, 256 for depth 8.
    int width, depth, colours;
};

// Although the name matches the fixture above, this is a plain TEST without a parameter. The
// parameterised cases are registered under "EveryDepth/CliRoundTrip", so the two suites stay
// apart.
TEST(CliRoundTrip, ColourImagesWithFewColoursKeepEveryPixel) {
    for (const ExactColoursCase c :
         {ExactColoursCase{1, 8, 1}, ExactColoursCase{7, 8, 7}, ExactColoursCase{11, 8, 11},
          ExactColoursCase{12, 8, 12}, ExactColoursCase{19, 4, 16}, ExactColoursCase{301, 8, 256},
          ExactColoursCase{301, 2, 4}, ExactColoursCase{1000, 8, 256}}) {
        SCOPED_TRACE("width " + std::to_string(c.width) + ", depth " + std::to_string(c.depth));
        TempDir dir;
        Raster r;
        // `channels` keeps its default of 3, so the loops below must push exactly width * 5 * 3
        // bytes for makePnm to write a consistent file.
        r.width = c.width, r.height = 5;
        // A fixed seed makes the same pictures on every run, so a failure can be repeated.
        uint32_t seed = 12345;
        // Advances the seed and returns it without its low eight bits. In a generator that wraps
        // at 32 bits the low bits repeat after short periods, which would make the `% 5` below far
        // from random. Unsigned overflow is well defined and intended here.
        auto next = [&seed] { return seed = seed * 1103515245u + 12345u, seed >> 8; };
        std::vector<uint32_t> palette;
        // Masked to 24 bits, one byte per component. Two draws may give the same colour, so
        // `c.colours` is an upper bound on the distinct colours, which is what fitting the depth
        // needs.
        for (int k = 0; k < c.colours; ++k) palette.push_back(next() & 0xFFFFFF);
        for (int y = 0; y < r.height; ++y) {
            // The step is missing from the loop head on purpose: the inner loop advances x, and
            // does so at least once because its run length starts at 1.
            for (int x = 0; x < r.width;) {
                // The row shifts the starting colour so that rows differ. With 4 colours, row 0
                // starts at entry 0 and row 1 at entry 7 % 4 = 3.
                const uint32_t colour = palette[(y * 7 + x) % c.colours];
                // The test on x cuts a run off at the end of the row. Otherwise a run of 5
                // starting at the last pixel would put four extra pixels in the raster and shift
                // the rows after it.
                for (int n = 1 + static_cast<int>(next() % 5); n > 0 && x < r.width; --n, ++x)
                    for (int shift : {16, 8, 0}) r.pixels.push_back(uint8_t(colour >> shift));
            }
        }
        writeBytes(dir.file("in.ppm"), makePnm(r));
        const std::string pict = dir.file("out.pict");
        const RunResult enc =
            runZedpict({"encode", "--depth", std::to_string(c.depth), dir.file("in.ppm"), pict});
        ASSERT_EQ(enc.status, 0) << enc.err;
        Raster back;
        ASSERT_TRUE(decodeToRaster(pict, dir, back));
        // An exact comparison: with no more colours than the palette can hold, mapping a colour to
        // a near neighbour counts as a failure.
        EXPECT_TRUE(back.pixels == r.pixels);
    }
}

// `make` builds the image when the test runs, and the two numbers are what `info` must report when
// encode is given no --depth.
struct DefaultCase {
    const char *name;
    Raster (*make)();
    const char *file;  // input name; .png or .pgm/.ppm chooses how it is written
    int colorType, bitsPerSample;
};

// Three colours do not fit in one bit, so two are expected.
Raster palette3() {
    return indexedPattern(40, 10, 3);
}
// Twelve colours are more than the 4 of two bits and fit the 16 of four.
Raster palette12() {
    return indexedPattern(40, 10, 12);
}
// A hundred colours are more than the 16 of four bits, so eight are expected.
Raster palette100() {
    return indexedPattern(40, 10, 100);
}
// The generated palette is replaced by white at index 0 and black at index 1. Two entries of just
// these colours are expected to give a 1-bit picture of colour type 0, as the bilevel grey image
// does.
Raster paletteBlackWhite() {
    Raster r = indexedPattern(40, 10, 2);
    r.palette = {255, 255, 255, 0, 0, 0};
    return r;
}
// Grey with intermediate levels, expected as an 8-bit indexed picture whether it comes as PNG or
// PGM.
Raster grey() {
    return greyPattern(40, 10, false);
}
Raster bilevel() {
    return greyPattern(40, 10, true);
}
Raster rgb() {
    return colourPattern(40, 10);
}
// The last argument adds an alpha channel. The result is still expected to be a direct-colour
// picture like the one from rgb(), since the alpha is composited away.
Raster rgba() {
    return colourPattern(40, 10, true);
}

void PrintTo(const DefaultCase &c, std::ostream *os) {
    *os << c.name;
}

class CliDefaultDepth : public ::testing::TestWithParam<DefaultCase> {};

TEST_P(CliDefaultDepth, ChoosesTheDepthThatHoldsTheImage) {
    const DefaultCase &c = GetParam();
    TempDir dir;
    const Raster image = c.make();
    const std::string input = dir.file(c.file);
    if (input.ends_with(".png")) {
        // Palette images are written with 8-bit indices whatever their number of colours, so a
        // result of 1, 2 or 4 bits must come from the image's colours and not from the PNG's own
        // bit depth.
        writePngFile(input, image, 8, 300);
    } else {
        writeBytes(input, makePnm(image));
    }
    const std::string pict = dir.file("out.pict");
    const RunResult enc = runZedpict({"encode", input, pict});
    ASSERT_EQ(enc.status, 0) << enc.err;
    const RunResult info = runZedpict({"info", "--json", pict});
    ASSERT_EQ(info.status, 0) << info.err;
    EXPECT_EQ(jsonInt(info.out, "colorType"), c.colorType);
    EXPECT_EQ(jsonInt(info.out, "bitsPerSample"), c.bitsPerSample);
    // The pHYs resolution is kept; Netpbm images have none and get 72 dpi. Version-1
    // (1-bit) pictures store no resolution at all.
    const int dpi = input.ends_with(".png") && c.bitsPerSample != 1 ? 300 : 72;
    EXPECT_EQ(jsonInt(info.out, "dpiX"), dpi);
    EXPECT_EQ(jsonInt(info.out, "dpiY"), dpi);
    Raster back;
    ASSERT_TRUE(decodeToRaster(pict, dir, back));
    // A picture holds no alpha: transparent pixels are composited over white.
    std::vector<uint8_t> expected = asRgb(image);
    // Works out the composited colours independently of the converter. `expected` has three bytes
    // a pixel and the source has four, so byte i belongs to pixel i / 3, whose alpha is at i / 3 *
    // 4 + 3. Byte 7 is in pixel 2, with its alpha at 11.
    if (image.channels == 4) {
        for (size_t i = 0; i < expected.size(); ++i) {
            const unsigned a = image.pixels[i / 3 * 4 + 3];
            // Adding 127 rounds to the nearest whole number instead of down. A value of 100 with
            // alpha 128 gives (12800 + 32385 + 127) / 255 = 177. Alpha 255 leaves the value as it
            // is, and alpha 0 gives 255. The converter has to round the same way, because the
            // pixels are compared exactly.
            expected[i] = static_cast<uint8_t>((expected[i] * a + 255 * (255 - a) + 127) / 255);
        }
        // Losing the transparency has to be reported although the conversion succeeds. The other
        // images must encode in silence.
        EXPECT_NE(enc.err.find("composited"), std::string::npos) << enc.err;
    } else {
        EXPECT_TRUE(enc.err.empty()) << enc.err;
    }
    EXPECT_TRUE(back.pixels == expected);
}

INSTANTIATE_TEST_SUITE_P(EveryKind, CliDefaultDepth,
                         ::testing::Values(DefaultCase{"palette3", palette3, "in.png", 2, 2},
                                           DefaultCase{"palette12", palette12, "in.png", 2, 4},
                                           DefaultCase{"palette100", palette100, "in.png", 2, 8},
                                           DefaultCase{"paletteBlackWhite", paletteBlackWhite,
                                                       "in.png", 0, 1},
                                           DefaultCase{"greyPng", grey, "in.png", 2, 8},
                                           DefaultCase{"greyPgm", grey, "in.pgm", 2, 8},
                                           DefaultCase{"bilevelPgm", bilevel, "in.pgm", 0, 1},
                                           DefaultCase{"rgbPng", rgb, "in.png", 3, 8},
                                           DefaultCase{"rgbPpm", rgb, "in.ppm", 3, 8},
                                           DefaultCase{"rgbaPng", rgba, "in.png", 3, 8}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(CliEncode, DpiOptionSetsTheResolutionAndPngCarriesIt) {
    TempDir dir;
    // A PPM carries no resolution, so 150 in the result can come from nowhere but the option.
    writeBytes(dir.file("in.ppm"), makePnm(colourPattern(20, 5)));
    ASSERT_EQ(runZedpict({"encode", "--dpi", "150", dir.file("in.ppm"), dir.file("a.pict")}).status,
              0);
    ASSERT_EQ(runZedpict({"decode", dir.file("a.pict"), dir.file("a.png")}).status, 0);
    Raster png;
    ASSERT_TRUE(readPngFile(dir.file("a.png"), png));
    // PNG stores whole pixels per metre, and 150 dpi is about 5905.5 of them. Getting 150 back
    // therefore depends on rounding, not cutting off, on the way to dots per inch.
    EXPECT_EQ(png.dpiX, 150);
    EXPECT_EQ(png.dpiY, 150);
}

// ---------------------------------------------------------------------------------------
// Pictures as users find them

// A 128-byte MacBinary header for a data fork of `forkLength` bytes.
std::vector<uint8_t> macBinaryHeader(uint32_t forkLength) {
    // Bytes not set below stay zero, so the header describes a file with a data fork and nothing
    // after it.
    std::vector<uint8_t> h(128, 0);
    const char name[] = "Picture";
    // The name is stored as a length byte, here 7, with the characters from offset 2. The
    // terminating zero of the literal is left out of both.
    h[1] = sizeof name - 1;
    std::copy(name, name + sizeof name - 1, h.begin() + 2);
    const char type[] = "PICTttxt";
    // Copies the four-letter type "PICT" and the creator "ttxt" as one run of eight bytes from
    // offset 65, without the literal's terminator.
    std::copy(type, type + 8, h.begin() + 65);
    // The length is stored with its highest byte first at offsets 83 to 86. 1000 is 0x3E8 and
    // becomes 0, 0, 3, 232.
    for (int i = 0; i < 4; ++i) h[83 + i] = static_cast<uint8_t>(forkLength >> (24 - 8 * i));
    return h;
}

// `a` is taken by value, so the result is built in that copy and the caller's vector stays as it
// was.
std::vector<uint8_t> concat(std::vector<uint8_t> a, const std::vector<uint8_t> &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(CliContainers, HeaderlessAndMacBinaryCopiesDecodeLikeTheOriginal) {
    TempDir dir;
    std::vector<std::string> originals;
    // One picture of each kind the writer makes, and the corpus when present.
    for (int depth : {1, 8, 32}) {
        std::string input;
        std::vector<uint8_t> expected;
        // The source image gets a folder of its own that goes at the end of this round. The
        // encoded picture is kept in `dir`, because the loop below still reads it.
        TempDir in;
        inputFor(depth, in, input, expected);
        const std::string pict = dir.file("made" + std::to_string(depth) + ".pict");
        ASSERT_EQ(runZedpict({"encode", "--depth", std::to_string(depth), input, pict}).status, 0);
        originals.push_back(pict);
    }
    // Refused pictures are left out, since each original must decode to serve as a reference. An
    // absent corpus gives no rows, and the test then runs on the three made pictures.
    for (const ManifestRow &row : readManifest())
        if (row.result == 0) originals.push_back(corpusDir() + "/" + row.file);

    for (const std::string &original : originals) {
        SCOPED_TRACE(original);
        Raster reference, rawReference;
        // Both references are read into memory before the copies are decoded, because those
        // decodes overwrite the same "decoded.ppm".
        ASSERT_TRUE(decodeToRaster(original, dir, rawReference, {"--raw"}));
        ASSERT_TRUE(decodeToRaster(original, dir, reference));
        const std::vector<uint8_t> bytes = readBytes(original);
        // Guards the next line: with fewer than 512 bytes, begin() + 512 would lie past the end.
        ASSERT_GT(bytes.size(), 512u);
        const std::vector<uint8_t> bare(bytes.begin() + 512, bytes.end());
        struct Copy {
            const char *name;
            std::vector<uint8_t> bytes;
            const char *container;
        };
        std::vector<uint8_t> fakeHeader = bytes;
        // A plain file whose header starts like a MacBinary one is still a plain file.
        const auto mb = macBinaryHeader(static_cast<uint32_t>(bytes.size() - 128));
        // Overwrites the first 128 of the 512 header bytes and leaves the size and the picture
        // alone. The declared fork length matches the bytes after the first 128, so it cannot give
        // the imitation away. Taken for MacBinary, the file would have its picture sought at 128
        // or 640 instead of at 512.
        std::copy(mb.begin(), mb.end(), fakeHeader.begin());
        // The picture begins at a different offset in each copy: 0 without a header, 128 + 512 =
        // 640 in MacBinary, 128 in MacBinary without the file header, and 512 in the plain file
        // with the misleading start.
        const std::vector<Copy> copies = {
            {"headerless", bare, "no file header"},
            {"macbinary", concat(macBinaryHeader(static_cast<uint32_t>(bytes.size())), bytes),
             "MacBinary"},
            {"macbinary-headerless",
             concat(macBinaryHeader(static_cast<uint32_t>(bare.size())), bare), "MacBinary"},
            {"plain-with-macbinary-look", fakeHeader, "PICT file"},
        };
        for (const Copy &copy : copies) {
            SCOPED_TRACE(copy.name);
            // These names have no extension, so the container has to be recognised from the bytes.
            const std::string path = dir.file(copy.name);
            writeBytes(path, copy.bytes);
            const RunResult info = runZedpict({"info", "--json", path});
            ASSERT_EQ(info.status, 0) << info.err;
            if (kRenderer) {
                EXPECT_EQ(jsonField(info.out, "container"), copy.container);
            }
            // The line module finds the picture as the renderer does.
            Raster raw;
            ASSERT_TRUE(decodeToRaster(path, dir, raw, {"--raw"}));
            EXPECT_TRUE(raw.pixels == rawReference.pixels);
            Raster raster;
            // This decode has to come after the raw one: it leaves its result in "decoded.ppm",
            // which the comparison with standard output below reads. In the other order a plain
            // decode would be compared with raw pixel data.
            ASSERT_TRUE(decodeToRaster(path, dir, raster));
            EXPECT_EQ(raster.width, reference.width);
            EXPECT_TRUE(raster.pixels == reference.pixels);
            // The same bytes through standard input.
            const RunResult piped = runZedpict({"decode", "--format", "ppm", "-", "-"}, path);
            ASSERT_EQ(piped.status, 0) << piped.err;
            // The two must agree byte for byte, header included. `out` is a std::string and can
            // hold the zero bytes of a binary raster.
            EXPECT_TRUE(std::vector<uint8_t>(piped.out.begin(), piped.out.end()) ==
                        readBytes(dir.file("decoded.ppm")));
        }
    }
}

// ---------------------------------------------------------------------------------------
// Failures

// A picture the writer made, in `dir` as "good.pict".
std::string goodPicture(const TempDir &dir) {
    // The 64 by 40 size and the missing resolution, which becomes 72 dpi, appear in the text that
    // the info test below expects.
    writeBytes(dir.file("in.ppm"), makePnm(colourPattern(64, 40)));
    const RunResult r = runZedpict({"encode", dir.file("in.ppm"), dir.file("good.pict")});
    // EXPECT is used because ASSERT returns without a value and so cannot stand in a function that
    // returns a string. If encoding fails, the path is still returned and the caller fails as
    // well.
    EXPECT_EQ(r.status, 0) << r.err;
    return dir.file("good.pict");
}

// `command` is decode or encode. `in` and `out` are separate folders so that a test can demand an
// empty output folder whatever inputs were prepared.
struct BadCase {
    const char *name;
    const char *command;
    // Makes the input in `in` and names the output in `out`; returns {input, output, the file
    // the message must name}.
    std::vector<std::string> (*prepare)(const TempDir &in, const TempDir &out);
};

std::vector<std::string> missingPicture(const TempDir &in, const TempDir &out) {
    return {in.file("missing.pict"), out.file("out.png"), in.file("missing.pict")};
}
std::vector<std::string> notAPicture(const TempDir &in, const TempDir &out) {
    // 2000 bytes reach well past the 512 of a file header, so the refusal has to come from the
    // content and not from a file that is too short.
    writeBytes(in.file("notes.pict"), std::vector<uint8_t>(2000, 'x'));
    return {in.file("notes.pict"), out.file("out.png"), in.file("notes.pict")};
}
std::vector<std::string> emptyPicture(const TempDir &in, const TempDir &out) {
    writeBytes(in.file("empty.pict"), {});
    return {in.file("empty.pict"), out.file("out.ppm"), in.file("empty.pict")};
}
std::vector<std::string> truncatedInRows(const TempDir &in, const TempDir &out) {
    std::vector<uint8_t> bytes = readBytes(goodPicture(in));
    // The cut follows the encoded size, so 9000 bytes would become 6000, and it moves along if the
    // pattern or the packing changes.
    bytes.resize(bytes.size() * 2 / 3);
    writeBytes(in.file("cut.pict"), bytes);
    return {in.file("cut.pict"), out.file("out.png"), in.file("cut.pict")};
}
std::vector<std::string> truncatedInHeader(const TempDir &in, const TempDir &out) {
    std::vector<uint8_t> bytes = readBytes(goodPicture(in));
    // A fixed cut: after the 512-byte file header, 48 bytes of the picture itself remain.
    bytes.resize(560);
    writeBytes(in.file("cut.pict"), bytes);
    return {in.file("cut.pict"), out.file("out.ppm"), in.file("cut.pict")};
}
std::vector<std::string> outputInMissingFolder(const TempDir &in, const TempDir &out) {
    return {goodPicture(in), out.file("nowhere/out.png"), out.file("nowhere/out.png")};
}
std::vector<std::string> outputUnderAFile(const TempDir &in, const TempDir &out) {
    // A regular file stands where the output path needs a folder, so the output cannot be created.
    // The file remains in `out`, and the test removes "plain" from its list for that reason.
    writeBytes(out.file("plain"), {1, 2, 3});
    return {goodPicture(in), out.file("plain/out.png"), out.file("plain/out.png")};
}
std::vector<std::string> imageMissing(const TempDir &in, const TempDir &out) {
    return {in.file("missing.png"), out.file("out.pict"), in.file("missing.png")};
}
std::vector<std::string> imageNotAnImage(const TempDir &in, const TempDir &out) {
    writeBytes(in.file("text.png"), std::vector<uint8_t>(100, 'x'));
    return {in.file("text.png"), out.file("out.pict"), in.file("text.png")};
}
std::vector<std::string> imageTruncatedPng(const TempDir &in, const TempDir &out) {
    writePngFile(in.file("full.png"), colourPattern(64, 64));
    std::vector<uint8_t> bytes = readBytes(in.file("full.png"));
    // The first half still begins with a valid PNG signature, so the file is recognised and the
    // failure comes while reading it, unlike the text file above.
    bytes.resize(bytes.size() / 2);
    writeBytes(in.file("cut.png"), bytes);
    return {in.file("cut.png"), out.file("out.pict"), in.file("cut.png")};
}
std::vector<std::string> imageTruncatedPpm(const TempDir &in, const TempDir &out) {
    std::vector<uint8_t> bytes = makePnm(colourPattern(64, 64));
    // The header is intact and promises 64 * 64 * 3 = 12288 bytes of pixels. Of the 12301 bytes in
    // the file 6150 are kept, which leaves 6137 for the pixels.
    bytes.resize(bytes.size() / 2);
    writeBytes(in.file("cut.ppm"), bytes);
    return {in.file("cut.ppm"), out.file("out.pict"), in.file("cut.ppm")};
}
std::vector<std::string> pictureInMissingFolder(const TempDir &in, const TempDir &out) {
    writeBytes(in.file("in.ppm"), makePnm(colourPattern(8, 8)));
    return {in.file("in.ppm"), out.file("nowhere/out.pict"), out.file("nowhere/out.pict")};
}

void PrintTo(const BadCase &c, std::ostream *os) {
    *os << c.name;
}

class CliBadInput : public ::testing::TestWithParam<BadCase> {};

TEST_P(CliBadInput, OneLineNamingTheFileNonzeroExitNoOutput) {
    const BadCase &c = GetParam();
    TempDir in, out;
    const std::vector<std::string> files = c.prepare(in, out);
    // A damaged picture is drawn as far as it goes with a warning, unless --strict.
    const RunResult r = c.command == std::string("decode")
                            ? runZedpict({c.command, "--strict", files[0], files[1]})
                            : runZedpict({c.command, files[0], files[1]});
    // Failed conversions exit with 1. Mistakes on the command line exit with 2, which CliUsage
    // checks.
    EXPECT_EQ(r.status, 1);
    const auto lines = linesOf(r.err);
    ASSERT_EQ(lines.size(), 1u) << r.err;
    // rfind with position 0 tries a match at the start alone, so this asks whether the line begins
    // with the program's name and the file at fault. For output errors files[2] is the output
    // path, otherwise the input.
    EXPECT_EQ(lines[0].rfind("zedpict: " + files[2] + ": ", 0), 0u) << lines[0];
    // The line must go on after the prefix, so a message without a reason fails.
    EXPECT_GT(lines[0].size(), ("zedpict: " + files[2] + ": ").size()) << lines[0];
    EXPECT_TRUE(r.out.empty());
    EXPECT_FALSE(fileExists(files[1]));
    // Nothing at all is left in the output folder: no temporary file either.
    std::vector<std::string> left = out.entries();
    // Removes the file that outputUnderAFile placed there. In the other cases nothing has this
    // name and the call changes nothing.
    std::erase(left, "plain");
    // left.front() is evaluated only when the check fails, and then the list has at least one
    // entry.
    EXPECT_TRUE(left.empty()) << left.front();
}

// Decode and encode share one test because both promise the same on failure. Outputs are PNG in
// some cases and PPM in others, so more than one writer has to clean up after itself.
INSTANTIATE_TEST_SUITE_P(
    Everything, CliBadInput,
    ::testing::Values(BadCase{"decodeMissing", "decode", missingPicture},
                      BadCase{"decodeNotPict", "decode", notAPicture},
                      BadCase{"decodeEmpty", "decode", emptyPicture},
                      BadCase{"decodeTruncatedRows", "decode", truncatedInRows},
                      BadCase{"decodeTruncatedHeader", "decode", truncatedInHeader},
                      BadCase{"decodeOutputFolderMissing", "decode", outputInMissingFolder},
                      BadCase{"decodeOutputUnderFile", "decode", outputUnderAFile},
                      BadCase{"encodeMissing", "encode", imageMissing},
                      BadCase{"encodeNotImage", "encode", imageNotAnImage},
                      BadCase{"encodeTruncatedPng", "encode", imageTruncatedPng},
                      BadCase{"encodeTruncatedPpm", "encode", imageTruncatedPpm},
                      BadCase{"encodeOutputFolderMissing", "encode", pictureInMissingFolder}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(CliFailures, FailedConversionKeepsAnExistingTarget) {
    TempDir dir;
    const std::vector<uint8_t> before = {'k', 'e', 'e', 'p'};
    writeBytes(dir.file("out.png"), before);
    // 700 zero bytes: a blank 512-byte header with 188 bytes after it. There is nothing to draw in
    // them, so the decode must fail even without --strict.
    writeBytes(dir.file("bad.pict"), std::vector<uint8_t>(700, 0));
    const RunResult r = runZedpict({"decode", dir.file("bad.pict"), dir.file("out.png")});
    EXPECT_EQ(r.status, 1);
    // The old content must survive, so the target may not be opened for writing until the
    // conversion has succeeded.
    EXPECT_TRUE(readBytes(dir.file("out.png")) == before);
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"bad.pict", "out.png"}));
}

TEST(CliInfo, ContinuesAfterAFailingFile) {
    TempDir dir;
    const std::string good = goodPicture(dir);
    // The failing file comes first on purpose. In the other order, a program that stops at the
    // first error would pass too.
    const RunResult r = runZedpict({"info", dir.file("missing.pict"), good});
    EXPECT_EQ(r.status, 1);
    const auto err = linesOf(r.err);
    ASSERT_EQ(err.size(), 1u) << r.err;
    EXPECT_NE(err[0].find(dir.file("missing.pict")), std::string::npos);
    const auto out = linesOf(r.out);
    ASSERT_EQ(out.size(), 1u) << r.out;
    // Checks the start of the line and leaves room for further facts after the resolution. The
    // multiplication sign is compared as the bytes it has in this source, so the file's encoding
    // matters.
    EXPECT_EQ(out[0].rfind(good + ": a colour image, 64 × 40 at 72 dpi", 0), 0u) << out[0];
}

// ---------------------------------------------------------------------------------------
// Batches and the command line

TEST(CliBatch, DecodeManyCountsAndReportsFailures) {
    TempDir in, out;
    const std::string good = goodPicture(in);
    writeBytes(in.file("second.pict"), readBytes(good));
    // Long enough to reach past a file header, but no picture. It is the last of the three files,
    // so its message stands directly before the summary.
    writeBytes(in.file("broken.pict"), std::vector<uint8_t>(900, 7));
    const RunResult r = runZedpict(
        {"decode", "-o", out.path(), good, in.file("second.pict"), in.file("broken.pict")});
    EXPECT_EQ(r.status, 1);
    const auto lines = linesOf(r.err);
    ASSERT_EQ(lines.size(), 2u) << r.err;
    EXPECT_NE(lines[0].find(in.file("broken.pict")), std::string::npos);
    EXPECT_EQ(lines[1], "2 converted, 1 failed");
    // entries() is sorted, so the order of conversion does not matter here. PNG is what a batch
    // writes when no format is named, and the broken file leaves nothing behind.
    EXPECT_EQ(out.entries(), (std::vector<std::string>{"good.png", "second.png"}));
    Raster png;
    EXPECT_TRUE(readPngFile(out.file("good.png"), png));
}

TEST(CliBatch, ProgressLineOnlyOnATerminal) {
    TempDir in, out;
    const std::string good = goodPicture(in);
    writeBytes(in.file("second.pict"), readBytes(good));
    const std::vector<std::string> args = {"decode", "-o", out.path(), good,
                                           in.file("second.pict")};
    const RunResult onTerminal = runZedpictOnTerminal(args);
    ASSERT_EQ(onTerminal.status, 0) << onTerminal.err;
    // Pieces of text are looked for instead of whole lines, because what a terminal receives may
    // hold carriage returns and redrawn progress text between the messages.
    EXPECT_NE(onTerminal.err.find("[1/2] " + good), std::string::npos) << onTerminal.err;
    EXPECT_NE(onTerminal.err.find("[2/2] " + in.file("second.pict")), std::string::npos);
    EXPECT_NE(onTerminal.err.find("2 converted, 0 failed"), std::string::npos);
    // Into a file, standard error holds the summary alone.
    const RunResult intoFile = runZedpict(args);
    ASSERT_EQ(intoFile.status, 0);
    // Runs the same arguments again over the files the first run made, so existing outputs must be
    // replaced without a complaint. The exact comparison rules out traces of the progress line.
    EXPECT_EQ(intoFile.err, "2 converted, 0 failed\n");
}

TEST(CliBatch, EncodeManyIntoAFolderItMakes) {
    TempDir in, out;
    writeBytes(in.file("a.ppm"), makePnm(colourPattern(10, 4)));
    writePngFile(in.file("b.png"), indexedPattern(10, 4, 5), 8);
    // This folder does not exist yet, and encode has to create it. That differs from single
    // conversions, where a missing output folder is an error.
    const std::string target = out.file("pictures");
    const RunResult r =
        runZedpict({"encode", "-o", target, "--to", "pict", in.file("a.ppm"), in.file("b.png")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(linesOf(r.err), std::vector<std::string>{"2 converted, 0 failed"});
    Raster a, b;
    // The intermediate PPM goes into `in`, which keeps it away from the folder the batch wrote.
    ASSERT_TRUE(decodeToRaster(target + "/a.pict", in, a));
    // The pattern is generated a second time instead of being kept, which relies on it giving the
    // same pixels for the same arguments.
    EXPECT_TRUE(a.pixels == asRgb(colourPattern(10, 4)));
    ASSERT_TRUE(decodeToRaster(target + "/b.pict", in, b));
    EXPECT_TRUE(b.pixels == asRgb(indexedPattern(10, 4, 5)));
}

TEST(CliBatch, FormatOptionChoosesTheExtension) {
    TempDir in, out;
    const std::string good = goodPicture(in);
    const RunResult r = runZedpict({"decode", "--format", "ppm", "-o", out.path(), good});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(out.entries(), std::vector<std::string>{"good.ppm"});
    Raster ppm;
    EXPECT_TRUE(parsePnm(readBytes(out.file("good.ppm")), ppm));
}

TEST(CliOutput, ExtensionChoosesTheFormat) {
    TempDir dir;
    const std::string good = goodPicture(dir);
    struct Want {
        const char *name;
        const char *magic;
    };
    // "o.PNG" shows that the case of the extension does not matter, and "noext" that PNG is used
    // without one. In "\x89PNG" the escape ends at the P because that is not a hexadecimal digit.
    // Followed by a digit or a letter from A to F it would run on.
    for (const Want &w :
         {Want{"o.ppm", "P6\n"}, Want{"o.pgm", "P5\n"}, Want{"o.pbm", "P4\n"},
          Want{"o.pam", "P7\n"}, Want{"o.PNG", "\x89PNG"}, Want{"noext", "\x89PNG"}}) {
        SCOPED_TRACE(w.name);
        ASSERT_EQ(runZedpict({"decode", good, dir.file(w.name)}).status, 0);
        const std::vector<uint8_t> bytes = readBytes(dir.file(w.name));
        const std::string magic(w.magic);
        // Stops here on a shorter file, for which begin() + magic.size() would lie past the end.
        ASSERT_GE(bytes.size(), magic.size());
        EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + magic.size()), magic);
    }
}

struct UsageCase {
    const char *name;
    std::vector<std::string> args;
};

void PrintTo(const UsageCase &c, std::ostream *os) {
    *os << c.name;
}

class CliUsage : public ::testing::TestWithParam<UsageCase> {};

// The tables below name files such as "a.pict" that this test does not create. Exit status 2
// instead of 1 therefore also shows that the command line is judged before a file is opened.
TEST_P(CliUsage, ExitsWithTwoAndOneMessage) {
    const RunResult r = runZedpict(GetParam().args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(linesOf(r.err).size(), 1u) << r.err;
    EXPECT_TRUE(r.out.empty());
}

// Each case has one mistake and is otherwise well formed, so the expected single message can be
// traced to it. In "formatWithoutValue" the option stands last because a word after it would be
// taken as its value.
INSTANTIATE_TEST_SUITE_P(
    Mistakes, CliUsage,
    ::testing::Values(UsageCase{"unknownCommand", {"frobnicate"}},
                      UsageCase{"infoWithoutFiles", {"info"}},
                      UsageCase{"decodeOneFile", {"decode", "a.pict"}},
                      UsageCase{"decodeThreeFiles", {"decode", "a", "b", "c"}},
                      UsageCase{"unknownOption", {"decode", "--bogus", "a.pict", "b.png"}},
                      UsageCase{"unknownFormat", {"decode", "--format", "gif", "a.pict", "-"}},
                      UsageCase{"unknownExtension", {"decode", "a.pict", "b.gif"}},
                      UsageCase{"rawToSvg", {"decode", "--raw", "a.pict", "b.svg"}},
                      UsageCase{"alphaToJpeg", {"decode", "--alpha", "a.pict", "b.jpg"}},
                      UsageCase{"batchOptionAlone", {"decode", "-j", "2", "a.pict", "b.png"}},
                      UsageCase{"encodeToPngName", {"encode", "a.ppm", "b.png"}},
                      UsageCase{"badBackground", {"encode", "--background", "mauve", "a", "b"}},
                      UsageCase{"formatWithoutValue", {"decode", "a.pict", "b.png", "--format"}},
                      UsageCase{"badDepth", {"encode", "--depth", "3", "a.png", "b.pict"}},
                      UsageCase{"badCompression", {"encode", "--compression", "lzw", "a", "b"}},
                      UsageCase{"zeroDpi", {"encode", "--dpi", "0", "a.png", "b.pict"}},
                      UsageCase{"batchToPng", {"encode", "-o", "dir", "--to", "png", "a.png"}},
                      UsageCase{"batchWithoutFiles", {"decode", "-o", "dir"}}),
    [](const auto &info) { return std::string(info.param.name); });

// Kept out of the table because the usage text may take more than the one line demanded there.
TEST(CliUsage, NoArgumentsShowsTheCommandsAndExitsWithTwo) {
    const RunResult r = runZedpict({});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("Usage: zedpict"), std::string::npos);
}

TEST(CliUsage, HelpForEveryCommandAndVersion) {
    for (const char *command : {"info", "decode", "encode"}) {
        SCOPED_TRACE(command);
        const RunResult r = runZedpict({command, "--help"});
        EXPECT_EQ(r.status, 0);
        // Help that was asked for goes to standard output with status 0, while the usage shown for
        // missing arguments goes to standard error with status 2. The text must begin with the
        // usage of the command itself.
        EXPECT_EQ(r.out.rfind(std::string("Usage: zedpict ") + command, 0), 0u) << r.out;
    }
    const RunResult help = runZedpict({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("encode"), std::string::npos);
    const RunResult version = runZedpict({"--version"});
    EXPECT_EQ(version.status, 0);
    // ZEDPICT_VERSION must be a string literal, since it is joined to its neighbours at compile
    // time. The comparison covers the whole output, including the single line end.
    EXPECT_EQ(version.out, "zedpict " ZEDPICT_VERSION "\n");
}

}  // namespace
