// PackBits decoding by byte and by 16-bit word, bounded on both sides.
#include <cstring>

#include "pict/packbits.h"

namespace zed {

namespace {

// Writes `count` copies of the pair (b0, b1) at dst, clipped to `room` bytes.
void fillPairs(uint8_t *dst, uint32_t room, uint8_t b0, uint8_t b1, uint32_t count) {
    uint32_t bytes = 2 * count;
    if (bytes > room) bytes = room;
    if (b0 == b1) {
        std::memset(dst, b0, bytes);
        return;
    }
    // The pair four times over in one word (in memory order whatever the byte order, as every
    // lane holds the same two bytes), stored eight bytes at a time; the last store is cut to
    // what is left, which starts on a pair.
    const uint8_t pairBytes[2] = {b0, b1};
    uint16_t pair;
    std::memcpy(&pair, pairBytes, 2);
    const uint64_t pattern = pair * uint64_t{0x0001000100010001};
    uint32_t done = 0;
    for (; done + 8 <= bytes; done += 8) std::memcpy(dst + done, &pattern, 8);
    std::memcpy(dst + done, &pattern, bytes - done);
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
            std::memcpy(dst + out, src + in, present);
            if (present < wanted) std::memset(dst + out + present, 0, wanted - present);
            out += wanted;
            in += bytes < left ? bytes : left;
        } else {
            // Repeat of one unit, 1 - flag times (2 to 129); 0x80 is a repeat of 129.
            const uint32_t times = 1u - int32_t{flag};
            const uint8_t b0 = left > 0 ? src[in] : 0;
            if (unit == 1) {
                const uint32_t bytes = times < room ? times : room;
                std::memset(dst + out, b0, bytes);
                out += bytes;
            } else {
                const uint8_t b1 = left > 1 ? src[in + 1] : 0;
                const uint32_t bytes = 2 * times < room ? 2 * times : room;
                fillPairs(dst + out, room, b0, b1, times);
                out += bytes;
            }
            in += unit < left ? unit : left;
        }
    }
    return out;
}

}  // namespace zed
