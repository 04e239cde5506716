// Finishing a written picture: missing rows, the final header fields, padding and OpEndPic.
#include "pict/fields.h"
#include "pict/types.h"
#include "write/create.h"
#include "write/frame.h"
#include "write/rows.h"
#include "write/writer.h"

namespace zed {

namespace {

// A frame extent for the finished header; a resolution without integer part (never accepted
// for writing) keeps the image size.
int16_t finishedExtent(int16_t size, Fixed res) {
    const uint16_t dpi = dotsPerInch(res);
    if (dpi == 0) return size;
    return static_cast<int16_t>(static_cast<uint16_t>(frameExtent(size, dpi)));
}

[[nodiscard]] ErrorCode finishVersion1(FileContext &ctx) {
    if (ctx.io.seek(ctx.fileHandle, 0, ZED_SEEK_END) < 0) return ZED_ERR_SEEK;
    const auto endPic = static_cast<uint8_t>(kOpEndPic);
    return writeBytes(ctx, &endPic, 1);
}

[[nodiscard]] ErrorCode finishVersion2(FileContext &ctx) {
    // The frame and both resolution fields, then the PixMap and the colour table, rewritten in
    // place with the host's settings.
    if (ctx.io.seek(ctx.fileHandle, kPicSizeOffset, ZED_SEEK_SET) != kPicSizeOffset) {
        return ZED_ERR_SEEK;
    }
    const int16_t right = finishedExtent(ctx.width, ctx.pixMap.hRes);
    const int16_t bottom = finishedExtent(ctx.height, ctx.pixMap.vRes);
    if (writeSizeAndFrame(ctx, bottom, right) != ZED_OK) return ZED_ERR_SHORT_WRITE;

    if (ctx.io.seek(ctx.fileHandle, kHeaderOpResOffset, ZED_SEEK_SET) < 0) return ZED_ERR_SEEK;
    if (writeLong(ctx, static_cast<uint32_t>(ctx.pixMap.hRes)) != ZED_OK ||
        writeLong(ctx, static_cast<uint32_t>(ctx.pixMap.vRes)) != ZED_OK) {
        return ZED_ERR_SHORT_WRITE;
    }

    const int32_t pixMapOffset =
        ctx.pixelOpcode == kOpDirectBitsRect ? kPixMapOffsetDirect : kPixMapOffsetIndexed;
    if (ctx.io.seek(ctx.fileHandle, pixMapOffset, ZED_SEEK_SET) < 0) return ZED_ERR_SEEK;
    if (writePixMapRecord(ctx, ctx.pixMap) != kPixMapRecordBytes) return ZED_ERR_SHORT_WRITE;
    // Same ctSize as when created: the table ends exactly where the old one did.
    if (writeColorTable(ctx) != ZED_OK) return ZED_ERR_SHORT_WRITE;

    // A version-2 opcode starts on an even offset.
    const int32_t length = ctx.io.seek(ctx.fileHandle, 0, ZED_SEEK_END);
    if (length < 0) return ZED_ERR_SEEK;
    ErrorCode result = ZED_OK;
    if (length % 2 != 0) {
        const uint8_t pad = 0;
        result = writeBytes(ctx, &pad, 1);  // the end opcode is written all the same
    }
    if (writeWord(ctx, kOpEndPic) != ZED_OK) result = ZED_ERR_SHORT_WRITE;
    return result;
}

}  // namespace

ErrorCode finishPicture(FileContext &ctx) {
    // A picture closed early gets its missing rows as blank ones, so that it is complete.
    if (putBlankRows(ctx) != ZED_OK) return ZED_ERR_SHORT_WRITE;
    return ctx.pictVersion == 1 ? finishVersion1(ctx) : finishVersion2(ctx);
}

}  // namespace zed
