// The reading half of the module: opening a picture, delivering lines, positioning.
#pragma once

#include <cstdint>

#include "api/context.h"

namespace zed {

// Opens the file through ctx.io, reads the header and the first pixel opcode's header and
// leaves the file at the first row. With `findPicture` the picture is first looked for behind
// a MacBinary header or without the 512-byte file header (see ZED_MODE_FIND_PICTURE). With
// `soleImageOnly` a picture that is not exactly its one pixel image fails with
// ZED_ERR_UNSUPPORTED (see ZED_MODE_SOLE_IMAGE). On failure the file stays open and the blocks
// stay in the context: the caller cleans up.
[[nodiscard]] ErrorCode openForReading(const void *name, FileContext &ctx, bool findPicture,
                                       bool soleImageOnly = false);

// Reports a picture opened for reading in the host's record.
void fillImageInfo(ImageInfo &info, const FileContext &ctx);

// The palette query: red, green, blue bytes for each entry, 3 x 2^bits of them in line modes 0
// and 1, 768 in every other (each value's colour repeated); from the colour table, or greys
// from white to black without one.
void queryPalette(const FileContext &ctx, uint8_t *out);
// The palette rule both use: `values` colours (from table, entry i for value i, or the grey
// ramp when it is null), each repeated to fill `entries` entries, 3 bytes each.
void fillPalette(uint32_t values, uint32_t entries, const ColorSpec *table, uint8_t *out);
// Sample values of `bits` bits a palette has entries for: 2^bits, at most 256.
[[nodiscard]] uint32_t sampleValueCount(uint8_t bits);
// What the size query answers: 3 x 2^bits (at most 768), whatever the line mode.
[[nodiscard]] uint16_t paletteBytes(const FileContext &ctx);
// The resolution request on a picture open for reading: one int32_t of whole dots per inch for
// each of ZED_RES_HORIZONTAL and ZED_RES_VERTICAL in flags, horizontal first.
void reportResolution(const FileContext &ctx, int16_t flags, void *data);

// Works out ctx.geometry (read/convert.h) from ctx.hostLineBytes, the pixel map, the width and
// the line mode: at open and at each line mode change.
void setLineGeometry(PictureReading &ctx);

// ZEDGETLINE and ZEDSEEK on a context open for reading.
[[nodiscard]] ErrorCode getLines(FileContext &ctx, int16_t count, uint8_t *buffer);
[[nodiscard]] ErrorCode seekLine(FileContext &ctx, int16_t line);

}  // namespace zed
