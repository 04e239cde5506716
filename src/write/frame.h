// The picture frame of a finished version-2 picture: the image size in 72-dpi units.
#pragma once

#include <cstdint>

namespace zed {

// Frame extent for `size` pixels at `dpi` whole dots per inch (dpi > 0). At 72 dpi and above
// it is 72 x size / dpi rounded to nearest, halves up. Below 72 dpi it is rounded up: a reader
// derives the size back as dpi x frame / 72 truncated, and only a frame of at least
// 72 x size / dpi gives the size again (one 72-dpi unit is then more than a pixel).
inline uint32_t frameExtent(int16_t size, uint16_t dpi) {
    const uint32_t scaled = 72u * static_cast<uint32_t>(size);
    if (dpi < 72) return (scaled + dpi - 1u) / dpi;
    return (scaled + dpi / 2u) / dpi;
}

}  // namespace zed
