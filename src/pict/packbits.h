// PackBits run-length coding of rows, by byte and by 16-bit word.
#pragma once

#include <cstdint>

namespace zed {

// Decodes the runs of src[0..srcCount) into dst, writing at most dstCapacity bytes: a run
// that would overrun is clipped, and bytes a run asks for beyond srcCount count as zero.
// unitSize is 1 (runs by byte) or 2 (by word; words are copied in file order). Returns the
// bytes written. A srcCount of 0 decodes nothing.
uint32_t unpackBits(uint8_t *dst, uint32_t dstCapacity, const uint8_t *src, uint32_t srcCount,
                    int unitSize);

// Encodes n bytes (or n 16-bit words of two bytes each, in file order) of src into dst and
// returns the packed length. Repeats cover 3 to 128 units, literals 1 to 128; dst must hold
// packBitsBound(n) bytes (units of the encoder, so twice that for words).
uint32_t packBitsBytes(uint32_t n, uint8_t *dst, const uint8_t *src);
uint32_t packBitsWords(uint32_t n, uint8_t *dst, const uint8_t *src);

// Worst-case packed length of n units: every 128 of them need one flag byte.
inline constexpr uint32_t packBitsBound(uint32_t n) {
    return n + (n + 127) / 128;
}

}  // namespace zed
