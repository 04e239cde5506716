// PackBits decoding by byte and by 16-bit word, bounded on both sides. Runs and literals are
// at most 256 bytes: they are copied and filled inline, in 16-byte steps whose last one ends
// exactly at the end of the packet (overlapping the step before), so no byte outside the
// packet is read or written and no library call is made per packet.
#include <cstring>

#include "pict/packbits.h"

namespace zed {

namespace {

// Copies n bytes (at most a few hundred) from src to dst; the two do not overlap.
inline void copyPacket(uint8_t *__restrict dst, const uint8_t *__restrict src, uint32_t n) {
    if (n >= 16) {
        for (uint32_t k = 0; k + 16 < n; k += 16) std::memcpy(dst + k, src + k, 16);
        std::memcpy(dst + n - 16, src + n - 16, 16);
    } else if (n >= 8) {
        uint64_t head, tail;
        std::memcpy(&head, src, 8);
        std::memcpy(&tail, src + n - 8, 8);
        std::memcpy(dst, &head, 8);
        std::memcpy(dst + n - 8, &tail, 8);
    } else if (n >= 4) {
        uint32_t head, tail;
        std::memcpy(&head, src, 4);
        std::memcpy(&tail, src + n - 4, 4);
        std::memcpy(dst, &head, 4);
        std::memcpy(dst + n - 4, &tail, 4);
    } else {
        for (uint32_t k = 0; k < n; ++k) dst[k] = src[k];
    }
}

// Fills n bytes with a pattern whose period divides 8 and n (1 or 2 bytes, given as the
// eight bytes it makes in memory order): the overlapping last step then starts on a period.
inline void fillPacket(uint8_t *dst, uint64_t pattern, uint32_t n) {
    if (n >= 16) {
        for (uint32_t k = 0; k + 16 < n; k += 16) {
            std::memcpy(dst + k, &pattern, 8);
            std::memcpy(dst + k + 8, &pattern, 8);
        }
        std::memcpy(dst + n - 16, &pattern, 8);
        std::memcpy(dst + n - 8, &pattern, 8);
    } else if (n >= 8) {
        std::memcpy(dst, &pattern, 8);
        std::memcpy(dst + n - 8, &pattern, 8);
    } else {
        uint8_t bytes[8];
        std::memcpy(bytes, &pattern, 8);
        for (uint32_t k = 0; k < n; ++k) dst[k] = bytes[k];
    }
}

// The pair (b0, b1) four times over in one word, in memory order whatever the byte order, as
// every lane holds the same two bytes.
inline uint64_t pairPattern(uint8_t b0, uint8_t b1) {
    const uint8_t pairBytes[2] = {b0, b1};
    uint16_t pair;
    std::memcpy(&pair, pairBytes, 2);
    return pair * uint64_t{0x0001000100010001};
}

}  // namespace

uint32_t unpackBits(uint8_t *dst, uint32_t dstCapacity, const uint8_t *src, uint32_t srcCount,
                    int unitSize) {
    const uint32_t unit = unitSize == 2 ? 2 : 1;
    uint32_t in = 0;
    uint32_t out = 0;
    // Each pass consumes the flag byte at least, so the loop ends after srcCount passes.
    while (in < srcCount && out < dstCapacity) {
        const auto flag = static_cast<int8_t>(src[in++]);
        const uint32_t room = dstCapacity - out;
        const uint32_t left = srcCount - in;
        if (flag >= 0) {
            // Literal of flag + 1 units; data beyond the packed bytes counts as zero.
            const uint32_t bytes = (uint32_t(flag) + 1) * unit;
            const uint32_t wanted = bytes < room ? bytes : room;
            const uint32_t present = wanted < left ? wanted : left;
            copyPacket(dst + out, src + in, present);
            if (present < wanted) std::memset(dst + out + present, 0, wanted - present);
            out += wanted;
            in += bytes < left ? bytes : left;
        } else {
            // Repeat of one unit, 1 - flag times (2 to 129); 0x80 is a repeat of 129.
            const uint32_t times = 1u - int32_t{flag};
            const uint8_t b0 = left > 0 ? src[in] : 0;
            const uint8_t b1 = unit == 1 ? b0 : left > 1 ? src[in + 1] : 0;
            const uint32_t bytes = unit * times < room ? unit * times : room;
            if (b0 == b1 || bytes % 2 == 0) {
                fillPacket(dst + out, pairPattern(b0, b1), bytes);
            } else {
                // A run of distinct pairs cut short at the end of the row.
                for (uint32_t k = 0; k < bytes; ++k) dst[out + k] = k % 2 ? b1 : b0;
            }
            out += bytes;
            in += unit < left ? unit : left;
        }
    }
    return out;
}

}  // namespace zed
