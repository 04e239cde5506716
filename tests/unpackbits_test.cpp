// PackBits decoding by byte and by word: the run forms, the end of the packed data, and the
// bounds on both sides.
#include <gtest/gtest.h>

#include <vector>

#include "pict/packbits.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes repeat(size_t n, uint8_t v) {
    return Bytes(n, v);
}
Bytes cat(Bytes a, const Bytes &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct Case {
    const char *name;
    Bytes packed;
    int unitSize;
    Bytes expected;
};

// Test output names the case, not its bytes.
void PrintTo(const Case &c, std::ostream *os) {
    *os << c.name;
}

class UnpackBitsTest : public ::testing::TestWithParam<Case> {};

TEST_P(UnpackBitsTest, DecodesTheRuns) {
    const Case &c = GetParam();
    // A sentinel behind the expected output shows that nothing more is written.
    Bytes out(c.expected.size() + 16, 0xEE);
    const uint32_t written =
        zed::unpackBits(out.data(), static_cast<uint32_t>(out.size()), c.packed.data(),
                        static_cast<uint32_t>(c.packed.size()), c.unitSize);
    EXPECT_EQ(written, c.expected.size());
    EXPECT_EQ(Bytes(out.begin(), out.begin() + c.expected.size()), c.expected);
    for (size_t i = c.expected.size(); i < out.size(); ++i) ASSERT_EQ(out[i], 0xEE) << i;
}

INSTANTIATE_TEST_SUITE_P(
    Runs, UnpackBitsTest,
    ::testing::Values(
        Case{"literal3", {0x02, 0x41, 0x42, 0x43}, 1, {0x41, 0x42, 0x43}},
        Case{"repeat3", {0xFE, 0x41}, 1, {0x41, 0x41, 0x41}},
        Case{"repeat129", {0x80, 0x00}, 1, repeat(129, 0)},
        Case{"literal1", {0x00, 0x41}, 1, {0x41}},
        Case{"literal128", cat({0x7F}, repeat(128, 7)), 1, repeat(128, 7)},
        Case{"mixed", {0xFE, 0x41, 0x00, 0x42}, 1, {0x41, 0x41, 0x41, 0x42}},
        Case{"wordRepeat", {0xFF, 0x12, 0x34}, 2, {0x12, 0x34, 0x12, 0x34}},
        Case{"wordLiteral", {0x01, 0x12, 0x34, 0x56, 0x78}, 2, {0x12, 0x34, 0x56, 0x78}},
        Case{"wordRepeat129",
             {0x80, 0xAB, 0xCD},
             2,
             [] {
                 Bytes b;
                 for (int i = 0; i < 129; ++i) b.insert(b.end(), {0xAB, 0xCD});
                 return b;
             }()},
        Case{"wordRepeatEqualBytes", {0xFD, 0x05, 0x05}, 2, repeat(8, 5)},
        // Data a run asks for beyond the packed bytes counts as zero.
        Case{"literalCutShort", {0x03, 0x41, 0x42}, 1, {0x41, 0x42, 0x00, 0x00}},
        Case{"repeatWithoutData", {0xFE}, 1, {0x00, 0x00, 0x00}},
        Case{"wordLiteralCutShort", {0x01, 0x12, 0x34, 0x56}, 2, {0x12, 0x34, 0x56, 0x00}},
        Case{"wordRepeatHalfData", {0xFF, 0x12}, 2, {0x12, 0x00, 0x12, 0x00}},
        Case{"empty", {}, 1, {}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(UnpackBits, StopsWhenThePackedBytesAreConsumed) {
    // Only the first 4 of these bytes are the row's; the rest must not be decoded.
    const Bytes packed = {0xFE, 0x41, 0x00, 0x42, 0x7F, 0x99, 0x99};
    Bytes out(300, 0xEE);
    EXPECT_EQ(zed::unpackBits(out.data(), 300, packed.data(), 4, 1), 4u);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 5), (Bytes{0x41, 0x41, 0x41, 0x42, 0xEE}));
}

struct ClipCase {
    const char *name;
    Bytes packed;
    int unitSize;
    uint32_t capacity;
    Bytes expected;
};

// Test output names the case, not its bytes.
void PrintTo(const ClipCase &c, std::ostream *os) {
    *os << c.name;
}

class UnpackBitsClipTest : public ::testing::TestWithParam<ClipCase> {};

TEST_P(UnpackBitsClipTest, NeverWritesPastTheCapacity) {
    const ClipCase &c = GetParam();
    // The destination is exactly `capacity` bytes long, so the sanitizer sees any overrun.
    std::vector<uint8_t> out(c.capacity, 0xEE);
    std::vector<uint8_t> src = c.packed;
    const uint32_t written = zed::unpackBits(out.data(), c.capacity, src.data(),
                                             static_cast<uint32_t>(src.size()), c.unitSize);
    EXPECT_EQ(written, c.expected.size());
    EXPECT_EQ(Bytes(out.begin(), out.begin() + written), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Overruns, UnpackBitsClipTest,
    ::testing::Values(
        ClipCase{"repeatClipped", {0x80, 0x07}, 1, 5, repeat(5, 7)},
        ClipCase{"literalClipped", {0x03, 1, 2, 3, 4}, 1, 2, {1, 2}},
        ClipCase{"laterRunsDropped", {0x00, 1, 0xFE, 2, 0x00, 3}, 1, 3, {1, 2, 2}},
        ClipCase{"wordRepeatOddCapacity", {0xFE, 0x12, 0x34}, 2, 5, {0x12, 0x34, 0x12, 0x34, 0x12}},
        ClipCase{"wordLiteralClipped", {0x01, 1, 2, 3, 4}, 2, 3, {1, 2, 3}},
        ClipCase{"zeroCapacity", {0x00, 1}, 1, 0, {}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(UnpackBits, ClipsAtTheRowBufferSize) {
    // 600 runs of 129 bytes ask for 77400 bytes; a 65535-byte row buffer takes what fits.
    Bytes packed;
    for (int i = 0; i < 600; ++i) packed.insert(packed.end(), {0x80, static_cast<uint8_t>(i)});
    std::vector<uint8_t> out(65535);
    const uint32_t written =
        zed::unpackBits(out.data(), 65535, packed.data(), static_cast<uint32_t>(packed.size()), 1);
    EXPECT_EQ(written, 65535u);
    EXPECT_EQ(out[65534], static_cast<uint8_t>(65534 / 129));
}

}  // namespace
