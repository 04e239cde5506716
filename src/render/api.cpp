// The renderer's C entry points: a context that finds the picture, checks its opcode stream,
// decides how it is drawn and hands out its lines.
//
// A picture whose one pixel opcode covers the frame one to one, with nothing else drawn, is
// streamed through the line module's band reader a line at a time. Everything else is drawn on a
// canvas in horizontal strips: the opcode stream is interpreted once per strip with the strip as
// its window, so memory stays bounded by the strip whatever the frame.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "read/band.h"
#include "render/canvas.h"
#include "render/interp.h"
#include "render/open_source.h"
#include "render/render_context.h"
#include "render/smooth.h"
#include "render/source.h"
#include "render/vector.h"
#include "zedpict.h"
#include "zedpict_render.h"

using namespace zed::render;

namespace {

constexpr int32_t kMaxSide = 32767;

// Output size and scale: the extended header's source rectangle at its resolution, else the
// frame at 72 dpi; a dpi set by the host scales the frame.
int sizeOutput(ZedRender &r) {
    const PictureHeader &h = r.header;
    const double fw = h.frame.right - h.frame.left, fh = h.frame.bottom - h.frame.top;
    double w, ht, xd, yd;
    if (r.dpi > 0) {
        xd = yd = r.dpi;
        w = std::floor(fw * r.dpi / 72 + 0.5);
        ht = std::floor(fh * r.dpi / 72 + 0.5);
    } else if (h.extended) {
        xd = h.hRes;
        yd = h.vRes;
        w = h.srcRect.right - h.srcRect.left;
        ht = h.srcRect.bottom - h.srcRect.top;
    } else {
        xd = yd = 72;
        w = fw;
        ht = fh;
    }
    if (w >= 1 && ht >= 1 && (r.fitWidth > 0 || r.fitHeight > 0)) {
        const double sx = r.fitWidth > 0 ? r.fitWidth / w : r.fitHeight / ht;
        const double sy = r.fitHeight > 0 ? r.fitHeight / ht : sx;
        const double s = std::min(sx, sy);
        // The bounded side comes out exactly at its bound; the other rounds to the nearest pixel.
        const double fitW = sx <= sy && r.fitWidth > 0 ? r.fitWidth : std::floor(w * s + 0.5);
        const double fitH = sy <= sx && r.fitHeight > 0 ? r.fitHeight : std::floor(ht * s + 0.5);
        w = std::max(1.0, fitW);
        ht = std::max(1.0, fitH);
        xd *= s;
        yd *= s;
    }
    if (w < 1 || ht < 1)
        return r.failWith(ZED_RENDER_ERR_TOO_LARGE, "the output would hold no pixels");
    if (w > kMaxSide || ht > kMaxSide)
        return r.failWith(ZED_RENDER_ERR_TOO_LARGE,
                          "the output would be larger than 32767 pixels a side");
    if (r.maxPixels > 0 && w * ht > static_cast<double>(r.maxPixels))
        return r.failWith(ZED_RENDER_ERR_TOO_LARGE,
                          "the output would be larger than the host accepts");
    r.info.width = static_cast<int32_t>(w);
    r.info.height = static_cast<int32_t>(ht);
    r.info.xDpi = xd;
    r.info.yDpi = yd;
    const zed::Rect &space = h.space();
    r.options.scaleX = w / (space.right - space.left);
    r.options.scaleY = ht / (space.bottom - space.top);
    r.options.antialias = (r.flags & ZED_RENDER_ANTIALIAS) != 0;
    r.options.maxImagePixels = r.maxPixels > 0 ? static_cast<uint64_t>(r.maxPixels) : 0;
    r.options.quickTimeMemo = &r.quickTimeMemo;
    // The host's bound, or its bound per output pixel, whichever is larger.
    const double perPixel = static_cast<double>(r.workPerPixel) * w * ht;
    r.options.workLimit =
        std::max(r.workLimit, perPixel >= 9e18 ? INT64_MAX : static_cast<int64_t>(perPixel));
    return ZED_RENDER_OK;
}

// The line module delivers this picture exactly as drawing it would: one pixel opcode, copied
// unscaled onto the whole frame, nothing else drawn.
bool streamable(const ZedRender &r) {
    const DrawReport &d = r.report;
    if (!d.onlyBand || d.damaged || d.bandHasMask || d.clipped) return false;
    if (d.bandMode != 0 && d.bandMode != 64) return false;
    const zed::Rect &b = d.bandBounds;
    if (!zed::sameRect(d.bandDst, r.header.space()) || !zed::sameRect(d.bandSrc, b)) return false;
    return b.right - b.left == r.info.width && b.bottom - b.top == r.info.height;
}

// Sets up streaming the band when the line module gives its lines in a layout the host's
// formats are made from: palette indices for one component, else 3 or 4 bytes a pixel. False
// leaves the picture to be drawn.
bool openStream(ZedRender &r) {
    const zed::BandBytes bytes = bandBytes(*r.source);
    zed::BandHeader h;
    if (zed::readBandHeader(bytes, r.report.bandData, r.header.version, r.report.bandOpcode, h) !=
        ZED_OK) {
        return false;
    }
    if (h.width() != r.info.width || h.height() != r.info.height) return false;
    const bool indexed = (h.pixMap.cmpCount & 0xFF) == 1;
    const int16_t mode = indexed ? ZED_LINE_INDEX : ZED_LINE_SCALED;
    auto rows = std::make_unique<zed::BandRows>(bytes, h);
    if (!rows->ready()) throw std::bad_alloc();
    const uint32_t lineBytes = rows->lineBytes(mode);
    const auto width = static_cast<uint32_t>(r.info.width);
    if (lineBytes == 0 || lineBytes % width) return false;
    r.bytesPerPixel = static_cast<int>(lineBytes / width);
    // One byte a pixel is streamed as palette indices only when the module gives indices: a
    // pixel map that claims many components in a few bits is drawn instead.
    if ((r.bytesPerPixel == 1) != indexed ||
        (r.bytesPerPixel != 1 && r.bytesPerPixel != 3 && r.bytesPerPixel != 4)) {
        return false;
    }
    r.line.assign(lineBytes, 0);
    // Of the band's pixels: the depth of indexed ones, 5 for 16-bit and 8 for 32-bit pixels
    // (whatever the pixel map's cmpSize claims).
    const int depth = r.report.bandPixelSize;
    r.info.bitsPerSample = depth <= 8 ? depth : depth == 16 ? 5 : 8;
    if (r.bytesPerPixel == 1) {
        const int count = 1 << std::clamp<int>(r.report.bandPixelSize, 1, 8);
        zed::bandPalette(h, r.palette);
        r.info.paletteSize = count;
        r.info.model = count == 2 ? ZED_RENDER_MODEL_BILEVEL : ZED_RENDER_MODEL_INDEXED;
        for (int i = 0; i < 256; ++i) {
            std::memcpy(r.pixelTable + 4 * i, r.palette + 3 * i, 3);
            r.pixelTable[4 * i + 3] = 255;
        }
    }
    r.band = std::move(rows);
    r.lineMode = mode;
    r.streaming = true;
    return true;
}

int openPicture(ZedRender &r, std::unique_ptr<ByteSource> source) {
    r.source = std::make_unique<WatchedSource>(std::move(source));
    PictureStart start{};
    if (!findPicture(*r.source, start) || !readPictureHeader(*r.source, start, r.header)) {
        if (r.source->failures()) return r.failWith(ZED_RENDER_ERR_IO, r.source->failureText());
        return r.failWith(ZED_RENDER_ERR_NOT_PICT, "not a PICT picture of version 1 or 2");
    }
    int s = sizeOutput(r);
    if (s != ZED_RENDER_OK) return s;
    NullPainter check(r.info.width);
    r.report = drawPicture(*r.source, r.header, check, r.options);
    if (r.source->failures()) return r.failWith(ZED_RENDER_ERR_IO, r.source->failureText());
    const DrawReport &d = r.report;
    if (d.overWork)
        return r.failWith(ZED_RENDER_ERR_TOO_LARGE,
                          "drawing the picture would take more work than the host allows (" +
                              std::to_string(r.options.workLimit) +
                              " units, each about a pixel drawn)");
    const bool drawable =
        d.pixelBands > 0 || d.drawingOpcodes > 0 || (d.quickTimeImages > 0 && !d.quickTimeFailed);
    if (d.quickTimeFailed)
        return r.failWith(ZED_RENDER_ERR_QUICKTIME,
                          d.message.empty() ? "QuickTime data could not be decoded" : d.message);
    if (d.damaged && ((r.flags & ZED_RENDER_STRICT) || !drawable))
        return r.failWith(ZED_RENDER_ERR_DAMAGED, d.message);
    if (!drawable)
        return r.failWith(ZED_RENDER_ERR_EMPTY, "the picture holds nothing that can be drawn");
    if (d.damaged) {
        r.message = d.message;
        r.warning = true;
    } else if (!d.message.empty()) {
        r.message = d.message;  // a QuickTime image replaced by its fallback
        r.warning = true;
    }
    r.info.version = r.header.version;
    r.info.model = ZED_RENDER_MODEL_RGB;
    r.info.bitsPerSample = 8;
    r.info.pixelBands = d.pixelBands;
    r.info.drawingOpcodes = d.drawingOpcodes;
    r.info.textRuns = d.textRuns;
    r.info.quickTimeImages = d.quickTimeImages;
    r.info.headerKind = r.header.start.headerKind;
    std::snprintf(r.info.quickTimeCodec, sizeof r.info.quickTimeCodec, "%s",
                  d.quickTimeCodec.c_str());
    r.info.frame[0] = r.header.frame.top;
    r.info.frame[1] = r.header.frame.left;
    r.info.frame[2] = r.header.frame.bottom;
    r.info.frame[3] = r.header.frame.right;
    if (!(streamable(r) && openStream(r))) {
        const int64_t rows = std::max<int64_t>(1, kStripPixels / r.info.width);
        r.stripRows = static_cast<int32_t>(std::min<int64_t>(rows, r.info.height));
    }
    if (r.source->failures()) return r.failWith(ZED_RENDER_ERR_IO, r.source->failureText());
    r.opened = true;
    return ZED_RENDER_OK;
}

int beginOpen(ZedRender &r) {
    if (r.opened || r.source)
        return r.failWith(ZED_RENDER_ERR_ARGUMENT, "a picture was given already");
    r.message.clear();
    r.warning = false;
    return ZED_RENDER_OK;
}

// An option's setter: refused for a null context or a value out of range, and once the picture
// is given; otherwise `set` stores the value.
template <typename Set>
int setOption(ZedRender *r, bool valid, Set set) {
    if (!r || !valid) return ZED_RENDER_ERR_ARGUMENT;
    if (r->opened)
        return r->failWith(ZED_RENDER_ERR_ARGUMENT, "options are set before the picture");
    set(*r);
    return ZED_RENDER_OK;
}

}  // namespace

int zed::render::openRenderSource(ZedRender *r, std::unique_ptr<ByteSource> source) {
    return guarded(r, [&] {
        if (int s = beginOpen(*r)) return s;
        return openPicture(*r, std::move(source));
    });
}

int zed::render::refuseRenderOpen(ZedRender *r, int status, const char *message) {
    return guarded(r, [&] {
        if (int s = beginOpen(*r)) return s;
        return r->failWith(status, message);
    });
}

extern "C" {

ZedRender *zedRenderNew(void) {
    return new (std::nothrow) ZedRender();
}

void zedRenderFree(ZedRender *r) {
    delete r;
}

int zedRenderSetDpi(ZedRender *r, double dpi) {
    return setOption(r, dpi >= 0 && dpi <= 1e5, [&](ZedRender &c) { c.dpi = dpi; });
}

int zedRenderSetFlags(ZedRender *r, unsigned flags) {
    const bool known = (flags & ~unsigned{ZED_RENDER_ANTIALIAS | ZED_RENDER_STRICT}) == 0;
    return setOption(r, known, [&](ZedRender &c) { c.flags = flags; });
}

int zedRenderSetFitSize(ZedRender *r, int32_t width, int32_t height) {
    const bool valid = width >= 0 && height >= 0 && width <= kMaxSide && height <= kMaxSide;
    return setOption(r, valid, [&](ZedRender &c) {
        c.fitWidth = width;
        c.fitHeight = height;
    });
}

int zedRenderSetMaxPixels(ZedRender *r, int64_t pixels) {
    return setOption(r, pixels >= 0, [&](ZedRender &c) { c.maxPixels = pixels; });
}

int zedRenderSetWorkLimit(ZedRender *r, int64_t units) {
    return setOption(r, units >= 0, [&](ZedRender &c) { c.workLimit = units; });
}

int zedRenderSetWorkPerPixel(ZedRender *r, int64_t perPixel) {
    return setOption(r, perPixel >= 0, [&](ZedRender &c) { c.workPerPixel = perPixel; });
}

int zedRenderOpenFile(ZedRender *r, const char *path) {
    return guarded(r, [&] {
        if (!path) return r->failWith(ZED_RENDER_ERR_ARGUMENT, "no file name");
        if (int s = beginOpen(*r)) return s;
        std::unique_ptr<ByteSource> source = fileSource(path);
        if (!source) return r->failWith(ZED_RENDER_ERR_IO, std::string("cannot open ") + path);
        return openPicture(*r, std::move(source));
    });
}

int zedRenderOpenMemory(ZedRender *r, const void *data, size_t size) {
    return guarded(r, [&] {
        if (!data && size) return r->failWith(ZED_RENDER_ERR_ARGUMENT, "no data");
        if (int s = beginOpen(*r)) return s;
        return openPicture(*r, memorySource(data, size));
    });
}

int zedRenderOpenStream(ZedRender *r, const ZedRenderStream *stream, void *user) {
    return guarded(r, [&] {
        if (!stream || !stream->read || !stream->seek)
            return r->failWith(ZED_RENDER_ERR_ARGUMENT, "no stream");
        if (int s = beginOpen(*r)) return s;
        return openPicture(*r, streamSource(*stream, user));
    });
}

int zedRenderGetInfo(const ZedRender *r, ZedRenderInfo *info) {
    if (!r || !info || !r->opened) return ZED_RENDER_ERR_ARGUMENT;
    *info = r->info;
    return ZED_RENDER_OK;
}

int zedRenderGetPalette(const ZedRender *r, uint8_t *rgb, size_t capacity) {
    if (!r || !rgb || !r->opened) return ZED_RENDER_ERR_ARGUMENT;
    if (r->info.paletteSize == 0) return ZED_RENDER_ERR_UNSUPPORTED;
    const size_t need = 3 * static_cast<size_t>(r->info.paletteSize);
    if (capacity < need) return ZED_RENDER_ERR_ARGUMENT;
    std::memcpy(rgb, r->palette, need);
    return ZED_RENDER_OK;
}

int zedRenderWriteVector(ZedRender *r, int format, ZedRenderWriteFn write, void *user) {
    return guarded(r, [&] {
        if (!r->opened) return r->failWith(ZED_RENDER_ERR_ARGUMENT, "no picture was given");
        if (!write) return r->failWith(ZED_RENDER_ERR_ARGUMENT, "no write function");
        std::string message;
        const VectorPage page{r->info.width, r->info.height, r->info.xDpi, r->info.yDpi};
        const int64_t failures = r->source->failures();
        const int s =
            writeVector(*r->source, r->header, r->options, page, format, write, user, message);
        // A document drawn from a source that failed is not the picture, whatever was written.
        if (r->source->failures() != failures && s != ZED_RENDER_ERR_WRITE)
            return r->failWith(ZED_RENDER_ERR_IO, r->source->failureText());
        return s == ZED_RENDER_OK ? s : r->failWith(s, message);
    });
}

int zedRenderWriteVectorFile(ZedRender *r, int format, const char *path) {
    return guarded(r, [&] {
        if (!r->opened) return r->failWith(ZED_RENDER_ERR_ARGUMENT, "no picture was given");
        if (!path) return r->failWith(ZED_RENDER_ERR_ARGUMENT, "no file name");
        std::string message;
        const VectorPage page{r->info.width, r->info.height, r->info.xDpi, r->info.yDpi};
        const int64_t failures = r->source->failures();
        const int s =
            writeVectorFile(*r->source, r->header, r->options, page, format, path, message);
        if (r->source->failures() != failures && s != ZED_RENDER_ERR_WRITE) {
            if (s == ZED_RENDER_OK) std::remove(path);
            return r->failWith(ZED_RENDER_ERR_IO, r->source->failureText());
        }
        return s == ZED_RENDER_OK ? s : r->failWith(s, message);
    });
}

const char *zedRenderMessage(const ZedRender *r) {
    return r ? r->message.c_str() : "";
}

int zedRenderHasWarning(const ZedRender *r) {
    return r && r->warning ? 1 : 0;
}

int zedRenderVersion(void) {
    return ZEDPICT_RENDER_VERSION_NUMBER;
}

}  // extern "C"
