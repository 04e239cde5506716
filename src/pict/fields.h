// Big-endian field coding: every multi-byte number of a picture file moves through here, over
// a FieldStream whose owner supplies the bytes. Each routine makes exactly one call to the
// stream's source per value and leaves the stream just behind it.
#pragma once

#include <cstdint>

#include "pict/bytes.h"
#include "pict/types.h"
#include "zedpict.h"

namespace zed {

struct FieldStream;

// How a FieldStream reaches its bytes, filled in by their owner: the line module's file through
// its IoVector, or a band of bytes another part of the library holds. Each routine is given the
// stream it serves, of which the owner's own state is the derived part. read and write answer
// as an IoVector's do: the count moved, fewer than asked at the end of the data, more (0xFFFF)
// for a failed read; seek answers the new position or a negative value. A source that is only
// read leaves write null.
struct FieldSource {
    uint16_t (*read)(FieldStream &stream, void *buffer, uint16_t count);
    int32_t (*seek)(FieldStream &stream, int32_t offset, int16_t origin);
    uint16_t (*write)(FieldStream &stream, const void *bytes, uint16_t count);
};

// The state of a stream's cursor over its source. One rule for reading n bytes: any other
// count is a short read; a failed seek is a failure; a failure stays.
struct SourceState {
    // The data ended: a read delivered fewer bytes than asked (the missing ones read as zero).
    // The scanner, the version detection and the band change clear it for a stretch of their
    // own and tell from it whether the file ended there.
    bool ended;
    // 0, or how the source failed: ZED_ERR_SHORT_READ when a read answered more than it was
    // asked for (a failed read, 0xFFFF), ZED_ERR_SEEK when a seek failed. Unlike `ended`, this
    // stays: later reads and moves relative to the current position do nothing and fail, until
    // a move to an absolute position succeeds (ZEDSEEK's start again at the first band).
    uint8_t failure;
    // The source's own position, when it is known: every seek so far answered the position it
    // was asked for (hosts that answer 0 for a move leave it unknown).
    int64_t pos;
    bool posKnown;
};

// The position a seek from the start or from `current` asks for; -1 for any other origin (a
// move from the end needs the file) and for a position before the start.
inline int64_t seekTarget(int32_t offset, int16_t origin, int64_t current) {
    int64_t target = -1;
    if (origin == ZED_SEEK_SET) target = offset;
    if (origin == ZED_SEEK_CUR) target = current + offset;
    return target < 0 ? -1 : target;
}

// Fields read from and written to one source: the cursor's state, where the picture starts in
// the source, and the coding (byte order, the picture version whose records the fields
// follow). The owner of the bytes derives from it. Zero-filled, a stream has no source: its
// owner sets `via` before the first field.
struct FieldStream {
    const FieldSource *via;
    // Every read and move of the reading half goes through this cursor (sourceRead,
    // sourceSeek, readExactly).
    SourceState source;
    // The source's offset of the position the stream calls 0, where the 512-byte file header
    // would start. 0 for a picture in the usual layout; found by the open with
    // ZED_MODE_FIND_PICTURE (-512 for a picture without the header, 128 or -384 behind a
    // MacBinary header). Every seek of the reading half goes through seekFile, which adds it.
    int32_t fileOrigin;
    // Nonzero: fields are exchanged between file (big-endian) and host order.
    int16_t swapBytes;
    uint8_t pictVersion;  // 1 or 2: whether PixMap records are coded (0 before it is known)
};

// Convert blocks of 16-bit words or 32-bit values between file (big-endian) and host order.
// Called through these pointers, fixed when the library is loaded.
using SwapRoutine = void (*)(void *block, uint16_t count);
extern const SwapRoutine swapWords;
extern const SwapRoutine swapLongs;

// The reading half's one way to its bytes, through the stream's source.
// sourceRead answers the count as the source gave it: below `count` at the end of the data,
// above it (0xFFFF) for a failed read, which sets s.source.failure. sourceSeek answers the
// new position or a negative value; a failure sets s.source.failure. While it is set neither
// calls the source (reads answer 0xFFFF, relative moves -1) except for a move to an absolute
// position, whose success clears it.
[[nodiscard]] uint16_t sourceRead(FieldStream &s, void *buffer, uint16_t count);
[[nodiscard]] int32_t sourceSeek(FieldStream &s, int32_t offset, int16_t origin);

// Exactly `count` bytes, one rule for every field, header part and row: any other count is a
// short read (s.source.ended set); bytes not delivered are zero, and after a failed read none
// counts as delivered. Returns the bytes delivered.
uint16_t readExactly(FieldStream &s, void *buffer, uint16_t count);

// A short read delivers the missing bytes as zero and sets s.source.ended.
[[nodiscard]] uint8_t readByte(FieldStream &s);
[[nodiscard]] uint16_t readWord(FieldStream &s);
[[nodiscard]] uint32_t readLong(FieldStream &s);
void readRect(FieldStream &s, Rect &r);

// 0, or ZED_ERR_SHORT_WRITE when the write accepted fewer bytes.
[[nodiscard]] ErrorCode writeWord(FieldStream &s, uint16_t value);
[[nodiscard]] ErrorCode writeLong(FieldStream &s, uint32_t value);
[[nodiscard]] ErrorCode writeRect(FieldStream &s, Rect r);
[[nodiscard]] ErrorCode writeBytes(FieldStream &s, const void *bytes, uint16_t count);

// Version 2 only: one 46-byte transfer. Returns the bytes the transfer reported, or -1 (and
// touches nothing) for a version-1 stream. Fields that a short read did not reach are zero.
[[nodiscard]] int16_t readPixMapRecord(FieldStream &s, PixMap &pm);
[[nodiscard]] int16_t writePixMapRecord(FieldStream &s, const PixMap &pm);

// The in-memory form of the record, shared by the transfers above and by callers that hold
// the 46 bytes already.
void decodePixMapRecord(const uint8_t *bytes, PixMap &pm);
void encodePixMapRecord(const PixMap &pm, uint8_t *bytes);

// The source's seek in the reader's positions: an absolute offset (origin 0) is counted
// from s.fileOrigin, and a result is given back counted from it. A negative result is a
// failure and is passed on unchanged.
[[nodiscard]] int32_t seekFile(FieldStream &s, int32_t offset, int16_t origin);
// Relative move from the current position; returns the new position, or a negative value.
int32_t skipBytes(FieldStream &s, int32_t count);
// Current position, or a negative value.
[[nodiscard]] int32_t filePosition(FieldStream &s);

}  // namespace zed
