// Copies and fills of a few hundred bytes at most (PackBits packets), without a library call:
// 16-byte steps whose last one ends exactly at the end (overlapping the step before), then
// 8-, 4- and 1-byte moves, so that no byte outside the n is read or written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace zed {

// n bytes from src to dst; the two do not overlap.
inline void copyShort(uint8_t *__restrict dst, const uint8_t *__restrict src, size_t n) {
    if (n >= 16) {
        for (size_t k = 0; k + 16 < n; k += 16) std::memcpy(dst + k, src + k, 16);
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
        for (size_t k = 0; k < n; ++k) dst[k] = src[k];
    }
}

// n bytes of a pattern whose period divides 8 and n (1 or 2 bytes, given as the eight bytes it
// makes in memory order): the overlapping last step then starts on a period.
inline void fillShort(uint8_t *dst, uint64_t pattern, size_t n) {
    if (n >= 16) {
        for (size_t k = 0; k + 16 < n; k += 16) {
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
        for (size_t k = 0; k < n; ++k) dst[k] = bytes[k];
    }
}

}  // namespace zed
