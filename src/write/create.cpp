// Creating a picture: the row buffers, the file, and everything before the first row.
#include "write/create.h"

#include "pict/fields.h"
#include "pict/types.h"
#include "write/writer.h"

namespace zed {

namespace {

constexpr uint16_t kCreateOpenFlags = ZED_O_BINARY | ZED_O_TRUNC | ZED_O_CREAT | ZED_O_RDWR;
constexpr uint16_t kClipRegionSize = 10;  // a rectangular region: its size word and bounds
constexpr uint16_t kVersion2Word = 0x02FF;
constexpr uint16_t kExtendedHeaderVersion = 0xFFFE;
constexpr int16_t kDirectPixelType = 16;
constexpr uint8_t kVersion1 = 0x01;

// packType by pixel format and the host's compression 0, 1, 2. 16-bit pixels stored unpacked
// are labelled packType 1 (rows of 2 bytes per pixel), the label readers take them by.
constexpr uint16_t kPackTypeIndexed[3] = {1, 0, 0};
constexpr uint16_t kPackTypeDirect16[3] = {1, 3, 3};
constexpr uint16_t kPackTypeDirect32[3] = {2, 2, 4};

Rect imageRect(const FileContext &ctx) {
    return Rect{0, 0, ctx.height, ctx.width};
}

// The smallest of 1, 2, 4, ..., 128 that is not below bits.
int16_t pixelSizeFor(int32_t bits) {
    int16_t size = 1;
    while (size < bits && size < 128) size = static_cast<int16_t>(size * 2);
    return size;
}

// The rowBytes a created picture stores, without its flag bit: whole bytes rounded up to an
// even count for 1-bit and indexed rows, 2 or 4 bytes a pixel for direct ones. Formed in 32
// bits, so that the open can refuse what 15 bits do not hold.
int32_t createdRowBytes(const FileContext &ctx) {
    const int32_t width = ctx.width;
    const int32_t bits = ctx.bitsPerComponent;
    if (ctx.pictVersion == 1) return (((width + 7) / 8) + 1) & ~1;
    if (ctx.componentCount == 1) return (((width * bits + 7) / 8) + 1) & ~1;
    return (bits == 5 ? 2 : 4) * width;
}

[[nodiscard]] ErrorCode writeZeroHeader(FileContext &ctx) {
    const uint8_t zeros[64] = {};
    for (int i = 0; i < 8; ++i) {
        if (writeBytes(ctx, zeros, sizeof zeros) != ZED_OK) return ZED_ERR_SHORT_WRITE;
    }
    return ZED_OK;
}

[[nodiscard]] ErrorCode writeVersion1Header(FileContext &ctx) {
    const Rect frame = imageRect(ctx);
    const uint8_t version[2] = {static_cast<uint8_t>(kOpVersion), kVersion1};
    const uint8_t clipOp = static_cast<uint8_t>(kOpClipRgn);
    const uint8_t pixelOp = static_cast<uint8_t>(kOpPackBitsRect);
    ctx.pixelOpcode = kOpPackBitsRect;
    ctx.packedRowBytes = static_cast<uint16_t>(createdRowBytes(ctx));
    if (writeBytes(ctx, version, 2) != ZED_OK || writeBytes(ctx, &clipOp, 1) != ZED_OK ||
        writeWord(ctx, kClipRegionSize) != ZED_OK || writeRect(ctx, frame) != ZED_OK ||
        writeBytes(ctx, &pixelOp, 1) != ZED_OK || writeWord(ctx, ctx.packedRowBytes) != ZED_OK ||
        writeRect(ctx, frame) != ZED_OK || writeRect(ctx, frame) != ZED_OK ||
        writeRect(ctx, frame) != ZED_OK || writeWord(ctx, 0) != ZED_OK) {
        return ZED_ERR_SHORT_WRITE;
    }
    // A version-1 picture stores no resolution; the pixel map describes a 1-bit picture as a
    // reader makes it up.
    ctx.hasColorTable = 0;
    ctx.pixMap = version1PixMap(ctx.packedRowBytes);
    ctx.pixMap.bounds = frame;
    return ZED_OK;
}

// The pixel opcode, the PixMap and the stored row size of a version-2 picture.
void describeVersion2Pixels(FileContext &ctx, int16_t compression) {
    const int32_t width = ctx.width;
    const int16_t bits = ctx.bitsPerComponent;
    PixMap &pm = ctx.pixMap;
    pm = PixMap{};
    pm.bounds = imageRect(ctx);
    pm.hRes = kFixed72;
    pm.vRes = kFixed72;
    pm.cmpSize = bits;
    uint32_t rowBytes;
    if (ctx.componentCount == 3) {
        ctx.pixelOpcode = kOpDirectBitsRect;
        pm.pixelType = kDirectPixelType;
        pm.pixelSize = pixelSizeFor(3 * bits);
        pm.cmpCount = 3;
        const bool sixteen = pm.pixelSize == 16;
        pm.packType = (sixteen ? kPackTypeDirect16 : kPackTypeDirect32)[compression];
        // 32-bit pixels are stored as their three colour bytes: the pad byte is not kept.
        ctx.packedRowBytes = static_cast<uint16_t>((sixteen ? 2 : 3) * width);
        rowBytes = static_cast<uint32_t>(createdRowBytes(ctx));
    } else {
        ctx.pixelOpcode = kOpPackBitsRect;
        pm.pixelType = 0;
        pm.pixelSize = bits;
        pm.cmpCount = 1;
        pm.packType = kPackTypeIndexed[compression];
        ctx.packedRowBytes = static_cast<uint16_t>(createdRowBytes(ctx));
        rowBytes = ctx.packedRowBytes;
    }
    pm.rowBytes = static_cast<uint16_t>(rowBytes | kRowBytesFlag);
}

// The default table is the ramp red = green = blue = i x 256; each value word is the index.
[[nodiscard]] ErrorCode makeDefaultColorTable(FileContext &ctx) {
    ctx.ctSize = static_cast<uint16_t>((1u << ctx.bitsPerComponent) - 1);
    const uint32_t entries = uint32_t{ctx.ctSize} + 1;
    ctx.colorTable = static_cast<ColorSpec *>(allocBuffer(entries * sizeof(ColorSpec)));
    if (!ctx.colorTable) return ZED_ERR_NO_MEMORY;
    for (uint32_t i = 0; i < entries; ++i) {
        const auto level = static_cast<uint16_t>(i << 8);
        ctx.colorTable[i] = ColorSpec{static_cast<uint16_t>(i), level, level, level};
    }
    ctx.hasColorTable = 1;
    return ZED_OK;
}

[[nodiscard]] ErrorCode writeVersion2Header(FileContext &ctx) {
    const Rect frame = imageRect(ctx);
    // From the version opcode to the HeaderOp's reserved long: 30 bytes in one write.
    uint8_t head[30] = {};
    storeBE16(head + 0, kOpVersion);
    storeBE16(head + 2, kVersion2Word);
    storeBE16(head + 4, kOpHeaderOp);
    storeBE16(head + 6, kExtendedHeaderVersion);
    storeBE32(head + 10, static_cast<uint32_t>(kFixed72));
    storeBE32(head + 14, static_cast<uint32_t>(kFixed72));
    storeBE16(head + 22, static_cast<uint16_t>(frame.bottom));
    storeBE16(head + 24, static_cast<uint16_t>(frame.right));
    if (writeBytes(ctx, head, sizeof head) != ZED_OK || writeWord(ctx, kOpClipRgn) != ZED_OK ||
        writeWord(ctx, kClipRegionSize) != ZED_OK || writeRect(ctx, frame) != ZED_OK) {
        return ZED_ERR_SHORT_WRITE;
    }

    describeVersion2Pixels(ctx, ctx.info->compression);
    if (writeWord(ctx, ctx.pixelOpcode) != ZED_OK) return ZED_ERR_SHORT_WRITE;
    if (ctx.pixelOpcode == kOpDirectBitsRect && writeLong(ctx, kDirectBaseAddr) != ZED_OK) {
        return ZED_ERR_SHORT_WRITE;
    }
    if (writePixMapRecord(ctx, ctx.pixMap) != kPixMapRecordBytes) return ZED_ERR_SHORT_WRITE;

    ctx.ctSeed = 0;
    ctx.ctFlags = kWrittenCtFlags;
    if (ctx.pixelOpcode == kOpPackBitsRect) {
        const ErrorCode table = makeDefaultColorTable(ctx);
        if (table != ZED_OK) return table;
        if (writeColorTable(ctx) != ZED_OK) return ZED_ERR_SHORT_WRITE;
    } else {
        ctx.hasColorTable = 0;
    }

    ctx.srcRect = frame;
    ctx.dstRect = frame;
    if (writeRect(ctx, ctx.srcRect) != ZED_OK || writeRect(ctx, ctx.dstRect) != ZED_OK ||
        writeWord(ctx, 0) != ZED_OK) {
        return ZED_ERR_SHORT_WRITE;
    }
    return ZED_OK;
}

}  // namespace

ErrorCode writeSizeAndFrame(FileContext &ctx, int16_t bottom, int16_t right) {
    uint8_t block[10] = {};
    storeBE16(block + 6, static_cast<uint16_t>(bottom));
    storeBE16(block + 8, static_cast<uint16_t>(right));
    return writeBytes(ctx, block, sizeof block);
}

ErrorCode writeColorTable(FileContext &ctx) {
    if (!ctx.hasColorTable || ctx.pictVersion == 1 || !ctx.colorTable) return ZED_OK;
    // Tables made here have at most 256 entries of 8 bytes, the table of an 8-bit picture.
    uint8_t block[256 * sizeof(ColorSpec)];
    const uint32_t entries = uint32_t{ctx.ctSize} + 1;
    if (entries > 256) return ZED_ERR_SHORT_WRITE;
    if (writeLong(ctx, static_cast<uint32_t>(ctx.ctSeed)) != ZED_OK ||
        writeWord(ctx, ctx.ctFlags) != ZED_OK || writeWord(ctx, ctx.ctSize) != ZED_OK) {
        return ZED_ERR_SHORT_WRITE;
    }
    for (uint32_t i = 0; i < entries; ++i) {
        const ColorSpec &e = ctx.colorTable[i];
        uint8_t *out = block + 8 * i;
        storeBE16(out + 0, e.value);
        storeBE16(out + 2, e.red);
        storeBE16(out + 4, e.green);
        storeBE16(out + 6, e.blue);
    }
    return writeBytes(ctx, block, static_cast<uint16_t>(8 * entries));
}

ErrorCode validateForWriting(const ImageInfo &info, FileContext &ctx) {
    ctx.width = info.width;
    ctx.height = info.height;
    ctx.pictVersion = 2;
    ctx.bitsPerComponent = static_cast<uint8_t>(info.bitsPerSample);
    ctx.componentCount = info.colorType == 3 ? 3 : 1;

    switch (info.bitsPerSample) {
        case 1:
        case 2:
        case 4:
        case 5:
        case 8:
            break;
        default:
            return ZED_ERR_UNSUPPORTED;
    }
    // A bilevel picture is always written as version 1, whatever its colorType.
    if (info.bitsPerSample == 1) ctx.pictVersion = 1;
    // Depths no stored pixel format holds: 5 bits exist only as 16-bit direct pixels, and
    // direct pixels have 5 or 8 bits per component. Like any other unsupported depth these
    // are reported before the compression.
    if (info.bitsPerSample == 5 && info.colorType != 3) return ZED_ERR_UNSUPPORTED;
    if (info.colorType == 3 && (info.bitsPerSample == 2 || info.bitsPerSample == 4)) {
        return ZED_ERR_UNSUPPORTED;
    }
    if (info.compression < 0 || info.compression > 2) return ZED_ERR_BAD_HANDLE;

    if (info.width < 1 || info.height < 1) return ZED_ERR_BAD_HANDLE;
    // Both row buffers are 4 x width bytes, and rowBytes has 15 bits beside its flag.
    if (4 * int32_t{info.width} > 0xFFFF) return ZED_ERR_UNSUPPORTED;
    if (createdRowBytes(ctx) > 0x7FFF) return ZED_ERR_UNSUPPORTED;
    return ZED_OK;
}

ErrorCode createForWriting(const void *target, FileContext &ctx, uint16_t mode) {
    // Only mode 1 creates; mode 2 (the other operation ZEDOPEN sends here) is refused.
    const uint16_t operation = mode & static_cast<uint16_t>(~ZED_MODE_HOST_IO);
    if (operation != ZED_MODE_CREATE) return ZED_ERR_UNSUPPORTED;

    // Both buffers hold 4 x width bytes: every row form, packed or not, and its worst case.
    const uint32_t bufferBytes = 4u * static_cast<uint32_t>(ctx.width);
    ctx.workBuffer = static_cast<uint8_t *>(allocBuffer(bufferBytes));
    if (!ctx.workBuffer) return ZED_ERR_NO_MEMORY;
    ctx.rowBuffer = static_cast<uint8_t *>(allocBuffer(bufferBytes));
    if (!ctx.rowBuffer) {
        freeBuffer(ctx.workBuffer);
        ctx.workBuffer = nullptr;
        return ZED_ERR_NO_MEMORY;
    }

    ctx.fileHandle = ctx.io.open(target, kCreateOpenFlags, kOpenPermissions);
    if (ctx.fileHandle < 0) return ZED_ERR_OPEN;
    ctx.currentLine = 0;
    ctx.swapBytes = 1;
    ctx.colorTable = nullptr;

    if (writeZeroHeader(ctx) != ZED_OK) return ZED_ERR_SHORT_WRITE;
    if (writeSizeAndFrame(ctx, ctx.height, ctx.width) != ZED_OK) return ZED_ERR_SHORT_WRITE;
    return ctx.pictVersion == 1 ? writeVersion1Header(ctx) : writeVersion2Header(ctx);
}

}  // namespace zed
