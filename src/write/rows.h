// Host lines into stored rows: the line layouts and the row encoder of the writing half.
#pragma once

#include <cstdint>

#include "api/context.h"

namespace zed {

// Lays one host line out as the stored row, by pixel size and lineMode, and returns where the
// row is: ctx.rowBuffer, or `line` itself when the host line already is the stored row (no
// copy is made). Row bytes that no host data fills (the pad byte that makes a row even) are
// zero.
[[nodiscard]] const uint8_t *lineToRow(FileContext &ctx, const uint8_t *line);

// Writes the stored row at `row` (ctx.rowBuffer, or what lineToRow returned): unpacked, or
// packed behind its length prefix. At most two writes. 0 or ZED_ERR_SHORT_WRITE. rowBuffer and
// workBuffer are scratch afterwards.
[[nodiscard]] ErrorCode encodeRow(FileContext &ctx, const uint8_t *row);

// Appends blank rows (every sample 0) until ctx.currentLine reaches the height.
[[nodiscard]] ErrorCode putBlankRows(FileContext &ctx);

// One sample per source byte into packed samples of `bits` (1, 2 or 4), the first pixel in the
// most significant bits and the last byte completed with zero bits. lineMode 1 takes the low
// bits of each byte, every other lineMode the top bits. Returns the bytes produced.
uint32_t packSamples(uint8_t *dst, const uint8_t *src, uint32_t width, unsigned bits,
                     int16_t lineMode);

}  // namespace zed
