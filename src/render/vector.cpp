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

#include "render/canvas.h"
#include "render/interp.h"
#include "render/region.h"
#include "render/smooth.h"

namespace zed::render {

namespace {

// Pixels of the pixel data a document embeds: Cairo keeps every image of a page, uncompressed,
// until the page ends.
constexpr int64_t kMaxEmbeddedPixels = int64_t(32) << 20;
// Rectangles of the regions a document fills, for the same reason: a page keeps its drawing,
// some 40 bytes a rectangle, until it ends.
constexpr int64_t kMaxVectorSpans = int64_t(1) << 20;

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

// Poppler's rasteriser rounds the right and bottom edges of an image outwards to the next whole
// pixel (and its top and left edges down, after arithmetic that may land a hair below the
// integer), so an image placed exactly on pixel bounds comes out a pixel larger, resampled. On
// PDF pages images are drawn a hundredth of a pixel smaller, a two-hundredth inside each edge
// (and inside their clip): such readers then copy them pixel for pixel, and no reader can see
// the difference.
void shortenImage(cairo_t *cr, double width, double height) {
    constexpr double kShort = 0.01;  // output pixels
    if (cairo_surface_get_type(cairo_get_target(cr)) != CAIRO_SURFACE_TYPE_PDF) return;
    double wx = width, wy = 0, hx = 0, hy = height;
    cairo_user_to_device_distance(cr, &wx, &wy);
    cairo_user_to_device_distance(cr, &hx, &hy);
    const double w = std::hypot(wx, wy), h = std::hypot(hx, hy);
    if (w <= 2 * kShort || h <= 2 * kShort) return;
    cairo_translate(cr, width * kShort / 2 / w, height * kShort / 2 / h);
    cairo_scale(cr, 1 - kShort / w, 1 - kShort / h);
}

namespace {

// Rows of one band of raster strips.
int64_t stripRows(const VectorPage &page, const VectorLimits &limits) {
    return std::max<int64_t>(1, limits.maxStripPixels / std::max(page.width, 1));
}

// Places one strip, cut from a band of the raster render (rows from band.y, the whole output
// wide), over the page at its own pixel size and with hard edges.
int placeStrip(cairo_t *page, const PixelRect &strip, const PixelRect &band,
               const std::vector<uint32_t> &pixels, std::string &message) {
    cairo_surface_t *image =
        cairo_image_surface_create(CAIRO_FORMAT_RGB24, strip.width, strip.height);
    if (cairo_surface_status(image) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(image);
        message = "memory for a " + std::to_string(strip.width) + " x " +
                  std::to_string(strip.height) + " image of the vector output could not be had";
        return ZED_RENDER_ERR_NO_MEMORY;
    }
    cairo_surface_flush(image);
    auto *to = reinterpret_cast<uint32_t *>(cairo_image_surface_get_data(image));
    const size_t stride = size_t(cairo_image_surface_get_stride(image)) / 4;
    for (int32_t y = 0; y < strip.height; y++) {
        const uint32_t *from =
            pixels.data() + size_t(strip.y - band.y + y) * size_t(band.width) + size_t(strip.x);
        std::memcpy(to + size_t(y) * stride, from, size_t(strip.width) * 4);
    }
    cairo_surface_mark_dirty(image);

    cairo_save(page);
    cairo_identity_matrix(page);
    cairo_rectangle(page, strip.x, strip.y, strip.width, strip.height);
    cairo_clip(page);
    cairo_translate(page, strip.x, strip.y);
    shortenImage(page, strip.width, strip.height);
    cairo_set_source_surface(page, image, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(page), CAIRO_FILTER_NEAREST);
    cairo_paint(page);
    cairo_restore(page);
    cairo_surface_destroy(image);
    return ZED_RENDER_OK;
}

// Draws the raster render once for each band the strips lie in and places the strips.
int placeStrips(cairo_t *page, const std::vector<PixelRect> &strips, const VectorPage &vpage,
                const VectorLimits &limits, const VectorDrawing &drawing, std::string &message) {
    const int64_t rows = stripRows(vpage, limits);
    int64_t total = 0;
    for (const PixelRect &s : strips) total += int64_t(s.width) * s.height;
    if (total > limits.maxEmbeddedPixels) {
        message = "the areas drawn as images are larger than a vector document holds (" +
                  std::to_string(limits.maxEmbeddedPixels >> 20) + " Mi pixels)";
        return ZED_RENDER_ERR_TOO_LARGE;
    }
    std::vector<uint32_t> pixels;
    for (size_t first = 0; first < strips.size();) {
        size_t last = first;
        int32_t top = strips[first].y, bottom = strips[first].y + strips[first].height;
        while (last + 1 < strips.size() && strips[last + 1].y / rows == strips[first].y / rows) {
            ++last;
            top = std::min(top, strips[last].y);
            bottom = std::max(bottom, strips[last].y + strips[last].height);
        }
        const PixelRect band = {0, top, vpage.width, bottom - top};
        pixels.assign(size_t(band.width) * size_t(band.height), 0xFFFFFFFFu);
        int status = drawing.raster(band, pixels.data(), size_t(band.width));
        for (size_t i = first; i <= last && status == ZED_RENDER_OK; i++)
            status = placeStrip(page, strips[i], band, pixels, message);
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

std::vector<PixelRect> rasterStrips(const std::vector<PixelRect> &areas, const VectorPage &page,
                                    const VectorLimits &limits) {
    std::vector<PixelRect> strips;
    if (page.width <= 0 || page.height <= 0) return strips;
    cairo_region_t *region = cairo_region_create();
    for (const PixelRect &a : areas) {
        // Widened: a reported area may lie partly or wholly off the page.
        const int64_t left = std::max<int64_t>(a.x, 0);
        const int64_t top = std::max<int64_t>(a.y, 0);
        const int64_t right = std::min<int64_t>(int64_t(a.x) + std::max(a.width, 0), page.width);
        const int64_t bottom = std::min<int64_t>(int64_t(a.y) + std::max(a.height, 0), page.height);
        if (left >= right || top >= bottom) continue;
        const cairo_rectangle_int_t r = {int(left), int(top), int(right - left), int(bottom - top)};
        cairo_region_union_rectangle(region, &r);
    }
    // Strips are drawn a band of the whole output's width at a time, so a band's rows are
    // bounded by the page's width; each area is cut where the bands meet.
    const int64_t rows = stripRows(page, limits);
    std::vector<cairo_rectangle_int_t> rects;
    const int count = cairo_region_num_rectangles(region);
    for (int i = 0; i < count; i++) {
        cairo_rectangle_int_t r;
        cairo_region_get_rectangle(region, i, &r);
        rects.push_back(r);
    }
    cairo_region_destroy(region);
    if (count > limits.maxAreas) {
        // Too many pieces: in each band, the box around what the areas touch there.
        std::map<int64_t, cairo_rectangle_int_t> boxes;
        for (const cairo_rectangle_int_t &r : rects) {
            for (int64_t y = r.y; y < int64_t(r.y) + r.height;) {
                const int64_t end =
                    std::min<int64_t>((y / rows + 1) * rows, int64_t(r.y) + r.height);
                auto [at, fresh] = boxes.try_emplace(
                    y / rows, cairo_rectangle_int_t{r.x, int(y), r.width, int(end - y)});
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
    for (const cairo_rectangle_int_t &r : rects) {
        for (int64_t y = r.y; y < int64_t(r.y) + r.height;) {
            const int64_t end = std::min<int64_t>((y / rows + 1) * rows, int64_t(r.y) + r.height);
            strips.push_back({r.x, int32_t(y), r.width, int32_t(end - y)});
            y = end;
        }
    }
    std::stable_sort(strips.begin(), strips.end(), [rows](const PixelRect &a, const PixelRect &b) {
        return a.y / rows < b.y / rows;
    });
    return strips;
}

int writeVectorDocument(int format, const VectorPage &page, const VectorDrawing &drawing,
                        ZedRenderWriteFn write, void *user, std::string &message,
                        const VectorLimits &limits) {
    if (!validFormat(format, message)) return ZED_RENDER_ERR_ARGUMENT;
    if (write == nullptr || !drawing.vector || !drawing.raster) {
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
    // The surface's device scale makes a pixel the unit of the identity matrix, which the
    // interpreter returns to for text and QuickTime images.
    const double xScale = 72.0 / page.xDpi, yScale = 72.0 / page.yDpi;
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
    cairo_save(cr);
    int status = drawing.vector(cr, areas);
    cairo_restore(cr);
    if (status == ZED_RENDER_OK && !areas.empty())
        status = placeStrips(cr, rasterStrips(areas, page, limits), page, limits, drawing, message);
    const cairo_status_t drawn = cairo_status(cr);
    cairo_destroy(cr);
    if (status == ZED_RENDER_OK && drawn != CAIRO_STATUS_SUCCESS && !sink.failed) {
        status = statusFromCairo(drawn);
        message =
            std::string("the vector output could not be drawn: ") + cairo_status_to_string(drawn);
    }
    if (status != ZED_RENDER_OK && !sink.failed) sink.discard = true;
    cairo_surface_finish(surface);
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

int writeVectorDocumentFile(int format, const VectorPage &page, const VectorDrawing &drawing,
                            const char *path, std::string &message, const VectorLimits &limits) {
    if (path == nullptr) {
        message = "no file name for the vector output";
        return ZED_RENDER_ERR_ARGUMENT;
    }
    if (!validFormat(format, message)) return ZED_RENDER_ERR_ARGUMENT;
    FileSink sink;
    sink.file = std::fopen(path, "wb");
    if (sink.file == nullptr) {
        message = std::string(path) + ": " + std::strerror(errno);
        return ZED_RENDER_ERR_IO;
    }
    errno = 0;
    int status = writeVectorDocument(format, page, drawing, fileWrite, &sink, message, limits);
    if (std::fclose(sink.file) != 0 && status == ZED_RENDER_OK) {
        sink.error = errno != 0 ? errno : EIO;
        status = ZED_RENDER_ERR_WRITE;
    }
    if (status == ZED_RENDER_ERR_WRITE && sink.error != 0)
        message = std::string(path) + ": " + std::strerror(sink.error);
    if (status != ZED_RENDER_OK) std::remove(path);
    return status;
}

size_t appendRegionPath(cairo_t *cr, const Region &r) {
    size_t rectangles = 0;
    // Without a context, only counted.
    int32_t y = r.top();
    while (y < r.bottom()) {
        const Region::Spans s = r.row(y);
        // The run of rows below with exactly these spans.
        int32_t end = y + 1;
        const size_t n = size_t(s.end - s.begin);
        while (end < r.bottom()) {
            const Region::Spans t = r.row(end);
            if (size_t(t.end - t.begin) != n || !std::equal(s.begin, s.end, t.begin)) break;
            end++;
        }
        if (cr) {
            for (const int32_t *p = s.begin; p != s.end; p += 2)
                cairo_rectangle(cr, p[0], y, p[1] - p[0], end - y);
        }
        rectangles += n / 2;
        y = end;
    }
    return rectangles;
}

namespace {

// The vector tiles of bit patterns, one for each pattern and colours in each thread (Cairo's
// objects are not shared between threads), made once and kept for the life of the process.
// Cairo 1.16's SVG surface loses a copy of every recording surface that is destroyed once a
// document has used it, so a tile that lives on costs nothing more for each page; tiles are
// small, and past kMaxTiles new ones are made for each fill instead.
constexpr size_t kMaxTiles = 16384;

struct TileStore {
    std::mutex lock;
    std::map<std::string, cairo_surface_t *> tiles;
};

TileStore &tileStore() {
    static TileStore *store = new TileStore;  // never destroyed: the tiles outlive every page
    return *store;
}

cairo_surface_t *makeTile(const uint8_t bits[8], const double *fg, const double *bg) {
    const cairo_rectangle_t extents = {0, 0, 8, 8};
    cairo_surface_t *tile = cairo_recording_surface_create(
        fg && bg ? CAIRO_CONTENT_COLOR : CAIRO_CONTENT_COLOR_ALPHA, &extents);
    cairo_t *cr = cairo_create(tile);
    if (fg && bg) {
        cairo_set_source_rgb(cr, bg[0], bg[1], bg[2]);
        cairo_paint(cr);
    }
    // The squares of one colour: each run of equal bits in a row is one rectangle.
    const bool drawOnes = fg != nullptr;
    for (int row = 0; row < 8; row++) {
        int x = 0;
        while (x < 8) {
            const bool bit = (bits[row] & (0x80 >> x)) != 0;
            if (bit != drawOnes) {
                x++;
                continue;
            }
            const int start = x;
            while (x < 8 && ((bits[row] & (0x80 >> x)) != 0) == drawOnes) x++;
            cairo_rectangle(cr, start, row, x - start, 1);
        }
    }
    const double *c = drawOnes ? fg : bg;
    cairo_set_source_rgb(cr, c[0], c[1], c[2]);
    cairo_fill(cr);
    cairo_destroy(cr);
    return tile;
}

// The thread's tile for these bits and colours, a new reference.
cairo_surface_t *tileFor(const uint8_t bits[8], const double *fg, const double *bg) {
    std::string key(reinterpret_cast<const char *>(bits), 8);
    const std::thread::id thread = std::this_thread::get_id();
    key.append(reinterpret_cast<const char *>(&thread), sizeof thread);
    const double colours[] = {fg ? fg[0] : -1, fg ? fg[1] : -1, fg ? fg[2] : -1,
                              bg ? bg[0] : -1, bg ? bg[1] : -1, bg ? bg[2] : -1};
    key.append(reinterpret_cast<const char *>(colours), sizeof colours);
    TileStore &store = tileStore();
    std::lock_guard<std::mutex> hold(store.lock);
    auto at = store.tiles.find(key);
    if (at != store.tiles.end()) return cairo_surface_reference(at->second);
    cairo_surface_t *tile = makeTile(bits, fg, bg);
    if (store.tiles.size() < kMaxTiles && cairo_surface_status(tile) == CAIRO_STATUS_SUCCESS)
        store.tiles.emplace(std::move(key), cairo_surface_reference(tile));
    return tile;
}

}  // namespace

cairo_pattern_t *vectorBitPattern(const uint8_t bits[8], const double *fg, const double *bg) {
    int ones = 0;
    for (int row = 0; row < 8; row++) ones += __builtin_popcount(bits[row]);
    if (ones == 0 || ones == 64) {
        const double *c = ones == 0 ? bg : fg;
        return c ? cairo_pattern_create_rgb(c[0], c[1], c[2]) : nullptr;
    }
    if (!fg && !bg) return nullptr;
    cairo_surface_t *tile = tileFor(bits, fg, bg);
    cairo_pattern_t *pattern = cairo_pattern_create_for_surface(tile);
    cairo_surface_destroy(tile);
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_REPEAT);
    cairo_pattern_set_filter(pattern, CAIRO_FILTER_NEAREST);
    return pattern;
}

namespace {

struct Colour {
    double c[3];
    explicit Colour(Rgb v) : c{v.r / 255.0, v.g / 255.0, v.b / 255.0} {}
};

// The Boolean modes by their source form: patterns take the source modes' meanings.
struct Boolean {
    bool is = false;
    int op = 0;  // kSrcCopy, kSrcOr, kSrcXor or kSrcBic
    bool inverted = false;
};

Boolean booleanMode(int mode) {
    if (mode >= kPatCopy && mode < kPatCopy + 8) mode -= kPatCopy;
    if (mode < 0 || mode >= 8) return {};
    return {true, mode & 3, mode >= kNotSrcCopy};
}

// The modes that combine source and destination colours arithmetically.
bool readsBeneath(int mode) {
    return (mode >= kBlend && mode <= kAdMin && mode != kTransparent) || mode == kGrayishTextOr ||
           mode == kHilite;
}

// Pattern space of an ink: pattern pixels are scale device pixels and tile from its origin.
void setInkMatrix(cairo_pattern_t *pattern, const Ink &ink) {
    cairo_matrix_t m;
    cairo_matrix_init(&m, 1 / ink.scaleX, 0, 0, 1 / ink.scaleY, -ink.orgX / ink.scaleX,
                      -ink.orgY / ink.scaleY);
    cairo_pattern_set_matrix(pattern, &m);
}

void boundsOf(const Region &r, PixelRect &out) {
    int32_t left, top, right, bottom;
    r.bounds(left, top, right, bottom);
    out = {left, top, right - left, bottom - top};
}

// A Cairo image of 0xFFRRGGBB colours, clear (0) where nothing is drawn.
struct Image {
    cairo_surface_t *surface = nullptr;
    uint32_t *pixels = nullptr;
    size_t stride = 0;  // in pixels

    Image(int32_t width, int32_t height, bool alpha) {
        surface = cairo_image_surface_create(alpha ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24,
                                             width, height);
        if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) return;
        cairo_surface_flush(surface);
        pixels = reinterpret_cast<uint32_t *>(cairo_image_surface_get_data(surface));
        stride = size_t(cairo_image_surface_get_stride(surface)) / 4;
        std::memset(pixels, 0, stride * 4 * size_t(height));
    }
    ~Image() { cairo_surface_destroy(surface); }
    Image(const Image &) = delete;
    Image &operator=(const Image &) = delete;
};

// The vector page's painter: regions become paths, patterns vector tiles, pixel images are
// embedded at their own size, and what only the pixels beneath could tell is left to the
// raster strips.
class VectorPainter final : public Painter {
  public:
    // Regions come at `factor` sub-pixels per output pixel along each axis (1: the output's
    // own pixels, QuickDraw's hard edges; more: the smoothing's finer edges).
    VectorPainter(cairo_t *cr, const VectorPage &page, std::vector<PixelRect> &areas,
                  int32_t factor)
        : cr_(cr), page_(page), areas_(areas), factor_(factor) {}

    // ZED_RENDER_ERR_TOO_LARGE once the pixel data would pass kMaxEmbeddedPixels (the
    // document keeps every image until it ends), else OK.
    [[nodiscard]] int status() const { return status_; }

    [[nodiscard]] RowWindow window() const override { return {0, page_.height * factor_}; }
    [[nodiscard]] int32_t width() const override { return page_.width * factor_; }
    cairo_t *cairo() override { return cr_; }
    void done() override {}
    void deviceSpace(cairo_t *cr) override {
        cairo_identity_matrix(cr);
        cairo_scale(cr, 1.0 / factor_, 1.0 / factor_);
    }

    [[nodiscard]] bool stopped() const override { return status_ != ZED_RENDER_OK; }
    [[nodiscard]] bool tooManySpans() const { return spans_ > kMaxVectorSpans; }
    [[nodiscard]] bool admitsImage(uint64_t pixels) override {
        if (stopped()) return false;
        embedded_ += static_cast<int64_t>(std::min<uint64_t>(pixels, INT64_MAX / 2));
        if (embedded_ <= kMaxEmbeddedPixels) return true;
        status_ = ZED_RENDER_ERR_TOO_LARGE;
        return false;
    }
    [[nodiscard]] bool admits(int64_t spans) override { return spans <= kMaxVectorSpans; }

    void fill(const Region &r, const Ink &ink) override {
        if (r.empty() || stopped()) return;
        cairo_pattern_t *pattern = nullptr;
        if (!inkPattern(ink, pattern)) {
            rasterArea(r);
            return;
        }
        if (!pattern) return;
        cairo_save(cr_);
        deviceSpace(cr_);
        cairo_new_path(cr_);
        // The document holds every rectangle until it ends: past the bound it fails instead.
        spans_ += static_cast<int64_t>(regionRectangles(r));
        if (tooManySpans()) {
            status_ = ZED_RENDER_ERR_TOO_LARGE;
            cairo_restore(cr_);
            cairo_pattern_destroy(pattern);
            return;
        }
        appendRegionPath(cr_, r);
        cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_WINDING);
        cairo_set_source(cr_, pattern);
        cairo_fill(cr_);
        cairo_restore(cr_);
        cairo_pattern_destroy(pattern);
    }

    void invert(const Region &r) override {
        if (!r.empty()) rasterArea(r);
    }

    bool readsPixels(const Region &r) override {
        if (!r.empty()) rasterArea(r);
        return false;
    }

    void image(const ImageDraw &d) override;

  private:
    // The output pixels the region touches, for the raster strips.
    void rasterArea(const Region &r) {
        PixelRect a;
        boundsOf(r, a);
        const int32_t left = floorDiv(a.x, factor_), top = floorDiv(a.y, factor_);
        const int32_t right = floorDiv(a.x + a.width + factor_ - 1, factor_);
        const int32_t bottom = floorDiv(a.y + a.height + factor_ - 1, factor_);
        areas_.push_back({left, top, right - left, bottom - top});
    }

    static size_t regionRectangles(const Region &r) { return appendRegionPath(nullptr, r); }

    static int32_t floorDiv(int32_t a, int32_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

    // The pattern an ink paints with, null when it paints nothing; false when the result
    // depends on the pixels beneath.
    static bool inkPattern(const Ink &ink, cairo_pattern_t *&pattern);

    cairo_t *cr_;
    VectorPage page_;
    std::vector<PixelRect> &areas_;
    int32_t factor_;
    int64_t embedded_ = 0;  // pixels of the images drawn so far
    int64_t spans_ = 0;     // rectangles of the regions filled so far
    int status_ = ZED_RENDER_OK;
};

bool VectorPainter::inkPattern(const Ink &ink, cairo_pattern_t *&pattern) {
    pattern = nullptr;
    const Boolean b = booleanMode(ink.mode);
    if (readsBeneath(ink.mode)) return false;
    if (ink.pix) {
        // A pixel pattern's own colours: copied, or drawn where they differ from the
        // background colour; the other Boolean modes combine them with what lies beneath.
        const bool transparent = ink.mode == kTransparent;
        if (b.is && b.op != kSrcCopy) return false;
        const PixPattern &pp = *ink.pix;
        if (pp.width <= 0 || pp.height <= 0 ||
            pp.pixels.size() < size_t(pp.width) * size_t(pp.height))
            return true;
        const uint32_t bk = ink.bk.pixel() & 0x00FFFFFFu;
        // One colour throughout (a dither pattern's colour): a plain fill, no image.
        const uint32_t first = pp.pixels[0] & 0x00FFFFFFu;
        if (std::all_of(pp.pixels.begin(), pp.pixels.end(),
                        [first](uint32_t c) { return (c & 0x00FFFFFFu) == first; })) {
            const uint32_t c = b.inverted ? first ^ 0x00FFFFFFu : first;
            if (transparent && c == bk) return true;
            pattern = cairo_pattern_create_rgb(((c >> 16) & 0xFF) / 255.0,
                                               ((c >> 8) & 0xFF) / 255.0, (c & 0xFF) / 255.0);
            return true;
        }
        Image tile(pp.width, pp.height, transparent);
        if (!tile.pixels) return true;
        for (int32_t y = 0; y < pp.height; y++) {
            for (int32_t x = 0; x < pp.width; x++) {
                uint32_t c = pp.pixels[size_t(y) * size_t(pp.width) + size_t(x)] & 0x00FFFFFFu;
                if (b.inverted) c ^= 0x00FFFFFFu;
                tile.pixels[size_t(y) * tile.stride + size_t(x)] =
                    transparent && c == bk ? 0 : (c | 0xFF000000u);
            }
        }
        cairo_surface_mark_dirty(tile.surface);
        pattern = cairo_pattern_create_for_surface(tile.surface);
    } else {
        const Colour fg(ink.fg), bk(ink.bk);
        uint8_t bits[8];
        for (int i = 0; i < 8; i++) bits[i] = b.inverted ? uint8_t(~ink.bits[i]) : ink.bits[i];
        if (b.is) {
            switch (b.op) {
                case kSrcCopy:
                    pattern = vectorBitPattern(bits, fg.c, bk.c);
                    break;
                case kSrcOr:
                    pattern = vectorBitPattern(bits, fg.c, nullptr);
                    break;
                case kSrcBic:
                    pattern = vectorBitPattern(bits, bk.c, nullptr);
                    break;
                default:  // srcXor inverts under the 1 bits
                    return std::all_of(bits, bits + 8, [](uint8_t v) { return v == 0; });
            }
        } else if (ink.mode == kTransparent) {
            // Every pixel that is not the background colour: the 1 bits, unless fg is bk.
            if (!(ink.fg == ink.bk)) pattern = vectorBitPattern(bits, fg.c, nullptr);
        } else {
            pattern = vectorBitPattern(bits, fg.c, bk.c);  // ditherCopy and the rest copy
        }
    }
    if (pattern) {
        cairo_pattern_set_extend(pattern, CAIRO_EXTEND_REPEAT);
        cairo_pattern_set_filter(pattern, CAIRO_FILTER_NEAREST);
        setInkMatrix(pattern, ink);
    }
    return true;
}

void VectorPainter::image(const ImageDraw &d) {
    const Region &cl = *d.clip;
    if (cl.empty()) return;
    const int64_t dw = d.dst.right - d.dst.left, dh = d.dst.bottom - d.dst.top;
    if (dw <= 0 || dh <= 0 || d.srcRectWidth <= 0 || d.srcRectHeight <= 0) return;

    // How each source pixel is drawn: a colour, or nothing (clear) where the mode leaves the
    // page as it is; the other modes need the pixels beneath.
    const Boolean b = booleanMode(d.mode);
    if (readsBeneath(d.mode)) return rasterArea(cl);
    bool alpha = false;
    if (b.is) {
        if (b.op == kSrcXor) return rasterArea(cl);
        if (!d.isBit && b.op != kSrcCopy) return rasterArea(cl);
        alpha = b.op != kSrcCopy;
    } else if (d.mode == kTransparent) {
        alpha = true;
    }

    // Only the source pixels the clip's rows and columns reach, mapped as the raster path maps
    // them (nearest by pixel centres).
    PixelRect box;
    boundsOf(cl, box);
    auto srcRow = [&](int64_t y) {
        return d.srcTop + ((y - d.dst.top) * d.srcRectHeight + d.srcRectHeight / 2) / dh;
    };
    auto srcCol = [&](int64_t x) {
        return d.srcLeft + ((x - d.dst.left) * d.srcRectWidth + d.srcRectWidth / 2) / dw;
    };
    const int64_t sy0 = std::max<int64_t>(0, srcRow(std::max<int64_t>(box.y, d.dst.top)));
    const int64_t sy1 = std::min<int64_t>(
        d.srcHeight - 1, srcRow(std::min<int64_t>(box.y + box.height, d.dst.bottom) - 1));
    const int64_t sx0 = std::max<int64_t>(0, srcCol(std::max<int64_t>(box.x, d.dst.left)));
    const int64_t sx1 = std::min<int64_t>(
        d.srcWidth - 1, srcCol(std::min<int64_t>(box.x + box.width, d.dst.right) - 1));
    if (sy0 > sy1 || sx0 > sx1) return;
    const int32_t iw = int32_t(sx1 - sx0 + 1), ih = int32_t(sy1 - sy0 + 1);

    embedded_ += int64_t(iw) * ih;
    if (embedded_ > kMaxEmbeddedPixels) {
        status_ = ZED_RENDER_ERR_TOO_LARGE;
        return;
    }
    // An image with alpha only where the mode leaves pixels out; a copy is embedded without a
    // soft mask.
    Image img(iw, ih, alpha);
    if (!img.pixels) return rasterArea(cl);
    const uint32_t fg = d.fg.pixel(), bk = d.bk.pixel(), bkColour = bk & 0x00FFFFFFu;
    int32_t filled = 0;
    for (int64_t sy = sy0; sy <= sy1; sy++, filled++) {
        const uint32_t *colours = nullptr;
        const uint8_t *bits = nullptr;
        if (!d.row(int32_t(sy), colours, bits)) break;
        uint32_t *out = img.pixels + size_t(sy - sy0) * img.stride;
        for (int64_t sx = sx0; sx <= sx1; sx++) {
            uint32_t c;
            bool clear = false;
            if (d.isBit) {
                bool bit = bits[sx] != 0;
                if (b.inverted) bit = !bit;
                if (!b.is) {
                    c = bit ? fg : bk;
                    clear = d.mode == kTransparent && (c & 0x00FFFFFFu) == bkColour;
                } else if (b.op == kSrcCopy) {
                    c = bit ? fg : bk;
                } else {
                    c = b.op == kSrcOr ? fg : bk;  // srcOr: 1 bits in fg; srcBic: in bk
                    clear = !bit;
                }
            } else {
                c = colours[sx] & 0x00FFFFFFu;
                if (b.inverted) c ^= 0x00FFFFFFu;
                clear = d.mode == kTransparent && c == bkColour;
            }
            out[sx - sx0] = clear ? 0 : (c | 0xFF000000u);
        }
    }
    if (filled == 0) return;
    cairo_surface_mark_dirty(img.surface);

    cairo_save(cr_);
    deviceSpace(cr_);
    cairo_new_path(cr_);
    appendRegionPath(cr_, cl);
    cairo_clip(cr_);
    // Image space: the cropped source's pixels, placed where they map onto the destination.
    const double xs = double(d.srcRectWidth) / double(dw),
                 ys = double(d.srcRectHeight) / double(dh);
    cairo_translate(cr_, double(d.dst.left) + double(sx0 - d.srcLeft) / xs,
                    double(d.dst.top) + double(sy0 - d.srcTop) / ys);
    cairo_scale(cr_, 1 / xs, 1 / ys);
    if (filled < ih) {
        // The source's data ended: only the rows it gave are drawn, as on the raster path.
        cairo_rectangle(cr_, 0, 0, iw, filled);
        cairo_clip(cr_);
    }
    shortenImage(cr_, iw, ih);
    cairo_pattern_t *pattern = cairo_pattern_create_for_surface(img.surface);
    cairo_pattern_set_filter(pattern, CAIRO_FILTER_NEAREST);
    cairo_set_source(cr_, pattern);
    cairo_paint(cr_);
    cairo_pattern_destroy(pattern);
    cairo_restore(cr_);
}

// Only a QuickTime image without a drawable fallback fails a drawing the open accepted.
int statusOf(const DrawReport &report, std::string &message) {
    if (!report.quickTimeFailed) return ZED_RENDER_OK;
    message = report.message.empty() ? "QuickTime data could not be decoded" : report.message;
    return ZED_RENDER_ERR_QUICKTIME;
}

}  // namespace

VectorDrawing pictureDrawing(ByteSource &src, const PictureHeader &h, const DrawOptions &o,
                             const VectorPage &page, std::string &message) {
    VectorDrawing drawing;
    drawing.vector = [&src, &h, &o, page, &message](cairo_t *cr, std::vector<PixelRect> &areas) {
        // Smooth edges: the shapes at the smoothing's sub-pixels, as the antialiased lines
        // build them, so the page's paths are that much finer.
        const int32_t factor = o.antialias ? kSmoothFactor : 1;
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
        return status != ZED_RENDER_OK ? status : painter.status();
    };
    drawing.raster = [&src, &h, &o, page, &message](const PixelRect &strip, uint32_t *pixels,
                                                    size_t stride) {
        // The raster render's own band, the whole output wide, cut to the strip: smooth
        // edges built at the smoothing's sub-pixels, as the lines draw them.
        auto canvas = std::make_unique<Canvas>(page.width, strip.y, strip.height);
        int status;
        if (o.antialias) {
            DrawOptions smooth = o;
            smooth.scaleX *= kSmoothFactor;
            smooth.scaleY *= kSmoothFactor;
            SmoothPainter painter(*canvas);
            status = statusOf(drawPicture(src, h, painter, smooth), message);
        } else {
            CanvasPainter painter(*canvas);
            status = statusOf(drawPicture(src, h, painter, o), message);
        }
        canvas->flush();
        for (int32_t y = 0; y < strip.height; y++) {
            const uint32_t *from = canvas->row(strip.y + y) + strip.x;
            uint32_t *to = pixels + size_t(y) * stride;
            for (int32_t x = 0; x < strip.width; x++) to[x] = from[x] | 0xFF000000u;
        }
        return status;
    };
    return drawing;
}

int writeVector(ByteSource &src, const PictureHeader &h, const DrawOptions &o,
                const VectorPage &page, int format, ZedRenderWriteFn write, void *user,
                std::string &message) {
    return writeVectorDocument(format, page, pictureDrawing(src, h, o, page, message), write, user,
                               message);
}

int writeVectorFile(ByteSource &src, const PictureHeader &h, const DrawOptions &o,
                    const VectorPage &page, int format, const char *path, std::string &message) {
    return writeVectorDocumentFile(format, page, pictureDrawing(src, h, o, page, message), path,
                                   message);
}

}  // namespace zed::render
