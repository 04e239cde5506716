// Reading the stored rows of a picture: one row per call, decoded or passed over, and the
// passage from one pixel opcode's rows (a band) to the next.
#pragma once

#include <cstdint>

#include "api/context.h"

namespace zed {

// With `wanted`, decodes the next stored row into rowBuffer (component planes stretched to
// the picture width when the rectangles' widths differ); without, passes over it unread.
// Either way the file then stands at the next row to be used; with the vertical stretch a
// line takes two stored rows. Returns 0; ZED_ERR_SHORT_READ when the row's data ended early
// (a decoded row then holds zeros for every byte the file did not give); ZED_ERR_SEEK when
// passing over failed.
[[nodiscard]] ErrorCode readRow(PictureReading &ctx, bool wanted);

// Passes over `rows` stored rows unread, whatever stretch the rectangles ask for. Returns 0;
// ZED_ERR_SHORT_READ or ZED_ERR_SEEK as readRow, and ZED_ERR_SHORT_READ when the file ended
// inside them.
[[nodiscard]] ErrorCode passOverRows(PictureReading &ctx, int32_t rows);

// Fills the part of rowBuffer that a row and its conversion use with zeros: the row of a
// line that no stored row gives.
void zeroRow(PictureReading &ctx);

// Moves from the end of a band to the first row of the next: the next pixel opcode and its
// header, of which only the rectangles are kept. Sets ctx.pastEnd when the picture holds no
// further band: the picture ended (lines below are zero rows) or the file did (see
// rowsCutOff).
void advanceBand(FileContext &ctx);

// True when the bands ran out because the file ended, not at the end of the picture.
[[nodiscard]] bool rowsCutOff(const PictureReading &ctx);

// True when the next line lies below the current band, counting lines from the top of the
// first band.
[[nodiscard]] bool bandEnded(const PictureReading &ctx);

// The stretch of component planes from the bounds width to the picture width: output byte k
// of a plane takes source byte ceil((k + 1) * S / W) - 1. Exposed for tests.
void stretchPlanes(PictureReading &ctx);

}  // namespace zed
