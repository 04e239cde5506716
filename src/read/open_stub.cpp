// Placeholder until the reading open lands.
#include "read/headers.h"
#include "read/reader.h"
#include "read/scanner.h"

namespace zed {
ErrorCode openForReading(const void *, FileContext &) { return ZED_ERR_UNSUPPORTED; }
// Reads nothing and moves nothing; kScanEnd tells the caller that no pixel opcode was found.
uint16_t scanOpcodes(FileContext &) { return kScanEnd; }
// Neither 1 nor 2, so a caller that checks the version stops there.
int detectVersion(FileContext &) { return -1; }
void skipBaseAddr(FileContext &) {}
void readPixMap(FileContext &) {}
void skipPixMap(FileContext &) {}
// Succeeds without allocating: ctx.colorTable stays as it was.
ErrorCode readColorTable(FileContext &) { return ZED_OK; }
void skipColorTable(FileContext &) {}
void skipMaskRegion(FileContext &) {}
}  // namespace zed
