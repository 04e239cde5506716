// Independent statements of the format's rules for the tests to check the library against:
// PackBits one unit at a time, and the size of a host line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zedtest {

// PackBits of `units` units of `unitBytes` bytes (1, or 2 for 16-bit words) from `src`, by the
// format's encoding rule: at each unit the run of equal units from it is counted (at most
// 128); three or more become a repeat, otherwise the unit joins the open literal (at most 128
// units).
std::vector<uint8_t> referencePackBits(const uint8_t *src, size_t units, size_t unitBytes);

struct UnpackedRuns {
    std::vector<uint8_t> bytes;
    // Empty, or what an encoder must not produce: a flag of 0x80 or 0xFF (a repeat of two
    // stays a literal), or a run that ends past the packed bytes.
    std::string fault;
};

// Literal and repeat runs of `unitBytes` bytes, as the format defines them. A literal cut by
// the end gives the bytes there are; a repeat cut by the end stops the decoding.
UnpackedRuns unpackRuns(const std::vector<uint8_t> &packed, size_t unitBytes);

// Bytes in a host line of `width` pixels of a picture whose pixels have `cmpCount` components
// of `cmpSize` bits: one bit a pixel for 1-bit pictures in lineMode 0 (ZED_LINE_PACKED), three
// bytes a pixel for RGB, four for ARGB of 8-bit components, else one byte a pixel.
size_t hostLineBytes(int cmpSize, int cmpCount, int width, int lineMode);

}  // namespace zedtest
