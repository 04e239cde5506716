// The pieces of a pixel opcode's header: read once at open, passed over for later bands.
#include "read/headers.h"

#include <cstring>

#include "pict/colortable.h"
#include "pict/fields.h"
#include "pict/rowformat.h"
#include "pict/types.h"

namespace zed {

namespace {

// BitMap headers carry no colour table, nor do the direct-pixel opcodes.
bool hasTableInHeader(const PictureReading &ctx) {
    return ctx.pictVersion == 2 && !ctx.bitMapHeader && !isDirectBitsOpcode(ctx.pixelOpcode);
}

constexpr uint16_t kBitMapHeadBytes = 10;  // rowBytes and bounds of a version-1 BitMap

}  // namespace

void skipBaseAddr(PictureReading &ctx) {
    // Only a version-2 direct pixel opcode carries a baseAddr: a version-1 picture's pixel
    // opcodes all have BitMap headers, as its open reads them.
    if (ctx.pictVersion == 2 && isDirectBitsOpcode(ctx.pixelOpcode)) (void)readLong(ctx);
}

void readPixMap(PictureReading &ctx) {
    if (ctx.pictVersion != 2) return;
    // One transfer of the 46 bytes a PixMap takes. A BitMap takes the first 10 of them (its
    // rowBytes, without the top bit, and bounds); the rest belong to what follows, so the file
    // goes back to the end of the BitMap. A BitMap at the end of a small picture may leave
    // fewer than 46 bytes to read, which is no short read as long as the BitMap's 10 are there.
    uint8_t record[kPixMapRecordBytes] = {};
    const uint16_t answered = sourceRead(ctx, record, kPixMapRecordBytes);
    const uint16_t got = answered > kPixMapRecordBytes ? uint16_t{0} : answered;
    if (!isDirectBitsOpcode(ctx.pixelOpcode) && got >= kBitMapHeadBytes &&
        !(loadBE16(record) & kRowBytesFlag)) {
        ctx.bitMapHeader = true;
        PixMap read{};
        decodePixMapRecord(record, read);
        if (got > kBitMapHeadBytes && skipBytes(ctx, int32_t{kBitMapHeadBytes} - got) < 0) {
            ctx.source.ended = true;
        }
        ctx.pixMap = version1PixMap(read.rowBytes);
        ctx.pixMap.bounds = read.bounds;
        ctx.packedRowBytes = ctx.pixMap.rowBytes;
        ctx.componentCount = 1;
        ctx.bitsPerComponent = 1;
        return;
    }
    if (got != kPixMapRecordBytes) {
        ctx.source.ended = true;
        std::memset(record + got, 0, kPixMapRecordBytes - got);
    }
    decodePixMapRecord(record, ctx.pixMap);
    ctx.packedRowBytes = storedRowBytes(ctx.pixMap.rowBytes, ctx.pixMap.packType);
    ctx.componentCount = static_cast<uint8_t>(ctx.pixMap.cmpCount & 0xFF);
    ctx.bitsPerComponent = static_cast<uint8_t>(ctx.pixMap.cmpSize & 0xFF);
}

void skipPixMap(PictureReading &ctx) {
    const bool pixMap = ctx.pictVersion == 2 && !ctx.bitMapHeader;
    (void)skipBytes(ctx, pixMap ? kPixMapRecordBytes : kBitMapHeadBytes);
}

ErrorCode readColorTable(PictureReading &ctx) {
    if (!hasTableInHeader(ctx)) return ZED_OK;
    uint8_t head[kColorTableHeadBytes];
    (void)readExactly(ctx, head, sizeof head);
    const ColorTableHead table = decodeColorTableHead(head);
    ctx.ctSeed = table.seed;
    ctx.ctFlags = table.flags;
    ctx.ctSize = table.size;

    // The block holds 256 entries and is zero-filled, so entries the file lacks read as zero.
    ctx.colorTable =
        static_cast<ColorSpec *>(allocBuffer(uint32_t{kColorTableEntries} * kColorSpecBytes));
    if (!ctx.colorTable) return ZED_ERR_NO_MEMORY;
    const uint32_t entries = uint32_t{ctx.ctSize} + 1;
    const uint32_t kept = entries < kColorTableEntries ? entries : kColorTableEntries;
    // kept <= 256, so at most the 2048 bytes of the block are read.
    (void)readExactly(ctx, ctx.colorTable, static_cast<uint16_t>(kept * kColorSpecBytes));
    if (ctx.swapBytes) swapWords(ctx.colorTable, static_cast<uint16_t>(kept * 4));
    // Entries beyond the block's 256 are passed over.
    if (entries > kept)
        (void)skipBytes(ctx, static_cast<int32_t>((entries - kept) * kColorSpecBytes));
    return ZED_OK;
}

void skipColorTable(PictureReading &ctx) {
    if (!hasTableInHeader(ctx)) return;
    (void)skipBytes(ctx, kColorTableHeadBytes);
    (void)skipBytes(ctx, static_cast<int32_t>((int32_t{ctx.ctSize} + 1) * kColorSpecBytes));
}

void skipMaskRegion(PictureReading &ctx) {
    if (!(ctx.pixelOpcode & 1)) return;
    // The size counts its own two bytes. The move is signed: a size below 2 moves back.
    const uint16_t size = readWord(ctx);
    (void)skipBytes(ctx, int32_t{size} - 2);
}

bool hasLineLayout(int16_t pixelSize) {
    switch (pixelSize) {
        case 1:
        case 2:
        case 4:
        case 8:
        case 16:
        case 32:
            return true;
        default:
            return false;
    }
}

int64_t decodedRowDemand(const PixMap &pm, int64_t pixels) {
    const int64_t pixelBytes = pm.pixelSize > 0 ? (int64_t{pm.pixelSize} + 7) / 8 : 1;
    const int64_t planeBytes = pm.cmpCount > 0 ? int64_t{pm.cmpCount} : 1;
    return pixels * (pixelBytes > planeBytes ? pixelBytes : planeBytes);
}

}  // namespace zed
