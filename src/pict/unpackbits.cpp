// The plain PackBits decoder, by byte and by 16-bit word, bounded on both sides: the reference
// of the vector version (pict/kernels_hwy.cpp). Runs and literals are at most 256 bytes: they
// are copied and filled inline (pict/short_copy.h), no library call per packet.
#include <cstring>

#include "pict/kernels.h"
#include "pict/packbits.h"
#include "pict/short_copy.h"

namespace zed {

namespace {

inline void copyPacket(uint8_t *__restrict dst, const uint8_t *__restrict src, uint32_t n) {
    copyShort(dst, src, n);
}

inline void fillPacket(uint8_t *dst, uint64_t pattern, uint32_t n) {
    fillShort(dst, pattern, n);
}

#include "pict/unpackbits_decoder.inc"

}  // namespace

uint32_t scalar::unpackBits(uint8_t *dst, uint32_t dstCapacity, const uint8_t *src,
                            uint32_t srcCount, int unitSize) {
    return unpackRuns(dst, dstCapacity, src, srcCount, unitSize);
}

}  // namespace zed
