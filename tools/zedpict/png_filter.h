// PNG row filters and the packing of palette indices into PNG rows.
#ifndef ZEDPICT_TOOLS_PNG_FILTER_H
#define ZEDPICT_TOOLS_PNG_FILTER_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zedcli {

// The filter types of a PNG row, and Adaptive: each row's own choice of them.
enum class RowFilter { None = 0, Sub = 1, Up = 2, Average = 3, Paeth = 4, Adaptive = 5 };

// One row of `bytes` filtered into `out`, its filter byte first (bytes + 1 in all); `above` is
// the unfiltered row above, null for the first row. `bpp` is the bytes per pixel the filters
// step by: 1 to 4. Adaptive takes, of None, Sub, Up and Paeth, the filter of the smallest sum
// of the bytes taken as signed (None first, a later one only when smaller), with `scratch` as
// its working room. (Average is left out: it rarely wins, and the trial's reference way is
// measured without it.)
void filterRow(RowFilter filter, const uint8_t *row, const uint8_t *above, size_t bytes, size_t bpp,
               uint8_t *out, std::vector<uint8_t> &scratch);

// Indices, one a byte, of `bits` each (1, 2, 4 or 8) packed as PNG rows hold them, the first in
// the high bits; the last byte's unused bits are zero.
void packIndices(const uint8_t *indices, size_t width, int bits, uint8_t *out);

}  // namespace zedcli

#endif
