// A colour table as pictures store it, big-endian: ctSeed (a long), ctFlags (a word whose top
// bit marks a device table, whose entries stand in order rather than by their values), ctSize
// (a word: the entries less one), then the entries: value, red, green and blue words.
#pragma once

#include <cstdint>

#include "pict/bytes.h"
#include "pict/types.h"

namespace zed {

inline constexpr uint16_t kColorTableHeadBytes = 8;
inline constexpr uint16_t kColorSpecBytes = 8;

struct ColorTableHead {
    int32_t seed = 0;
    uint16_t flags = 0;
    uint16_t size = 0;  // entries - 1

    [[nodiscard]] uint32_t entries() const { return uint32_t{size} + 1; }
    // A device table: entry i is colour i, whatever its value word.
    [[nodiscard]] bool device() const { return (flags & 0x8000) != 0; }
};

// The head from its kColorTableHeadBytes bytes.
[[nodiscard]] inline ColorTableHead decodeColorTableHead(const uint8_t *p) {
    return {static_cast<int32_t>(loadBE32(p)), loadBE16(p + 4), loadBE16(p + 6)};
}

// One entry from its kColorSpecBytes bytes.
[[nodiscard]] inline ColorSpec decodeColorSpec(const uint8_t *p) {
    return {loadBE16(p), loadBE16(p + 2), loadBE16(p + 4), loadBE16(p + 6)};
}

}  // namespace zed
