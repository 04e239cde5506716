// The PackBits encoders against a reference that follows the format's encoding rule one unit
// at a time: the same bytes for rows of every length, at every alignment, around the run and
// literal limits and the eight-byte steps of the encoders' scans.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "pict/packbits.h"
#include "support/oracles.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The reference's bytes for units [first, first + n) of `src`, words big-endian.
template <class Unit>
Bytes referencePack(const std::vector<Unit> &src, size_t first, size_t n) {
    Bytes units;
    for (size_t i = first; i < first + n; ++i) {
        if constexpr (sizeof(Unit) == 2) units.push_back(static_cast<uint8_t>(src[i] >> 8));
        units.push_back(static_cast<uint8_t>(src[i]));
    }
    return zedtest::referencePackBits(units.data(), n, sizeof(Unit));
}

// Rows of stretches: equal units (1 to 130 long, most around the limits) or distinct ones.
template <class Unit>
std::vector<Unit> stretchyRow(std::mt19937 &rng, size_t n) {
    static const size_t kLengths[] = {1, 2, 3, 4, 5, 7, 8, 9, 127, 128, 129, 130};
    std::vector<Unit> row;
    while (row.size() < n) {
        const size_t len = std::min(kLengths[rng() % 12], n - row.size());
        const auto v = static_cast<Unit>(rng() % 3 == 0 ? rng() : rng() % 3);
        if (rng() % 2) {
            row.insert(row.end(), len, v);
        } else {
            for (size_t k = 0; k < len; ++k) row.push_back(static_cast<Unit>(v + k));
        }
    }
    return row;
}

TEST(PackBitsReference, BytesMatchTheUnitAtATimeRule) {
    std::mt19937 rng(8);
    for (int trial = 0; trial < 3000; ++trial) {
        const size_t n = trial < 600 ? trial % 40 : rng() % 700;
        const size_t first = rng() % 8;  // rows need not start on an aligned address
        const std::vector<uint8_t> src = stretchyRow<uint8_t>(rng, first + n);
        Bytes out(zed::packBitsBound(static_cast<uint32_t>(n)));
        const uint32_t len =
            zed::packBitsBytes(static_cast<uint32_t>(n), out.data(), src.data() + first);
        out.resize(len);
        ASSERT_EQ(out, referencePack(src, first, n)) << "trial " << trial << ", " << n << " bytes";
    }
}

TEST(PackBitsReference, WordsMatchTheUnitAtATimeRule) {
    std::mt19937 rng(16);
    for (int trial = 0; trial < 3000; ++trial) {
        const size_t n = trial < 600 ? trial % 40 : rng() % 700;
        const size_t first = rng() % 4;
        const std::vector<uint16_t> src = stretchyRow<uint16_t>(rng, first + n);
        // The encoder takes the words as a row stores them, high byte first.
        Bytes row;
        for (uint16_t w : src) {
            row.push_back(static_cast<uint8_t>(w >> 8));
            row.push_back(static_cast<uint8_t>(w));
        }
        Bytes out(2 * zed::packBitsBound(static_cast<uint32_t>(n)));
        const uint32_t len =
            zed::packBitsWords(static_cast<uint32_t>(n), out.data(), row.data() + 2 * first);
        out.resize(len);
        ASSERT_EQ(out, referencePack(src, first, n)) << "trial " << trial << ", " << n << " words";
    }
}

}  // namespace
