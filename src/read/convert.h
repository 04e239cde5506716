// Conversion of a decoded row into one host line in the layout the lineMode chooses.
#pragma once

#include <cstdint>

#include "api/context.h"

namespace zed {

// The line geometry of the context as it stands: the host line and pixel sizes, how many
// pixels a line converts (never past the line nor the row buffer) and the conversion for
// them.
[[nodiscard]] LineGeometry lineGeometry(const PictureReading &ctx);

// Converts a decoded row into one host line of g.lineBytes bytes at dst. Returns false for a
// pixel size no line layout exists for; the line is then zero.
[[nodiscard]] bool convertLine(const LineGeometry &g, const uint8_t *row, uint8_t *dst);

// The same for the row in ctx.rowBuffer, by the context's geometry as it stands.
[[nodiscard]] bool convertLine(const PictureReading &ctx, uint8_t *dst);

// Bytes at the start of rowBuffer that convertLine reads for this context.
[[nodiscard]] uint32_t rowBytesConverted(const PictureReading &ctx);

// Distance between the component planes of a packType-4 row in rowBuffer: the PixMap's bounds
// width as decoded, the picture width once the horizontal stretch has run.
[[nodiscard]] uint32_t planeStride(const PictureReading &ctx);

// Widens `count` samples of `bits` bits (1, 2 or 4; leftmost sample in the high bits) from
// src into one byte each at dst, in the layout of lineMode; lineMode 0 (or 4096) copies the
// packed bytes instead, (bits * count + 7) / 8 of them.
void expandSamples(uint8_t *dst, const uint8_t *src, uint32_t count, int bits, int16_t lineMode);

// The line mode proper (0 to 3) and whether samples are inverted. Values outside 0 to 3 and
// 4096 + 0 to 3 count as mode 3, inverted from 4096 up.
struct LineLayout {
    int mode;
    bool invertSamples;
};
[[nodiscard]] LineLayout lineLayout(int16_t lineMode);

}  // namespace zed
