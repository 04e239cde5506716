// Placeholder until line reading lands.
#include "pict/packbits.h"
#include "read/reader.h"

namespace zed {
ErrorCode getLines(FileContext &, int16_t, uint8_t *) { return ZED_ERR_UNSUPPORTED; }
ErrorCode seekLine(FileContext &, int16_t) { return ZED_ERR_UNSUPPORTED; }
uint32_t unpackBits(uint8_t *, uint32_t, const uint8_t *, uint32_t, int) { return 0; }
}  // namespace zed
