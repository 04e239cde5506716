/*
 * Complements a buffer by 64-bit words, then single bytes.
 */
#include "pict/rowformat.h"

#include <cstring>

namespace zed {

void copyInverted(uint8_t *dst, const uint8_t *src, uint32_t n) {
    uint32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t v;
        // Through memcpy, src and dst need no alignment.
        std::memcpy(&v, src + i, 8);
        v = ~v;
        std::memcpy(dst + i, &v, 8);
    }
    // For n = 13, bytes 8 to 12.
    for (; i < n; ++i) dst[i] = static_cast<uint8_t>(~src[i]);
}

}  // namespace zed
