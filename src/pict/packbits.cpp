// The plain PackBits encoders, eight bytes at a time in a 64-bit word: the reference of the
// vector versions (pict/kernels_hwy.cpp).
#include "pict/packbits.h"

#include <bit>
#include <cstdint>
#include <cstring>

#include "pict/kernels.h"

namespace zed {

namespace {

// The scans below look at eight bytes at once: a 64-bit word holds eight byte lanes or four
// word lanes, in memory order whatever the host's byte order.
constexpr bool kLittleEndian = std::endian::native == std::endian::little;

uint64_t load64(const void *p) {
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Lanes of `bits` bits that are zero in x get their top bit set; all other bits are clear.
template <int kBits>
uint64_t zeroLanes(uint64_t x) {
    constexpr uint64_t kLow = ~uint64_t{0} / ((uint64_t{1} << kBits) - 1);  // 1 in every lane
    constexpr uint64_t kHigh = kLow << (kBits - 1);
    return ~(((x & ~kHigh) + ~kHigh) | x | ~kHigh);
}

// Lane k + 1 of x moved into lane k (in memory order); the last lane becomes zero.
template <int kBits>
uint64_t nextLane(uint64_t x) {
    return kLittleEndian ? x >> kBits : x << kBits;
}

// Index, in memory order, of the first lane holding a set bit (m must not be 0).
template <int kBits>
uint32_t firstLane(uint64_t m) {
    return static_cast<uint32_t>(kLittleEndian ? std::countr_zero(m) : std::countl_zero(m)) / kBits;
}

// Units of packBitsBytes are bytes; of packBitsWords 16-bit words, two bytes each in file
// order, compared as they lie in memory and copied unchanged. Each kind says where the next
// repeat starts and how long a run is; the encoder below is shared.
template <class Unit>
struct Units {
    static constexpr int kBits = 8 * sizeof(Unit);
    static constexpr uint32_t kPerWord = 8 / sizeof(Unit);
    const uint8_t *src;

    Unit unit(uint32_t i) const {
        Unit u;
        std::memcpy(&u, src + sizeof(Unit) * i, sizeof u);
        return u;
    }

    uint64_t word(uint32_t i) const { return load64(src + sizeof(Unit) * i); }

    // The first i at or after `from` where units i, i + 1 and i + 2 are equal, or n when
    // there is none. Whole words are compared while a word and its successor fit in the row.
    uint32_t nextRepeat(uint32_t from, uint32_t n) const {
        uint32_t i = from;
        while (i + kPerWord + 1 <= n) {
            const uint64_t here = word(i);
            const uint64_t equalNext = zeroLanes<kBits>(here ^ word(i + 1));
            const uint64_t threes = equalNext & nextLane<kBits>(equalNext);
            if (threes) return i + firstLane<kBits>(threes);
            // The last lane's triple needs units past this word: it is looked at next time.
            i += kPerWord - 1;
        }
        for (; i + 2 < n; ++i) {
            if (unit(i) == unit(i + 1) && unit(i) == unit(i + 2)) return i;
        }
        return n;
    }

    // Length of the run of units equal to unit i, at most `limit` (limit >= 1).
    uint32_t runLength(uint32_t i, uint32_t limit) const {
        const Unit first = unit(i);
        uint64_t pattern = 0;
        for (uint32_t k = 0; k < kPerWord; ++k) pattern = pattern << kBits | first;
        uint32_t r = 1;
        while (r + kPerWord <= limit) {
            const uint64_t differ = word(i + r) ^ pattern;
            if (differ) return r + firstLane<kBits>(differ);
            r += kPerWord;
        }
        while (r < limit && unit(i + r) == first) ++r;
        return r;
    }

    uint8_t *putUnit(uint8_t *out, uint32_t i) const {
        std::memcpy(out, src + sizeof(Unit) * i, sizeof(Unit));
        return out + sizeof(Unit);
    }

    uint8_t *putLiteral(uint8_t *out, uint32_t first, uint32_t count) const {
        std::memcpy(out, src + sizeof(Unit) * first, sizeof(Unit) * count);
        return out + sizeof(Unit) * count;
    }
};

#include "pict/packbits_encoder.inc"

}  // namespace

uint32_t scalar::packBitsBytes(uint32_t n, uint8_t *dst, const uint8_t *src) {
    return packUnits(Units<uint8_t>{src}, n, dst);
}

uint32_t scalar::packBitsWords(uint32_t n, uint8_t *dst, const uint8_t *src) {
    return packUnits(Units<uint16_t>{src}, n, dst);
}

}  // namespace zed
