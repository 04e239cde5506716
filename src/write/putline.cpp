// ZEDPUTLINE: host lines laid out as stored rows, packed and appended.
#include <cstring>

#include "pict/fields.h"
#include "pict/kernels.h"
#include "pict/packbits.h"
#include "pict/rowformat.h"
#include "write/rows.h"
#include "write/writer.h"

namespace zed {

namespace {

template <unsigned Bits>
uint32_t packSamplesBy(uint8_t *dst, const uint8_t *src, uint32_t width, unsigned shift) {
    constexpr unsigned perByte = 8 / Bits;
    constexpr unsigned mask = (1u << Bits) - 1;
    const uint32_t whole = width / perByte;
    packSampleBytes(dst, src, whole, Bits, static_cast<int>(shift));
    src += size_t{whole} * perByte;
    const unsigned rest = width % perByte;
    if (rest == 0) return whole;
    unsigned v = 0;
    for (unsigned k = 0; k < rest; ++k) v = (v << Bits) | ((src[k] >> shift) & mask);
    dst[whole] = static_cast<uint8_t>(v << (Bits * (perByte - rest)));
    return whole + 1;
}

// The first `used` bytes of a stored row carry pixels; the rest up to packedRowBytes is the
// pad byte of an even row, zero.
void clearTail(FileContext &ctx, uint32_t used) {
    if (used < ctx.packedRowBytes) std::memset(ctx.rowBuffer + used, 0, ctx.packedRowBytes - used);
}

}  // namespace

uint32_t packSamples(uint8_t *dst, const uint8_t *src, uint32_t width, unsigned bits,
                     int16_t lineMode) {
    const unsigned shift = lineMode == ZED_LINE_INDEX ? 0 : 8 - bits;
    switch (bits) {
        case 1:
            return packSamplesBy<1>(dst, src, width, shift);
        case 2:
            return packSamplesBy<2>(dst, src, width, shift);
        default:
            return packSamplesBy<4>(dst, src, width, shift);
    }
}

const uint8_t *lineToRow(FileContext &ctx, const uint8_t *line) {
    const auto width = static_cast<uint32_t>(ctx.width);
    const int16_t pixelSize = ctx.pixMap.pixelSize;
    uint8_t *row = ctx.rowBuffer;
    switch (pixelSize) {
        case 1:
        case 2:
        case 4: {
            const uint32_t dataBytes = (width * static_cast<uint32_t>(pixelSize) + 7) / 8;
            uint32_t used;
            if (ctx.lineMode == ZED_LINE_PACKED) {
                // The host line holds the row in its packed layout; a host bit 1 is black,
                // stored as 0 in a 1-bit picture.
                const uint32_t hostBytes = ctx.hostLineBytes;
                used = hostBytes < dataBytes ? hostBytes : dataBytes;
                if (pixelSize == 1) {
                    copyInverted(row, line, used);
                } else {
                    std::memcpy(row, line, used);
                }
            } else {
                used =
                    packSamples(row, line, width, static_cast<unsigned>(pixelSize), ctx.lineMode);
            }
            clearTail(ctx, used);
            break;
        }
        case 8:
            if (width == ctx.packedRowBytes) return line;  // no pad byte
            std::memcpy(row, line, width);
            clearTail(ctx, width);
            break;
        case 16:  // two bytes per pixel, high byte first, as stored
            if (ctx.lineMode == ZED_LINE_PACKED) {
                if (2 * width == ctx.packedRowBytes) return line;
                std::memcpy(row, line, 2 * size_t{width});
            } else {
                wordsFromRgb(row, line, width);
            }
            break;
        default:  // 32: red, green, blue per pixel, as stored
            if (3 * width == ctx.packedRowBytes) return line;
            std::memcpy(row, line, 3 * width);
            break;
    }
    return row;
}

ErrorCode encodeRow(FileContext &ctx, const uint8_t *row) {
    const PixMap &pm = ctx.pixMap;
    const auto width = static_cast<uint32_t>(ctx.width);
    const uint16_t n = ctx.packedRowBytes;
    // Form and prefix follow the row size that the PixMap tells a reader: for component
    // planes that is rowBytes (4 bytes per pixel), not the 3 bytes per pixel stored.
    const uint16_t formBytes = storedRowBytes(pm.rowBytes, pm.packType);
    uint8_t *work = ctx.workBuffer;
    const uint8_t *data = row;
    uint32_t length = n;

    switch (rowForm(formBytes, pm.packType)) {
        case RowForm::Unpacked:
            if (pm.packType == kPackTypePlanar) {
                // One pixel: its three planes, then zero up to the 4 bytes rowBytes gives.
                splitPlanes(work, row, width);
                std::memset(work + n, 0, formBytes - n);
                data = work;
                length = formBytes;
            }
            return writeBytes(ctx, data, static_cast<uint16_t>(length));
        case RowForm::PackBitsWords:
            length = packBitsWords(width, work, row);
            data = work;
            break;
        case RowForm::PackBitsBytes:
            if (pm.packType == kPackTypePlanar) {
                splitPlanes(work, row, width);
                length = packBitsBytes(n, ctx.rowBuffer, work);
                data = ctx.rowBuffer;
            } else {
                length = packBitsBytes(n, work, row);
                data = work;
            }
            break;
    }

    if (wordLengthPrefix(formBytes)) {
        if (writeWord(ctx, static_cast<uint16_t>(length)) != ZED_OK) return ZED_ERR_SHORT_WRITE;
    } else {
        const auto prefix = static_cast<uint8_t>(length);
        if (writeBytes(ctx, &prefix, 1) != ZED_OK) return ZED_ERR_SHORT_WRITE;
    }
    return writeBytes(ctx, data, static_cast<uint16_t>(length));
}

ErrorCode putBlankRows(FileContext &ctx) {
    const uint32_t bufferBytes = 4u * static_cast<uint32_t>(ctx.width);
    while (ctx.currentLine < ctx.height) {
        // The encoders may pack into rowBuffer, so the blank row is laid out anew each time.
        std::memset(ctx.rowBuffer, 0, bufferBytes);
        if (encodeRow(ctx, ctx.rowBuffer) != ZED_OK) return ZED_ERR_SHORT_WRITE;
        ++ctx.currentLine;
    }
    return ZED_OK;
}

ErrorCode putLines(FileContext &ctx, int16_t count, const uint8_t *buffer) {
    const uint32_t step = ctx.hostLineBytes;
    for (int16_t i = 0; i < count; ++i, buffer += step) {
        // A row beyond the height would corrupt the picture for every reader.
        if (ctx.currentLine >= ctx.height) return ZED_ERR_PUT_LINE;
        if (encodeRow(ctx, lineToRow(ctx, buffer)) != ZED_OK) return ZED_ERR_PUT_LINE;
        ++ctx.currentLine;
    }
    return ZED_OK;
}

}  // namespace zed
