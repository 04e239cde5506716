// The stored row format shared by reading and writing: which form a row takes and how its
// length prefix is coded.
#pragma once

#include <cstdint>

namespace zed {

enum class RowForm {
    Unpacked,       // exactly packedRowBytes bytes, no length prefix
    PackBitsBytes,  // length prefix, then PackBits runs by byte (packType 4: component planes)
    PackBitsWords,  // length prefix, then PackBits runs by 16-bit word
};

// packType 4: a 32-bit row stored as its component planes, each PackBits by byte.
inline constexpr uint16_t kPackTypePlanar = 4;

// Rows shorter than 8 bytes are never packed, whatever packType says; packTypes 1 and 2 are
// unpacked rows; 3 packs by word; 0 and 4 by byte.
inline RowForm rowForm(uint16_t packedRowBytes, uint16_t packType) {
    if (packedRowBytes < 8 || packType == 1 || packType == 2) return RowForm::Unpacked;
    return packType == 3 ? RowForm::PackBitsWords : RowForm::PackBitsBytes;
}

// Bytes of one unpacked stored row as a PixMap describes it: rowBytes without its flag bit,
// of which a packType-2 row holds three quarters (3 of the 4 bytes of each 32-bit pixel).
// This size decides a row's form and the width of its length prefix, in both directions.
inline uint16_t storedRowBytes(uint16_t rowBytes, uint16_t packType) {
    uint32_t bytes = rowBytes & 0x7FFFu;
    if (packType == 2) bytes = bytes * 3 / 4;  // formed in 32 bits: 3 x 0x7FFF exceeds 16
    return static_cast<uint16_t>(bytes);
}

// The length prefix of a packed row is a byte when the unpacked row has at most 250 bytes and
// a big-endian word above.
inline bool wordLengthPrefix(uint16_t packedRowBytes) {
    return packedRowBytes > 250;
}

// Copies n bytes as their ones' complement, eight at a time; dst may be src (in place).
void copyInverted(uint8_t *dst, const uint8_t *src, uint32_t n);

}  // namespace zed
