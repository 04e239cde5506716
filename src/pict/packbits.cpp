// PackBits encoders. The decoder lives with the row reader.
#include "pict/packbits.h"

#include <cstring>

namespace zed {

namespace {

// Runs and literals never exceed 128 units, so the flags 0xFF (a repeat of 2) and 0x80 (a
// repeat of 129) are never produced; a pair of equal units stays in a literal.
constexpr uint32_t kMaxUnits = 128;
constexpr uint32_t kMinRepeat = 3;

// Bytes are the units of packBitsBytes; host-order words, written high byte first, of
// packBitsWords. Both encoders share the run scan below.
struct ByteUnits {
    const uint8_t *src;
    bool same(uint32_t a, uint32_t b) const { return src[a] == src[b]; }
    uint8_t *putUnit(uint8_t *out, uint32_t i) const {
        *out = src[i];
        return out + 1;
    }
    uint8_t *putLiteral(uint8_t *out, uint32_t first, uint32_t count) const {
        std::memcpy(out, src + first, count);
        return out + count;
    }
};

struct WordUnits {
    const uint16_t *src;
    bool same(uint32_t a, uint32_t b) const { return src[a] == src[b]; }
    uint8_t *putUnit(uint8_t *out, uint32_t i) const {
        out[0] = static_cast<uint8_t>(src[i] >> 8);
        out[1] = static_cast<uint8_t>(src[i]);
        return out + 2;
    }
    uint8_t *putLiteral(uint8_t *out, uint32_t first, uint32_t count) const {
        for (uint32_t k = 0; k < count; ++k) out = putUnit(out, first + k);
        return out;
    }
};

// Length of the run of units equal to unit i, at most `limit` (limit >= 1).
template <class Units>
uint32_t runLength(const Units &u, uint32_t i, uint32_t limit) {
    uint32_t r = 1;
    while (r < limit && u.same(i, i + r)) ++r;
    return r;
}

// Literal units [first, first + count) in chunks of at most 128, each behind its flag byte.
template <class Units>
uint8_t *emitLiterals(const Units &u, uint8_t *out, uint32_t first, uint32_t count) {
    while (count > 0) {
        const uint32_t chunk = count < kMaxUnits ? count : kMaxUnits;
        *out++ = static_cast<uint8_t>(chunk - 1);
        out = u.putLiteral(out, first, chunk);
        first += chunk;
        count -= chunk;
    }
    return out;
}

template <class Units>
uint32_t packUnits(const Units &u, uint32_t n, uint8_t *dst) {
    uint8_t *out = dst;
    uint32_t literalStart = 0;
    uint32_t i = 0;
    while (i < n) {
        const uint32_t remaining = n - i;
        // A unit starts a repeat only when the next two equal it.
        if (remaining < kMinRepeat || !u.same(i, i + 1) || !u.same(i, i + 2)) {
            ++i;
            continue;
        }
        const uint32_t r = runLength(u, i, remaining < kMaxUnits ? remaining : kMaxUnits);
        out = emitLiterals(u, out, literalStart, i - literalStart);
        *out++ = static_cast<uint8_t>(1 - static_cast<int32_t>(r));
        out = u.putUnit(out, i);
        i += r;
        literalStart = i;
    }
    out = emitLiterals(u, out, literalStart, n - literalStart);
    return static_cast<uint32_t>(out - dst);
}

}  // namespace

uint32_t packBitsBytes(uint32_t n, uint8_t *dst, const uint8_t *src) {
    return packUnits(ByteUnits{src}, n, dst);
}

uint32_t packBitsWords(uint32_t n, uint8_t *dst, const uint16_t *src) {
    return packUnits(WordUnits{src}, n, dst);
}

}  // namespace zed
