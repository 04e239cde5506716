// What a picture being written takes from the host's settings: its palette and its resolution,
// which ZEDCLOSE writes into the file.
#include <cstring>

#include "write/frame.h"
#include "write/writer.h"

namespace zed {

namespace {

// A host byte as a 16-bit colour word: the byte in both halves, so that 0xFF is 0xFFFF, full
// intensity, for readers that scale the word by 65535 as for those that take its high byte.
uint16_t colourWord(uint8_t byte) {
    return static_cast<uint16_t>(byte * 0x0101);
}

}  // namespace

void setPalette(FileContext &ctx, const uint8_t *triples) {
    if (!ctx.colorTable) return;
    for (uint32_t i = 0; i <= ctx.ctSize; ++i) {
        ColorSpec &e = ctx.colorTable[i];
        e.red = colourWord(triples[3 * i]);
        e.green = colourWord(triples[3 * i + 1]);
        e.blue = colourWord(triples[3 * i + 2]);
    }
}

ErrorCode setResolution(FileContext &ctx, int16_t flags, const void *data) {
    const auto *values = static_cast<const uint8_t *>(data);
    const bool horizontal = flags & ZED_RES_HORIZONTAL;
    const bool vertical = flags & ZED_RES_VERTICAL;
    // Whole dots per inch; refuse what the finished frame could not hold.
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

}  // namespace zed
