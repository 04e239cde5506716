// Loads and stores of multi-byte numbers in memory, in a stated byte order: the file's
// big-endian fields, and the little-endian and native words that the row kernels scan.
// Compilers make each a single move (with a swap where the orders differ).
#pragma once

#include <cstdint>
#include <cstring>

namespace zed {

inline uint16_t loadBE16(const uint8_t *p) {
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}
inline uint32_t loadBE32(const uint8_t *p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}
inline void storeBE16(uint8_t *p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}
inline void storeBE32(uint8_t *p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}
inline uint32_t loadLE32(const uint8_t *p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
inline uint64_t loadLE64(const uint8_t *p) {
    return uint64_t{loadLE32(p)} | uint64_t{loadLE32(p + 4)} << 32;
}
// Eight bytes as the host holds them: byte lanes in memory order.
inline uint64_t loadNative64(const void *p) {
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

}  // namespace zed
