// The converter's everyday options: drawing to fit (--size, --max), WebP output, names of a
// batch's outputs (--name), -q for one file, and info in plain words at the size decode
// writes.
#include <gtest/gtest.h>
#include <webp/decode.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cli_harness.h"
#include "patterns.h"
#include "support/pict_builder.h"

namespace {

using namespace clitest;
using zedtest::PictBuilder;
using zedtest::Rect;

// Makes a PICT by writing a colour pattern as PNG and running the tool's own encode on it. The PNG
// is deleted afterwards, leaving the .pict behind. A failed encode is recorded with EXPECT, so the
// path is still returned and the caller's next step fails as well.
std::string picture(const TempDir &dir, const std::string &name, int w = 64, int h = 40,
                    bool alpha = false) {
    writePngFile(dir.file(name + ".png"), colourPattern(w, h, alpha));
    const RunResult r = runZedpict({"encode", dir.file(name + ".png"), dir.file(name + ".pict")});
    EXPECT_EQ(r.status, 0) << r.err;
    unlink(dir.file(name + ".png").c_str());
    return dir.file(name + ".pict");
}

// A drawing of a frame 64 points wide and 40 high: a diagonal line, a painted oval and two
// text runs, at `dpi` in its extended header (its pixels then are the frame at that
// resolution).
std::string drawing(const TempDir &dir, const std::string &name, int dpi = 72) {
    // Rect takes top, left, bottom, right, so {0, 0, 40, 64} is 40 high and 64 wide.
    const Rect frame{0, 0, 40, 64};
    // The source rectangle grows with the resolution while the frame stays in points: at 144 dpi
    // it is 40 * 144 / 72 = 80 high and 128 wide.
    const Rect source{0, 0, static_cast<int16_t>(40 * dpi / 72),
                      static_cast<int16_t>(64 * dpi / 72)};
    PictBuilder b;
    // The header takes its resolutions as 16.16 fixed point, hence the shift: 72 becomes
    // 0x00480000.
    b.header(frame).version2().headerOp(source, dpi << 16, dpi << 16).clip(frame);
    b.op(0x0020).u16(2).u16(3).u16(37).u16(60);  // Line
    b.op(0x0051).rect(Rect{5, 10, 30, 50});      // PaintOval
    for (const char *text : {"Ab", "Cde"}) {
        // The operands are the vertical and horizontal position, a length byte and the characters.
        // Version 2 opcodes start on even offsets: "Ab" gives 4 + 1 + 2 = 7 bytes and needs a pad
        // byte, "Cde" gives 8 and needs none, so the two runs cover both cases.
        b.op(0x0028).u16(20).u16(5).u8(static_cast<uint8_t>(std::strlen(text)));  // LongText
        b.raw(std::vector<uint8_t>(text, text + std::strlen(text))).padEven();
    }
    b.end();
    writeBytes(dir.file(name + ".pict"), b.bytes());
    return dir.file(name + ".pict");
}

// Reads a PNG that the test expects to exist. A failed read is recorded without stopping the
// caller, so callers that index into the pixels should check the size first.
Raster png(const std::string &path) {
    Raster r;
    EXPECT_TRUE(readPngFile(path, r)) << path;
    return r;
}

// ---------------------------------------------------------------------------------------
// Drawing to fit

TEST(CliFit, SizeAndMaxKeepTheProportions) {
    // picture() and the option checks work in either build, but this test also decodes a drawing,
    // which needs the renderer.
    if (!kRenderer) GTEST_SKIP() << "built without the renderer";
    TempDir dir;
    const std::string raster = picture(dir, "raster");  // 64 x 40
    const std::string drawn = drawing(dir, "drawn");    // 64 x 40
    struct Case {
        std::vector<std::string> args;
        int width, height, dpi;
    };
    // One scale serves both sides, the smaller when two limits are given, and the other side is
    // rounded. --max 100 scales by 100 / 64 = 1.5625, giving 62.5, so 63 rows, and 112.5, so 113
    // dpi. 640X20 offers 10 and 0.5; 0.5 wins and gives 32 x 20 at 36 dpi. A side left out sets no
    // limit, and the capital X is accepted.
    const Case cases[] = {
        {{"--max", "100"}, 100, 63, 113},   {{"--max", "32"}, 32, 20, 36},
        {{"--size", "50x50"}, 50, 31, 56},  {{"--size", "x10"}, 16, 10, 18},
        {{"--size", "128x"}, 128, 80, 144}, {{"--size", "640X20"}, 32, 20, 36},
    };
    // The encoded image and the drawing share the 64 x 40 frame, so one table of expected sizes
    // holds for both.
    for (const std::string &in : {raster, drawn}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(in + " " + c.args[0] + " " + c.args[1]);
            std::vector<std::string> args = {"decode"};
            args.insert(args.end(), c.args.begin(), c.args.end());
            args.push_back(in);
            args.push_back(dir.file("out.png"));
            const RunResult r = runZedpict(args);
            ASSERT_EQ(r.status, 0) << r.err;
            const Raster out = png(dir.file("out.png"));
            EXPECT_EQ(out.width, c.width);
            EXPECT_EQ(out.height, c.height);
            // The resolution is scaled with the size (pHYs rounds to whole dots per metre).
            EXPECT_NEAR(out.dpiX, c.dpi, 1);
        }
    }
}

TEST(CliFit, DrawnAtTheSizeNotResampled) {
    if (!kRenderer) GTEST_SKIP() << "built without the renderer";
    TempDir dir;
    const std::string drawn = drawing(dir, "drawn");
    // Twice the size is what 144 dpi draws, pixel for pixel; a 72-dpi drawing enlarged
    // would have doubled lines and stepped edges.
    ASSERT_EQ(runZedpict({"decode", "--max", "128", drawn, dir.file("fit.png")}).status, 0);
    // The reference for the fitted picture: 128 / 64 = 2, and 2 * 72 = 144 dpi. The next run,
    // without options, gives the 72 dpi picture that is enlarged below.
    ASSERT_EQ(runZedpict({"decode", "--dpi", "144", drawn, dir.file("dpi.png")}).status, 0);
    ASSERT_EQ(runZedpict({"decode", drawn, dir.file("own.png")}).status, 0);
    const Raster fit = png(dir.file("fit.png")), at144 = png(dir.file("dpi.png")),
                 own = png(dir.file("own.png"));
    // Stops here if the size is wrong, before the pixel comparisons that assume 128 x 80.
    ASSERT_EQ(fit.width, 128);
    EXPECT_TRUE(fit.pixels == at144.pixels);
    // Builds what plain pixel doubling would give: each output pixel copies the one at half its
    // coordinates, so (5, 3) takes (2, 1) of the 72 dpi picture.
    std::vector<uint8_t> enlarged;
    for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 128; ++x)
            for (int c = 0; c < own.channels; ++c)
                enlarged.push_back(own.pixels[((y / 2) * own.width + x / 2) * own.channels + c]);
    // Equal channel counts make the next check meaningful; otherwise the buffers would differ by
    // length alone, whatever was drawn.
    EXPECT_EQ(own.channels, fit.channels);
    EXPECT_FALSE(fit.pixels == enlarged);
    // A batch fits every file.
    TempDir out;
    ASSERT_EQ(runZedpict({"decode", "--max", "16", "-q", "-o", out.path(), drawn}).status, 0);
    EXPECT_EQ(png(out.file("drawn.png")).width, 16);
}

// Each pair is refused before anything is written: status 2, one line on stderr and no output
// file. The table covers a zero side, no side at all, a missing or extra x, a side out of range, a
// word for a number, and --max beside another option that settles the size or asks for raw pixel
// data. There is no renderer check, as the refusals are expected in either build.
TEST(CliFit, OptionsThatContradictAreUsageErrors) {
    TempDir dir;
    const std::string pict = picture(dir, "p");
    const std::vector<std::vector<std::string>> cases = {
        {"--size", "0x10"},
        {"--size", "x"},
        {"--size", "10"},
        {"--size", "10x10x"},
        {"--size", "40000x10"},
        {"--max", "0"},
        {"--max", "ten"},
        {"--max", "9", "--size", "9x9"},
        {"--max", "9", "--dpi", "300"},
        {"--max", "9", "--raw"},
    };
    for (const auto &options : cases) {
        std::vector<std::string> args = {"decode"};
        args.insert(args.end(), options.begin(), options.end());
        args.push_back(pict);
        args.push_back(dir.file("o.png"));
        SCOPED_TRACE(options[0] + " " + options[1]);
        const RunResult r = runZedpict(args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(linesOf(r.err).size(), 1u) << r.err;
        EXPECT_FALSE(fileExists(dir.file("o.png")));
    }
    // Vector outputs keep the picture's size in points.
    EXPECT_EQ(runZedpict({"decode", "--max", "9", pict, dir.file("o.svg")}).status, 2);
    // The same refusal when the vector format comes from --format and the outputs go to a
    // directory, with no file extension to go by.
    EXPECT_EQ(
        runZedpict({"decode", "--max", "9", "--format", "pdf", "-o", dir.path(), pict}).status, 2);
}

// ---------------------------------------------------------------------------------------
// WebP

// The WebP file's pixels through libwebp, as RGBA; false when it does not decode.
bool readWebp(const std::string &path, Raster &raster, bool &lossless) {
    // The header is parsed before the pixels because WebPDecodeRGBA does not report how they were
    // compressed. `lossless` is set once the header is understood, even if the pixels then fail to
    // decode; `raster` is filled only on success.
    const std::vector<uint8_t> bytes = readBytes(path);
    WebPBitstreamFeatures features;
    if (WebPGetFeatures(bytes.data(), bytes.size(), &features) != VP8_STATUS_OK) return false;
    // In WebPBitstreamFeatures a format of 1 is lossy, 2 is lossless and 0 is undefined or mixed.
    lossless = features.format == 2;
    int w = 0, h = 0;
    uint8_t *rgba = WebPDecodeRGBA(bytes.data(), bytes.size(), &w, &h);
    if (!rgba) return false;
    raster.width = w;
    raster.height = h;
    raster.channels = 4;
    // libwebp hands over a buffer that the caller owns, so the pixels are copied out before
    // WebPFree releases it. The cast comes first so that the product is computed in size_t.
    raster.pixels.assign(rgba, rgba + static_cast<size_t>(w) * h * 4);
    WebPFree(rgba);
    return true;
}

// Brings a PNG raster to the RGBA layout readWebp returns, so that the two can be compared byte by
// byte. Grey samples are repeated and the added alpha is opaque: a grey 90 becomes 90, 90, 90,
// 255. Four-channel pixels pass through unchanged.
std::vector<uint8_t> withAlpha(const Raster &r) {
    if (r.channels == 4) return r.pixels;
    std::vector<uint8_t> out;
    for (size_t i = 0; i < r.pixels.size(); i += r.channels) {
        for (int c = 0; c < 3; ++c) out.push_back(r.pixels[i + (r.channels == 1 ? 0 : c)]);
        out.push_back(255);
    }
    return out;
}

// Decodes each picture twice with the same options, once to WebP and once to PNG, and compares the
// pixels. All four bytes count, so under --alpha the colour of fully transparent pixels has to
// match too; the pattern's column 0 has alpha 0. The odd size 61 x 37 covers dimensions that are
// not multiples of a block.
TEST(CliWebp, LosslessByDefaultEveryPixelAsInPng) {
    TempDir dir;
    struct Case {
        const char *name;
        std::string picture;
        std::vector<std::string> options;
    };
    const std::string colour = picture(dir, "colour", 61, 37);
    const std::string alpha = picture(dir, "alpha", 33, 20, true);
    std::vector<Case> cases = {{"colour", colour, {}},
                               {"alpha kept", alpha, {"--alpha"}},
                               {"alpha composited", alpha, {}},
                               {"pixel data", colour, {"--raw"}}};
    // Images can be compared in either build, while the drawing joins the table only when there is
    // a renderer to draw it.
    if (kRenderer) cases.push_back({"drawing", drawing(dir, "drawn"), {}});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {"decode"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        // The two command lines differ only in the output's extension, which is what selects the
        // format here.
        std::vector<std::string> webp = args, pngArgs = args;
        webp.insert(webp.end(), {c.picture, dir.file("out.webp")});
        pngArgs.insert(pngArgs.end(), {c.picture, dir.file("out.png")});
        const RunResult r = runZedpict(webp);
        ASSERT_EQ(r.status, 0) << r.err;
        ASSERT_EQ(runZedpict(pngArgs).status, 0);
        Raster decoded;
        bool lossless = false;
        ASSERT_TRUE(readWebp(dir.file("out.webp"), decoded, lossless));
        EXPECT_TRUE(lossless);
        const Raster reference = png(dir.file("out.png"));
        EXPECT_EQ(decoded.width, reference.width);
        EXPECT_EQ(decoded.height, reference.height);
        EXPECT_TRUE(decoded.pixels == withAlpha(reference));
    }
}

TEST(CliWebp, QualityMakesItLossyAndFormatOrExtensionChoosesIt) {
    TempDir dir, out;
    const std::string pict = picture(dir, "p", 64, 40);
    ASSERT_EQ(runZedpict({"decode", "--quality", "60", pict, dir.file("lossy.webp")}).status, 0);
    Raster lossy;
    // Starts as true so that the check below passes only if readWebp really found a lossy file.
    bool lossless = true;
    ASSERT_TRUE(readWebp(dir.file("lossy.webp"), lossy, lossless));
    EXPECT_FALSE(lossless);
    EXPECT_EQ(lossy.width, 64);
    EXPECT_EQ(lossy.height, 40);
    // --format webp whatever the name; batches name their files .webp.
    ASSERT_EQ(runZedpict({"decode", "--format", "WebP", pict, dir.file("named")}).status, 0);
    // The file "named" has no extension, so a WebP inside it can only come from --format; the
    // mixed case of "WebP" shows that the value is matched without regard to case.
    Raster named;
    EXPECT_TRUE(readWebp(dir.file("named"), named, lossless));
    ASSERT_EQ(runZedpict({"decode", "--format", "webp", "-q", "-o", out.path(), pict}).status, 0);
    EXPECT_EQ(out.entries(), std::vector<std::string>{"p.webp"});
    EXPECT_TRUE(readWebp(out.file("p.webp"), named, lossless));
    // readWebp has just overwritten the flag for the batch's file: without --quality, a batch is
    // lossless as well.
    EXPECT_TRUE(lossless);
}

// ---------------------------------------------------------------------------------------
// Names of a batch's outputs

TEST(CliNames, TemplatesKeepPicturesOfOneNameApart) {
    TempDir in;
    // One encoded picture is copied under four names, so the runs differ only in how those names
    // are expanded. p.pict itself is never passed to a run.
    const std::vector<uint8_t> bytes = readBytes(picture(in, "p"));
    for (const char *name : {"a.pict", "a.pct", "b.pict", "noext"})
        writeBytes(in.file(name), bytes);
    struct Case {
        std::string nameTemplate;
        std::vector<std::string> outputs;
    };
    // As the cases show, %n is the input's name without extension, %x its extension without the
    // dot, %f the full name, %e the output's extension and %% a percent sign. With "%n-%x.%e",
    // a.pct gives a-pct.png, and noext, having no extension, gives noext-.png. The lists are in
    // name order because they are compared whole with entries().
    const Case cases[] = {
        {"%n-%x.%e", {"a-pct.png", "a-pict.png", "b-pict.png", "noext-.png"}},
        {"%f.%e", {"a.pct.png", "a.pict.png", "b.pict.png", "noext.png"}},
        {"100%%-%n.%e", {"100%-b.png", "100%-noext.png"}},
        {"%n_%x", {"a_pct", "a_pict", "b_pict", "noext_"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.nameTemplate);
        TempDir out;
        const RunResult r =
            runZedpict({"decode", "--name", c.nameTemplate, "-o", out.path(), in.file("a.pict"),
                        in.file("a.pct"), in.file("b.pict"), in.file("noext")});
        // In the third case a.pict and a.pct both expand to 100%-a.png. Neither is written, so two
        // outputs remain of four inputs and the status is 1; the other cases keep all four.
        EXPECT_EQ(out.entries(), c.outputs) << r.err;
        // Where two would still be one name, both fail naming each other.
        EXPECT_EQ(r.status, c.outputs.size() == 4 ? 0 : 1) << r.err;
        for (const std::string &f : c.outputs) EXPECT_TRUE(fileExists(out.file(f)));
    }
    // The default is the input's name with the output's extension: a.pict and a.pct collide.
    TempDir out;
    const RunResult plain =
        runZedpict({"decode", "-o", out.path(), in.file("a.pict"), in.file("a.pct")});
    // Neither file is converted, rather than the first winning or the second overwriting it.
    EXPECT_EQ(plain.status, 1);
    EXPECT_TRUE(out.entries().empty());
    // Encode batches take it too; a dry run shows the names.
    writeBytes(in.file("i.ppm"), makePnm(colourPattern(8, 8)));
    const RunResult dry = runZedpict(
        {"encode", "--dry-run", "--name", "%n-from-%x.%e", "-o", out.path(), in.file("i.ppm")});
    EXPECT_EQ(dry.status, 0) << dry.err;
    // stdout is compared whole, so the dry run prints this one line and nothing around it.
    EXPECT_EQ(dry.out, in.file("i.ppm") + " -> " + out.path() + "/i-from-ppm.pict\n");
    // A name the template leaves empty fails that file only.
    const RunResult empty = runZedpict(
        {"decode", "--name", "%x", "-o", out.path(), in.file("noext"), in.file("b.pict")});
    // noext has no extension, so "%x" expands to nothing; b.pict expands to "pict", which is a
    // usable name. One failure is enough for status 1 although the other file is written.
    EXPECT_EQ(empty.status, 1);
    const auto lines = linesOf(empty.err);
    ASSERT_EQ(lines.size(), 2u) << empty.err;
    EXPECT_EQ(lines[0],
              "zedpict: " + in.file("noext") + ": the name template gives no file name for it");
    EXPECT_EQ(lines[1], "1 converted, 1 failed");
    EXPECT_TRUE(fileExists(out.file("pict")));
}

// In order: --name without -o, an empty template, a template with a directory in it, an unknown
// letter after %, and a % with nothing after it. The inputs named here are not created, so status
// 2 rather than 1 shows that the template is checked before any file is read.
TEST(CliNames, BadTemplatesAreUsageErrors) {
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"decode", "--name", "%n.%e", "a.pict", "a.png"},
          std::vector<std::string>{"decode", "--name", "", "-o", "d", "a.pict"},
          std::vector<std::string>{"decode", "--name", "sub/%n.%e", "-o", "d", "a.pict"},
          std::vector<std::string>{"decode", "--name", "%n.%q", "-o", "d", "a.pict"},
          std::vector<std::string>{"encode", "--name", "%n.%", "-o", "d", "a.png"}}) {
        SCOPED_TRACE(args[2]);
        const RunResult r = runZedpict(args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(linesOf(r.err).size(), 1u) << r.err;
    }
}

// ---------------------------------------------------------------------------------------
// -q for one file

TEST(CliQuiet, OneFileQuietShowsErrorsOnly) {
    TempDir dir;
    std::vector<uint8_t> bytes = readBytes(picture(dir, "whole", 64, 40));
    // Two thirds of the bytes keep the header and the start of the picture but cut it off before
    // its end, which gives the decoder something to warn about.
    bytes.resize(bytes.size() * 2 / 3);
    writeBytes(dir.file("cut.pict"), bytes);
    const std::string alpha = picture(dir, "alpha", 8, 8, true);
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"decode", dir.file("cut.pict"), dir.file("cut.png")},
          std::vector<std::string>{"decode", "--alpha", alpha, dir.file("a.jpg")},
          std::vector<std::string>{"decode", alpha, dir.file("a.jpg")}}) {
        SCOPED_TRACE(args[1]);
        std::vector<std::string> quiet = args;
        // -q goes right after the subcommand; the remaining arguments are the same as in the loud
        // run.
        quiet.insert(quiet.begin() + 1, "-q");
        const RunResult loud = runZedpict(args), hushed = runZedpict(quiet);
        // Quiet must change what is said and not the outcome, so the status is compared before the
        // messages.
        EXPECT_EQ(hushed.status, loud.status);
        if (loud.status != 0) continue;  // --alpha into JPEG: a usage error either way
        EXPECT_TRUE(hushed.err.empty()) << hushed.err;
    }
    const RunResult cut = runZedpict({"decode", dir.file("cut.pict"), dir.file("cut.png")});
    // The warning for a cut picture is expected only with the renderer. It also shows that the
    // empty stderr above came from -q and not from there being nothing to say.
    if (kRenderer) {
        EXPECT_NE(cut.err.find("warning: "), std::string::npos) << cut.err;
    }
    // Failures are still said.
    const RunResult missing =
        runZedpict({"decode", "-q", dir.file("none.pict"), dir.file("n.png")});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(linesOf(missing.err).size(), 1u) << missing.err;
    // -v and --dry-run still go with -o.
    EXPECT_EQ(runZedpict({"decode", "-v", dir.file("cut.pict"), dir.file("v.png")}).status, 2);
}

// ---------------------------------------------------------------------------------------
// info in plain words, at the size decode writes

std::string jsonValue(const std::string &object, const std::string &key) {
    const std::string tag = "\"" + key + "\": ";
    const size_t at = object.find(tag);
    if (at == std::string::npos) return "";
    size_t start = at + tag.size(), end = start;
    if (object[start] == '"') {
        end = object.find('"', start + 1);
        return object.substr(start + 1, end - start - 1);
    }
    while (end < object.size() && object[end] != ',' && object[end] != '}') ++end;
    return object.substr(start, end - start);
}

// Checks the description twice, in the plain line and as the JSON "description", so the two cannot
// drift apart. The grey pattern is made bilevel, holding just 0 and 255, which is why its picture
// is called black-and-white.
TEST(CliInfoWords, DrawingsAndImagesInPlainWords) {
    TempDir dir;
    const std::string colour = picture(dir, "colour", 64, 40);
    writePngFile(dir.file("grey.png"), greyPattern(16, 8, true));
    ASSERT_EQ(runZedpict({"encode", dir.file("grey.png"), dir.file("bw.pict")}).status, 0);
    writePngFile(dir.file("ix.png"), indexedPattern(16, 8, 16), 4);
    ASSERT_EQ(runZedpict({"encode", dir.file("ix.png"), dir.file("ix.pict")}).status, 0);
    struct Case {
        std::string file, text;
    };
    std::vector<Case> cases = {
        {colour, "a colour image, 64 \u00d7 40 at 72 dpi"},
        {dir.file("bw.pict"), "a black-and-white image, 16 \u00d7 8 at 72 dpi"},
        {dir.file("ix.pict"), "an indexed image of 16 colours, 16 \u00d7 8 at 72 dpi"},
    };
    // With the renderer, info adds the frame in points. The text already holds the width, so
    // looking for " 64 " tells the 64 x 40 picture from the two of 16 x 8.
    if (kRenderer) {
        for (Case &c : cases)
            c.text += c.text.find(" 64 ") != std::string::npos ? " (frame 64 \u00d7 40 points)"
                                                               : " (frame 16 \u00d7 8 points)";
        cases.push_back({drawing(dir, "drawn"),
                         "a drawing of 2 shapes and 2 text runs, 64 \u00d7 40 at 72 dpi (frame "
                         "64 \u00d7 40 points)"});
    }
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        const RunResult r = runZedpict({"info", c.file});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, c.file + ": " + c.text + "\n");
        const RunResult json = runZedpict({"info", "--json", c.file});
        EXPECT_EQ(jsonValue(json.out, "description"), c.text) << json.out;
    }
    if (kRenderer) {
        const RunResult json = runZedpict({"info", "--json", dir.file("drawn.pict")});
        // The line, the oval and the two text runs make 4; the clip and the header opcodes are not
        // counted.
        EXPECT_EQ(jsonValue(json.out, "drawingOpcodes"), "4") << json.out;
        EXPECT_EQ(jsonValue(json.out, "textRuns"), "2") << json.out;
        EXPECT_EQ(jsonValue(json.out, "quickTimeImages"), "0") << json.out;
        // Without the file header it is said.
        const std::vector<uint8_t> bytes = readBytes(colour);
        // A PICT file starts with a 512-byte header ahead of the picture data; dropping it leaves
        // the bare picture.
        writeBytes(dir.file("bare.pict"), std::vector<uint8_t>(bytes.begin() + 512, bytes.end()));
        const RunResult bare = runZedpict({"info", dir.file("bare.pict")});
        EXPECT_NE(bare.out.find(", without the file header\n"), std::string::npos) << bare.out;
    }
}

// Whether `info --json` gives the size and resolution that `decode` writes for `file`.
void expectInfoAsDecoded(const std::string &file, const std::string &info, const Raster &out) {
    SCOPED_TRACE(file);
    EXPECT_EQ(jsonValue(info, "width"), std::to_string(out.width)) << info;
    EXPECT_EQ(jsonValue(info, "height"), std::to_string(out.height)) << info;
    // A PNG without a recorded resolution has nothing to compare. Where there is one, half a dot
    // of tolerance absorbs the rounding to whole dots per metre: 144 dpi is stored as 5669, which
    // reads back as about 143.99.
    if (out.dpiX > 0) {
        EXPECT_NEAR(std::atof(jsonValue(info, "dpiX").c_str()), out.dpiX, 0.5);
    }
}

TEST(CliInfoWords, InfoGivesTheSizeDecodeWrites) {
    if (!kRenderer) GTEST_SKIP() << "built without the renderer";
    TempDir dir;
    // Pixels at 144 dpi in a frame of 64 x 40 points.
    const std::string fine = drawing(dir, "fine", 144);
    ASSERT_EQ(runZedpict({"decode", fine, dir.file("fine.png")}).status, 0);
    const Raster out = png(dir.file("fine.png"));
    // 64 points at 144 dpi are 128 pixels, so a size taken from the frame would fail here.
    EXPECT_EQ(out.width, 128);
    const RunResult json = runZedpict({"info", "--json", fine});
    expectInfoAsDecoded(fine, json.out, out);
    EXPECT_EQ(jsonValue(json.out, "frameWidth"), "64");
    EXPECT_EQ(jsonValue(json.out, "frameHeight"), "40");
    const RunResult text = runZedpict({"info", fine});
    EXPECT_NE(text.out.find(", 128 \u00d7 80 at 144 dpi (frame 64 \u00d7 40 points)"),
              std::string::npos)
        << text.out;
}

TEST(CliInfoWords, EveryCorpusPictureAsDecoded) {
    if (!kRenderer) GTEST_SKIP() << "built without the renderer";
    const auto rows = readManifest();
    if (rows.empty()) GTEST_SKIP() << "shared corpus not present";
    TempDir out;
    // One run converts the whole corpus. %f keeps the input's extension in the output's name, so
    // pictures that differ only by extension stay apart and the loop below can work out each
    // output from its input.
    std::vector<std::string> decode = {"decode", "-q", "--name", "%f.%e", "-o", out.path()};
    std::vector<std::string> info = {"info", "--json"};
    for (const ManifestRow &row : rows) {
        decode.push_back(corpusDir() + "/" + row.file);
        info.push_back(corpusDir() + "/" + row.file);
    }
    (void)runZedpict(decode);
    // The batch's status is ignored above because it may hold pictures that decode refuses; those
    // show up as missing PNGs. With several files, info --json is read as one object per line.
    const RunResult described = runZedpict(info);
    size_t compared = 0;
    for (const std::string &line : linesOf(described.out)) {
        const std::string file = jsonValue(line, "file");
        if (file.empty() || !jsonValue(line, "error").empty()) continue;
        // The same expansion as "%f.%e": a path ending in /16bit.pict gives 16bit.pict.png.
        const std::string name = file.substr(file.rfind('/') + 1) + ".png";
        Raster raster;
        if (!readPngFile(out.file(name), raster)) continue;  // one decode refuses
        expectInfoAsDecoded(file, line, raster);
        ++compared;
        // A picture whose frame and stored pixels are both 201 wide but which decodes to 269, so a
        // width taken from either of them would be caught.
        if (name == "16bit.pict.png") {
            EXPECT_EQ(jsonValue(line, "width"), "269");
            EXPECT_EQ(jsonValue(line, "frameWidth"), "201");
            EXPECT_EQ(jsonValue(line, "pixelWidth"), "201");
        }
    }
    // Skipped lines must not let the test pass with nothing compared: at most two pictures may be
    // left out. The 2 is added on the left because the sizes are unsigned and rows.size() - 2
    // would wrap for a single row.
    EXPECT_GE(compared + 2, rows.size());
    const RunResult sixteen = runZedpict({"info", corpusDir() + "/16bit.pict"});
    EXPECT_NE(sixteen.out.find(": a 16-bit colour image, 269 \u00d7 269 at 96 dpi (frame 201 "
                               "\u00d7 201 points)"),
              std::string::npos)
        << sixteen.out;
}

}  // namespace
