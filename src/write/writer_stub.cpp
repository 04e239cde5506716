// Placeholder until the writing half lands.
#include "write/writer.h"

namespace zed {
ErrorCode createForWriting(const void *, FileContext &, uint16_t) { return ZED_ERR_UNSUPPORTED; }
ErrorCode putLines(FileContext &, int16_t, const uint8_t *) { return ZED_ERR_UNSUPPORTED; }
ErrorCode finishPicture(FileContext &) { return ZED_ERR_UNSUPPORTED; }
}  // namespace zed
