// Placeholder until the writing half lands.
#include "pict/packbits.h"
#include "write/writer.h"

namespace zed {
ErrorCode createForWriting(const void *, FileContext &, uint16_t) { return ZED_ERR_UNSUPPORTED; }
ErrorCode putLines(FileContext &, int16_t, const uint8_t *) { return ZED_ERR_UNSUPPORTED; }
ErrorCode finishPicture(FileContext &) { return ZED_ERR_UNSUPPORTED; }
uint32_t packBitsBytes(uint32_t, uint8_t *, const uint8_t *) { return 0; }
uint32_t packBitsWords(uint32_t, uint8_t *, const uint16_t *) { return 0; }
}  // namespace zed
