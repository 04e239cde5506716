// Placeholder until the reading half lands.
#include "read/reader.h"

namespace zed {
ErrorCode openForReading(const void *, FileContext &) { return ZED_ERR_UNSUPPORTED; }
ErrorCode getLines(FileContext &, int16_t, uint8_t *) { return ZED_ERR_UNSUPPORTED; }
ErrorCode seekLine(FileContext &, int16_t) { return ZED_ERR_UNSUPPORTED; }
}  // namespace zed
