#include "api/control.h"

#include <cstring>

#include "write/frame.h"

namespace zed {

namespace {

// Palette entries per pixel value: 2^bits, capped at the 256 entries a palette can hold.
uint32_t pixelValueCount(const FileContext &ctx) {
    const unsigned bits = ctx.bitsPerComponent;
    return bits >= 8 ? 256u : (1u << bits);
}

bool oneEntryPerValue(const FileContext &ctx) {
    return ctx.lineMode == ZED_LINE_PACKED || ctx.lineMode == ZED_LINE_INDEX;
}

void queryPalette(const FileContext &ctx, uint8_t *out) {
    const uint32_t c = pixelValueCount(ctx);
    const uint32_t entries = oneEntryPerValue(ctx) ? c : 256;
    std::memset(out, 0, 3 * entries);
    const uint32_t repeat = entries / c;
    const bool fromTable = ctx.hasColorTable && ctx.pictVersion != 1 && ctx.colorTable;
    for (uint32_t value = 0; value < c; ++value) {
        uint8_t rgb[3];
        if (fromTable) {
            const ColorSpec &e = ctx.colorTable[value];
            rgb[0] = static_cast<uint8_t>(e.red >> 8);
            rgb[1] = static_cast<uint8_t>(e.green >> 8);
            rgb[2] = static_cast<uint8_t>(e.blue >> 8);
        } else {
            // Grey ramp: value 0 is white, the last value black. One value alone is white.
            const uint8_t grey =
                c > 1 ? static_cast<uint8_t>(255 - (255 * value) / (c - 1)) : uint8_t{255};
            rgb[0] = rgb[1] = rgb[2] = grey;
        }
        for (uint32_t k = 0; k < repeat; ++k) std::memcpy(out + 3 * (value * repeat + k), rgb, 3);
    }
}

// A host byte as a 16-bit colour word: the byte in both halves, so that 0xFF is 0xFFFF, full
// intensity, for readers that scale the word by 65535 as for those that take its high byte.
uint16_t colourWord(uint8_t byte) {
    return static_cast<uint16_t>(byte * 0x0101);
}

void setPalette(FileContext &ctx, const uint8_t *triples) {
    if (!ctx.colorTable) return;
    for (uint32_t i = 0; i <= ctx.ctSize; ++i) {
        ColorSpec &e = ctx.colorTable[i];
        e.red = colourWord(triples[3 * i]);
        e.green = colourWord(triples[3 * i + 1]);
        e.blue = colourWord(triples[3 * i + 2]);
    }
}

ErrorCode resolution(FileContext &ctx, int16_t flags, void *data) {
    auto *values = static_cast<uint8_t *>(data);
    const bool horizontal = flags & 0x1;
    const bool vertical = flags & 0x2;
    if (ctx.openMode == 0) {
        if (horizontal) {
            const int32_t h = dotsPerInch(ctx.pixMap.hRes);
            std::memcpy(values, &h, 4);
            values += 4;
        }
        if (vertical) {
            const int32_t v = dotsPerInch(ctx.pixMap.vRes);
            std::memcpy(values, &v, 4);
        }
        return ZED_OK;
    }
    // Writing: whole dots per inch; refuse what the finished frame could not hold.
    int32_t h = 0, v = 0;
    if (horizontal) {
        std::memcpy(&h, values, 4);
        values += 4;
    }
    if (vertical) std::memcpy(&v, values, 4);
    const uint16_t hDpi = static_cast<uint16_t>(h);
    const uint16_t vDpi = static_cast<uint16_t>(v);
    if (ctx.pictVersion == 2) {
        if (horizontal && (hDpi == 0 || frameExtent(ctx.width, hDpi) > INT16_MAX)) {
            return ZED_ERR_UNSUPPORTED;
        }
        if (vertical && (vDpi == 0 || frameExtent(ctx.height, vDpi) > INT16_MAX)) {
            return ZED_ERR_UNSUPPORTED;
        }
    } else if ((horizontal && hDpi == 0) || (vertical && vDpi == 0)) {
        return ZED_ERR_UNSUPPORTED;
    }
    if (horizontal) ctx.pixMap.hRes = fixedFromDpi(hDpi);
    if (vertical) ctx.pixMap.vRes = fixedFromDpi(vDpi);
    return ZED_OK;
}

}  // namespace

uint16_t paletteBytes(const FileContext &ctx) {
    return static_cast<uint16_t>(3 * pixelValueCount(ctx));
}

ErrorCode control(FileContext &ctx, uint16_t request, int16_t flags, void *data) {
    const bool sizeOnly = request & ZED_CTL_PALETTE_SIZE_FLAG;
    switch (request & 0x7FFF) {
        case ZED_CTL_LINE_SIZE: {
            const uint16_t bytes = ctx.hostLineBytes;
            std::memcpy(data, &bytes, 2);
            return ZED_OK;
        }
        case ZED_CTL_PALETTE:
            if (sizeOnly) {
                const uint16_t bytes = paletteBytes(ctx);
                std::memcpy(data, &bytes, 2);
            } else if (ctx.openMode == 0) {
                queryPalette(ctx, static_cast<uint8_t *>(data));
            } else {
                setPalette(ctx, static_cast<const uint8_t *>(data));
            }
            return ZED_OK;
        case ZED_CTL_LINE_MODE:
            ctx.lineMode = flags;
            ctx.hostLineBytes = hostLineSize(ctx);
            return ZED_OK;
        case ZED_CTL_RESOLUTION:
            return resolution(ctx, flags, data);
        default:
            return ZED_ERR_UNSUPPORTED;
    }
}

}  // namespace zed
