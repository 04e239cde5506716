// A band read from another part's bytes: a picture reading whose field stream reads those
// bytes, driven through the reading half's own header readers, row reader and line conversion.
#include "read/band.h"

#include <cstring>

#include "pict/fields.h"
#include "read/convert.h"
#include "read/headers.h"
#include "read/reader.h"
#include "read/rows.h"

namespace zed {

// A picture read from a band's bytes: the line module's reading state, whose field stream
// reads `bytes` from `pos` on.
struct BandReading : PictureReading {
    BandBytes bytes;
    int64_t pos;  // of the next byte
};

namespace {

constexpr uint16_t kMaxPackType = 4;
constexpr int64_t kMaxRowBytes = 0xFFFF;
constexpr uint16_t kFailedRead = 0xFFFF;

uint16_t bandRead(FieldStream &stream, void *buffer, uint16_t count) {
    auto &r = static_cast<BandReading &>(stream);
    const int64_t got = r.bytes.readAt(r.bytes.user, r.pos, buffer, count);
    if (got < 0 || got > count) return kFailedRead;
    r.pos += got;
    return static_cast<uint16_t>(got);
}

int32_t bandSeek(FieldStream &stream, int32_t offset, int16_t origin) {
    auto &r = static_cast<BandReading &>(stream);
    // A band has no end the decoder knows of: moves from the end fail.
    const int64_t target = seekTarget(offset, origin, r.pos);
    if (target < 0) return -1;
    r.pos = target;
    return target > INT32_MAX ? INT32_MAX : static_cast<int32_t>(target);
}

constexpr FieldSource kBandSource{bandRead, bandSeek, nullptr};

// A reading of `bytes` from `pos`, for a band of the given picture version and opcode.
void prepare(BandReading &r, const BandBytes &bytes, int64_t pos, int version, uint16_t opcode) {
    r = BandReading{};
    r.via = &kBandSource;
    r.bytes = bytes;
    r.pos = pos;
    r.swapBytes = 1;
    r.pictVersion = static_cast<uint8_t>(version);
    r.pixelOpcode = opcode;
    r.lineMode = ZED_LINE_SCALED;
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
    BandReading ctx;
    prepare(ctx, bytes, pos, version, opcode);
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
        out.maskOffset = ctx.pos;
        out.maskSize = readWord(ctx);
        // The size counts its own two bytes; a size below 2 moves back, as at open.
        (void)skipBytes(ctx, int32_t{out.maskSize} - 2);
    }
    out.bitMap = ctx.bitMapHeader;
    out.pixMap = ctx.pixMap;
    out.packedRowBytes = ctx.packedRowBytes;
    out.rowsOffset = ctx.pos;
    if (ctx.source.ended || ctx.source.failure) return ZED_ERR_SHORT_READ;
    if (!hasLineLayout(out.pixMap.pixelSize) || !fitsRowBuffers(out)) return ZED_ERR_UNSUPPORTED;
    return ZED_OK;
}

BandRows::BandRows(const BandBytes &bytes, const BandHeader &header) : header_(header) {
    // Zero-filled, as a BandReading{}.
    reading_ = static_cast<BandReading *>(allocBuffer(sizeof(BandReading)));
    if (!reading_) return;
    BandReading &r = *reading_;
    prepare(r, bytes, header.rowsOffset, header.version, header.opcode);
    r.pixMap = header.pixMap;
    r.packedRowBytes = header.packedRowBytes;
    r.bitMapHeader = header.bitMap;
    r.width = static_cast<int16_t>(header.width());
    r.height = static_cast<int16_t>(header.height());
    r.componentCount = static_cast<uint8_t>(header.pixMap.cmpCount & 0xFF);
    r.bitsPerComponent = static_cast<uint8_t>(header.pixMap.cmpSize & 0xFF);
    r.hasColorTable = header.colorCount > 0 ? 1 : 0;
    rowsLeft_ = header.height() > 0 ? header.height() : 0;
    if (!fitsRowBuffers(header)) {
        rowsLeft_ = 0;
        return;
    }
    r.rowBuffer = static_cast<uint8_t *>(allocBuffer(kRowBufferBytes));
    r.workBuffer = static_cast<uint8_t *>(allocBuffer(kRowBufferBytes));
    line_ = static_cast<uint8_t *>(allocBuffer(4 * uint32_t(header.width())));
}

BandRows::~BandRows() {
    if (reading_) releaseBuffers(*reading_);
    freeBuffer(reading_);
    freeBuffer(line_);
}

int64_t BandRows::position() const {
    return reading_ ? reading_->pos : header_.rowsOffset;
}

bool BandRows::ready() const {
    return reading_ && reading_->rowBuffer && reading_->workBuffer && line_;
}

ErrorCode BandRows::decode(int16_t lineMode, uint8_t *dst) {
    if (!ready()) return ZED_ERR_NO_MEMORY;
    BandReading &r = *reading_;
    if (!r.geometry.convert || r.lineMode != lineMode) {
        r.lineMode = lineMode;
        r.hostLineBytes = hostLineBytesFor(r);
        setLineGeometry(r);
    }
    ErrorCode result = ZED_ERR_SHORT_READ;
    if (rowsLeft_ > 0) {
        --rowsLeft_;
        result = readRow(r, true);
    } else {
        zeroRow(r);  // below the band: no row
    }
    if (!convertLine(r.geometry, r.rowBuffer, dst)) return ZED_ERR_UNSUPPORTED;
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

ErrorCode BandRows::nextLine(int16_t lineMode, uint8_t *line) {
    return decode(lineMode, line);
}

uint32_t BandRows::lineBytes(int16_t lineMode) const {
    BandReading r{};
    r.width = static_cast<int16_t>(header_.width());
    r.pixMap = header_.pixMap;
    r.lineMode = lineMode;
    return hostLineBytesFor(r);
}

ErrorCode BandRows::skipRow() {
    if (rowsLeft_ <= 0) return ZED_ERR_SHORT_READ;
    --rowsLeft_;
    return readRow(*reading_, false);
}

void bandPalette(const BandHeader &header, uint8_t *rgb) {
    const uint32_t values = sampleValueCount(static_cast<uint8_t>(header.pixMap.cmpSize & 0xFF));
    const bool table = header.colorCount > 0 && !header.bitMap && header.version != 1;
    fillPalette(values, values, table ? header.colors : nullptr, rgb);
}

}  // namespace zed
