/*
 * Moves big-endian numbers, rectangles and PixMap records between a FieldStream's source and host
 * memory. Typed reads go through readExactly to sourceRead, which calls the source and keeps the
 * cursor's position and failure; moves go through seekFile, which shifts absolute offsets by
 * fileOrigin, to sourceSeek. Once a failure is set, reads and relative moves are refused until an
 * absolute seek succeeds. Writes call the source directly and leave the cursor state as it was.
 * Words, longs and rectangles are swapped according to swapBytes, while PixMap records are coded
 * byte by byte and do not depend on it.
 */
#include "pict/fields.h"

#include <bit>
#include <cstring>

namespace zed {

namespace {

// File order is big-endian; on a big-endian host there is nothing to exchange.
void swapWordsImpl(void *block, uint16_t count) {
    if constexpr (std::endian::native == std::endian::big) return;
    // Working on single bytes means the block needs no particular alignment.
    auto *p = static_cast<uint8_t *>(block);
    for (uint16_t i = 0; i < count; ++i, p += 2) {
        const uint8_t t = p[0];
        p[0] = p[1];
        p[1] = t;
    }
}

void swapLongsImpl(void *block, uint16_t count) {
    if constexpr (std::endian::native == std::endian::big) return;
    auto *p = static_cast<uint8_t *>(block);
    for (uint16_t i = 0; i < count; ++i, p += 4) {
        // The outer pair is exchanged first and then the inner one: 11 22 33 44 becomes 44 33 22
        // 11.
        uint8_t t = p[0];
        p[0] = p[3];
        p[3] = t;
        t = p[1];
        p[1] = p[2];
        p[2] = t;
    }
}

// The count can be dropped because readExactly zeroes what was not delivered and notes the
// shortfall in s.source.ended, which callers look at instead.
void readInto(FieldStream &s, void *bytes, uint16_t count) {
    (void)readExactly(s, bytes, count);
}

constexpr uint16_t kFailedRead = 0xFFFF;

}  // namespace

uint16_t sourceRead(FieldStream &s, void *buffer, uint16_t count) {
    if (s.source.failure) return kFailedRead;
    const uint16_t got = s.via->read(s, buffer, count);
    // 0xFFFF answers a read of 65535 bytes as well; only a count above the one asked fails.
    if (got > count) {
        s.source.failure = ZED_ERR_SHORT_READ;
        s.source.posKnown = false;
    } else {
        s.source.pos += got;
    }
    return got;
}

int32_t sourceSeek(FieldStream &s, int32_t offset, int16_t origin) {
    // An absolute seek is let through despite an earlier failure, as it does not depend on where
    // the cursor was left.
    if (s.source.failure && origin != ZED_SEEK_SET) return -1;
    const int32_t result = s.via->seek(s, offset, origin);
    s.source.failure = result < 0 ? uint8_t{ZED_ERR_SEEK} : uint8_t{0};
    // The position stays known while every move answers where it was meant to go.
    const int64_t expected = origin == ZED_SEEK_SET ? int64_t{offset} : s.source.pos + offset;
    // A relative move is only as good as the position it started from, and a move from the end has
    // no expected value. With pos 100 and a move of 20, an answer of 120 keeps the position known
    // and an answer of 0 makes it unknown.
    const bool knowable = origin == ZED_SEEK_SET || (origin == ZED_SEEK_CUR && s.source.posKnown);
    s.source.posKnown = result >= 0 && knowable && result == expected;
    if (result >= 0) s.source.pos = result;
    return result;
}

uint16_t readExactly(FieldStream &s, void *buffer, uint16_t count) {
    auto *bytes = static_cast<uint8_t *>(buffer);
    const uint16_t answered = sourceRead(s, bytes, count);
    // A failed read may have written anything into the buffer: none of it is the file's.
    const uint16_t got = answered > count ? uint16_t{0} : answered;
    if (got != count) {
        s.source.ended = true;
        // If 4 bytes were asked for and 1 came, bytes 1 to 3 are cleared, so callers may pass
        // uninitialised memory.
        std::memset(bytes + got, 0, count - got);
    }
    return got;
}

const SwapRoutine swapWords = swapWordsImpl;
const SwapRoutine swapLongs = swapLongsImpl;

uint8_t readByte(FieldStream &s) {
    uint8_t b;
    readInto(s, &b, 1);
    return b;
}

uint16_t readWord(FieldStream &s) {
    uint16_t w;
    readInto(s, &w, 2);
    if (s.swapBytes) swapWords(&w, 1);
    return w;
}

uint32_t readLong(FieldStream &s) {
    uint32_t v;
    readInto(s, &v, 4);
    if (s.swapBytes) swapLongs(&v, 1);
    return v;
}

void readRect(FieldStream &s, Rect &r) {
    // Each side is read in its own statement, which fixes the order in the file: top, left,
    // bottom, right.
    r.top = static_cast<int16_t>(readWord(s));
    r.left = static_cast<int16_t>(readWord(s));
    r.bottom = static_cast<int16_t>(readWord(s));
    r.right = static_cast<int16_t>(readWord(s));
}

ErrorCode writeBytes(FieldStream &s, const void *bytes, uint16_t count) {
    return s.via->write(s, bytes, count) == count ? ZED_OK : ZED_ERR_SHORT_WRITE;
}

ErrorCode writeWord(FieldStream &s, uint16_t value) {
    // `value` is the function's own copy, so swapping it in place does not reach the caller.
    if (s.swapBytes) swapWords(&value, 1);
    return writeBytes(s, &value, 2);
}

ErrorCode writeLong(FieldStream &s, uint32_t value) {
    if (s.swapBytes) swapLongs(&value, 1);
    return writeBytes(s, &value, 4);
}

ErrorCode writeRect(FieldStream &s, Rect r) {
    // The sides are gathered first so that the rectangle goes out in one 8-byte write, unlike
    // readRect with its four reads.
    int16_t words[4] = {r.top, r.left, r.bottom, r.right};
    if (s.swapBytes) swapWords(words, 4);
    return writeBytes(s, words, 8);
}

// The fields lie without gaps, the last one at 42 and 4 bytes long, so `b` must hold 46 bytes. The
// offsets must stay the same as in encodePixMapRecord.
void decodePixMapRecord(const uint8_t *b, PixMap &pm) {
    pm.rowBytes = loadBE16(b + 0);
    pm.bounds.top = static_cast<int16_t>(loadBE16(b + 2));
    pm.bounds.left = static_cast<int16_t>(loadBE16(b + 4));
    pm.bounds.bottom = static_cast<int16_t>(loadBE16(b + 6));
    pm.bounds.right = static_cast<int16_t>(loadBE16(b + 8));
    pm.pmVersion = static_cast<int16_t>(loadBE16(b + 10));
    pm.packType = loadBE16(b + 12);
    pm.packSize = static_cast<int32_t>(loadBE32(b + 14));
    pm.hRes = static_cast<Fixed>(loadBE32(b + 18));
    pm.vRes = static_cast<Fixed>(loadBE32(b + 22));
    pm.pixelType = static_cast<int16_t>(loadBE16(b + 26));
    pm.pixelSize = static_cast<int16_t>(loadBE16(b + 28));
    pm.cmpCount = static_cast<int16_t>(loadBE16(b + 30));
    pm.cmpSize = static_cast<int16_t>(loadBE16(b + 32));
    pm.planeBytes = static_cast<int32_t>(loadBE32(b + 34));
    pm.pmTable = static_cast<int32_t>(loadBE32(b + 38));
    pm.pmReserved = static_cast<int32_t>(loadBE32(b + 42));
}

void encodePixMapRecord(const PixMap &pm, uint8_t *b) {
    storeBE16(b + 0, pm.rowBytes);
    storeBE16(b + 2, static_cast<uint16_t>(pm.bounds.top));
    storeBE16(b + 4, static_cast<uint16_t>(pm.bounds.left));
    storeBE16(b + 6, static_cast<uint16_t>(pm.bounds.bottom));
    storeBE16(b + 8, static_cast<uint16_t>(pm.bounds.right));
    storeBE16(b + 10, static_cast<uint16_t>(pm.pmVersion));
    storeBE16(b + 12, pm.packType);
    storeBE32(b + 14, static_cast<uint32_t>(pm.packSize));
    storeBE32(b + 18, static_cast<uint32_t>(pm.hRes));
    storeBE32(b + 22, static_cast<uint32_t>(pm.vRes));
    storeBE16(b + 26, static_cast<uint16_t>(pm.pixelType));
    storeBE16(b + 28, static_cast<uint16_t>(pm.pixelSize));
    storeBE16(b + 30, static_cast<uint16_t>(pm.cmpCount));
    storeBE16(b + 32, static_cast<uint16_t>(pm.cmpSize));
    storeBE32(b + 34, static_cast<uint32_t>(pm.planeBytes));
    storeBE32(b + 38, static_cast<uint32_t>(pm.pmTable));
    storeBE32(b + 42, static_cast<uint32_t>(pm.pmReserved));
}

int16_t readPixMapRecord(FieldStream &s, PixMap &pm) {
    if (s.pictVersion != 2) return -1;
    uint8_t record[kPixMapRecordBytes];
    const uint16_t got = readExactly(s, record, kPixMapRecordBytes);
    // Decoding after a short read is well defined, since readExactly has zeroed the rest of the
    // record.
    decodePixMapRecord(record, pm);
    return static_cast<int16_t>(got);
}

int16_t writePixMapRecord(FieldStream &s, const PixMap &pm) {
    if (s.pictVersion != 2) return -1;
    uint8_t record[kPixMapRecordBytes];
    encodePixMapRecord(pm, record);
    return static_cast<int16_t>(s.via->write(s, record, kPixMapRecordBytes));
}

int32_t seekFile(FieldStream &s, int32_t offset, int16_t origin) {
    // Only absolute offsets are shifted. With fileOrigin 128, offset 512 seeks the source to 640,
    // and the answer 640 is given back as 512.
    const int64_t target = origin == ZED_SEEK_SET ? int64_t{offset} + s.fileOrigin : offset;
    // A target beyond 32 bits is refused before the source is called, so the cursor state does not
    // change.
    if (target < INT32_MIN || target > INT32_MAX) return -1;
    const int32_t result = sourceSeek(s, static_cast<int32_t>(target), origin);
    if (result < 0) return result;
    // A host whose seek answers no true position (0, say) still succeeded: its answer stays
    // a success.
    const int64_t position = int64_t{result} - s.fileOrigin;
    // With fileOrigin 128 an answer of 0 would come out as -128 and look like a failure.
    if (position < 0) return 0;
    // A negative fileOrigin raises the result, which can pass the 32-bit range; it is then held at
    // the largest value.
    return position > INT32_MAX ? INT32_MAX : static_cast<int32_t>(position);
}

int32_t skipBytes(FieldStream &s, int32_t count) {
    return seekFile(s, count, ZED_SEEK_CUR);
}

int32_t filePosition(FieldStream &s) {
    // Asks by a relative move of 0, so after a source failure this too answers -1.
    return seekFile(s, 0, ZED_SEEK_CUR);
}

}  // namespace zed
