// The writing half of the module: creating a picture, storing lines, finishing the file.
#pragma once

#include <cstdint>

#include "api/context.h"

namespace zed {

// Takes size and depth from the host's record for a creating open; refuses what no stored
// pixel format fits.
[[nodiscard]] ErrorCode validateForWriting(const ImageInfo &info, FileContext &ctx);

// Creates the file and writes everything before the first row. `mode` is the open mode with
// the host-IoVector bit still set; anything but 1 is refused with ZED_ERR_UNSUPPORTED before
// anything is allocated. On failure the caller closes the file and releases the blocks.
[[nodiscard]] ErrorCode createForWriting(const void *target, FileContext &ctx, uint16_t mode);

// The palette set: each of the ctSize + 1 entries from a red, green, blue triple of host bytes,
// each byte in both halves of its colour word. Nothing for pictures without a colour table.
void setPalette(FileContext &ctx, const uint8_t *triples);
// The resolution request on a picture being written: ZED_ERR_UNSUPPORTED for 0 dpi or a frame
// the resolution would take beyond 16 bits.
[[nodiscard]] ErrorCode setResolution(FileContext &ctx, int16_t flags, const void *data);

// ZEDPUTLINE on a context open for writing; count is at least 1.
[[nodiscard]] ErrorCode putLines(FileContext &ctx, int16_t count, const uint8_t *buffer);

// Completes a picture open for writing (ZEDCLOSE, before the release).
[[nodiscard]] ErrorCode finishPicture(FileContext &ctx);

}  // namespace zed
