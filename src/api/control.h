#pragma once

#include "api/context.h"

namespace zed {

[[nodiscard]] ErrorCode control(FileContext &ctx, uint16_t request, int16_t flags, void *data);

// Bytes the palette query fills for the context's depth and lineMode (at most 768).
[[nodiscard]] uint16_t paletteBytes(const FileContext &ctx);

}  // namespace zed
