// ZEDGETLINE and ZEDSEEK: lines delivered one stored row at a time, bands changed as the
// lines pass their bottom, and positioning forwards by passing over rows or backwards by
// starting again from the first band.
#include <cstddef>
#include <cstring>

#include "pict/checks.h"
#include "pict/fields.h"
#include "pict/types.h"
#include "read/convert.h"
#include "read/reader.h"
#include "read/rows.h"

namespace zed {

namespace {

constexpr uint32_t kFirstBandRoom = 16;

// The slot of a line's row start, or null when its block was never allocated (or cannot be).
uint32_t *rowStartOf(FileContext &ctx, int16_t line, bool allocate) {
    const uint32_t block = uint32_t(line) / kRowStartsPerBlock;
    uint32_t *&starts = ctx.rowStarts[block];
    if (!starts && allocate) {
        // 4 bytes a line; without them positioning backwards starts again at the top.
        starts = static_cast<uint32_t *>(allocBuffer(kRowStartsPerBlock * sizeof(uint32_t)));
    }
    return starts ? starts + uint32_t(line) % kRowStartsPerBlock : nullptr;
}

// Notes where the current line's stored row starts, the first time the line is reached.
void noteRowStart(FileContext &ctx) {
    const int16_t line = ctx.currentLine;
    if (!ctx.source.posKnown || line < 0 || line >= ctx.height || ctx.source.pos <= 0 ||
        ctx.source.pos > INT32_MAX) {
        return;
    }
    uint32_t *start = rowStartOf(ctx, line, true);
    if (!start || *start != 0) return;
    // Lines are first reached in order, so bands are noted in order: a new one whenever the
    // band's bottom is not the last one noted.
    if (ctx.bandCount == 0 || ctx.bands[ctx.bandCount - 1].bottom != ctx.srcRect.bottom) {
        if (ctx.bandCount == ctx.bandRoom) {
            const uint32_t room = ctx.bandRoom ? ctx.bandRoom * 2 : kFirstBandRoom;
            auto *bands = static_cast<BandMark *>(allocBuffer(room * sizeof(BandMark)));
            if (!bands) return;
            if (ctx.bands) std::memcpy(bands, ctx.bands, ctx.bandCount * sizeof(BandMark));
            freeBuffer(ctx.bands);
            ctx.bands = bands;
            ctx.bandRoom = room;
        }
        ctx.bands[ctx.bandCount++] = {line, ctx.srcRect.bottom};
    }
    *start = static_cast<uint32_t>(ctx.source.pos);
}

enum class Jump { Done, Unknown, Failed };

// Goes straight to a line whose row start was noted: its band's bottom back in srcRect, the
// file at its row. Unknown when the line was not noted or the host's seek answered another
// position; Failed when the seek failed.
Jump jumpToLine(FileContext &ctx, int16_t line) {
    if (line < 0 || line >= ctx.height || ctx.bandCount == 0) return Jump::Unknown;
    const uint32_t *start = rowStartOf(ctx, line, false);
    if (!start || *start == 0) return Jump::Unknown;
    // The last band that starts at or above the line.
    uint32_t lo = 0, hi = ctx.bandCount;
    while (hi - lo > 1) {
        const uint32_t mid = (lo + hi) / 2;
        if (ctx.bands[mid].firstLine <= line) {
            lo = mid;
        } else {
            hi = mid;
        }
    }
    if (ctx.bands[lo].firstLine > line) return Jump::Unknown;
    const auto at = static_cast<int32_t>(*start);
    const int32_t result = sourceSeek(ctx, at, ZED_SEEK_SET);
    if (result < 0) return Jump::Failed;
    if (result != at) return Jump::Unknown;
    ctx.srcRect.bottom = ctx.bands[lo].bottom;
    ctx.pastEnd = false;
    ctx.source.ended = false;
    ctx.rowReady = true;
    ctx.currentLine = line;
    return Jump::Done;
}

}  // namespace

ErrorCode getLines(FileContext &ctx, int16_t count, uint8_t *buffer) {
    const LineGeometry &geometry = ctx.geometry;
    ZED_CHECK(geometry.convert == lineGeometry(ctx).convert &&
              geometry.lineBytes == uint32_t{ctx.hostLineBytes} &&
              geometry.pixels == lineGeometry(ctx).pixels);
    const size_t step = geometry.lineBytes;
    bool shortData = false;
    bool unconverted = false;
    for (int16_t i = 0; i < count; ++i) {
        uint8_t *dst = buffer + static_cast<size_t>(i) * step;
        // Lines past the picture, or past its last band, are zero rows; they count as short
        // data past the height, or when the file ended before the picture did.
        const bool inPicture = ctx.currentLine < ctx.height;
        if (inPicture && !ctx.pastEnd && !ctx.rowReady && bandEnded(ctx)) advanceBand(ctx);
        ctx.rowReady = false;
        if (!inPicture || ctx.pastEnd) {
            zeroRow(ctx);
            if (!inPicture || rowsCutOff(ctx)) shortData = true;
        } else {
            noteRowStart(ctx);
            if (readRow(ctx, true) != ZED_OK) shortData = true;
        }
        if (!convertLine(geometry, ctx.rowBuffer, dst)) unconverted = true;
        if (inPicture) ++ctx.currentLine;
    }
    // Missing data explains more than an unknown pixel layout: a header cut off by the end of
    // the file leaves both.
    if (shortData) return ZED_ERR_SHORT_READ;
    return unconverted ? ZED_ERR_UNSUPPORTED : ZED_OK;
}

ErrorCode seekLine(FileContext &ctx, int16_t line) {
    // A line passed before is reached straight, forwards as backwards.
    if (ctx.currentLine != line) {
        const Jump jump = jumpToLine(ctx, line);
        if (jump == Jump::Done) return ZED_OK;
        if (jump == Jump::Failed) return ZED_ERR_SEEK;
    }
    while (ctx.currentLine != line) {
        if (ctx.currentLine < line) {
            if (!ctx.pastEnd && !ctx.rowReady && bandEnded(ctx)) advanceBand(ctx);
            ctx.rowReady = false;
            if (rowsCutOff(ctx)) return ZED_ERR_SKIP_ROW;
            if (!ctx.pastEnd) {
                noteRowStart(ctx);
                if (readRow(ctx, false) != ZED_OK) return ZED_ERR_SKIP_ROW;
            }
            ++ctx.currentLine;
        } else {
            // Backwards to a line not passed before: start again at the opcode behind the
            // header and pass over rows from the first band. That is 524 or 552 in a file without
            // extra zero bytes in front of the version; the open's scan noted where it really is.
            int32_t start = ctx.pictVersion == 1 ? kVersion1StreamOffset : kVersion2StreamOffset;
            if (ctx.streamStart > 0) start = ctx.streamStart;
            if (seekFile(ctx, start, ZED_SEEK_SET) < 0) return ZED_ERR_SEEK;
            ctx.pastEnd = false;
            ctx.rowReady = false;
            advanceBand(ctx);
            ctx.currentLine = 0;
        }
    }
    return ZED_OK;
}

}  // namespace zed
