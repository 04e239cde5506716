// ZEDGETLINE and ZEDSEEK: lines delivered one stored row at a time, bands changed as the
// lines pass their bottom, and positioning forwards by passing over rows or backwards by
// starting again from the first band.
#include <cstddef>

#include "pict/fields.h"
#include "pict/types.h"
#include "read/convert.h"
#include "read/reader.h"
#include "read/rows.h"

namespace zed {

ErrorCode getLines(FileContext &ctx, int16_t count, uint8_t *buffer) {
    const size_t step = hostLineLength(ctx);
    bool shortData = false;
    bool unconverted = false;
    for (int16_t i = 0; i < count; ++i) {
        uint8_t *dst = buffer + static_cast<size_t>(i) * step;
        // Lines past the picture, or past its last band, are zero rows; they count as short
        // data past the height, or when the file ended before the picture did.
        const bool inPicture = ctx.currentLine < ctx.height;
        if (inPicture && !ctx.pastEnd && bandEnded(ctx)) advanceBand(ctx);
        if (!inPicture || ctx.pastEnd) {
            zeroRow(ctx);
            if (!inPicture || rowsCutOff(ctx)) shortData = true;
        } else if (readRow(ctx, true) != ZED_OK) {
            shortData = true;
        }
        if (!convertLine(ctx, dst)) unconverted = true;
        if (inPicture) ++ctx.currentLine;
    }
    // Missing data explains more than an unknown pixel layout: a header cut off by the end of
    // the file leaves both.
    if (shortData) return ZED_ERR_SHORT_READ;
    return unconverted ? ZED_ERR_UNSUPPORTED : ZED_OK;
}

ErrorCode seekLine(FileContext &ctx, int16_t line) {
    while (ctx.currentLine != line) {
        if (ctx.currentLine < line) {
            if (!ctx.pastEnd && bandEnded(ctx)) advanceBand(ctx);
            if (rowsCutOff(ctx)) return ZED_ERR_SKIP_ROW;
            if (!ctx.pastEnd && readRow(ctx, false) != ZED_OK) return ZED_ERR_SKIP_ROW;
            ++ctx.currentLine;
        } else {
            // Backwards: start again at the opcode behind the header and pass over rows
            // from the first band. That is 524 or 552 in a file without extra zero bytes in
            // front of the version; the open's scan noted where it really is.
            int32_t start = ctx.pictVersion == 1 ? kVersion1StreamOffset : kVersion2StreamOffset;
            if (ctx.streamStart > 0) start = ctx.streamStart;
            if (seekFile(ctx, start, 0) < 0) return ZED_ERR_SEEK;
            ctx.pastEnd = false;
            advanceBand(ctx);
            ctx.currentLine = 0;
        }
    }
    return ZED_OK;
}

}  // namespace zed
