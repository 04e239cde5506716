/*
 * Writes a picture as a one-page SVG or PDF document, streamed through a callback to the host or
 * into a file. The picture is first drawn as vectors, and that pass reports the areas it could not
 * express as such; rasterPieces cuts these into pieces, and placePieces renders the picture again
 * as pixels, strip by strip, and lays the pieces over the page. Cairo's output passes through a
 * Sink that stays in use until the surface is finished, so errors are settled only after that.
 * pictureDrawing supplies the two drawing callbacks, which replay the same picture into different
 * painters and report through one shared message.
 */
#include "render/vector.h"

#include <cairo-pdf.h>
#include <cairo-svg.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "render/cairo_bridge.h"
#include "render/canvas.h"
#include "render/interp.h"
#include "render/region.h"
#include "render/smooth.h"
#include "render/vector_painter.h"

namespace zed::render {

namespace {

// Forwards Cairo's output to the host's write function and remembers the first refusal, after
// which Cairo is told every write failed so that it stops. A discarding sink swallows the
// output of a document whose drawing failed.
struct Sink {
    ZedRenderWriteFn write = nullptr;
    void *user = nullptr;
    bool failed = false;
    bool discard = false;
    // Counts only what the host accepted, so a failure message can say how far the document got.
    uint64_t bytes = 0;
};

// Discard is tested before failure, so a discarding sink reports success and Cairo finishes
// without an error of its own. An empty write never reaches the host, and any nonzero return from
// the host counts as a refusal.
cairo_status_t sinkWrite(void *closure, const unsigned char *data, unsigned int length) {
    auto *sink = static_cast<Sink *>(closure);
    if (sink->discard) return CAIRO_STATUS_SUCCESS;
    if (sink->failed) return CAIRO_STATUS_WRITE_ERROR;
    if (length != 0 && sink->write(sink->user, data, length) != 0) {
        sink->failed = true;
        return CAIRO_STATUS_WRITE_ERROR;
    }
    sink->bytes += length;
    return CAIRO_STATUS_SUCCESS;
}

// Cairo errors without a counterpart here, such as an unusable matrix, all become the unsupported
// status.
int statusFromCairo(cairo_status_t status) {
    switch (status) {
        case CAIRO_STATUS_SUCCESS:
            return ZED_RENDER_OK;
        case CAIRO_STATUS_NO_MEMORY:
            return ZED_RENDER_ERR_NO_MEMORY;
        case CAIRO_STATUS_WRITE_ERROR:
            return ZED_RENDER_ERR_WRITE;
        case CAIRO_STATUS_INVALID_SIZE:
            return ZED_RENDER_ERR_TOO_LARGE;
        default:
            return ZED_RENDER_ERR_UNSUPPORTED;
    }
}

// Cairo keeps the sink's address and writes to it as late as cairo_surface_finish, so the sink
// must outlive the surface. On failure the result is an error surface rather than null: the caller
// checks its status and destroys it either way.
cairo_surface_t *createSurface(int format, double widthPt, double heightPt, Sink &sink) {
    cairo_surface_t *surface = nullptr;
    if (format == ZED_RENDER_SVG) {
        surface = cairo_svg_surface_create_for_stream(sinkWrite, &sink, widthPt, heightPt);
        if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS) {
            // SVG 1.1 knows only source-over: whatever else Cairo meets it draws as an image.
            cairo_svg_surface_restrict_to_version(surface, CAIRO_SVG_VERSION_1_1);
            cairo_svg_surface_set_document_unit(surface, CAIRO_SVG_UNIT_PT);
        }
    } else {
        surface = cairo_pdf_surface_create_for_stream(sinkWrite, &sink, widthPt, heightPt);
        if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS)
            cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_CREATOR, "zedpict");
    }
    return surface;
}

}  // namespace

namespace {

// Rows of one strip of the raster render.
int64_t stripRows(const VectorPage &page, const VectorLimits &limits) {
    // The inner max avoids a division by zero, and the outer one gives a page wider than the whole
    // pixel budget strips of one row. With a budget of 1,000,000 pixels and a width of 3,000, a
    // strip has 333 rows.
    return std::max<int64_t>(1, limits.maxStripPixels / std::max(page.width, 1));
}

// Places one piece, cut from a strip of the raster render (rows from strip.y, the whole output
// wide), over the page at its own pixel size and with hard edges.
int placePiece(cairo_t *page, const PixelRect &piece, const PixelRect &strip,
               const std::vector<uint32_t> &pixels, std::string &message) {
    cairo_surface_t *image =
        cairo_image_surface_create(CAIRO_FORMAT_RGB24, piece.width, piece.height);
    if (cairo_surface_status(image) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(image);
        message = "memory for a " + std::to_string(piece.width) + " x " +
                  std::to_string(piece.height) + " image of the vector output could not be had";
        return ZED_RENDER_ERR_NO_MEMORY;
    }
    // Cairo requires a flush before its pixels are touched directly and a mark_dirty afterwards,
    // or it may go on using stale contents.
    cairo_surface_flush(image);
    auto *to = reinterpret_cast<uint32_t *>(cairo_image_surface_get_data(image));
    // Cairo may pad its rows, so the stride, counted here in 32-bit pixels, can exceed the piece's
    // width; rows are therefore copied one at a time.
    const size_t stride = size_t(cairo_image_surface_get_stride(image)) / 4;
    for (int32_t y = 0; y < piece.height; y++) {
        // The strip starts at column 0, so piece.x needs no offset, while rows count from strip.y.
        // For a strip 800 wide from row 100, a piece at (40, 120) starts at index 20 * 800 + 40 =
        // 16040.
        const uint32_t *from =
            pixels.data() + size_t(piece.y - strip.y + y) * size_t(strip.width) + size_t(piece.x);
        std::memcpy(to + size_t(y) * stride, from, size_t(piece.width) * 4);
    }
    cairo_surface_mark_dirty(image);

    cairo_save(page);
    // With the surface's device scale set, one unit of the identity matrix is one output pixel, so
    // the piece lands on its own coordinates whatever transform the page had.
    cairo_identity_matrix(page);
    cairo_rectangle(page, piece.x, piece.y, piece.width, piece.height);
    cairo_clip(page);
    cairo_translate(page, piece.x, piece.y);
    shortenImage(page, piece.width, piece.height);
    cairo_set_source_surface(page, image, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(page), CAIRO_FILTER_NEAREST);
    cairo_paint(page);
    cairo_restore(page);
    cairo_surface_destroy(image);
    return ZED_RENDER_OK;
}

// Draws the raster render once for each strip the pieces lie in and places the pieces.
int placePieces(cairo_t *page, const std::vector<PixelRect> &pieces, const VectorPage &vpage,
                const VectorLimits &limits, const VectorDrawing &drawing, std::string &message) {
    // Must come from the same page and limits that rasterPieces cut with: grouping by y / rows is
    // only right when no piece crosses a strip boundary.
    const int64_t rows = stripRows(vpage, limits);
    // The total is checked before any strip is rendered, so an oversized document fails without
    // the cost of drawing it. It is summed in 64 bits because width times height can overflow 32.
    int64_t total = 0;
    for (const PixelRect &s : pieces) total += int64_t(s.width) * s.height;
    if (total > limits.maxEmbeddedPixels) {
        message = "the areas drawn as images are larger than a vector document holds (" +
                  std::to_string(limits.maxEmbeddedPixels >> 20) + " Mi pixels)";
        return ZED_RENDER_ERR_TOO_LARGE;
    }
    std::vector<uint32_t> pixels;
    for (size_t first = 0; first < pieces.size();) {
        size_t last = first;
        int32_t top = pieces[first].y, bottom = pieces[first].y + pieces[first].height;
        // Gathers the run of neighbouring pieces with the same strip number, which relies on the
        // order rasterPieces sorts them into. Unsorted pieces would still be placed, but a strip
        // could be rendered several times.
        while (last + 1 < pieces.size() && pieces[last + 1].y / rows == pieces[first].y / rows) {
            ++last;
            top = std::min(top, pieces[last].y);
            bottom = std::max(bottom, pieces[last].y + pieces[last].height);
        }
        // Only the rows the pieces span are rendered. With 100-row strips, pieces at rows 210 to
        // 230 and 250 to 290 give a strip from 210 that is 80 rows high.
        const PixelRect strip = {0, top, vpage.width, bottom - top};
        // Each strip starts as opaque white, so nothing of the previous strip remains in the
        // reused buffer.
        pixels.assign(size_t(strip.width) * size_t(strip.height), 0xFFFFFFFFu);
        int status = drawing.raster(strip, pixels.data(), size_t(strip.width));
        for (size_t i = first; i <= last && status == ZED_RENDER_OK; i++)
            status = placePiece(page, pieces[i], strip, pixels, message);
        if (status != ZED_RENDER_OK) return status;
        first = last + 1;
    }
    return ZED_RENDER_OK;
}

bool validFormat(int format, std::string &message) {
    if (format == ZED_RENDER_SVG || format == ZED_RENDER_PDF) return true;
    message = "unknown vector format " + std::to_string(format);
    return false;
}

}  // namespace

// Returns disjoint pieces inside the page, none crossing a strip boundary, ordered by strip. An
// empty page, or areas that all lie off it, give an empty list.
std::vector<PixelRect> rasterPieces(const std::vector<PixelRect> &areas, const VectorPage &page,
                                    const VectorLimits &limits) {
    std::vector<PixelRect> pieces;
    if (page.width <= 0 || page.height <= 0) return pieces;
    cairo_region_t *region = cairo_region_create();
    for (const PixelRect &a : areas) {
        // Widened: a reported area may lie partly or wholly off the page.
        const int64_t left = std::max<int64_t>(a.x, 0);
        const int64_t top = std::max<int64_t>(a.y, 0);
        // A negative width or height counts as zero, so such an area is dropped by the test below.
        const int64_t right = std::min<int64_t>(int64_t(a.x) + std::max(a.width, 0), page.width);
        const int64_t bottom = std::min<int64_t>(int64_t(a.y) + std::max(a.height, 0), page.height);
        if (left >= right || top >= bottom) continue;
        const cairo_rectangle_int_t r = {int(left), int(top), int(right - left), int(bottom - top)};
        // The region merges overlapping areas into disjoint rectangles, so no pixel is embedded
        // twice or counted twice against the pixel limit.
        cairo_region_union_rectangle(region, &r);
    }
    // Pieces are drawn a strip of the whole output's width at a time, so a strip's rows are
    // bounded by the page's width; each area is cut where the strips meet.
    const int64_t rows = stripRows(page, limits);
    std::vector<cairo_rectangle_int_t> rects;
    const int count = cairo_region_num_rectangles(region);
    for (int i = 0; i < count; i++) {
        cairo_rectangle_int_t r;
        cairo_region_get_rectangle(region, i, &r);
        rects.push_back(r);
    }
    cairo_region_destroy(region);
    // The limit is compared with the region's rectangles before they are cut at strip boundaries.
    // Above it, exactness is traded for at most one image per strip, which may also cover parts of
    // the page that were fine as vectors.
    if (count > limits.maxAreas) {
        // Too many pieces: in each strip, the box around what the areas touch there.
        std::map<int64_t, cairo_rectangle_int_t> boxes;
        for (const cairo_rectangle_int_t &r : rects) {
            for (int64_t y = r.y; y < int64_t(r.y) + r.height;) {
                // The end is the next strip boundary or the rectangle's bottom, whichever comes
                // first. With 100-row strips, a rectangle over rows 150 to 250 adds 150 to 200 to
                // strip 1 and 200 to 250 to strip 2.
                const int64_t end =
                    std::min<int64_t>((y / rows + 1) * rows, int64_t(r.y) + r.height);
                auto [at, fresh] = boxes.try_emplace(
                    y / rows, cairo_rectangle_int_t{r.x, int(y), r.width, int(end - y)});
                // A strip that already has a box grows it to hold both; a fresh entry is complete
                // as inserted.
                if (!fresh) {
                    cairo_rectangle_int_t &b = at->second;
                    const int left = std::min(b.x, r.x),
                              right = std::max(b.x + b.width, r.x + r.width);
                    const int top = std::min<int>(b.y, int(y)),
                              bottom = std::max<int>(b.y + b.height, int(end));
                    b = {left, top, right - left, bottom - top};
                }
                y = end;
            }
        }
        rects.clear();
        for (const auto &entry : boxes) rects.push_back(entry.second);
    }
    // Cuts the rectangles at the strip boundaries. Boxes made above already lie within one strip
    // each and pass through whole.
    for (const cairo_rectangle_int_t &r : rects) {
        for (int64_t y = r.y; y < int64_t(r.y) + r.height;) {
            const int64_t end = std::min<int64_t>((y / rows + 1) * rows, int64_t(r.y) + r.height);
            pieces.push_back({r.x, int32_t(y), r.width, int32_t(end - y)});
            y = end;
        }
    }
    // Cutting a tall rectangle emits its lower strips before the next rectangle's upper ones. Two
    // side by side over three strips come out as A0 A1 A2 B0 B1 B2 and must become A0 B0 A1 B1 A2
    // B2 for placePieces to render each strip once.
    std::stable_sort(pieces.begin(), pieces.end(), [rows](const PixelRect &a, const PixelRect &b) {
        return a.y / rows < b.y / rows;
    });
    return pieces;
}

// Drawing errors do not return at once: the surface still has to be finished and destroyed, and
// only then is it decided which error to report. A refused write comes first, then the drawing's
// status, then Cairo's own failure to finish.
int writeVectorDocument(int format, const VectorPage &page, const VectorDrawing &drawing,
                        ZedRenderWriteFn write, void *user, std::string &message,
                        const VectorLimits &limits) {
    if (!validFormat(format, message)) return ZED_RENDER_ERR_ARGUMENT;
    if (write == nullptr || !drawing.vector || !drawing.raster) {
        message = "no write function for the vector output";
        return ZED_RENDER_ERR_ARGUMENT;
    }
    // Written as !(dpi > 0) so that a NaN resolution is refused along with zero and negative ones.
    if (page.width <= 0 || page.height <= 0 || !(page.xDpi > 0) || !(page.yDpi > 0)) {
        message = "the picture has no size to make a page of";
        return ZED_RENDER_ERR_EMPTY;
    }

    Sink sink;
    sink.write = write;
    sink.user = user;
    // The page is the picture at its own size: output pixels at their resolution, in points.
    // The surface's device scale makes a pixel the unit of the identity matrix, which the
    // interpreter returns to for text and QuickTime images.
    const double xScale = 72.0 / page.xDpi, yScale = 72.0 / page.yDpi;
    // The size is in points: 1200 pixels at 144 dpi are scaled by 0.5 to 600 points.
    cairo_surface_t *surface =
        createSurface(format, page.width * xScale, page.height * yScale, sink);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        const cairo_status_t s = cairo_surface_status(surface);
        cairo_surface_destroy(surface);
        if (sink.failed) {
            message = "the vector output's write failed at its start";
            return ZED_RENDER_ERR_WRITE;
        }
        message = std::string("the vector surface could not be made: ") + cairo_status_to_string(s);
        return statusFromCairo(s);
    }
    cairo_surface_set_device_scale(surface, xScale, yScale);
    // What Cairo has to rasterise itself (operators SVG lacks) comes out at the output's pixels.
    cairo_surface_set_fallback_resolution(surface, page.xDpi, page.yDpi);

    cairo_t *cr = cairo_create(surface);
    std::vector<PixelRect> areas;
    // The save and restore keep the vector pass's transform and clip away from the pieces, which
    // are painted afterwards and so cover what the vectors left in those areas.
    cairo_save(cr);
    int status = drawing.vector(cr, areas);
    cairo_restore(cr);
    if (status == ZED_RENDER_OK && !areas.empty())
        status = placePieces(cr, rasterPieces(areas, page, limits), page, limits, drawing, message);
    // A Cairo context keeps its first error, so one check here covers all the drawing, but it must
    // be read before the context is destroyed.
    const cairo_status_t drawn = cairo_status(cr);
    cairo_destroy(cr);
    if (status == ZED_RENDER_OK && drawn != CAIRO_STATUS_SUCCESS && !sink.failed) {
        status = statusFromCairo(drawn);
        message =
            std::string("the vector output could not be drawn: ") + cairo_status_to_string(drawn);
    }
    // Must be set before the finish, which writes out what Cairo still holds. Bytes streamed
    // earlier have already reached the host, so a failed document can leave a partial output
    // there.
    if (status != ZED_RENDER_OK && !sink.failed) sink.discard = true;
    cairo_surface_finish(surface);
    // Read between finish and destroy: finishing can raise new errors, and destroying gives up the
    // surface that holds them.
    const cairo_status_t finished = cairo_surface_status(surface);
    cairo_surface_destroy(surface);

    if (sink.failed) {
        message = "the vector output's write failed after " + std::to_string(sink.bytes) + " bytes";
        return ZED_RENDER_ERR_WRITE;
    }
    if (status != ZED_RENDER_OK) return status;
    if (finished != CAIRO_STATUS_SUCCESS) {
        message = std::string("the vector output could not be finished: ") +
                  cairo_status_to_string(finished);
        return statusFromCairo(finished);
    }
    return ZED_RENDER_OK;
}

namespace {

struct FileSink {
    FILE *file = nullptr;
    // The errno of the failed write or close, 0 while there was none; it tells a file error apart
    // from other failures.
    int error = 0;
};

int fileWrite(void *user, const uint8_t *data, size_t len) {
    auto *sink = static_cast<FileSink *>(user);
    if (std::fwrite(data, 1, len, sink->file) != len) {
        // A short write need not set errno, so EIO stands in and the error is never left at 0.
        sink->error = errno != 0 ? errno : EIO;
        return 1;
    }
    return 0;
}

}  // namespace

int writeVectorDocumentFile(int format, const VectorPage &page, const VectorDrawing &drawing,
                            const char *path, std::string &message, const VectorLimits &limits) {
    if (path == nullptr) {
        message = "no file name for the vector output";
        return ZED_RENDER_ERR_ARGUMENT;
    }
    // Checked here as well as in writeVectorDocument, because opening the file truncates it: an
    // unknown format must not cost the user an existing file.
    if (!validFormat(format, message)) return ZED_RENDER_ERR_ARGUMENT;
    FileSink sink;
    sink.file = std::fopen(path, "wb");
    if (sink.file == nullptr) {
        message = std::string(path) + ": " + std::strerror(errno);
        return ZED_RENDER_ERR_IO;
    }
    // Clears any older value, so that a failed write which sets no errno is not reported with an
    // unrelated error.
    errno = 0;
    int status = writeVectorDocument(format, page, drawing, fileWrite, &sink, message, limits);
    // Closing flushes the stdio buffer, so a full disk may show up only here. An earlier failure
    // keeps its own status and message.
    if (std::fclose(sink.file) != 0 && status == ZED_RENDER_OK) {
        sink.error = errno != 0 ? errno : EIO;
        status = ZED_RENDER_ERR_WRITE;
    }
    // Replaces the byte count message from writeVectorDocument with the file's name and the
    // system's reason.
    if (status == ZED_RENDER_ERR_WRITE && sink.error != 0)
        message = std::string(path) + ": " + std::strerror(sink.error);
    // A failed document is not left behind in part. The file is closed by now, as some platforms
    // need before it can be removed.
    if (status != ZED_RENDER_OK) std::remove(path);
    return status;
}

namespace {

// Only a QuickTime image without a drawable fallback fails a drawing the open accepted.
int statusOf(const DrawReport &report, std::string &message) {
    if (!report.quickTimeFailed) return ZED_RENDER_OK;
    message = report.message.empty() ? "QuickTime data could not be decoded" : report.message;
    return ZED_RENDER_ERR_QUICKTIME;
}

}  // namespace

// Both callbacks hold src, h, o and message by reference, so these must outlive the returned
// drawing; the page is copied. Each call replays the whole picture from src, once for the vectors
// and once per strip for the raster.
VectorDrawing pictureDrawing(ByteSource &src, const PictureHeader &h, const DrawOptions &o,
                             const VectorPage &page, std::string &message) {
    VectorDrawing drawing;
    drawing.vector = [&src, &h, &o, page, &message](cairo_t *cr, std::vector<PixelRect> &areas) {
        // Smooth edges: the shapes at the smoothing's sub-pixels, as the antialiased lines
        // build them, so the page's paths are that much finer.
        const int32_t factor = o.antialias ? kSmoothFactor : 1;
        // The scale is raised on a copy, since the raster callback reads the same options later
        // and applies its own factor.
        DrawOptions fine = o;
        fine.scaleX *= factor;
        fine.scaleY *= factor;
        VectorPainter painter(cr, page, areas, factor);
        const int status = statusOf(drawPicture(src, h, painter, fine), message);
        if (status == ZED_RENDER_OK && painter.tooManySpans())
            message = "the picture's shapes need more rectangles than a vector document holds (" +
                      std::to_string(kMaxVectorSpans >> 20) + " Mi)";
        else if (status == ZED_RENDER_OK && painter.status() != ZED_RENDER_OK)
            message = "the picture's pixel data is larger than a vector document holds (" +
                      std::to_string(kMaxEmbeddedPixels >> 20) + " Mi pixels)";
        // A failure of the picture itself outranks the painter's limits, matching the message
        // chosen above.
        return status != ZED_RENDER_OK ? status : painter.status();
    };
    drawing.raster = [&src, &h, &o, page, &message](const PixelRect &strip, uint32_t *pixels,
                                                    size_t stride) {
        // The raster render's own strip, the whole output wide: smooth
        // edges built at the smoothing's sub-pixels, as the lines draw them. Clips stay whole,
        // so that the document's image numbers stay as they were.
        auto canvas = std::make_unique<Canvas>(page.width, strip.y, strip.height);
        int status;
        if (o.antialias) {
            DrawOptions smooth = o;
            smooth.scaleX *= kSmoothFactor;
            smooth.scaleY *= kSmoothFactor;
            SmoothPainter painter(*canvas, ClipExtent::Whole);
            status = statusOf(drawPicture(src, h, painter, smooth), message);
        } else {
            CanvasPainter painter(*canvas, ClipExtent::Whole);
            status = statusOf(drawPicture(src, h, painter, o), message);
        }
        // Comes after the painter's block has ended and before any row is read back.
        canvas->flush();
        for (int32_t y = 0; y < strip.height; y++) {
            // Canvas rows are addressed by their position in the whole output, not within the
            // strip, hence strip.y + y.
            const uint32_t *from = canvas->row(strip.y + y) + strip.x;
            uint32_t *to = pixels + size_t(y) * stride;
            // Sets the top byte and keeps the colour, so 0x00336699 becomes 0xFF336699, opaque
            // like the white the buffer was filled with.
            for (int32_t x = 0; x < strip.width; x++) to[x] = from[x] | 0xFF000000u;
        }
        return status;
    };
    return drawing;
}

int writeVector(ByteSource &src, const PictureHeader &h, const DrawOptions &o,
                const VectorPage &page, int format, ZedRenderWriteFn write, void *user,
                std::string &message) {
    // The temporary drawing lives until the call returns, which keeps its references valid. The
    // callbacks and the writer share one message, so a drawing error's text reaches the caller
    // unless a failed write replaces it.
    return writeVectorDocument(format, page, pictureDrawing(src, h, o, page, message), write, user,
                               message);
}

int writeVectorFile(ByteSource &src, const PictureHeader &h, const DrawOptions &o,
                    const VectorPage &page, int format, const char *path, std::string &message) {
    return writeVectorDocumentFile(format, page, pictureDrawing(src, h, o, page, message), path,
                                   message);
}

}  // namespace zed::render
