// Conversions that run a line at a time (pictures into PPM or PGM files, binary PPM files into
// direct-colour and 1-bit pictures, Netpbm files into indexed pictures read in two passes) give
// exactly what the whole-image path gives. Standard input
// and standard output always take the whole-image path, so they serve as the reference.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "cli_harness.h"
#include "patterns.h"

namespace {

using namespace clitest;

constexpr int kWidth = 203;
constexpr int kHeight = 11;

struct DecodeCase {
    const char *name;
    int depth;
    const char *format;
};

class CliStreamDecode : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(CliStreamDecode, FileOutputEqualsStandardOutput) {
    const DecodeCase &c = GetParam();
    TempDir dir;
    std::string input;
    if (c.depth <= 8) {
        const Raster r = indexedPattern(kWidth, kHeight, c.depth == 8 ? 200 : 1 << c.depth);
        input = dir.file("in.png");
        writePngFile(input, r, c.depth);
    } else {
        input = dir.file("in.ppm");
        writeBytes(input, makePnm(colourPattern(kWidth, kHeight)));
    }
    const std::string pict = dir.file("p.pict");
    ASSERT_EQ(runZedpict({"encode", "--depth", std::to_string(c.depth), input, pict}).status, 0);

    const std::string file = dir.file(std::string("out.") + c.format);
    const RunResult streamed = runZedpict({"decode", pict, file});
    ASSERT_EQ(streamed.status, 0) << streamed.err;
    const RunResult whole = runZedpict({"decode", "--format", c.format, pict, "-"});
    ASSERT_EQ(whole.status, 0) << whole.err;
    const std::vector<uint8_t> fileBytes = readBytes(file);
    EXPECT_EQ(std::string(fileBytes.begin(), fileBytes.end()), whole.out);
    Raster raster;
    EXPECT_TRUE(parsePnm(fileBytes, raster));
    EXPECT_EQ(raster.width, kWidth);
    EXPECT_EQ(raster.height, kHeight);
}

INSTANTIATE_TEST_SUITE_P(
    EveryDepth, CliStreamDecode,
    ::testing::Values(DecodeCase{"d1_ppm", 1, "ppm"}, DecodeCase{"d4_pgm", 4, "pgm"},
                      DecodeCase{"d8_ppm", 8, "ppm"}, DecodeCase{"d8_pgm", 8, "pgm"},
                      DecodeCase{"d16_ppm", 16, "ppm"}, DecodeCase{"d32_ppm", 32, "ppm"},
                      DecodeCase{"d32_pgm", 32, "pgm"}),
    [](const auto &info) { return std::string(info.param.name); });

struct EncodeCase {
    const char *name;
    std::vector<std::string> options;
};

class CliStreamEncode : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(CliStreamEncode, FileInputEqualsStandardInput) {
    TempDir dir;
    const std::string ppm = dir.file("in.ppm");
    writeBytes(ppm, makePnm(colourPattern(kWidth, kHeight)));
    std::vector<std::string> streamed = {"encode"}, whole = {"encode"};
    for (const std::string &o : GetParam().options) {
        streamed.push_back(o);
        whole.push_back(o);
    }
    streamed.insert(streamed.end(), {ppm, dir.file("streamed.pict")});
    whole.insert(whole.end(), {"-", dir.file("whole.pict")});
    const RunResult a = runZedpict(streamed);
    ASSERT_EQ(a.status, 0) << a.err;
    const RunResult b = runZedpict(whole, ppm);
    ASSERT_EQ(b.status, 0) << b.err;
    const std::vector<uint8_t> picture = readBytes(dir.file("streamed.pict"));
    EXPECT_GT(picture.size(), 512u);
    EXPECT_TRUE(picture == readBytes(dir.file("whole.pict")));
}

INSTANTIATE_TEST_SUITE_P(Options, CliStreamEncode,
                         ::testing::Values(EncodeCase{"default_depth", {}},
                                           EncodeCase{"depth1", {"--depth", "1"}},
                                           EncodeCase{"depth16", {"--depth", "16"}},
                                           EncodeCase{"depth32", {"--depth", "32"}},
                                           EncodeCase{"unpacked", {"--compression", "none"}},
                                           EncodeCase{"dpi", {"--dpi", "300"}}),
                         [](const auto &info) { return std::string(info.param.name); });

// A PPM whose rows stop early is left to the whole-image reader: the same failure either way,
// and no picture.
TEST(CliStreamEncode, CutImageFailsAsFromStandardInput) {
    TempDir dir;
    std::vector<uint8_t> bytes = makePnm(colourPattern(kWidth, kHeight));
    bytes.resize(bytes.size() - 3 * kWidth);
    const std::string ppm = dir.file("cut.ppm");
    writeBytes(ppm, bytes);
    const RunResult a = runZedpict({"encode", ppm, dir.file("a.pict")});
    const RunResult b = runZedpict({"encode", "-", dir.file("b.pict")}, ppm);
    EXPECT_NE(a.status, 0);
    EXPECT_EQ(a.status, b.status);
    EXPECT_EQ(linesOf(a.err).size(), 1u) << a.err;
    EXPECT_FALSE(fileExists(dir.file("a.pict")));
}

// Netpbm images that become indexed pictures, each encoded from the file (two passes) and from
// standard input (whole image).
enum class Source { Grey, Bilevel, Colours4, Colours16, Colours200, ManyColours, PlainPbm };

std::vector<uint8_t> sourceBytes(Source source) {
    switch (source) {
        case Source::Grey:
            return makePnm(greyPattern(kWidth, kHeight, false));
        case Source::Bilevel:
            return makePnm(greyPattern(kWidth, kHeight, true));
        case Source::PlainPbm: {
            const std::string text = "P1\n# plain\n5 3\n0 1 0 1 1\n1 0 0 0 1\n1 1 1 0 0\n";
            return std::vector<uint8_t>(text.begin(), text.end());
        }
        case Source::ManyColours:
            return makePnm(colourPattern(kWidth, kHeight));
        default:
            break;
    }
    const int colours = source == Source::Colours4 ? 4 : source == Source::Colours16 ? 16 : 200;
    Raster r = indexedPattern(kWidth, kHeight, colours);
    r.pixels = asRgb(r);
    r.channels = 3;
    r.palette.clear();
    return makePnm(r);
}

struct IndexedCase {
    const char *name;
    Source source;
    std::vector<std::string> options;
};

// `zedpict encode OPTIONS... IN OUT`.
std::vector<std::string> encodeCommand(const std::vector<std::string> &options,
                                       const std::string &in, const std::string &out) {
    std::vector<std::string> words = {"encode"};
    words.insert(words.end(), options.begin(), options.end());
    words.insert(words.end(), {in, out});
    return words;
}

class CliStreamIndexedEncode : public ::testing::TestWithParam<IndexedCase> {};

TEST_P(CliStreamIndexedEncode, FileInputEqualsStandardInput) {
    const IndexedCase &c = GetParam();
    TempDir dir;
    const std::string input = dir.file("in.pnm");
    writeBytes(input, sourceBytes(c.source));
    const std::vector<std::string> streamed =
        encodeCommand(c.options, input, dir.file("streamed.pict"));
    const std::vector<std::string> whole = encodeCommand(c.options, "-", dir.file("whole.pict"));
    const RunResult a = runZedpict(streamed);
    ASSERT_EQ(a.status, 0) << a.err;
    const RunResult b = runZedpict(whole, input);
    ASSERT_EQ(b.status, 0) << b.err;
    const std::vector<uint8_t> picture = readBytes(dir.file("streamed.pict"));
    EXPECT_GT(picture.size(), 512u);
    EXPECT_TRUE(picture == readBytes(dir.file("whole.pict")));
}

INSTANTIATE_TEST_SUITE_P(
    Sources, CliStreamIndexedEncode,
    ::testing::Values(
        IndexedCase{"grey_default", Source::Grey, {}},
        IndexedCase{"grey_d2", Source::Grey, {"--depth", "2"}},
        IndexedCase{"grey_d4", Source::Grey, {"--depth", "4"}},
        IndexedCase{"grey_d8_unpacked", Source::Grey, {"--depth", "8", "--compression", "none"}},
        IndexedCase{"bilevel_default", Source::Bilevel, {}},
        IndexedCase{"bilevel_d2", Source::Bilevel, {"--depth", "2"}},
        IndexedCase{"plain_pbm_default", Source::PlainPbm, {}},
        IndexedCase{"plain_pbm_d4", Source::PlainPbm, {"--depth", "4"}},
        IndexedCase{"colours4_d2", Source::Colours4, {"--depth", "2"}},
        IndexedCase{"colours4_d8", Source::Colours4, {"--depth", "8", "--dpi", "144"}},
        IndexedCase{"colours16_d4", Source::Colours16, {"--depth", "4"}},
        IndexedCase{"colours16_d2", Source::Colours16, {"--depth", "2"}},
        IndexedCase{"colours200_d8", Source::Colours200, {"--depth", "8"}},
        IndexedCase{"colours200_d4", Source::Colours200, {"--depth", "4"}},
        IndexedCase{"many_colours_d4", Source::ManyColours, {"--depth", "4"}},
        IndexedCase{"many_colours_d8", Source::ManyColours, {"--depth", "8"}}),
    [](const auto &info) { return std::string(info.param.name); });

// A photograph-like image with far more colours than 8 bits hold gets a palette chosen for
// it: its mean error is well below that of the fixed palette of 8 reds, 8 greens and 4 blues
// that served before, and every pixel is a colour of the palette.
TEST(CliStreamIndexedEncode, ManyColoursTakeAChosenPalette) {
    TempDir dir;
    Raster photo;
    photo.width = 160, photo.height = 120, photo.channels = 3;
    for (int y = 0; y < photo.height; ++y) {
        for (int x = 0; x < photo.width; ++x) {
            // A sky of blues above, a warm ground below, a soft ball in between.
            const double dx = x - 100.0, dy = y - 60.0;
            const double ball = std::max(0.0, 1.0 - (dx * dx + dy * dy) / 900.0);
            const double sky = y < 60 ? 1.0 : 0.0;
            photo.pixels.push_back(static_cast<uint8_t>(
                std::min(255.0, sky * (60 + y) + (1 - sky) * (150 + x / 4.0) + ball * 90)));
            photo.pixels.push_back(static_cast<uint8_t>(
                std::min(255.0, sky * (120 + y * 1.5) + (1 - sky) * (90 + y / 3.0) + ball * 40)));
            photo.pixels.push_back(static_cast<uint8_t>(
                std::min(255.0, sky * (230 - y) + (1 - sky) * (40 + x / 8.0) + ball * 20)));
        }
    }
    const std::string input = dir.file("photo.ppm");
    writeBytes(input, makePnm(photo));
    const std::string pict = dir.file("photo.pict");
    ASSERT_EQ(runZedpict({"encode", "--depth", "8", input, pict}).status, 0);
    const std::string png = dir.file("photo.png");
    const RunResult d = runZedpict({"decode", pict, png});
    ASSERT_EQ(d.status, 0) << d.err;
    Raster r;
    ASSERT_TRUE(readPngFile(png, r));
    ASSERT_EQ(r.channels, 3);
    ASSERT_EQ(r.pixels.size(), photo.pixels.size());
    std::set<std::vector<uint8_t>> entries;
    for (size_t k = 0; k < r.palette.size() / 3; ++k)
        entries.insert({r.palette[3 * k], r.palette[3 * k + 1], r.palette[3 * k + 2]});
    double chosen = 0, fixed = 0;
    for (size_t i = 0; i + 2 < r.pixels.size(); i += 3) {
        ASSERT_TRUE(entries.count({r.pixels[i], r.pixels[i + 1], r.pixels[i + 2]})) << i;
        for (int c = 0; c < 3; ++c) {
            const int v = photo.pixels[i + c];
            const int levels = c == 2 ? 3 : 7;  // 8 reds, 8 greens, 4 blues
            const int cube = (v * levels + 127) / 255 * 255 / levels;
            chosen += std::abs(v - r.pixels[i + c]);
            fixed += std::abs(v - cube);
        }
    }
    EXPECT_LT(chosen, fixed / 2) << "chosen " << chosen << ", fixed " << fixed;

    // With --dither the colours of each 8 x 8 block average closer to the photograph's.
    ASSERT_EQ(runZedpict({"encode", "--depth", "4", input, dir.file("plain.pict")}).status, 0);
    ASSERT_EQ(
        runZedpict({"encode", "--depth", "4", "--dither", input, dir.file("dither.pict")}).status,
        0);
    double blockError[2] = {0, 0};
    for (int k = 0; k < 2; ++k) {
        const std::string pict = dir.file(k == 0 ? "plain.pict" : "dither.pict");
        ASSERT_EQ(runZedpict({"decode", pict, dir.file("back.ppm")}).status, 0);
        Raster back;
        ASSERT_TRUE(parsePnm(readBytes(dir.file("back.ppm")), back));
        for (int by = 0; by < photo.height / 8; ++by)
            for (int bx = 0; bx < photo.width / 8; ++bx)
                for (int c = 0; c < 3; ++c) {
                    long want = 0, got = 0;
                    for (int y = by * 8; y < by * 8 + 8; ++y)
                        for (int x = bx * 8; x < bx * 8 + 8; ++x) {
                            const size_t i = (static_cast<size_t>(y) * photo.width + x) * 3 + c;
                            want += photo.pixels[i];
                            got += back.pixels[i];
                        }
                    blockError[k] += std::abs(want - got) / 64.0;
                }
    }
    EXPECT_LT(blockError[1], blockError[0])
        << "dithered " << blockError[1] << ", plain " << blockError[0];
}

// Images tall enough for a file's colour survey to be split into ranges of rows surveyed at
// once, and its rows mapped a band at a time (by threads of their own, on a machine with more
// than one processor), their colours changing from range to range: the picture is the one a
// pipe on standard input gives, where every row is read, surveyed and mapped in turn.
enum class Tall {
    FewInEachRange,      // 50 colours in each quarter, 200 in all
    ManyTogether,        // 100 in each quarter, 400 in all
    ManyInOneRange,      // 300 in the first quarter, 3 in the others
    ManyInTheLastRow,    // 256 colours, and a 257th in the last row only
    GreyButOnePixel,     // grey, one coloured pixel in the last row
    BilevelButOnePixel,  // black and white, one grey pixel in the last row (PGM)
    Bilevel,             // black and white (PGM)
    Transparent          // RGBA PAM, 40 colours, half of them less than opaque
};

// Rows of colour of 4500 bytes: a band of rows mapped at once holds tens of them, and the
// image tens of bands.
constexpr int kTallWidth = 1500;
constexpr int kTallHeight = 1031;  // no multiple of any number of ranges or bands

std::vector<uint8_t> tallBytes(Tall kind) {
    const bool grey = kind == Tall::BilevelButOnePixel || kind == Tall::Bilevel;
    const int channels = grey ? 1 : kind == Tall::Transparent ? 4 : 3;
    std::vector<uint8_t> pixels;
    uint32_t seed = 99;
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u, seed >> 8; };
    for (int y = 0; y < kTallHeight; ++y) {
        const int quarter = y * 4 / kTallHeight;
        const bool last = y == kTallHeight - 1;
        for (int x = 0; x < kTallWidth; ++x) {
            const uint32_t r = next();
            uint32_t c = 0;  // 0xRRGGBB, or the grey for PGM
            switch (kind) {
                case Tall::FewInEachRange:
                    c = 0x10305u * (quarter * 50 + r % 50);
                    break;
                case Tall::ManyTogether:
                    c = 0x10305u * (quarter * 100 + r % 100);
                    break;
                case Tall::ManyInOneRange:
                    c = quarter == 0 ? 0x10305u * (r % 300) : 0x404040u * (r % 3);
                    break;
                case Tall::ManyInTheLastRow:
                    c = last && x == 4 ? 0xFFFFFEu : 0x10305u * ((y * kTallWidth + x) % 256);
                    break;
                case Tall::GreyButOnePixel:
                    c = last && x == 4 ? 0x806040u : 0x010101u * (r % 200);
                    break;
                case Tall::BilevelButOnePixel:
                    c = last && x == 4 ? 128 : r % 2 ? 255 : 0;
                    break;
                case Tall::Bilevel:
                    c = r % 2 ? 255 : 0;
                    break;
                case Tall::Transparent:
                    c = 0x30507u * (r % 40);
                    break;
            }
            if (grey) {
                pixels.push_back(static_cast<uint8_t>(c));
                continue;
            }
            for (int shift : {16, 8, 0}) pixels.push_back(static_cast<uint8_t>(c >> shift));
            if (channels == 4) pixels.push_back(r % 40 < 20 ? 255 : static_cast<uint8_t>(r % 40));
        }
    }
    const std::string size = std::to_string(kTallWidth) + " " + std::to_string(kTallHeight);
    const std::string header = channels == 4
                                   ? "P7\nWIDTH " + std::to_string(kTallWidth) + "\nHEIGHT " +
                                         std::to_string(kTallHeight) +
                                         "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n"
                                   : std::string(grey ? "P5" : "P6") + "\n" + size + "\n255\n";
    std::vector<uint8_t> bytes(header.begin(), header.end());
    bytes.insert(bytes.end(), pixels.begin(), pixels.end());
    return bytes;
}

struct TallCase {
    const char *name;
    Tall kind;
    std::vector<std::string> options;
    int colorType, bitsPerSample;  // of the picture
};

void PrintTo(const TallCase &c, std::ostream *os) {
    *os << c.name;
}

class CliTallIndexedEncode : public ::testing::TestWithParam<TallCase> {};

TEST_P(CliTallIndexedEncode, FileInputEqualsStandardInput) {
    const TallCase &c = GetParam();
    TempDir dir;
    const std::string input = dir.file("in.pnm");
    writeBytes(input, tallBytes(c.kind));
    const std::vector<std::string> fromFile =
        encodeCommand(c.options, input, dir.file("file.pict"));
    const std::vector<std::string> fromStream =
        encodeCommand(c.options, "-", dir.file("stream.pict"));
    const RunResult a = runZedpict(fromFile);
    ASSERT_EQ(a.status, 0) << a.err;
    const RunResult b = runZedpictFromPipe(fromStream, tallBytes(c.kind));
    ASSERT_EQ(b.status, 0) << b.err;
    EXPECT_EQ(a.err.find("composited") != std::string::npos, c.kind == Tall::Transparent) << a.err;
    const std::vector<uint8_t> picture = readBytes(dir.file("file.pict"));
    EXPECT_GT(picture.size(), 512u);
    EXPECT_TRUE(picture == readBytes(dir.file("stream.pict")));
    const RunResult info = runZedpict({"info", "--json", dir.file("file.pict")});
    ASSERT_EQ(info.status, 0) << info.err;
    EXPECT_EQ(jsonInt(info.out, "colorType"), c.colorType);
    EXPECT_EQ(jsonInt(info.out, "bitsPerSample"), c.bitsPerSample);
}

// The lone job of a batch takes threads as a single encode does, the jobs of a batch of two
// one each: every way writes the same file.
TEST(CliTallIndexedEncode, BatchesWriteWhatASingleEncodeWrites) {
    TempDir dir;
    const std::string one = dir.file("one.pnm"), two = dir.file("two.pnm");
    writeBytes(one, tallBytes(Tall::FewInEachRange));
    writeBytes(two, tallBytes(Tall::FewInEachRange));
    ASSERT_EQ(mkdir(dir.file("lone").c_str(), 0700), 0);
    ASSERT_EQ(mkdir(dir.file("pair").c_str(), 0700), 0);
    const RunResult single = runZedpict({"encode", "--depth", "8", one, dir.file("single.pict")});
    ASSERT_EQ(single.status, 0) << single.err;
    const RunResult lone = runZedpict({"encode", "--depth", "8", "-o", dir.file("lone"), one});
    ASSERT_EQ(lone.status, 0) << lone.err;
    const RunResult pair =
        runZedpict({"encode", "--depth", "8", "-j", "2", "-o", dir.file("pair"), one, two});
    ASSERT_EQ(pair.status, 0) << pair.err;
    const std::vector<uint8_t> picture = readBytes(dir.file("single.pict"));
    ASSERT_GT(picture.size(), 512u);
    EXPECT_TRUE(picture == readBytes(dir.file("lone") + "/one.pict"));
    EXPECT_TRUE(picture == readBytes(dir.file("pair") + "/one.pict"));
    EXPECT_TRUE(picture == readBytes(dir.file("pair") + "/two.pict"));
}

INSTANTIATE_TEST_SUITE_P(
    Ranges, CliTallIndexedEncode,
    ::testing::Values(
        TallCase{"few_in_each_range", Tall::FewInEachRange, {"--depth", "8"}, 2, 8},
        TallCase{"many_together", Tall::ManyTogether, {"--depth", "8"}, 2, 8},
        TallCase{"many_together_d4", Tall::ManyTogether, {"--depth", "4"}, 2, 4},
        TallCase{"many_together_dither", Tall::ManyTogether, {"--depth", "8", "--dither"}, 2, 8},
        TallCase{"few_in_each_range_d1", Tall::FewInEachRange, {"--depth", "1"}, 0, 1},
        TallCase{"many_in_one_range", Tall::ManyInOneRange, {"--depth", "8"}, 2, 8},
        TallCase{"many_in_the_last_row", Tall::ManyInTheLastRow, {"--depth", "8"}, 2, 8},
        TallCase{"grey_but_one_pixel", Tall::GreyButOnePixel, {"--depth", "4"}, 2, 4},
        TallCase{"bilevel_but_one_pixel", Tall::BilevelButOnePixel, {}, 2, 8},
        TallCase{"bilevel", Tall::Bilevel, {}, 0, 1},
        TallCase{"transparent", Tall::Transparent, {"--depth", "8"}, 2, 8}),
    [](const auto &info) { return std::string(info.param.name); });

// Their colours, where 8 bits hold them all, come back exactly.
TEST(CliTallIndexedEncode, ColoursOfEveryRangeComeBack) {
    for (const Tall kind : {Tall::FewInEachRange, Tall::ManyInTheLastRow}) {
        TempDir dir;
        const std::vector<uint8_t> bytes = tallBytes(kind);
        writeBytes(dir.file("in.ppm"), bytes);
        const std::string pict = dir.file("out.pict");
        const RunResult enc = runZedpict({"encode", "--depth", "8", dir.file("in.ppm"), pict});
        ASSERT_EQ(enc.status, 0) << enc.err;
        ASSERT_EQ(runZedpict({"decode", pict, dir.file("back.ppm")}).status, 0);
        Raster back;
        ASSERT_TRUE(parsePnm(readBytes(dir.file("back.ppm")), back));
        Raster in;
        ASSERT_TRUE(parsePnm(bytes, in));
        if (kind == Tall::FewInEachRange) {
            EXPECT_TRUE(back.pixels == in.pixels);
        } else {
            // 257 colours: chosen ones, every pixel close to its own.
            ASSERT_EQ(back.pixels.size(), in.pixels.size());
            int worst = 0;
            for (size_t i = 0; i < in.pixels.size(); ++i)
                worst = std::max(worst, std::abs(int{in.pixels[i]} - back.pixels[i]));
            EXPECT_LE(worst, 24);
        }
    }
}

// A tall image cut short fails as from a pipe, before any thread reads past its end.
TEST(CliTallIndexedEncode, CutImageFailsAsFromStandardInput) {
    TempDir dir;
    std::vector<uint8_t> bytes = tallBytes(Tall::ManyTogether);
    bytes.resize(bytes.size() - 3 * kTallWidth * 200);
    const std::string ppm = dir.file("cut.ppm");
    writeBytes(ppm, bytes);
    const RunResult a = runZedpict({"encode", "--depth", "8", ppm, dir.file("a.pict")});
    const RunResult b =
        runZedpictFromPipe({"encode", "--depth", "8", "-", dir.file("b.pict")}, bytes);
    EXPECT_NE(a.status, 0);
    EXPECT_EQ(a.status, b.status);
    ASSERT_EQ(linesOf(a.err).size(), 1u) << a.err;
    EXPECT_NE(a.err.find("ends early"), std::string::npos) << a.err;
    EXPECT_EQ(a.err.substr(a.err.rfind(": ")), b.err.substr(b.err.rfind(": "))) << b.err;
    EXPECT_FALSE(fileExists(dir.file("a.pict")));
}

// A PGM whose rows stop early fails in the first pass, as from standard input, and leaves no
// picture.
TEST(CliStreamIndexedEncode, CutImageFailsAsFromStandardInput) {
    TempDir dir;
    std::vector<uint8_t> bytes = makePnm(greyPattern(kWidth, kHeight, false));
    bytes.resize(bytes.size() - kWidth);
    const std::string pgm = dir.file("cut.pgm");
    writeBytes(pgm, bytes);
    const RunResult a = runZedpict({"encode", "--depth", "4", pgm, dir.file("a.pict")});
    const RunResult b = runZedpict({"encode", "--depth", "4", "-", dir.file("b.pict")}, pgm);
    EXPECT_NE(a.status, 0);
    EXPECT_EQ(a.status, b.status);
    EXPECT_EQ(linesOf(a.err).size(), 1u) << a.err;
    EXPECT_FALSE(fileExists(dir.file("a.pict")));
}

}  // namespace
