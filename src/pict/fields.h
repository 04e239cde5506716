// Big-endian field coding: every multi-byte number of a picture file moves through here.
// Each routine makes exactly one IoVector call per value and leaves the file just behind it.
#pragma once

#include <cstdint>

#include "api/context.h"
#include "pict/bytes.h"
#include "pict/types.h"

namespace zed {

// Convert blocks of 16-bit words or 32-bit values between file (big-endian) and host order.
// Called through these pointers, fixed when the library is loaded.
using SwapRoutine = void (*)(void *block, uint16_t count);
extern const SwapRoutine swapWords;
extern const SwapRoutine swapLongs;

// The reading half's one way to the file: the IoVector, or the bytes of a band (read/band.h).
// sourceRead answers the count as the source gave it: below `count` at the end of the data,
// above it (0xFFFF) for a failed read, which sets ctx.source.failure. sourceSeek answers the
// new position or a negative value; a failure sets ctx.source.failure. While it is set neither
// calls the source (reads answer 0xFFFF, relative moves -1) except for a move to an absolute
// position, whose success clears it.
[[nodiscard]] uint16_t sourceRead(FileContext &ctx, void *buffer, uint16_t count);
[[nodiscard]] int32_t sourceSeek(FileContext &ctx, int32_t offset, int16_t origin);

// Exactly `count` bytes, one rule for every field, header part and row: any other count is a
// short read (ctx.source.ended set); bytes not delivered are zero, and after a failed read none
// counts as delivered. Returns the bytes delivered.
uint16_t readExactly(FileContext &ctx, void *buffer, uint16_t count);

// A short read delivers the missing bytes as zero and sets ctx.source.ended.
[[nodiscard]] uint8_t readByte(FileContext &ctx);
[[nodiscard]] uint16_t readWord(FileContext &ctx);
[[nodiscard]] uint32_t readLong(FileContext &ctx);
void readRect(FileContext &ctx, Rect &r);

// 0, or ZED_ERR_SHORT_WRITE when the write accepted fewer bytes.
[[nodiscard]] ErrorCode writeWord(FileContext &ctx, uint16_t value);
[[nodiscard]] ErrorCode writeLong(FileContext &ctx, uint32_t value);
[[nodiscard]] ErrorCode writeRect(FileContext &ctx, Rect r);
[[nodiscard]] ErrorCode writeBytes(FileContext &ctx, const void *bytes, uint16_t count);

// Version 2 only: one 46-byte transfer. Returns the bytes the transfer reported, or -1 (and
// touches nothing) for a version-1 context. Fields that a short read did not reach are zero.
[[nodiscard]] int16_t readPixMapRecord(FileContext &ctx, PixMap &pm);
[[nodiscard]] int16_t writePixMapRecord(FileContext &ctx, const PixMap &pm);

// The in-memory form of the record, shared by the transfers above and by callers that hold
// the 46 bytes already.
void decodePixMapRecord(const uint8_t *bytes, PixMap &pm);
void encodePixMapRecord(const PixMap &pm, uint8_t *bytes);

// The IoVector's seek in the reader's positions: an absolute offset (origin 0) is counted
// from ctx.fileOrigin, and a result is given back counted from it. A negative result is a
// failure and is passed on unchanged.
[[nodiscard]] int32_t seekFile(FileContext &ctx, int32_t offset, int16_t origin);
// Relative move from the current position; returns the new position, or a negative value.
int32_t skipBytes(FileContext &ctx, int32_t count);
// Current position, or a negative value.
[[nodiscard]] int32_t filePosition(FileContext &ctx);

}  // namespace zed
