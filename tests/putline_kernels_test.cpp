// The writer's line kernels against per-pixel references: packing one sample per byte into
// 1-, 2- and 4-bit rows, and splitting red, green, blue into planes, for every width around
// the steps the kernels take and at unaligned addresses. The vector kernels (16-bit words,
// planes, the PackBits encoders) give the bytes of their plain versions at every width
// around a vector's length and at every alignment.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "pict/kernels.h"
#include "pict/packbits.h"
#include "support/kernel_targets.h"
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
    zedtest::forEachKernelTarget([&] {
        std::mt19937 rng(5);
        for (unsigned bits : {1u, 2u, 4u}) {
            for (int16_t mode : {ZED_LINE_INDEX, ZED_LINE_HIGH, ZED_LINE_SCALED}) {
                // Every width around the steps of the kernels, then past two vectors of 64 bytes.
                for (uint32_t width = 0; width < 1200; width += width < 140 ? 1 : 13) {
                    Bytes line(width + 3);
                    for (uint8_t &b : line) b = static_cast<uint8_t>(rng());
                    const uint8_t *src = line.data() + width % 3;  // any alignment
                    Bytes out((width * bits + 7) / 8 + 1, 0xCD);
                    const uint32_t n = zed::packSamples(out.data(), src, width, bits, mode);
                    const Bytes expected = referencePack(src, width, bits, mode);
                    ASSERT_EQ(n, expected.size()) << bits << " bits, width " << width;
                    EXPECT_EQ(out[n], 0xCD) << "written past the row";
                    out.resize(n);
                    ASSERT_EQ(out, expected)
                        << bits << " bits, mode " << mode << ", width " << width;
                }
            }
        }
    });
}

TEST(PutLineKernels, SplitPlanesMatchesThePerPixelRule) {
    zedtest::forEachKernelTarget([&] {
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
                ASSERT_EQ(planes[2 * pixels + i], src[3 * i + 2])
                    << "blue " << i << " of " << pixels;
            }
        }
    });
}

// Widths up to past two vectors of 64 bytes (the widest target) and every offset of a
// source and a destination within 8 bytes.
constexpr uint32_t kMaxWidth = 140;
constexpr uint32_t kOffsets = 8;

Bytes randomBytes(std::mt19937 &rng, size_t n) {
    Bytes b(n);
    for (uint8_t &x : b) x = static_cast<uint8_t>(rng());
    return b;
}

// A writer kernel from `in` bytes per pixel of line into `out` bytes per pixel of row.
struct WriterKernel {
    const char *name;
    uint32_t in, out;
    void (*vector)(uint8_t *dst, const uint8_t *src, uint32_t width);
    void (*plain)(uint8_t *dst, const uint8_t *src, uint32_t width);
};

const WriterKernel kWriterKernels[] = {
    {"splitPlanes", 3, 3, zed::splitPlanes, zed::scalar::splitPlanes},
    {"wordsFromRgb", 3, 2, zed::wordsFromRgb, zed::scalar::wordsFromRgb},
};

TEST(PutLineKernels, VectorKernelsGiveThePlainBytes) {
    zedtest::forEachKernelTarget([&] {
        std::mt19937 rng(7);
        for (const WriterKernel &k : kWriterKernels) {
            for (uint32_t width = 0; width <= kMaxWidth; ++width) {
                for (uint32_t offset = 0; offset < kOffsets; ++offset) {
                    const Bytes line = randomBytes(rng, k.in * width + kOffsets);
                    const uint8_t *src = line.data() + offset;
                    Bytes expected(k.out * width + 1, 0xCD);
                    Bytes got(k.out * width + kOffsets + 1, 0xCD);
                    k.plain(expected.data(), src, width);
                    uint8_t *dst = got.data() + (kOffsets - 1 - offset);
                    k.vector(dst, src, width);
                    ASSERT_TRUE(std::equal(expected.begin(), expected.end() - 1, dst))
                        << k.name << ", width " << width << ", offset " << offset;
                    EXPECT_EQ(dst[k.out * width], 0xCD) << k.name << ": written past the row";
                }
            }
        }
    });
}

TEST(PutLineKernels, SixteenBitWordsMatchThePerPixelRule) {
    zedtest::forEachKernelTarget([&] {
        std::mt19937 rng(8);
        const Bytes line = randomBytes(rng, 3 * kMaxWidth);
        Bytes row(2 * kMaxWidth);
        zed::wordsFromRgb(row.data(), line.data(), kMaxWidth);
        for (uint32_t i = 0; i < kMaxWidth; ++i) {
            const unsigned r = line[3 * i] >> 3, g = line[3 * i + 1] >> 3, b = line[3 * i + 2] >> 3;
            // Two bytes per pixel, the high byte first.
            ASSERT_EQ(row[2 * i] << 8 | row[2 * i + 1], r << 10 | g << 5 | b) << "pixel " << i;
        }
    });
}

// Rows of runs of every length up to past 128 between stretches of noise, with pairs and
// triples of equal units at every place around a vector's length.
template <class Unit>
std::vector<Unit> runsRow(std::mt19937 &rng, uint32_t n) {
    std::vector<Unit> row;
    while (row.size() < n) {
        const uint32_t kind = rng() % 4;
        const uint32_t length = kind == 0 ? 1 + rng() % 200 : 1 + rng() % 4;
        const auto unit = static_cast<Unit>(kind == 3 ? row.empty() ? 0 : row.back() : rng());
        for (uint32_t k = 0; k < length && row.size() < n; ++k) {
            row.push_back(kind == 1 ? static_cast<Unit>(rng()) : unit);
        }
    }
    return row;
}

// 16-bit words as a row stores them: two bytes each, the high byte first.
Bytes fileOrder(const std::vector<uint16_t> &words) {
    Bytes bytes;
    for (uint16_t w : words) {
        bytes.push_back(static_cast<uint8_t>(w >> 8));
        bytes.push_back(static_cast<uint8_t>(w));
    }
    return bytes;
}

TEST(PutLineKernels, VectorPackBitsGivesThePlainBytes) {
    zedtest::forEachKernelTarget([&] {
        std::mt19937 rng(10);
        for (uint32_t n = 0; n <= 600; n += n < 200 ? 1 : 37) {
            for (int round = 0; round < 4; ++round) {
                // Bytes: from an odd address as often as not.
                const std::vector<uint8_t> bytes = runsRow<uint8_t>(rng, n + 1);
                const uint8_t *src = bytes.data() + round % 2;
                Bytes plain(zed::packBitsBound(n)), vector(zed::packBitsBound(n) + 1, 0xCD);
                const uint32_t plainLength = zed::scalar::packBitsBytes(n, plain.data(), src);
                const uint32_t vectorLength = zed::packBitsBytes(n, vector.data(), src);
                ASSERT_EQ(vectorLength, plainLength) << "bytes, n " << n << ", round " << round;
                ASSERT_TRUE(std::equal(plain.begin(), plain.begin() + plainLength, vector.begin()))
                    << "bytes, n " << n << ", round " << round;
                EXPECT_EQ(vector[vectorLength], 0xCD) << "bytes, n " << n << ": written past";

                const Bytes words = fileOrder(runsRow<uint16_t>(rng, n + 1));
                const uint8_t *wsrc = words.data() + 2 * (round % 2);
                Bytes wplain(2 * zed::packBitsBound(n)),
                    wvector(2 * zed::packBitsBound(n) + 1, 0xCD);
                const uint32_t wplainLength = zed::scalar::packBitsWords(n, wplain.data(), wsrc);
                const uint32_t wvectorLength = zed::packBitsWords(n, wvector.data(), wsrc);
                ASSERT_EQ(wvectorLength, wplainLength) << "words, n " << n << ", round " << round;
                ASSERT_TRUE(
                    std::equal(wplain.begin(), wplain.begin() + wplainLength, wvector.begin()))
                    << "words, n " << n << ", round " << round;
                EXPECT_EQ(wvector[wvectorLength], 0xCD) << "words, n " << n << ": written past";
            }
        }
    });
}

}  // namespace
