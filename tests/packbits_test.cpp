// PackBits encoders by byte and by 16-bit word: the format's cases, the 128-unit limits, the
// worst-case length, and a decode of random rows by an independent decoder.
#include "pict/packbits.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "support/oracles.h"

using namespace zed;

namespace {

using Bytes = std::vector<uint8_t>;

// Fills the output with 0xCD and makes it one byte longer than the bound, so the marker at out[n]
// exists even when packing uses the whole bound: 128 distinct bytes pack to 129, in a buffer of
// 130. The result is cut to the packed length, so callers can compare whole vectors.
Bytes packBytes(const Bytes &src) {
    Bytes out(packBitsBound(static_cast<uint32_t>(src.size())) + 1, 0xCD);
    const uint32_t n = packBitsBytes(static_cast<uint32_t>(src.size()), out.data(), src.data());
    EXPECT_LE(n, packBitsBound(static_cast<uint32_t>(src.size())));
    EXPECT_EQ(out[n], 0xCD);  // nothing written past the packed length
    out.resize(n);
    return out;
}

Bytes packWords(const std::vector<uint16_t> &src) {
    const auto units = static_cast<uint32_t>(src.size());
    // Worst case for words: two bytes each plus one flag for every 128 words or part of them, so
    // 200 words give 400 + 2 = 402.
    const uint32_t bound = 2 * units + (units + 127) / 128;
    Bytes out(bound + 1, 0xCD);
    Bytes row;  // the words as a row stores them, high byte first
    for (uint16_t w : src) {
        row.push_back(static_cast<uint8_t>(w >> 8));
        row.push_back(static_cast<uint8_t>(w));
    }
    const uint32_t n = packBitsWords(units, out.data(), row.data());
    EXPECT_LE(n, bound);
    EXPECT_EQ(out[n], 0xCD);
    out.resize(n);
    return out;
}

// Decodes runs of `unit` bytes; fails the test on a flag the encoder must not produce
// (0x80, 0xFF) or on data that ends inside a run.
Bytes unpack(const Bytes &packed, size_t unit) {
    zedtest::UnpackedRuns r = zedtest::unpackRuns(packed, unit);
    EXPECT_EQ(r.fault, "");
    return r.bytes;
}

Bytes repeated(size_t n, uint8_t v) {
    return Bytes(n, v);
}

// The values step by 7 modulo 256, so neighbours differ even where the byte wraps, and the encoder
// can only emit literals.
Bytes distinct(size_t n) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i * 7 + 1);  // no equal neighbours
    return b;
}

// Takes the half-open range [from, to); `to` must not exceed the size of `b`.
Bytes slice(const Bytes &b, size_t from, size_t to) {
    return Bytes(b.begin() + from, b.begin() + to);
}

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes &p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

struct ByteCase {
    const char *name;
    Bytes src, packed;
};

// Test output names the case, not its bytes.
void PrintTo(const ByteCase &c, std::ostream *os) {
    *os << c.name;
}

class PackBytesTest : public ::testing::TestWithParam<ByteCase> {};

TEST_P(PackBytesTest, EncodesAsTheFormatSays) {
    const ByteCase &c = GetParam();
    EXPECT_EQ(packBytes(c.src), c.packed);
}

// A literal's flag is its count less one, and a run's flag is 257 less its count: 3 equal bytes
// give 0xFE, 128 give 0x81. Runs start at three units, so the two zeros left over from 130 become
// the literal 0x01, 0x00, 0x00. The 200 distinct bytes split into 128 (0x7F) and 72 (0x47). The
// names become part of the test names, where GoogleTest accepts no spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(
    Cases, PackBytesTest,
    ::testing::Values(
        ByteCase{"empty", {}, {}}, ByteCase{"single", {0x41}, {0x00, 0x41}},
        ByteCase{"runThenLiteral", {0x41, 0x41, 0x41, 0x42}, {0xFE, 0x41, 0x00, 0x42}},
        ByteCase{"pairStaysLiteral", {0x41, 0x41, 0x42}, {0x02, 0x41, 0x41, 0x42}},
        ByteCase{"literalThenRun", {1, 2, 9, 9, 9, 9}, {0x01, 1, 2, 0xFD, 9}},
        ByteCase{"runThenPair", {5, 5, 5, 5, 5, 7, 7}, {0xFC, 5, 0x01, 7, 7}},
        ByteCase{"130Zeros", repeated(130, 0), {0x81, 0x00, 0x01, 0x00, 0x00}},
        ByteCase{"128Equal", repeated(128, 3), {0x81, 3}},
        ByteCase{"129Equal", repeated(129, 3), {0x81, 3, 0x00, 3}},
        ByteCase{"131Equal", repeated(131, 3), {0x81, 3, 0xFE, 3}},
        ByteCase{
            "200Distinct", distinct(200),
            concat({{0x7F}, slice(distinct(200), 0, 128), {0x47}, slice(distinct(200), 128, 200)})},
        ByteCase{"128Distinct", distinct(128), concat({{0x7F}, distinct(128)})}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(PackWordsTest, EncodesAsTheFormatSays) {
    EXPECT_EQ(packWords({0x1234, 0x1234, 0x1234, 0x5678}),
              (Bytes{0xFE, 0x12, 0x34, 0x00, 0x56, 0x78}));
    EXPECT_EQ(packWords({0x1234, 0x1234, 0x5678}),
              (Bytes{0x02, 0x12, 0x34, 0x12, 0x34, 0x56, 0x78}));
    EXPECT_EQ(packWords({}), Bytes{});
    // Flags count words, not bytes: 0x81 covers 128 words, and 0x01 introduces the remaining two
    // as four literal bytes.
    EXPECT_EQ(packWords(std::vector<uint16_t>(130, 0xABCD)),
              (Bytes{0x81, 0xAB, 0xCD, 0x01, 0xAB, 0xCD, 0xAB, 0xCD}));
    // Words equal in one byte only are not a run.
    EXPECT_EQ(packWords({0x1200, 0x1201, 0x1202}),
              (Bytes{0x02, 0x12, 0x00, 0x12, 0x01, 0x12, 0x02}));
}

TEST(PackWordsTest, LiteralsHoldAtMost128Words) {
    std::vector<uint16_t> src(200);
    // Neighbours differ by 257, so both bytes change and no run forms; the largest value, 51146,
    // still fits in 16 bits.
    for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint16_t>(i * 257 + 3);
    const Bytes packed = packWords(src);
    // Flag, 128 words, flag, 72 words: 402 bytes, with the second flag at index 257. The assertion
    // stops the test before the indexing below if the size is wrong.
    ASSERT_EQ(packed.size(), 1 + 256 + 1 + 144u);
    EXPECT_EQ(packed[0], 0x7F);
    EXPECT_EQ(packed[257], 0x47);
    EXPECT_EQ(packed[1], 0x00);  // high byte first
    EXPECT_EQ(packed[2], 0x03);
}

// The lengths sit on both sides of multiples of 128, where one more unit costs another flag: 128
// bytes pack to 129, but 129 pack to 131.
TEST(PackBitsBoundTest, DistinctBytesReachTheBoundExactly) {
    for (uint32_t n : {1u, 2u, 127u, 128u, 129u, 255u, 256u, 257u, 1000u, 49149u}) {
        const Bytes packed = packBytes(distinct(n));
        EXPECT_EQ(packed.size(), n + (n + 127) / 128) << n;
        EXPECT_EQ(packBitsBound(n), n + (n + 127) / 128) << n;
    }
}

// The fixed seed makes each trial repeatable, so the trial number in a failure message identifies
// the row. A length of 0 can occur as well.
TEST(PackBitsRoundTrip, RandomRowsWithRunsDecodeToThemselves) {
    std::mt19937 rng(20261231);
    for (int trial = 0; trial < 400; ++trial) {
        const size_t n = rng() % 1200;
        Bytes src;
        std::vector<uint16_t> words;
        while (src.size() < n) {
            // Runs of 1 to 300 units around the 2, 3, 128 and 129 boundaries.
            static const size_t lengths[] = {1, 1, 2, 3, 4, 127, 128, 129, 130, 300};
            // Cutting the last stretch to what is left ends the row at exactly n units; `words`
            // grows by the same lengths, so one loop condition serves both.
            const size_t len = std::min(lengths[rng() % 10], n - src.size());
            const auto v = static_cast<uint8_t>(rng() % 4);
            src.insert(src.end(), len, v);
            // The added bit is drawn once per stretch, so its words stay equal, yet neighbouring
            // stretches may differ in the low byte alone, such as 0x0202 beside 0x0203.
            words.insert(words.end(), len, static_cast<uint16_t>(v * 0x0101 + (rng() % 2)));
        }
        EXPECT_EQ(unpack(packBytes(src), 1), src) << "trial " << trial;
        Bytes wordBytes;
        for (uint16_t w : words) {
            wordBytes.push_back(static_cast<uint8_t>(w >> 8));
            wordBytes.push_back(static_cast<uint8_t>(w));
        }
        EXPECT_EQ(unpack(packWords(words), 2), wordBytes) << "trial " << trial;
    }
}

}  // namespace
