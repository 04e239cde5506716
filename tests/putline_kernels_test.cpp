// The writer's line kernels against per-pixel references: packing one sample per byte into
// 1-, 2- and 4-bit rows, and splitting red, green, blue into planes, for every width around
// the steps the kernels take and at unaligned addresses.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "write/rows.h"
#include "zedpict.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Sample k is the low bits of byte k in line mode 1, its top bits otherwise; the first sample
// is the highest of its byte, and a last partial byte is completed with zero bits.
Bytes referencePack(const uint8_t *src, uint32_t width, unsigned bits, int16_t lineMode) {
    Bytes out((width * bits + 7) / 8, 0);
    for (uint32_t k = 0; k < width; ++k) {
        const unsigned v =
            lineMode == ZED_LINE_INDEX ? src[k] & ((1u << bits) - 1) : src[k] >> (8 - bits);
        const unsigned bit = k * bits;
        out[bit / 8] = static_cast<uint8_t>(out[bit / 8] | v << (8 - bits - bit % 8));
    }
    return out;
}

TEST(PutLineKernels, PackSamplesMatchesThePerPixelRule) {
    std::mt19937 rng(5);
    for (unsigned bits : {1u, 2u, 4u}) {
        for (int16_t mode : {ZED_LINE_INDEX, ZED_LINE_HIGH, ZED_LINE_SCALED}) {
            for (uint32_t width = 0; width < 80; ++width) {
                Bytes line(width + 3);
                for (uint8_t &b : line) b = static_cast<uint8_t>(rng());
                const uint8_t *src = line.data() + width % 3;  // any alignment
                Bytes out((width * bits + 7) / 8 + 1, 0xCD);
                const uint32_t n = zed::packSamples(out.data(), src, width, bits, mode);
                const Bytes expected = referencePack(src, width, bits, mode);
                ASSERT_EQ(n, expected.size()) << bits << " bits, width " << width;
                EXPECT_EQ(out[n], 0xCD) << "written past the row";
                out.resize(n);
                ASSERT_EQ(out, expected) << bits << " bits, mode " << mode << ", width " << width;
            }
        }
    }
}

TEST(PutLineKernels, SplitPlanesMatchesThePerPixelRule) {
    std::mt19937 rng(6);
    for (uint32_t pixels = 0; pixels < 40; ++pixels) {
        Bytes line(3 * pixels + 1);
        for (uint8_t &b : line) b = static_cast<uint8_t>(rng());
        const uint8_t *src = line.data() + pixels % 2;
        Bytes planes(3 * pixels + 1, 0xCD);
        zed::splitPlanes(planes.data(), src, pixels);
        EXPECT_EQ(planes[3 * pixels], 0xCD) << "written past the planes";
        for (uint32_t i = 0; i < pixels; ++i) {
            ASSERT_EQ(planes[i], src[3 * i]) << "red " << i << " of " << pixels;
            ASSERT_EQ(planes[pixels + i], src[3 * i + 1]) << "green " << i << " of " << pixels;
            ASSERT_EQ(planes[2 * pixels + i], src[3 * i + 2]) << "blue " << i << " of " << pixels;
        }
    }
}

}  // namespace
