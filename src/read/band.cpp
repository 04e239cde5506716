// A band read from another part's bytes: a FileContext outside the slot table whose reads go
// to those bytes, driven through the reading half's own header readers, row reader and line
// conversion.
#include "read/band.h"

#include <cstring>

#include "pict/fields.h"
#include "read/convert.h"
#include "read/headers.h"
#include "read/reader.h"
#include "read/rows.h"

namespace zed {

namespace {

constexpr uint16_t kMaxPackType = 4;
constexpr int64_t kMaxRowBytes = 0xFFFF;

// A context that reads `bytes` from `pos`, for a band of the given picture version and opcode.
void prepare(FileContext &ctx, const BandBytes *bytes, int64_t pos, int version, uint16_t opcode) {
    ctx = FileContext{};
    ctx.fileHandle = -1;
    ctx.band = bytes;
    ctx.bandPos = pos;
    ctx.swapBytes = 1;
    ctx.pictVersion = static_cast<uint8_t>(version);
    ctx.pixelOpcode = opcode;
    ctx.lineMode = ZED_LINE_SCALED;
}

// The rows must decode within the 64 KiB row buffers, as for the line module's pictures.
bool fitsRowBuffers(const BandHeader &h) {
    const int64_t width = h.width();
    if (width <= 0 || h.height() <= 0) return false;
    return decodedRowDemand(h.pixMap, width) <= kMaxRowBytes;
}

}  // namespace

ErrorCode readBandHeader(const BandBytes &bytes, int64_t pos, int version, uint16_t opcode,
                         BandHeader &out) {
    out = BandHeader{};
    out.opcode = opcode;
    out.version = version;
    if ((version != 1 && version != 2) || !isPixelOpcode(opcode) || !bytes.readAt || pos < 0) {
        return ZED_ERR_UNSUPPORTED;
    }
    FileContext ctx;
    prepare(ctx, &bytes, pos, version, opcode);
    if (version == 1) {
        ctx.bitMapHeader = true;
        const uint16_t rowBytes = readWord(ctx);
        Rect bounds;
        readRect(ctx, bounds);
        ctx.pixMap = version1PixMap(rowBytes);
        ctx.pixMap.bounds = bounds;
        ctx.packedRowBytes = rowBytes;
    } else {
        skipBaseAddr(ctx);
        readPixMap(ctx);
        if (!ctx.bitMapHeader && ctx.pixMap.packType > kMaxPackType) return ZED_ERR_UNSUPPORTED;
        const ErrorCode table = readColorTable(ctx);
        if (table != ZED_OK) return table;
        if (ctx.colorTable) {
            out.ctSeed = ctx.ctSeed;
            out.ctFlags = ctx.ctFlags;
            out.ctSize = ctx.ctSize;
            out.colorCount = ctx.ctSize < kColorTableEntries ? ctx.ctSize + 1 : kColorTableEntries;
            std::memcpy(out.colors, ctx.colorTable, sizeof(ColorSpec) * size_t(out.colorCount));
            releaseBuffers(ctx);
        }
    }
    readRect(ctx, out.srcRect);
    readRect(ctx, out.dstRect);
    out.mode = readWord(ctx);
    if (opcode & 1) {
        out.maskOffset = ctx.bandPos;
        out.maskSize = readWord(ctx);
        // The size counts its own two bytes; a size below 2 moves back, as at open.
        (void)skipBytes(ctx, int32_t{out.maskSize} - 2);
    }
    out.bitMap = ctx.bitMapHeader;
    out.pixMap = ctx.pixMap;
    out.packedRowBytes = ctx.packedRowBytes;
    out.rowsOffset = ctx.bandPos;
    if (ctx.source.ended || ctx.source.failure) return ZED_ERR_SHORT_READ;
    if (!hasLineLayout(out.pixMap.pixelSize) || !fitsRowBuffers(out)) return ZED_ERR_UNSUPPORTED;
    return ZED_OK;
}

BandRows::BandRows(const BandBytes &bytes, const BandHeader &header)
    : bytes_(bytes), header_(header) {
    prepare(ctx_, &bytes_, header.rowsOffset, header.version, header.opcode);
    ctx_.pixMap = header.pixMap;
    ctx_.packedRowBytes = header.packedRowBytes;
    ctx_.bitMapHeader = header.bitMap;
    ctx_.width = static_cast<int16_t>(header.width());
    ctx_.height = static_cast<int16_t>(header.height());
    ctx_.componentCount = static_cast<uint8_t>(header.pixMap.cmpCount & 0xFF);
    ctx_.bitsPerComponent = static_cast<uint8_t>(header.pixMap.cmpSize & 0xFF);
    ctx_.hasColorTable = header.colorCount > 0 ? 1 : 0;
    rowsLeft_ = header.height() > 0 ? header.height() : 0;
    if (!fitsRowBuffers(header)) {
        rowsLeft_ = 0;
        return;
    }
    ctx_.rowBuffer = static_cast<uint8_t *>(allocBuffer(kRowBufferBytes));
    ctx_.workBuffer = static_cast<uint8_t *>(allocBuffer(kRowBufferBytes));
    line_ = static_cast<uint8_t *>(allocBuffer(4 * uint32_t(header.width())));
}

BandRows::~BandRows() {
    releaseBuffers(ctx_);
    freeBuffer(line_);
}

ErrorCode BandRows::decode(int16_t lineMode, uint8_t *dst) {
    if (!ctx_.rowBuffer || !ctx_.workBuffer || !line_) return ZED_ERR_NO_MEMORY;
    if (!ctx_.geometry.convert || ctx_.lineMode != lineMode) {
        ctx_.lineMode = lineMode;
        ctx_.hostLineBytes = hostLineSize(ctx_);
        setLineGeometry(ctx_);
    }
    ErrorCode result = ZED_ERR_SHORT_READ;
    if (rowsLeft_ > 0) {
        --rowsLeft_;
        result = readRow(ctx_, true);
    } else {
        zeroRow(ctx_);  // below the band: no row
    }
    if (!convertLine(ctx_.geometry, ctx_.rowBuffer, dst)) return ZED_ERR_UNSUPPORTED;
    return result;
}

ErrorCode BandRows::nextRowIndex(uint8_t *index) {
    if (!header_.indexed()) return ZED_ERR_UNSUPPORTED;
    return decode(ZED_LINE_INDEX, index);
}

ErrorCode BandRows::nextRow(uint8_t *rgba) {
    const uint32_t width = uint32_t(header_.width() > 0 ? header_.width() : 0);
    if (header_.indexed()) {
        const ErrorCode result = decode(ZED_LINE_INDEX, line_);
        if (result == ZED_ERR_NO_MEMORY) return result;
        const uint32_t levels = 1u << header_.pixMap.pixelSize;
        const bool table = header_.colorCount > 0 && !header_.bitMap;
        for (uint32_t x = 0; x < width; ++x) {
            const uint32_t v = line_[x];
            uint8_t *p = rgba + 4 * x;
            if (table) {
                const ColorSpec &c = header_.colors[v];
                p[0] = static_cast<uint8_t>(c.red >> 8);
                p[1] = static_cast<uint8_t>(c.green >> 8);
                p[2] = static_cast<uint8_t>(c.blue >> 8);
            } else {
                // The line module's grey palette: 0 white, the last value black.
                p[0] = p[1] = p[2] = static_cast<uint8_t>(255 - (255 * v) / (levels - 1));
            }
            p[3] = 255;
        }
        return result;
    }
    // Direct pixels through the scaled layout: red, green, blue (and alpha for four 8-bit
    // components); 16-bit components arrive in the top five bits of their bytes.
    const PixMap &pm = header_.pixMap;
    const uint32_t out = pm.cmpCount == 4 && pm.cmpSize == 8 ? 4 : pm.cmpCount == 3 ? 3 : 1;
    const bool widen = pm.pixelSize == 16;
    // Four 8-bit components are the layout asked for already.
    if (out == 4 && !widen) return decode(ZED_LINE_SCALED, rgba);
    const ErrorCode result = decode(ZED_LINE_SCALED, line_);
    if (result == ZED_ERR_NO_MEMORY) return result;
    for (uint32_t x = 0; x < width; ++x) {
        const uint8_t *s = line_ + out * x;
        uint8_t *p = rgba + 4 * x;
        for (uint32_t k = 0; k < 3; ++k) {
            const uint8_t v = s[out == 1 ? 0 : k];
            p[k] = widen ? static_cast<uint8_t>(v | (v >> 5)) : v;
        }
        p[3] = out == 4 ? s[3] : uint8_t{255};
    }
    return result;
}

ErrorCode BandRows::skipRow() {
    if (rowsLeft_ <= 0) return ZED_ERR_SHORT_READ;
    --rowsLeft_;
    return readRow(ctx_, false);
}

}  // namespace zed
