// Conversions that run a line at a time (pictures into PPM or PGM files, binary PPM files into
// direct-colour and 1-bit pictures) give exactly what the whole-image path gives. Standard input
// and standard output always take the whole-image path, so they serve as the reference.
#include <gtest/gtest.h>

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

}  // namespace
