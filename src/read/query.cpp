// What a picture open for reading answers to the host's queries: its palette in the current
// line mode, its resolution.
#include <cstring>

#include "read/reader.h"

namespace zed {

namespace {

// Palette entries per pixel value: 2^bits, capped at the 256 entries a palette can hold.
uint32_t pixelValueCount(const FileContext &ctx) {
    return sampleValueCount(ctx.bitsPerComponent);
}

bool oneEntryPerValue(const FileContext &ctx) {
    return ctx.lineMode == ZED_LINE_PACKED || ctx.lineMode == ZED_LINE_INDEX;
}

}  // namespace

uint32_t sampleValueCount(uint8_t bits) {
    return bits >= 8 ? 256u : (1u << bits);
}

void fillPalette(uint32_t values, uint32_t entries, const ColorSpec *table, uint8_t *out) {
    std::memset(out, 0, 3 * entries);
    const uint32_t repeat = entries / values;
    for (uint32_t value = 0; value < values; ++value) {
        uint8_t rgb[3];
        if (table) {
            const ColorSpec &e = table[value];
            rgb[0] = static_cast<uint8_t>(e.red >> 8);
            rgb[1] = static_cast<uint8_t>(e.green >> 8);
            rgb[2] = static_cast<uint8_t>(e.blue >> 8);
        } else {
            // Grey ramp: value 0 is white, the last value black. One value alone is white.
            const uint8_t grey = values > 1
                                     ? static_cast<uint8_t>(255 - (255 * value) / (values - 1))
                                     : uint8_t{255};
            rgb[0] = rgb[1] = rgb[2] = grey;
        }
        for (uint32_t k = 0; k < repeat; ++k) std::memcpy(out + 3 * (value * repeat + k), rgb, 3);
    }
}

void queryPalette(const FileContext &ctx, uint8_t *out) {
    const uint32_t c = pixelValueCount(ctx);
    const uint32_t entries = oneEntryPerValue(ctx) ? c : 256;
    const bool fromTable = ctx.hasColorTable && ctx.pictVersion != 1 && ctx.colorTable;
    fillPalette(c, entries, fromTable ? ctx.colorTable : nullptr, out);
}

uint16_t paletteBytes(const FileContext &ctx) {
    return static_cast<uint16_t>(3 * pixelValueCount(ctx));
}

void reportResolution(const FileContext &ctx, int16_t flags, void *data) {
    auto *values = static_cast<uint8_t *>(data);
    const bool horizontal = flags & ZED_RES_HORIZONTAL;
    const bool vertical = flags & ZED_RES_VERTICAL;
    if (horizontal) {
        const int32_t h = dotsPerInch(ctx.pixMap.hRes);
        std::memcpy(values, &h, 4);
        values += 4;
    }
    if (vertical) {
        const int32_t v = dotsPerInch(ctx.pixMap.vRes);
        std::memcpy(values, &v, 4);
    }
}

}  // namespace zed
