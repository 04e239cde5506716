// Passing over the opcode stream to the next pixel opcode.
#pragma once

#include <cstdint>

#include "api/context.h"

namespace zed {

// Result when the stream ends: OpEndPic, or the end of the file.
inline constexpr uint16_t kScanEnd = 0xFF;

// Returns the opcode that stopped the scan (a pixel opcode, a QuickTime opcode, or kScanEnd)
// and leaves the file just behind it. Always terminates.
[[nodiscard]] uint16_t scanOpcodes(FileContext &ctx);

// Version detection behind picFrame: 1, 2 or -1.
[[nodiscard]] int detectVersion(FileContext &ctx);

}  // namespace zed
