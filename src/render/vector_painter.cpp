#include "render/vector_painter.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "render/modes.h"

namespace zed::render {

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

}  // namespace

bool VectorPainter::admitsImage(uint64_t pixels) {
    if (stopped()) return false;
    embedded_ += static_cast<int64_t>(std::min<uint64_t>(pixels, INT64_MAX / 2));
    if (embedded_ <= kMaxEmbeddedPixels) return true;
    status_ = ZED_RENDER_ERR_TOO_LARGE;
    return false;
}

void VectorPainter::rasterArea(const Region &r) {
    PixelRect a;
    boundsOf(r, a);
    const int32_t left = floorDiv(a.x, factor_), top = floorDiv(a.y, factor_);
    const int32_t right = floorDiv(a.x + a.width + factor_ - 1, factor_);
    const int32_t bottom = floorDiv(a.y + a.height + factor_ - 1, factor_);
    areas_.push_back({left, top, right - left, bottom - top});
}

void VectorPainter::fill(const Region &r, const Ink &ink) {
    if (r.empty() || stopped()) return;
    cairo_pattern_t *pattern = nullptr;
    if (!inkPattern(ink, pattern)) {
        rasterArea(r);
        return;
    }
    if (!pattern) return;
    cairo_save(cr_);
    deviceSpace(cr_, deviceScale());
    cairo_new_path(cr_);
    // The document holds every rectangle until it ends: past the bound it fails instead.
    spans_ += static_cast<int64_t>(appendRegionPath(nullptr, r));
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

bool VectorPainter::inkPattern(const Ink &ink, cairo_pattern_t *&pattern) {
    pattern = nullptr;
    const TransferMode &b = transferMode(ink.mode);
    if (b.readsBeneath) return false;
    if (ink.pix) {
        // A pixel pattern's own colours: copied, or drawn where they differ from the
        // background colour; the other Boolean modes combine them with what lies beneath.
        const bool transparent = ink.mode == kTransparent;
        if (b.boolean && b.source != kSrcCopy) return false;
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
        if (b.boolean) {
            switch (b.source) {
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

namespace {

// The source pixels the clip's rows and columns reach, mapped as the raster path maps them
// (nearest by pixel centres): columns [x0, x1] and rows [y0, y1] of the stored rows.
struct SourceBox {
    int64_t x0, x1, y0, y1;
    [[nodiscard]] bool empty() const { return y0 > y1 || x0 > x1; }
};

SourceBox sourceBox(const ImageDraw &d, const PixelRect &box) {
    const int64_t dw = d.dst.right - d.dst.left, dh = d.dst.bottom - d.dst.top;
    auto srcRow = [&](int64_t y) {
        return d.srcTop + ((y - d.dst.top) * d.srcRectHeight + d.srcRectHeight / 2) / dh;
    };
    auto srcCol = [&](int64_t x) {
        return d.srcLeft + ((x - d.dst.left) * d.srcRectWidth + d.srcRectWidth / 2) / dw;
    };
    SourceBox s;
    s.y0 = std::max<int64_t>(0, srcRow(std::max<int64_t>(box.y, d.dst.top)));
    s.y1 = std::min<int64_t>(d.srcHeight - 1,
                             srcRow(std::min<int64_t>(box.y + box.height, d.dst.bottom) - 1));
    s.x0 = std::max<int64_t>(0, srcCol(std::max<int64_t>(box.x, d.dst.left)));
    s.x1 = std::min<int64_t>(d.srcWidth - 1,
                             srcCol(std::min<int64_t>(box.x + box.width, d.dst.right) - 1));
    return s;
}

// One source pixel as the page draws it: a colour, or clear (0) where the mode leaves the page
// as it is.
uint32_t pagePixel(const ImageDraw &d, const TransferMode &b, const uint32_t *colours,
                   const uint8_t *bits, int64_t sx) {
    const uint32_t fg = d.fg.pixel(), bk = d.bk.pixel(), bkColour = bk & 0x00FFFFFFu;
    uint32_t c;
    bool clear = false;
    if (d.isBit) {
        bool bit = bits[sx] != 0;
        if (b.inverted) bit = !bit;
        if (!b.boolean) {
            c = bit ? fg : bk;
            clear = d.mode == kTransparent && (c & 0x00FFFFFFu) == bkColour;
        } else if (b.source == kSrcCopy) {
            c = bit ? fg : bk;
        } else {
            c = b.source == kSrcOr ? fg : bk;  // srcOr: 1 bits in fg; srcBic: in bk
            clear = !bit;
        }
    } else {
        c = colours[sx] & 0x00FFFFFFu;
        if (b.inverted) c ^= 0x00FFFFFFu;
        clear = d.mode == kTransparent && c == bkColour;
    }
    return clear ? 0 : (c | 0xFF000000u);
}

}  // namespace

void VectorPainter::image(const ImageDraw &d) {
    const Region &cl = *d.clip;
    if (cl.empty()) return;
    const int64_t dw = d.dst.right - d.dst.left, dh = d.dst.bottom - d.dst.top;
    if (dw <= 0 || dh <= 0 || d.srcRectWidth <= 0 || d.srcRectHeight <= 0) return;

    // How each source pixel is drawn: a colour, or nothing (clear) where the mode leaves the
    // page as it is; the other modes need the pixels beneath.
    const TransferMode &b = transferMode(d.mode);
    if (b.readsBeneath) return rasterArea(cl);
    bool alpha = false;
    if (b.boolean) {
        if (b.source == kSrcXor) return rasterArea(cl);
        if (!d.isBit && b.source != kSrcCopy) return rasterArea(cl);
        alpha = b.source != kSrcCopy;
    } else if (d.mode == kTransparent) {
        alpha = true;
    }

    PixelRect box;
    boundsOf(cl, box);
    const SourceBox s = sourceBox(d, box);
    if (s.empty()) return;
    const int32_t iw = int32_t(s.x1 - s.x0 + 1), ih = int32_t(s.y1 - s.y0 + 1);

    embedded_ += int64_t(iw) * ih;
    if (embedded_ > kMaxEmbeddedPixels) {
        status_ = ZED_RENDER_ERR_TOO_LARGE;
        return;
    }
    // An image with alpha only where the mode leaves pixels out; a copy is embedded without a
    // soft mask.
    Image img(iw, ih, alpha);
    if (!img.pixels) return rasterArea(cl);
    int32_t filled = 0;
    for (int64_t sy = s.y0; sy <= s.y1; sy++, filled++) {
        const uint32_t *colours = nullptr;
        const uint8_t *bits = nullptr;
        if (!d.row(int32_t(sy), colours, bits)) break;
        uint32_t *out = img.pixels + size_t(sy - s.y0) * img.stride;
        for (int64_t sx = s.x0; sx <= s.x1; sx++)
            out[sx - s.x0] = pagePixel(d, b, colours, bits, sx);
    }
    if (filled == 0) return;
    cairo_surface_mark_dirty(img.surface);
    placeImage(d, cl, img.surface, s.x0, s.y0, iw, ih, filled);
}

void VectorPainter::placeImage(const ImageDraw &d, const Region &cl, cairo_surface_t *surface,
                               int64_t sx0, int64_t sy0, int32_t iw, int32_t ih, int32_t filled) {
    const int64_t dw = d.dst.right - d.dst.left, dh = d.dst.bottom - d.dst.top;
    cairo_save(cr_);
    deviceSpace(cr_, deviceScale());
    clipToRegion(cr_, cl);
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
    cairo_pattern_t *pattern = cairo_pattern_create_for_surface(surface);
    cairo_pattern_set_filter(pattern, CAIRO_FILTER_NEAREST);
    cairo_set_source(cr_, pattern);
    cairo_paint(cr_);
    cairo_pattern_destroy(pattern);
    cairo_restore(cr_);
}

}  // namespace zed::render
