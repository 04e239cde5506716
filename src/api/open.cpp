#include "api/open.h"

#include "pict/rowformat.h"

namespace zed {

namespace {

// Stored row size that the writer will put in the rowBytes field (without its flag bit).
int32_t rowBytesForWriting(const FileContext &ctx) {
    const int32_t width = ctx.width;
    const int32_t bits = ctx.bitsPerComponent;
    if (ctx.pictVersion == 1) return (((width + 7) / 8) + 1) & ~1;
    if (ctx.componentCount == 1) return (((width * bits + 7) / 8) + 1) & ~1;
    return (bits == 5 ? 2 : 4) * width;
}

}  // namespace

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
    if (rowBytesForWriting(ctx) > 0x7FFF) return ZED_ERR_UNSUPPORTED;
    return ZED_OK;
}

void fillImageInfo(ImageInfo &info, const FileContext &ctx) {
    info.width = ctx.width;
    info.height = ctx.height;
    info.bitsPerSample = ctx.bitsPerComponent;
    if (ctx.componentCount == 1) {
        info.colorType = ctx.bitsPerComponent == 1 ? 0 : 2;
    } else {
        info.colorType = ctx.pixMap.cmpCount == 3 ? 3 : 5;
    }
    // Rows stored unpacked (short rows, packTypes 1 and 2) report 0; packed ones 2.
    const RowForm form = rowForm(ctx.pixMap.rowBytes & 0x7FFF, ctx.pixMap.packType);
    info.compression = form == RowForm::Unpacked ? 0 : 2;
}

}  // namespace zed
