/*
 * Answers one control request on an open picture. With openMode 0 (reading) the palette and
 * resolution requests report values, otherwise they set them, except that the palette's size is
 * reported in both modes. `data` must have room for what a request writes, such as two bytes for a
 * size.
 */
#include "api/control.h"

#include <cstring>

#include "read/reader.h"
#include "write/writer.h"

namespace zed {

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
            // lineMode is stored first because hostLineBytesFor() reads it. The geometry depends
            // on the mode too, but only reading converts rows with it.
            ctx.hostLineBytes = hostLineBytesFor(ctx);
            if (ctx.openMode == 0) setLineGeometry(ctx);
            return ZED_OK;
        case ZED_CTL_RESOLUTION:
            if (ctx.openMode == 0) {
                reportResolution(ctx, flags, data);
                return ZED_OK;
            }
            return setResolution(ctx, flags, data);
        default:
            return ZED_ERR_UNSUPPORTED;
    }
}

}  // namespace zed
