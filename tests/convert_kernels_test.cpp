// Sample widening against a per-sample reference for every width around the steps the
// kernels take (eight host bytes at a time, eight packed bytes inverted at a time).
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "read/convert.h"
#include "zedpict.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Sample k of a packed row, the first sample in the highest bits.
unsigned sampleAt(const Bytes &row, uint32_t k, int bits) {
    const uint32_t bit = k * bits;
    return (row[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
}

uint8_t referenceByte(unsigned v, int bits, int mode, bool invert) {
    const unsigned m = (1u << bits) - 1;
    const unsigned u = invert ? m - v : v;
    if (mode == 1) return static_cast<uint8_t>(u);
    if (mode == 2) return static_cast<uint8_t>(u << (8 - bits));
    return static_cast<uint8_t>((u * 255 + (m >> 1)) / m);
}

TEST(ConvertKernels, WideningMatchesThePerSampleRule) {
    std::mt19937 rng(9);
    for (int bits : {1, 2, 4}) {
        for (int16_t lineMode : {0, 1, 2, 3, 4096, 4097, 4098, 4099}) {
            const int mode = lineMode % 4096;
            const bool invert = lineMode >= 4096;
            for (uint32_t count = 0; count < 140; ++count) {
                Bytes row((count * bits + 7) / 8 + 1);
                for (uint8_t &b : row) b = static_cast<uint8_t>(rng());
                Bytes expected;
                if (mode == 0) {
                    for (size_t i = 0; i < (count * bits + 7) / 8; ++i)
                        expected.push_back(static_cast<uint8_t>(invert ? ~row[i] : row[i]));
                } else {
                    for (uint32_t k = 0; k < count; ++k)
                        expected.push_back(
                            referenceByte(sampleAt(row, k, bits), bits, mode, invert));
                }
                Bytes out(expected.size() + 1, 0xCD);
                zed::expandSamples(out.data(), row.data(), count, bits, lineMode);
                EXPECT_EQ(out.back(), 0xCD) << "written past the line";
                out.pop_back();
                ASSERT_EQ(out, expected)
                    << bits << " bits, line mode " << lineMode << ", " << count << " samples";
            }
        }
    }
}

}  // namespace
