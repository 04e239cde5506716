// Creating a picture for writing: the file layout up to the first row.
#pragma once

#include <cstdint>

#include "api/context.h"

namespace zed {

// Where things stand in a file as created here (version 2 unless noted).
inline constexpr int32_t kPixMapOffsetIndexed = 566;  // 0x98: the PixMap follows the opcode
inline constexpr int32_t kPixMapOffsetDirect = 570;   // 0x9A: behind the 4-byte baseAddr
inline constexpr uint32_t kDirectBaseAddr = 0x000000FF;

// Colour tables of indexed pictures written here have ctFlags 0x8000: entries are taken by
// position, whatever their value word says.
inline constexpr uint16_t kWrittenCtFlags = 0x8000;

// picSize 0 and picFrame (0, 0, bottom, right) at the current position, in one write.
[[nodiscard]] ErrorCode writeSizeAndFrame(FileContext &ctx, int16_t bottom, int16_t right);

// Writes the colour table (ctSeed, ctFlags, ctSize, the entries) at the current position;
// nothing for a picture without one. 0 or ZED_ERR_SHORT_WRITE.
[[nodiscard]] ErrorCode writeColorTable(FileContext &ctx);

}  // namespace zed
