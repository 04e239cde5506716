// The header between a pixel opcode and its rows: read at open, passed over between bands.
// Every test of the opcode uses ctx.pixelOpcode, the first pixel opcode of the picture.
#pragma once

#include "api/context.h"

namespace zed {

void skipBaseAddr(PictureReading &ctx);
void readPixMap(
    PictureReading &ctx);  // fills pixMap, packedRowBytes, componentCount, bitsPerComponent
void skipPixMap(PictureReading &ctx);
[[nodiscard]] ErrorCode readColorTable(PictureReading &ctx);  // ZED_ERR_NO_MEMORY without a block
void skipColorTable(PictureReading &ctx);
void skipMaskRegion(PictureReading &ctx);

// Pixel sizes that have a host line layout: 1, 2, 4, 8, 16 and 32 bits.
[[nodiscard]] bool hasLineLayout(int16_t pixelSize);
// Bytes of the row buffer that `pixels` pixels of the pixel map take decoded: the bytes of the
// pixel size, or one byte per component plane, whichever is more.
[[nodiscard]] int64_t decodedRowDemand(const PixMap &pm, int64_t pixels);

}  // namespace zed
