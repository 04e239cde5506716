// Sample widening against a per-sample reference for every width around the steps the
// kernels take (eight host bytes at a time, eight packed bytes inverted at a time); the
// vector kernels of direct pixels against their plain versions and the per-pixel rule, at
// every width around a vector's length and every alignment.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "pict/kernels.h"
#include "pict/packbits.h"
#include "read/convert.h"
#include "support/kernel_targets.h"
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
    zedtest::forEachKernelTarget([&] {
        std::mt19937 rng(9);
        for (int bits : {1, 2, 4}) {
            for (int16_t lineMode : {0, 1, 2, 3, 4096, 4097, 4098, 4099}) {
                const int mode = lineMode % 4096;
                const bool invert = lineMode >= 4096;
                // Every count around the steps of the kernels, then past two vectors of 64 bytes.
                for (uint32_t count = 0; count < 1200; count += count < 140 ? 1 : 13) {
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
    });
}

constexpr uint32_t kMaxWidth = 140;  // past two vectors of 64 bytes, the widest target
constexpr uint32_t kOffsets = 8;

// A reading kernel from `in` bytes per pixel of a decoded row into `out` host bytes, the
// four-plane kernel reading planes `stride` bytes apart.
struct ReaderKernel {
    const char *name;
    uint32_t in;
    void (*vector)(uint8_t *dst, uint32_t out, const uint8_t *row, uint32_t n);
    void (*plain)(uint8_t *dst, uint32_t out, const uint8_t *row, uint32_t n);
    unsigned outs = 1u << 1 | 1u << 3 | 1u << 4;  // bit `out` set: the kernel makes such pixels
};

// Planes n bytes apart: red, green, blue, then alpha.
template <void (*F)(uint8_t *, uint32_t, const uint8_t *, const uint8_t *, const uint8_t *,
                    const uint8_t *, uint32_t)>
void fromPlanes(uint8_t *dst, uint32_t out, const uint8_t *row, uint32_t n) {
    F(dst, out, row, row + n, row + 2 * n, row + 3 * n, n);
}

// Indices through a table whose entry i is i, 255 - i, i ^ 0x5A, 7 * i.
const uint8_t *testPalette() {
    static uint8_t table[1024];
    for (int i = 0; i < 256; ++i) {
        table[4 * i] = static_cast<uint8_t>(i);
        table[4 * i + 1] = static_cast<uint8_t>(255 - i);
        table[4 * i + 2] = static_cast<uint8_t>(i ^ 0x5A);
        table[4 * i + 3] = static_cast<uint8_t>(7 * i);
    }
    return table;
}

template <void (*F)(uint8_t *, uint32_t, const uint8_t *, uint32_t, const uint8_t *)>
void fromIndices(uint8_t *dst, uint32_t out, const uint8_t *row, uint32_t n) {
    F(dst, out, row, n, testPalette());
}

// The same with every index below 16, as in 1-, 2- and 4-bit pictures, or all but the last,
// which is 200. The indices are copied to the same alignment as the row.
template <void (*F)(uint8_t *, uint32_t, const uint8_t *, uint32_t, const uint8_t *), bool BigLast>
void fromSmallIndices(uint8_t *dst, uint32_t out, const uint8_t *row, uint32_t n) {
    static thread_local Bytes copy;
    copy.assign(n + 64, 0);
    uint8_t *small =
        copy.data() +
        (reinterpret_cast<uintptr_t>(row) - reinterpret_cast<uintptr_t>(copy.data())) % 64;
    for (uint32_t j = 0; j < n; ++j) small[j] = row[j] & 15;
    if (BigLast && n > 0) small[n - 1] = 200;
    F(dst, out, small, n, testPalette());
}

template <void (*F)(uint8_t *, const uint8_t *, uint32_t, uint8_t)>
void toRgba(uint8_t *dst, uint32_t, const uint8_t *row, uint32_t n) {
    F(dst, row, n, 0xA7);
}

const ReaderKernel kReaderKernels[] = {
    {"planesToPixels", 4, fromPlanes<zed::planesToPixels>, fromPlanes<zed::scalar::planesToPixels>},
    {"argbToPixels", 4, zed::argbToPixels, zed::scalar::argbToPixels},
    {"wordsToPixels", 2, zed::wordsToPixels, zed::scalar::wordsToPixels},
    {"indexToPixels", 1, fromIndices<zed::indexToPixels>, fromIndices<zed::scalar::indexToPixels>,
     1u << 3 | 1u << 4},
    {"indexToPixels/below16", 1, fromSmallIndices<zed::indexToPixels, false>,
     fromSmallIndices<zed::scalar::indexToPixels, false>, 1u << 3 | 1u << 4},
    {"indexToPixels/below16ButLast", 1, fromSmallIndices<zed::indexToPixels, true>,
     fromSmallIndices<zed::scalar::indexToPixels, true>, 1u << 3 | 1u << 4},
    {"rgbToRgba", 3, toRgba<zed::rgbToRgba>, toRgba<zed::scalar::rgbToRgba>, 1u << 4},
};

TEST(ConvertKernels, VectorKernelsGiveThePlainBytes) {
    zedtest::forEachKernelTarget([&] {
        std::mt19937 rng(11);
        for (const ReaderKernel &k : kReaderKernels) {
            for (uint32_t out : {1u, 3u, 4u}) {
                if (!(k.outs >> out & 1)) continue;
                for (uint32_t n = 0; n <= kMaxWidth; ++n) {
                    for (uint32_t offset = 0; offset < kOffsets; ++offset) {
                        Bytes row(k.in * n + kOffsets);
                        for (uint8_t &b : row) b = static_cast<uint8_t>(rng());
                        const uint8_t *src = row.data() + offset;
                        Bytes expected(out * n);
                        k.plain(expected.data(), out, src, n);
                        Bytes got(out * n + kOffsets + 1, 0xCD);
                        uint8_t *dst = got.data() + (kOffsets - 1 - offset);
                        k.vector(dst, out, src, n);
                        ASSERT_TRUE(std::equal(expected.begin(), expected.end(), dst))
                            << k.name << ", out " << out << ", " << n << " pixels, offset "
                            << offset;
                        EXPECT_EQ(dst[out * n], 0xCD) << k.name << ": written past the line";
                    }
                }
            }
        }
    });
}

TEST(ConvertKernels, DirectPixelsMatchThePerPixelRule) {
    zedtest::forEachKernelTarget([&] {
        std::mt19937 rng(12);
        const uint32_t n = kMaxWidth;
        Bytes row(4 * n);
        for (uint8_t &b : row) b = static_cast<uint8_t>(rng());
        Bytes planes(4 * n), argb(4 * n), words(4 * n);
        zed::planesToPixels(planes.data(), 4, row.data(), row.data() + n, row.data() + 2 * n,
                            row.data() + 3 * n, n);
        zed::argbToPixels(argb.data(), 4, row.data(), n);
        zed::wordsToPixels(words.data(), 4, row.data(), n);
        Bytes indexed(3 * n), rgba(4 * n);
        zed::indexToPixels(indexed.data(), 3, row.data(), n, testPalette());
        zed::rgbToRgba(rgba.data(), row.data(), n, 0xA7);
        for (uint32_t j = 0; j < n; ++j) {
            const Bytes fromPlanes{row[j], row[n + j], row[2 * n + j], row[3 * n + j]};
            ASSERT_TRUE(std::equal(fromPlanes.begin(), fromPlanes.end(), planes.begin() + 4 * j));
            const Bytes fromArgb{row[4 * j + 1], row[4 * j + 2], row[4 * j + 3], row[4 * j]};
            ASSERT_TRUE(std::equal(fromArgb.begin(), fromArgb.end(), argb.begin() + 4 * j));
            // x rrrrr ggggg bbbbb, each five bits then in the top of a byte, alpha 0.
            const unsigned p = row[2 * j] << 8 | row[2 * j + 1];
            const Bytes fromWord{static_cast<uint8_t>((p >> 10 & 31) << 3),
                                 static_cast<uint8_t>((p >> 5 & 31) << 3),
                                 static_cast<uint8_t>((p & 31) << 3), 0};
            ASSERT_TRUE(std::equal(fromWord.begin(), fromWord.end(), words.begin() + 4 * j))
                << "pixel " << j;
            const uint8_t i = row[j];
            const Bytes fromIndex{i, static_cast<uint8_t>(255 - i), static_cast<uint8_t>(i ^ 0x5A)};
            ASSERT_TRUE(std::equal(fromIndex.begin(), fromIndex.end(), indexed.begin() + 3 * j));
            const Bytes withAlpha{row[3 * j], row[3 * j + 1], row[3 * j + 2], 0xA7};
            ASSERT_TRUE(std::equal(withAlpha.begin(), withAlpha.end(), rgba.begin() + 4 * j));
        }
    });
}

// Packed streams of every packet kind and length (flags drawn at random, so repeats of 2 to
// 129 and literals of 1 to 128 units), cut anywhere and decoded into rooms of every size: the
// vector decoder writes what the plain one writes, and nothing past it.
TEST(ConvertKernels, VectorPackBitsDecodingGivesThePlainBytes) {
    std::mt19937 rng(13);
    zedtest::forEachKernelTarget([&] {
        for (int round = 0; round < 300; ++round) {
            Bytes packed(1 + rng() % 600);
            for (uint8_t &b : packed) b = static_cast<uint8_t>(rng());
            const uint32_t srcCount = static_cast<uint32_t>(rng() % (packed.size() + 1));
            const uint32_t capacity = static_cast<uint32_t>(rng() % 3000);
            for (int unit : {1, 2}) {
                Bytes plain(capacity + 1, 0xCD), vector(capacity + 1, 0xCD);
                const uint32_t plainBytes =
                    zed::scalar::unpackBits(plain.data(), capacity, packed.data(), srcCount, unit);
                const uint32_t vectorBytes =
                    zed::unpackBits(vector.data(), capacity, packed.data(), srcCount, unit);
                ASSERT_EQ(vectorBytes, plainBytes) << "round " << round << ", unit " << unit;
                ASSERT_EQ(vector, plain) << "round " << round << ", unit " << unit;
            }
        }
    });
}

}  // namespace
