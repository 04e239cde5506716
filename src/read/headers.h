// The header between a pixel opcode and its rows: read at open, passed over between bands.
// Every test of the opcode uses ctx.pixelOpcode, the first pixel opcode of the picture.
#pragma once

#include "api/context.h"

namespace zed {

void skipBaseAddr(FileContext &ctx);
void readPixMap(
    FileContext &ctx);  // fills pixMap, packedRowBytes, componentCount, bitsPerComponent
void skipPixMap(FileContext &ctx);
[[nodiscard]] ErrorCode readColorTable(FileContext &ctx);  // ZED_ERR_NO_MEMORY without a block
void skipColorTable(FileContext &ctx);
void skipMaskRegion(FileContext &ctx);

}  // namespace zed
