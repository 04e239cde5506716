// Row reading: the two stored row forms, the length prefix, the stretch rules, and the
// passage from band to band.
#include "read/rows.h"

#include <cstring>

#include "pict/fields.h"
#include "pict/packbits.h"
#include "pict/rowformat.h"
#include "read/convert.h"
#include "read/headers.h"
#include "read/scanner.h"

namespace zed {

namespace {

uint32_t minU(uint32_t a, uint32_t b) {
    return a < b ? a : b;
}
uint32_t maxU(uint32_t a, uint32_t b) {
    return a > b ? a : b;
}

uint32_t planeCount(const PictureReading &ctx) {
    return ctx.pixMap.cmpCount > 0 ? uint32_t(ctx.pixMap.cmpCount) : 0;
}

uint32_t boundsWidth(const PictureReading &ctx) {
    const int32_t w = int32_t{ctx.pixMap.bounds.right} - ctx.pixMap.bounds.left;
    return w > 0 ? uint32_t(w) : 0;
}

// Bytes a stored row decodes to: component planes of the bounds width for packType 4, else
// the unpacked row size.
uint32_t decodedRowBytes(const PictureReading &ctx) {
    if (ctx.pixMap.packType == kPackTypePlanar) return planeCount(ctx) * boundsWidth(ctx);
    return ctx.packedRowBytes;
}

// The part of rowBuffer a row and its conversion use. Bytes of it that the current row does
// not give are cleared, so nothing of an earlier row can reach the host.
uint32_t rowSpan(const PictureReading &ctx) {
    return minU(maxU(decodedRowBytes(ctx), rowBytesConverted(ctx)), kRowBufferBytes);
}

void zeroFrom(PictureReading &ctx, uint32_t from) {
    const uint32_t span = rowSpan(ctx);
    if (from < span) std::memset(ctx.rowBuffer + from, 0, span - from);
}

// Reads `count` bytes at dst by the cursor's one rule (readExactly); returns how many the file
// gave: none after a failed read (0xFFFF from an _lread-style host).
uint32_t readBytes(PictureReading &ctx, uint8_t *dst, uint16_t count) {
    if (count == 0) return 0;
    return readExactly(ctx, dst, count);
}

// The length prefix of a packed row: a byte for rows of up to 250 bytes, else a big-endian
// word. False when the file ends before it.
bool readLengthPrefix(PictureReading &ctx, uint16_t &length) {
    uint8_t prefix[2] = {0, 0};
    if (wordLengthPrefix(ctx.packedRowBytes)) {
        if (readBytes(ctx, prefix, 2) != 2) return false;
        length = loadBE16(prefix);
    } else {
        if (readBytes(ctx, prefix, 1) != 1) return false;
        length = prefix[0];
    }
    return true;
}

// Passes over one stored row without reading its data.
[[nodiscard]] ErrorCode passOverRow(PictureReading &ctx, RowForm form) {
    if (form == RowForm::Unpacked) {
        return skipBytes(ctx, ctx.packedRowBytes) < 0 ? ZED_ERR_SEEK : ZED_OK;
    }
    uint16_t length = 0;
    if (!readLengthPrefix(ctx, length)) return ZED_ERR_SHORT_READ;
    return skipBytes(ctx, length) < 0 ? ZED_ERR_SEEK : ZED_OK;
}

}  // namespace

void stretchPlanes(PictureReading &ctx) {
    const uint32_t w = ctx.width > 0 ? uint32_t(ctx.width) : 0;
    const uint32_t s = boundsWidth(ctx);
    const uint32_t widest = maxU(w, s);
    if (widest == 0) return;
    // Both the decoded planes and the stretched ones stay inside the row buffer.
    const uint32_t planes = minU(planeCount(ctx), kRowBufferBytes / widest);
    if (s == 0) {
        std::memset(ctx.rowBuffer, 0, planes * w);
        return;
    }
    std::memcpy(ctx.workBuffer, ctx.rowBuffer, planes * s);
    for (uint32_t c = 0; c < planes; ++c) {
        const uint8_t *src = ctx.workBuffer + c * s;
        uint8_t *dst = ctx.rowBuffer + c * w;
        // a - S tracks (k + 1) * S - (j + 1) * W; j stays below S because the last output
        // byte takes source byte S - 1.
        uint32_t a = s;
        uint32_t j = 0;
        for (uint32_t k = 0; k < w; ++k) {
            while (a > w) {
                a -= w;
                ++j;
            }
            dst[k] = src[j];
            a += s;
        }
    }
}

ErrorCode passOverRows(PictureReading &ctx, int32_t rows) {
    const RowForm form = rowForm(ctx.packedRowBytes, ctx.pixMap.packType);
    ctx.source.ended = false;
    for (int32_t r = 0; r < rows; ++r) {
        const ErrorCode passed = passOverRow(ctx, form);
        if (passed != ZED_OK) return passed;
    }
    return ctx.source.ended ? ZED_ERR_SHORT_READ : ZED_OK;
}

void zeroRow(PictureReading &ctx) {
    zeroFrom(ctx, 0);
}

ErrorCode readRow(PictureReading &ctx, bool wanted) {
    const RowForm form = rowForm(ctx.packedRowBytes, ctx.pixMap.packType);
    if (!wanted) {
        const ErrorCode first = passOverRow(ctx, form);
        if (first != ZED_OK || form == RowForm::Unpacked || !ctx.stretchY) return first;
        // With the vertical stretch a line takes two packed rows; passing over takes both.
        return passOverRow(ctx, form);
    }

    ErrorCode result = ZED_OK;
    if (form == RowForm::Unpacked) {
        const uint32_t got = readBytes(ctx, ctx.rowBuffer, ctx.packedRowBytes);
        zeroFrom(ctx, got);
        if (got != ctx.packedRowBytes) result = ZED_ERR_SHORT_READ;
    } else {
        uint16_t length = 0;
        if (!readLengthPrefix(ctx, length)) {
            zeroRow(ctx);
            return ZED_ERR_SHORT_READ;
        }
        // length <= 65535, the size of workBuffer.
        const uint32_t got = readBytes(ctx, ctx.workBuffer, length);
        const int unit = form == RowForm::PackBitsWords ? 2 : 1;
        const uint32_t decoded =
            unpackBits(ctx.rowBuffer, kRowBufferBytes, ctx.workBuffer, got, unit);
        zeroFrom(ctx, decoded);
        if (got != length) result = ZED_ERR_SHORT_READ;
    }

    if (ctx.pixMap.packType == kPackTypePlanar && ctx.stretchX) stretchPlanes(ctx);
    // The vertical stretch: each line is the first of two packed rows. A failure to pass
    // over the second shows when the next line's row is read.
    if (form != RowForm::Unpacked && ctx.stretchY) (void)passOverRow(ctx, form);
    return result;
}

bool bandEnded(const PictureReading &ctx) {
    return int32_t{ctx.firstLine} + ctx.currentLine >= ctx.srcRect.bottom;
}

void advanceBand(FileContext &ctx) {
    // source.ended is left telling whether this band change ran into the end of the file.
    ctx.source.ended = false;
    // The headers of later bands are taken to be of the first band's kind.
    if (!isPixelOpcode(scanOpcodes(ctx))) {
        ctx.pastEnd = true;
        return;
    }
    skipBaseAddr(ctx);
    skipPixMap(ctx);
    skipColorTable(ctx);
    readRect(ctx, ctx.srcRect);
    readRect(ctx, ctx.dstRect);
    (void)readWord(ctx);  // transfer mode
    skipMaskRegion(ctx);
    // A header cut off by the end of the file is no band.
    if (ctx.source.ended) ctx.pastEnd = true;
}

bool rowsCutOff(const PictureReading &ctx) {
    return ctx.pastEnd && ctx.source.ended;
}

}  // namespace zed
