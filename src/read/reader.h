// The reading half of the module: opening a picture, delivering lines, positioning.
#pragma once

#include <cstdint>

#include "api/context.h"

namespace zed {

// Opens the file through ctx.io, reads the header and the first pixel opcode's header and
// leaves the file at the first row. With `findPicture` the picture is first looked for behind
// a MacBinary header or without the 512-byte file header (see ZED_MODE_FIND_PICTURE). On
// failure the file stays open and the blocks stay in the context: the caller cleans up.
[[nodiscard]] ErrorCode openForReading(const void *name, FileContext &ctx, bool findPicture);

// Reports a picture opened for reading in the host's record.
void fillImageInfo(ImageInfo &info, const FileContext &ctx);

// ZEDGETLINE and ZEDSEEK on a context open for reading.
[[nodiscard]] ErrorCode getLines(FileContext &ctx, int16_t count, uint8_t *buffer);
[[nodiscard]] ErrorCode seekLine(FileContext &ctx, int16_t line);

}  // namespace zed
