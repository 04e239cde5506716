#include "render/vector.h"

#include <cairo-pdf.h>
#include <cairo-svg.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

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
    uint64_t bytes = 0;
};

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

cairo_surface_t *createSurface(int format, double widthPt, double heightPt, Sink &sink) {
    cairo_surface_t *surface = nullptr;
    if (format == ZED_RENDER_SVG) {
        surface = cairo_svg_surface_create_for_stream(sinkWrite, &sink, widthPt, heightPt);
        if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS) {
            // SVG 1.1 has nothing but source-over, so Cairo itself never needs newer readers.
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

// Draws the picture's pixels of one strip with the raster path and places them, at their own
// pixel size and with hard edges, over the page.
int paintRasterStrip(cairo_t *page, const PixelRect &strip, const VectorDrawFn &draw,
                     std::string &message) {
    cairo_surface_t *image =
        cairo_image_surface_create(CAIRO_FORMAT_RGB24, strip.width, strip.height);
    if (cairo_surface_status(image) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(image);
        message = "memory for a " + std::to_string(strip.width) + " x " +
                  std::to_string(strip.height) + " image of the vector output could not be had";
        return ZED_RENDER_ERR_NO_MEMORY;
    }
    cairo_t *cr = cairo_create(image);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_translate(cr, -strip.x, -strip.y);
    int status = draw(cr, nullptr);
    cairo_destroy(cr);
    if (status != ZED_RENDER_OK) {
        cairo_surface_destroy(image);
        return status;
    }
    cairo_surface_flush(image);

    cairo_save(page);
    cairo_rectangle(page, strip.x, strip.y, strip.width, strip.height);
    cairo_set_source_surface(page, image, strip.x, strip.y);
    cairo_pattern_set_filter(cairo_get_source(page), CAIRO_FILTER_NEAREST);
    cairo_fill(page);
    cairo_restore(page);
    cairo_surface_destroy(image);
    return ZED_RENDER_OK;
}

}  // namespace

std::vector<PixelRect> rasterStrips(const std::vector<PixelRect> &areas, const VectorPage &page,
                                    const VectorLimits &limits) {
    std::vector<PixelRect> strips;
    cairo_region_t *region = cairo_region_create();
    for (const PixelRect &a : areas) {
        // Widened: a reported area may lie partly or wholly off the page.
        int64_t left = std::max<int64_t>(a.x, 0);
        int64_t top = std::max<int64_t>(a.y, 0);
        int64_t right = std::min<int64_t>(int64_t(a.x) + std::max(a.width, 0), page.width);
        int64_t bottom = std::min<int64_t>(int64_t(a.y) + std::max(a.height, 0), page.height);
        if (left >= right || top >= bottom) continue;
        cairo_rectangle_int_t r = {int(left), int(top), int(right - left), int(bottom - top)};
        cairo_region_union_rectangle(region, &r);
    }
    std::vector<cairo_rectangle_int_t> rects;
    int count = cairo_region_num_rectangles(region);
    if (count > limits.maxAreas) {
        cairo_rectangle_int_t extents;
        cairo_region_get_extents(region, &extents);
        rects.push_back(extents);
    } else {
        for (int i = 0; i < count; i++) {
            cairo_rectangle_int_t r;
            cairo_region_get_rectangle(region, i, &r);
            rects.push_back(r);
        }
    }
    cairo_region_destroy(region);

    for (const cairo_rectangle_int_t &r : rects) {
        int64_t rows = std::max<int64_t>(1, limits.maxImagePixels / r.width);
        for (int64_t y = r.y; y < int64_t(r.y) + r.height; y += rows) {
            int64_t h = std::min<int64_t>(rows, int64_t(r.y) + r.height - y);
            strips.push_back({r.x, int32_t(y), r.width, int32_t(h)});
        }
    }
    return strips;
}

int writeVectorDocument(int format, const VectorPage &page, const VectorDrawFn &draw,
                        ZedRenderWriteFn write, void *user, std::string &message,
                        const VectorLimits &limits) {
    if (format != ZED_RENDER_SVG && format != ZED_RENDER_PDF) {
        message = "unknown vector format " + std::to_string(format);
        return ZED_RENDER_ERR_ARGUMENT;
    }
    if (write == nullptr || !draw) {
        message = "no write function for the vector output";
        return ZED_RENDER_ERR_ARGUMENT;
    }
    if (page.width <= 0 || page.height <= 0 || !(page.xDpi > 0) || !(page.yDpi > 0)) {
        message = "the picture has no size to make a page of";
        return ZED_RENDER_ERR_EMPTY;
    }

    Sink sink;
    sink.write = write;
    sink.user = user;
    // The page is the picture at its own size: output pixels at their resolution, in points.
    double xScale = 72.0 / page.xDpi, yScale = 72.0 / page.yDpi;
    cairo_surface_t *surface =
        createSurface(format, page.width * xScale, page.height * yScale, sink);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        int status =
            sink.failed ? ZED_RENDER_ERR_WRITE : statusFromCairo(cairo_surface_status(surface));
        message = sink.failed ? "the vector output's write failed at its start"
                              : std::string("the vector surface could not be made: ") +
                                    cairo_status_to_string(cairo_surface_status(surface));
        cairo_surface_destroy(surface);
        return status;
    }
    // Whatever Cairo has to rasterise itself comes out at the output's own pixels.
    cairo_surface_set_fallback_resolution(surface, page.xDpi, page.yDpi);

    cairo_t *cr = cairo_create(surface);
    cairo_scale(cr, xScale, yScale);
    std::vector<PixelRect> areas;
    cairo_save(cr);
    int status = draw(cr, &areas);
    cairo_restore(cr);
    if (status == ZED_RENDER_OK && !areas.empty()) {
        for (const PixelRect &strip : rasterStrips(areas, page, limits)) {
            status = paintRasterStrip(cr, strip, draw, message);
            if (status != ZED_RENDER_OK) break;
        }
    }
    cairo_status_t drawn = cairo_status(cr);
    cairo_destroy(cr);
    if (status == ZED_RENDER_OK && drawn != CAIRO_STATUS_SUCCESS && !sink.failed) {
        status = statusFromCairo(drawn);
        message =
            std::string("the vector output could not be drawn: ") + cairo_status_to_string(drawn);
    }
    if (status != ZED_RENDER_OK && !sink.failed) sink.discard = true;
    cairo_surface_finish(surface);
    cairo_status_t finished = cairo_surface_status(surface);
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
    int error = 0;
};

int fileWrite(void *user, const uint8_t *data, size_t len) {
    auto *sink = static_cast<FileSink *>(user);
    if (std::fwrite(data, 1, len, sink->file) != len) {
        sink->error = errno != 0 ? errno : EIO;
        return 1;
    }
    return 0;
}

}  // namespace

int writeVectorDocumentFile(int format, const VectorPage &page, const VectorDrawFn &draw,
                            const char *path, std::string &message, const VectorLimits &limits) {
    if (path == nullptr) {
        message = "no file name for the vector output";
        return ZED_RENDER_ERR_ARGUMENT;
    }
    if (format != ZED_RENDER_SVG && format != ZED_RENDER_PDF) {
        message = "unknown vector format " + std::to_string(format);
        return ZED_RENDER_ERR_ARGUMENT;
    }
    FileSink sink;
    sink.file = std::fopen(path, "wb");
    if (sink.file == nullptr) {
        message = std::string(path) + ": " + std::strerror(errno);
        return ZED_RENDER_ERR_IO;
    }
    errno = 0;
    int status = writeVectorDocument(format, page, draw, fileWrite, &sink, message, limits);
    if (std::fclose(sink.file) != 0 && status == ZED_RENDER_OK) {
        sink.error = errno != 0 ? errno : EIO;
        status = ZED_RENDER_ERR_WRITE;
    }
    if (status == ZED_RENDER_ERR_WRITE && sink.error != 0)
        message = std::string(path) + ": " + std::strerror(sink.error);
    if (status != ZED_RENDER_OK) std::remove(path);
    return status;
}

cairo_pattern_t *vectorBitPattern(const uint8_t bits[8], const double fg[3], const double bg[3]) {
    int ones = 0;
    for (int row = 0; row < 8; row++) ones += __builtin_popcount(bits[row]);
    if (ones == 0) return cairo_pattern_create_rgb(bg[0], bg[1], bg[2]);
    if (ones == 64) return cairo_pattern_create_rgb(fg[0], fg[1], fg[2]);

    cairo_rectangle_t extents = {0, 0, 8, 8};
    cairo_surface_t *tile = cairo_recording_surface_create(CAIRO_CONTENT_COLOR, &extents);
    cairo_t *cr = cairo_create(tile);
    cairo_set_source_rgb(cr, bg[0], bg[1], bg[2]);
    cairo_paint(cr);
    // The high bit of a row is its leftmost pixel; each run of 1 bits is one rectangle.
    for (int row = 0; row < 8; row++) {
        int x = 0;
        while (x < 8) {
            if (!(bits[row] & (0x80 >> x))) {
                x++;
                continue;
            }
            int start = x;
            while (x < 8 && (bits[row] & (0x80 >> x))) x++;
            cairo_rectangle(cr, start, row, x - start, 1);
        }
    }
    cairo_set_source_rgb(cr, fg[0], fg[1], fg[2]);
    cairo_fill(cr);
    cairo_destroy(cr);
    cairo_pattern_t *pattern = cairo_pattern_create_for_surface(tile);
    cairo_surface_destroy(tile);
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_REPEAT);
    cairo_pattern_set_filter(pattern, CAIRO_FILTER_NEAREST);
    return pattern;
}

}  // namespace zed::render
