// The reading open: header, version, first pixel opcode and its header, derived sizes, buffers.
#include <cstdlib>

#include "pict/fields.h"
#include "pict/rowformat.h"
#include "pict/types.h"
#include "read/find.h"
#include "read/headers.h"
#include "read/reader.h"
#include "read/rows.h"
#include "read/scanner.h"

namespace zed {

namespace {

constexpr uint16_t kReadOpenFlags = ZED_O_BINARY;  // an existing file, read only
constexpr uint16_t kMaxPackType = 4;
constexpr uint32_t kMaxLineBytes = 0xFFFF;  // row buffers, and host lines stepped by 16 bits

// A frame dimension scaled from 72 dpi to `dpi`: formed in 32 bits, divided as unsigned, and
// the low 16 bits kept.
int16_t scaleByResolution(int16_t size, uint16_t dpi) {
    const uint32_t product = static_cast<uint32_t>(int32_t{size}) * dpi;
    return static_cast<int16_t>(static_cast<uint16_t>(product / 72));
}

// The frame is stored in whole 72-dpi units, so above 72 dpi the scaled frame can miss the
// true pixel size by up to dpi / 144 + 1 pixels. Within that the PixMap's bounds are the size;
// beyond it (a band's bounds, say) the scaled frame stands.
int16_t snapToBounds(int16_t scaled, int16_t boundsSize, uint16_t dpi) {
    if (dpi <= 72) return scaled;
    const int32_t tolerance = dpi / 144 + 1;
    return std::abs(int32_t{scaled} - boundsSize) <= tolerance ? boundsSize : scaled;
}

// Where the reader's position 0 lies in the host file (see read/find.h): the usual layout,
// a MacBinary data fork with or without the 512-byte header, or a picture without the header.
// Anything else is read in the usual layout and fails there as it would without the search.
int32_t findFileOrigin(FileContext &ctx) {
    uint8_t probe[kPictureProbeBytes];
    if (ctx.io.seek(ctx.fileHandle, 0, ZED_SEEK_SET) != 0) return 0;
    const uint16_t got = ctx.io.read(ctx.fileHandle, probe, kPictureProbeBytes);
    if (got > kPictureProbeBytes) return 0;  // a failed read
    PictureLocation start;
    if (!findPictureStart(probe, got, start)) return 0;
    return static_cast<int32_t>(start.picSizeOffset) - kPicSizeOffset;
}

// Where the first pixel opcode copies its image: what only the check for a sole image uses.
struct BandPlacement {
    Rect bounds{};
    uint16_t mode = 0;  // the transfer mode
};

void readVersion1Header(FileContext &ctx, BandPlacement &placement) {
    ctx.bitMapHeader = true;
    ctx.packedRowBytes = readWord(ctx);  // the BitMap's rowBytes, as stored
    readRect(ctx, placement.bounds);     // the picture's size comes from picFrame
    readRect(ctx, ctx.srcRect);
    readRect(ctx, ctx.dstRect);
    placement.mode = readWord(ctx);
    ctx.componentCount = 1;
    ctx.bitsPerComponent = 1;
    ctx.hasColorTable = 0;
    ctx.pixMap = version1PixMap(ctx.packedRowBytes);
    ctx.hostLineBytes = hostLineBytesFor(ctx);
}

[[nodiscard]] ErrorCode readVersion2Header(FileContext &ctx, BandPlacement &placement) {
    ctx.hasColorTable = isDirectBitsOpcode(ctx.pixelOpcode) ? 0 : 1;
    skipBaseAddr(ctx);
    readPixMap(ctx);
    if (ctx.bitMapHeader) ctx.hasColorTable = 0;
    if (ctx.pixMap.packType > kMaxPackType) return ZED_ERR_UNSUPPORTED;

    const PixMap &pm = ctx.pixMap;
    const uint16_t hDpi = dotsPerInch(pm.hRes);
    const uint16_t vDpi = dotsPerInch(pm.vRes);
    const auto boundsWidth = static_cast<int16_t>(pm.bounds.right - pm.bounds.left);
    const auto boundsHeight = static_cast<int16_t>(pm.bounds.bottom - pm.bounds.top);
    ctx.width = snapToBounds(scaleByResolution(ctx.width, hDpi), boundsWidth, hDpi);
    ctx.height = snapToBounds(scaleByResolution(ctx.height, vDpi), boundsHeight, vDpi);
    if (ctx.width == 0) ctx.width = boundsWidth;
    if (ctx.height == 0) ctx.height = boundsHeight;
    ctx.hostLineBytes = hostLineBytesFor(ctx);

    const ErrorCode table = readColorTable(ctx);
    if (table != ZED_OK) return table;
    readRect(ctx, ctx.srcRect);
    readRect(ctx, ctx.dstRect);
    const Rect &s = ctx.srcRect;
    const Rect &d = ctx.dstRect;
    ctx.stretchX = static_cast<int16_t>(s.right - s.left + d.left) != d.right ? 1 : 0;
    ctx.stretchY = static_cast<int16_t>(s.bottom - s.top + d.top) != d.bottom ? 1 : 0;
    placement.bounds = pm.bounds;
    placement.mode = readWord(ctx);
    return ZED_OK;
}

// Refuses pictures whose lines could not be delivered within the fixed buffers: the size must
// be positive, the pixel size one that has a line layout; a decoded row (one byte per component
// plane, or the bytes of the pixel size, for the wider of width and bounds) must fit a 65535-byte
// row buffer, as must the planes the horizontal stretch writes; and a host line must fit the 16-bit
// line size.
[[nodiscard]] ErrorCode checkDeliverable(const FileContext &ctx) {
    if (ctx.width <= 0 || ctx.height <= 0) return ZED_ERR_UNSUPPORTED;
    const PixMap &pm = ctx.pixMap;
    // Only some pixel sizes have host line layouts (a damaged or cut-off PixMap has others).
    if (!hasLineLayout(pm.pixelSize)) return ZED_ERR_UNSUPPORTED;
    const int32_t boundsWidth = int32_t{pm.bounds.right} - pm.bounds.left;
    const int32_t pixels = boundsWidth > ctx.width ? boundsWidth : int32_t{ctx.width};
    if (decodedRowDemand(pm, pixels) > kMaxLineBytes) return ZED_ERR_UNSUPPORTED;

    // The widest host line any lineMode gives.
    if (int64_t{ctx.width} * hostBytesPerPixel(pm) > kMaxLineBytes) return ZED_ERR_UNSUPPORTED;
    return ZED_OK;
}

bool holds(const Rect &outer, const Rect &inner) {
    return outer.top <= inner.top && outer.left <= inner.left && outer.bottom >= inner.bottom &&
           outer.right >= inner.right;
}

// Whether the picture is exactly its one pixel image (see ZED_MODE_SOLE_IMAGE): checked on the
// open picture, standing at its first row, where the check leaves it. `before` is what the scan
// to the pixel opcode passed over.
[[nodiscard]] bool soleImage(FileContext &ctx, const StreamWatch &before,
                             const BandPlacement &band) {
    constexpr uint16_t kSrcCopy = 0, kDitherCopy = 64;
    const uint16_t op = ctx.pixelOpcode;
    if (op != kOpBitsRect && op != kOpPackBitsRect && op != kOpDirectBitsRect) return false;
    if (!before.inert || (band.mode != kSrcCopy && band.mode != kDitherCopy)) return false;
    // The opcodes' coordinates cover the extended header's frame at its resolution, else
    // picFrame at 72 dpi; the image fills them one pixel to one, at that resolution.
    const Rect &space = before.extended ? before.headerRect : ctx.picFrame;
    const Fixed hRes = before.extended ? before.hRes : kFixed72;
    const Fixed vRes = before.extended ? before.vRes : kFixed72;
    const Rect &b = band.bounds;
    if (!sameRect(ctx.srcRect, b) || !sameRect(ctx.dstRect, space)) return false;
    const int32_t width = int32_t{b.right} - b.left, height = int32_t{b.bottom} - b.top;
    if (width <= 0 || height <= 0 || width != int32_t{space.right} - space.left ||
        height != int32_t{space.bottom} - space.top || width != ctx.width || height != ctx.height) {
        return false;
    }
    // Whole dots per inch, as the resolution request gives them.
    if (ctx.pixMap.hRes != hRes || ctx.pixMap.vRes != vRes || (hRes & 0xFFFF) || (vRes & 0xFFFF))
        return false;
    for (int i = 0; i < before.clipCount; ++i)
        if (!holds(before.clips[i], space)) return false;

    // Nothing after the rows but opcodes as inert, up to OpEndPic.
    const int32_t firstRow = filePosition(ctx);
    if (firstRow < 0 || passOverRows(ctx, height) != ZED_OK) return false;
    StreamWatch after;
    const bool ended = scanOpcodes(ctx, &after) == kScanEnd && !ctx.source.ended && after.inert &&
                       after.clipCount == 0;
    ctx.source.ended = false;
    return seekFile(ctx, firstRow, ZED_SEEK_SET) == firstRow && ended;
}

}  // namespace

ErrorCode openForReading(const void *name, FileContext &ctx, bool findPicture, bool soleImageOnly) {
    ctx.fileHandle = ctx.io.open(name, kReadOpenFlags, kOpenPermissions);
    if (ctx.fileHandle < 0) return ZED_ERR_OPEN;
    ctx.swapBytes = 1;
    ctx.colorTable = nullptr;
    ctx.fileOrigin = findPicture ? findFileOrigin(ctx) : 0;
    (void)seekFile(ctx, kPicSizeOffset, ZED_SEEK_SET);

    (void)readWord(ctx);  // picSize: the low 16 bits of the size, of no use
    readRect(ctx, ctx.picFrame);
    ctx.width = static_cast<int16_t>(ctx.picFrame.right - ctx.picFrame.left);
    ctx.height = static_cast<int16_t>(ctx.picFrame.bottom - ctx.picFrame.top);

    const int version = detectVersion(ctx);
    // A file that failed (not one that ended) says so rather than what its bytes seemed to be.
    if (ctx.source.failure) return static_cast<ErrorCode>(ctx.source.failure);
    if (version != 1 && version != 2) return ZED_ERR_NOT_PICT;
    ctx.pictVersion = static_cast<uint8_t>(version);

    ctx.streamStart = -1;  // noted by the scan
    StreamWatch watch;
    ctx.pixelOpcode = scanOpcodes(ctx, soleImageOnly ? &watch : nullptr);
    if (ctx.source.failure) return static_cast<ErrorCode>(ctx.source.failure);
    if (ctx.pixelOpcode == kScanEnd) return ZED_ERR_UNSUPPORTED;
    if (ctx.pixelOpcode == kOpCompressedQuickTime || ctx.pixelOpcode == kOpUncompressedQuickTime) {
        return ZED_ERR_QUICKTIME;
    }

    ctx.currentLine = 0;
    ctx.ctSeed = 0;
    ctx.ctFlags = 0;
    ctx.ctSize = 0;
    BandPlacement placement;
    if (ctx.pictVersion == 1) {
        readVersion1Header(ctx, placement);
    } else {
        const ErrorCode header = readVersion2Header(ctx, placement);
        if (header != ZED_OK) return header;
    }
    skipMaskRegion(ctx);
    // A colour table read that failed (its bytes are none of the file's) or a failed move over
    // a part of the header fails the open.
    if (ctx.source.failure) return static_cast<ErrorCode>(ctx.source.failure);
    ctx.firstLine = ctx.srcRect.top;
    // A first band whose header the end of the file cut off has no rows: its lines are
    // missing rows, as those of a later band cut off the same way.
    if (ctx.source.ended) ctx.pastEnd = true;

    const ErrorCode deliverable = checkDeliverable(ctx);
    if (deliverable != ZED_OK) return deliverable;

    ctx.workBuffer = static_cast<uint8_t *>(allocBuffer(kRowBufferBytes));
    if (!ctx.workBuffer) return ZED_ERR_NO_MEMORY;
    ctx.rowBuffer = static_cast<uint8_t *>(allocBuffer(kRowBufferBytes));
    if (!ctx.rowBuffer) return ZED_ERR_NO_MEMORY;
    setLineGeometry(ctx);
    if (soleImageOnly && !soleImage(ctx, watch, placement)) return ZED_ERR_UNSUPPORTED;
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
