// The plain PackBits decoder, by byte and by 16-bit word, bounded on both sides: the reference
// of the vector version (pict/kernels_hwy.cpp). Runs and literals are at most 256 bytes: they
// are copied and filled inline, in 16-byte steps whose last one ends exactly at the end of the
// packet (overlapping the step before), so no byte outside the packet is read or written and
// no library call is made per packet.
#include <cstring>

#include "pict/kernels.h"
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

#include "pict/unpackbits_decoder.inc"

}  // namespace

uint32_t scalar::unpackBits(uint8_t *dst, uint32_t dstCapacity, const uint8_t *src,
                            uint32_t srcCount, int unitSize) {
    return unpackRuns(dst, dstCapacity, src, srcCount, unitSize);
}

}  // namespace zed
