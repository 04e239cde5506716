#include "render/text.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <tuple>
#include <utility>
#include <vector>

#include "render/fonts.h"
#include "render/macroman.h"
#include "render/modes.h"
#include "render/text_layout.h"

namespace zed::render {

namespace {

void setColour(cairo_t *cr, const double rgb[3]) {
    cairo_set_source_rgb(cr, rgb[0], rgb[1], rgb[2]);
}

void selectFont(cairo_t *cr, const GlyphRun &run) {
    cairo_set_font_face(cr, run.font->face);
    cairo_set_font_matrix(cr, &run.fontMatrix);
}

// A run's glyphs moved to the text location.
std::vector<cairo_glyph_t> placed(const GlyphRun &run, double x, double y) {
    std::vector<cairo_glyph_t> out = run.glyphs;
    for (cairo_glyph_t &g : out) {
        g.x += x;
        g.y += y;
    }
    return out;
}

// Adds the outlines of every glyph, moved by (x, y), to cr's path.
// The em of a run in device pixels, the larger of its two axes.
double deviceEm(cairo_t *cr, const GlyphRun &run) {
    double w = run.fontMatrix.xx, h = run.fontMatrix.yy;
    cairo_user_to_device_distance(cr, &w, &h);
    return std::max(std::abs(w), std::abs(h));
}

double largestDeviceEm(cairo_t *cr, const Layout &l) {
    double em = 0;
    for (const GlyphRun &run : l.runs) em = std::max(em, deviceEm(cr, run));
    return em;
}

// Adds the outlines of a run too large for a font scaled to the device: the outlines are made
// at a fraction of the size on a scratch context and scaled up into cr's path.
void largeGlyphPath(cairo_t *cr, const GlyphRun &run, double x, double y, double em) {
    const double k = em / (kLargestEm / 2);
    cairo_matrix_t ctm;
    cairo_get_matrix(cr, &ctm);
    cairo_matrix_t linear = ctm;
    linear.x0 = linear.y0 = 0;
    cairo_matrix_t font;
    cairo_matrix_multiply(&font, &run.fontMatrix, &linear);
    cairo_matrix_t shrink;
    cairo_matrix_init_scale(&shrink, 1 / k, 1 / k);
    cairo_matrix_multiply(&font, &font, &shrink);

    std::vector<cairo_glyph_t> glyphs = placed(run, x, y);
    for (cairo_glyph_t &g : glyphs) {
        cairo_user_to_device(cr, &g.x, &g.y);
        g.x /= k;
        g.y /= k;
    }
    cairo_surface_t *scratchSurface = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
    cairo_t *scratch = cairo_create(scratchSurface);
    cairo_set_font_face(scratch, run.font->face);
    cairo_set_font_matrix(scratch, &font);
    cairo_glyph_path(scratch, glyphs.data(), static_cast<int>(glyphs.size()));
    cairo_path_t *path = cairo_copy_path(scratch);
    cairo_save(cr);
    cairo_identity_matrix(cr);
    cairo_scale(cr, k, k);
    cairo_append_path(cr, path);
    cairo_restore(cr);
    cairo_path_destroy(path);
    cairo_destroy(scratch);
    cairo_surface_destroy(scratchSurface);
}

// The glyphs of a run that can reach into cr's clip: outlines are made only for those, so a
// long run drawn band by band costs each band its own glyphs.
GlyphRun clippedRun(cairo_t *cr, const GlyphRun &run) {
    double left = 0, top = 0, right = 0, bottom = 0;
    cairo_clip_extents(cr, &left, &top, &right, &bottom);
    // A glyph, with its slant and the outline's growth, stays within a few ems of its origin.
    const double reach = 3 * std::max({std::abs(run.fontMatrix.xx), std::abs(run.fontMatrix.yy),
                                       std::abs(run.fontMatrix.xy)}) +
                         4;
    GlyphRun kept;
    kept.font = run.font;
    kept.plain = run.plain;
    kept.fontMatrix = run.fontMatrix;
    for (const cairo_glyph_t &g : run.glyphs) {
        if (g.x + reach < left || g.x - reach > right || g.y + reach < top ||
            g.y - reach > bottom) {
            continue;
        }
        kept.glyphs.push_back(g);
    }
    return kept;
}

void glyphPaths(cairo_t *cr, const Layout &l, double x, double y) {
    for (const GlyphRun &whole : l.runs) {
        const GlyphRun run = clippedRun(
            cr, GlyphRun{whole.font, whole.plain, whole.fontMatrix, placed(whole, x, y), {}, {}});
        if (run.glyphs.empty()) continue;
        const double em = deviceEm(cr, run);
        if (em > kLargestEm) {
            largeGlyphPath(cr, run, 0, 0, em);
            continue;
        }
        const std::vector<cairo_glyph_t> &glyphs = run.glyphs;
        selectFont(cr, run);
        cairo_glyph_path(cr, glyphs.data(), static_cast<int>(glyphs.size()));
    }
}

// The glyphs grown by a unit all round, and for shadow again a unit to the lower right.
void grownGlyphs(cairo_t *cr, const Layout &l, uint8_t face, double x, double y) {
    cairo_set_line_width(cr, 2);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    glyphPaths(cr, l, x, y);
    cairo_stroke(cr);
    if ((face & kFaceShadow) != 0) {
        glyphPaths(cr, l, x + 1, y + 1);
        cairo_stroke_preserve(cr);
        cairo_fill(cr);
    }
}

// The hollow forms: outline is the glyphs grown by a unit all round without the glyphs
// themselves; shadow adds the grown glyphs again a unit to the lower right.
void hollowGlyphs(cairo_t *cr, const Layout &l, uint8_t face, double x, double y) {
    grownGlyphs(cr, l, face, x, y);
    cairo_set_operator(cr, CAIRO_OPERATOR_DEST_OUT);
    glyphPaths(cr, l, x, y);
    cairo_fill(cr);
}

double underlineThickness(const Layout &l) {
    return std::max(1.0, std::floor(l.size / 18));
}

// A line a unit below the baseline under the whole text, broken a unit either side of
// descenders.
void underline(cairo_t *cr, const Layout &l, double x, double y) {
    cairo_rectangle(cr, x, y + 1, l.advance, underlineThickness(l));
    cairo_fill(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_DEST_OUT);
    cairo_set_line_width(cr, 2);
    glyphPaths(cr, l, x, y);
    cairo_stroke_preserve(cr);
    cairo_fill(cr);
}

// Device rows [top, bottom), whole rows.
struct RowBand {
    double top = -HUGE_VAL, bottom = HUGE_VAL;
};

// The device rows the underline covers and one more above and below; all rows where they
// cannot be told.
RowBand underlineRows(cairo_t *cr, const Layout &l, double x, double y) {
    const double thickness = underlineThickness(l);
    double top = HUGE_VAL, bottom = -HUGE_VAL;
    for (const auto &[cx, cy] : {std::pair<double, double>{x, y + 1},
                                 {x + l.advance, y + 1},
                                 {x, y + 1 + thickness},
                                 {x + l.advance, y + 1 + thickness}}) {
        double dx = cx, dy = cy;
        cairo_user_to_device(cr, &dx, &dy);
        top = std::min(top, dy);
        bottom = std::max(bottom, dy);
    }
    if (!std::isfinite(top) || !std::isfinite(bottom)) return {};
    return {std::floor(top) - 1, std::ceil(bottom) + 1};
}

// Clips cr to the band's rows across the whole of its clip. A cut along whole device rows
// leaves every rectangle of the clip inside the band as it was, and every edge of a shape
// drawn through it where it was in the rows kept (a cut across rows would move where edges
// start): each pixel in the band is drawn as it would be without the cut.
void clipToRows(cairo_t *cr, const RowBand &band) {
    if (!std::isfinite(band.top) || !std::isfinite(band.bottom)) return;
    cairo_matrix_t user;
    cairo_get_matrix(cr, &user);
    cairo_identity_matrix(cr);
    double left, top, right, bottom;
    cairo_clip_extents(cr, &left, &top, &right, &bottom);
    cairo_new_path(cr);
    cairo_rectangle(cr, std::floor(left) - 1, band.top, std::ceil(right) - std::floor(left) + 2,
                    band.bottom - band.top);
    cairo_set_matrix(cr, &user);
    cairo_clip(cr);
}

// Whether cr draws into a document (PDF, SVG) or a recording of one rather than pixels.
bool onVectorSurface(cairo_t *cr) {
    switch (cairo_surface_get_type(cairo_get_target(cr))) {
        case CAIRO_SURFACE_TYPE_PDF:
        case CAIRO_SURFACE_TYPE_PS:
        case CAIRO_SURFACE_TYPE_SVG:
        case CAIRO_SURFACE_TYPE_RECORDING:
        case CAIRO_SURFACE_TYPE_SCRIPT:
            return true;
        default:
            return false;
    }
}

// Clips cr to what lies outside the glyphs (their counters included). Documents take this in
// place of the alpha groups below: Cairo writes a group into an SVG page as a mask and keeps
// every group it was given for the life of the process.
void clipOutsideGlyphs(cairo_t *cr, const Layout &l, double x, double y) {
    double x1, y1, x2, y2;
    cairo_clip_extents(cr, &x1, &y1, &x2, &y2);
    cairo_new_path(cr);
    cairo_rectangle(cr, x1, y1, x2 - x1, y2 - y1);
    glyphPaths(cr, l, x, y);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
    cairo_clip(cr);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
}

// The hollow forms, underline and the box outside the ink on a document: the same shapes
// drawn through a clip outside the glyphs, in cr's current source and operator.
void hollowGlyphsOnDocument(cairo_t *cr, const Layout &l, uint8_t face, double x, double y) {
    cairo_save(cr);
    clipOutsideGlyphs(cr, l, x, y);
    grownGlyphs(cr, l, face, x, y);
    cairo_restore(cr);
}

void underlineOnDocument(cairo_t *cr, const Layout &l, double x, double y) {
    cairo_save(cr);
    clipOutsideGlyphs(cr, l, x, y);
    cairo_rectangle(cr, x, y + 1, l.advance, underlineThickness(l));
    cairo_fill(cr);
    cairo_restore(cr);
}

// The text's box widened by an em on every side: more than any face grows a glyph, or a slant
// leans it, so everything the text paints lies inside.
void reachPath(cairo_t *cr, const Layout &l, double x, double y) {
    const double em = l.size + std::abs(l.lean) * (l.ascent + l.descent) + 4;
    cairo_rectangle(cr, x - em, y - l.ascent - em, l.advance + 2 * em,
                    l.ascent + l.descent + 2 * em);
}

// Whether an operator leaves the pixels where its mask is clear as they are.
bool boundedByMask(cairo_operator_t op) {
    switch (op) {
        case CAIRO_OPERATOR_CLEAR:
        case CAIRO_OPERATOR_SOURCE:
        case CAIRO_OPERATOR_IN:
        case CAIRO_OPERATOR_OUT:
        case CAIRO_OPERATOR_DEST_IN:
        case CAIRO_OPERATOR_DEST_ATOP:
            return false;
        default:
            return true;
    }
}

// Masks with what draw paints into an alpha group, in cr's current source and operator. The
// group is bounded by the text's reach, so that its cost is the text's area, not the canvas's.
// With a band, draw paints nothing outside its rows, and the group and the mask are cut to
// them.
template <typename Draw>
void paintThroughGroup(cairo_t *cr, const Layout &l, double x, double y, Draw draw,
                       const RowBand &band = {}) {
    cairo_save(cr);
    clipToRows(cr, band);
    reachPath(cr, l, x, y);
    cairo_clip(cr);
    cairo_push_group_with_content(cr, CAIRO_CONTENT_ALPHA);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    draw();
    std::unique_ptr<cairo_pattern_t, CairoFree> mask(cairo_pop_group(cr));
    // The group was drawn through the clip, so its coverage holds the clip's already. On pixels
    // the clip is not applied a second time: Cairo (1.16) masks through a clip of many
    // fractional rectangles, such as a smooth region's quarter-pixel rows, at a fraction of
    // its coverage, which drew underlines, outlines and shadows faint. Every operator the text
    // is drawn with leaves the pixels outside its mask as they are.
    if (!onVectorSurface(cr) && boundedByMask(cairo_get_operator(cr))) cairo_reset_clip(cr);
    cairo_mask(cr, mask.get());
    cairo_restore(cr);
}

// Whether the glyphs are filled as paths rather than shown from the font's glyph images. On a
// raster surface a glyph image is made whole, whatever the clip, and kept in a cache: a glyph
// hundreds of pixels high would cost its full area for each band, and past some ten thousand
// pixels Cairo draws none at all. Filled as a path it costs only the clipped area. Vector
// surfaces keep the glyphs as text up to the largest em a font can be scaled to.
bool fillAsPaths(cairo_t *cr, const Layout &l) {
    const double em = largestDeviceEm(cr, l);
    if (em > kLargestEm) return true;
    return !onVectorSurface(cr) && em > kLargestGlyphImage;
}

// The pixels a sample of lower case and capitals covers in the face, drawn hard-edged at the
// run's size through cr's transform: 0 when the face lacks the letters. Measured once per face
// and size.
int hardSampleInk(cairo_t *cr, const GlyphRun &run, const ResolvedFont &font) {
    cairo_matrix_t ctm;
    cairo_get_matrix(cr, &ctm);
    ctm.x0 = ctm.y0 = 0;
    cairo_matrix_t device;
    cairo_matrix_multiply(&device, &run.fontMatrix, &ctm);
    static std::mutex *mutex = new std::mutex;
    static auto *inks = new std::map<std::tuple<const void *, long, long, long, long>, int>;
    const auto key = std::make_tuple(static_cast<const void *>(font.face),
                                     std::lround(device.xx * 64), std::lround(device.yx * 64),
                                     std::lround(device.xy * 64), std::lround(device.yy * 64));
    {
        std::lock_guard<std::mutex> lock(*mutex);
        if (const auto it = inks->find(key); it != inks->end()) return it->second;
    }
    static const std::string kSample = "Hamburgefonts";
    const double em = std::max(std::abs(device.xx), std::abs(device.yy));
    const int height = static_cast<int>(std::ceil(em * 3)) + 8;
    const int width = static_cast<int>(std::ceil(em * 2 * kSample.size())) + 8;
    int ink = 0;
    cairo_surface_t *surface = cairo_image_surface_create(CAIRO_FORMAT_A8, width, height);
    cairo_t *scratch = cairo_create(surface);
    std::unique_ptr<cairo_font_options_t, CairoFree> options(cairo_font_options_create());
    cairo_font_options_set_antialias(options.get(), CAIRO_ANTIALIAS_NONE);
    cairo_font_options_set_hint_metrics(options.get(), CAIRO_HINT_METRICS_OFF);
    cairo_set_font_options(scratch, options.get());
    cairo_set_font_face(scratch, font.face);
    cairo_set_font_matrix(scratch, &device);
    std::vector<cairo_glyph_t> glyphs;
    if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS &&
        glyphsFor(cairo_get_scaled_font(scratch), kSample, glyphs, kSample.size()) &&
        std::none_of(glyphs.begin(), glyphs.end(),
                     [](const cairo_glyph_t &g) { return g.index == 0; })) {
        for (cairo_glyph_t &g : glyphs) {
            g.x += 4;
            g.y += height * 2 / 3.0;
        }
        cairo_show_glyphs(scratch, glyphs.data(), static_cast<int>(glyphs.size()));
        cairo_surface_flush(surface);
        const uint8_t *data = cairo_image_surface_get_data(surface);
        const int stride = cairo_image_surface_get_stride(surface);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) ink += data[y * stride + x] >= 128;
        }
    }
    cairo_destroy(scratch);
    cairo_surface_destroy(surface);
    std::lock_guard<std::mutex> lock(*mutex);
    // Pictures use a few sizes; one that makes up thousands starts the measures afresh.
    if (inks->size() >= 4096) inks->clear();
    inks->emplace(key, ink);
    return ink;
}

// QuickDraw's bold draws every plain glyph a second time a pixel to the right. Where the bold
// face comes out hardly heavier than the plain face, as bold faces do at the small sizes of
// screen text when drawn hard-edged (their stems a pixel wide like the plain ones), the text is
// drawn so as well: the plain glyphs twice, where the bold face places its glyphs.
bool smearsBold(cairo_t *cr, const Layout &l, const GlyphRun &run) {
    if (!l.bold || run.plain == nullptr || cairo_get_antialias(cr) != CAIRO_ANTIALIAS_NONE ||
        onVectorSurface(cr) || deviceEm(cr, run) > kLargestSmearedEm)
        return false;
    // Heavier by a quarter or more: visibly bold already.
    const int bold = hardSampleInk(cr, run, *run.font);
    const int plain = hardSampleInk(cr, run, *run.plain);
    return bold > 0 && plain > 0 && bold * 4 < plain * 5;
}

// Paints the text's ink (glyphs in their face, and the underline) with cr's current source and
// operator; tight cuts the underline's group to its rows.
void paintInk(cairo_t *cr, const Layout &l, uint8_t face, double x, double y, bool tight) {
    const bool document = onVectorSurface(cr);
    if ((face & (kFaceOutline | kFaceShadow)) != 0) {
        if (document) {
            hollowGlyphsOnDocument(cr, l, face, x, y);
        } else {
            paintThroughGroup(cr, l, x, y, [&] { hollowGlyphs(cr, l, face, x, y); });
        }
    } else if (fillAsPaths(cr, l)) {
        glyphPaths(cr, l, x, y);
        cairo_fill(cr);
    } else {
        for (const GlyphRun &run : l.runs) {
            if (run.glyphs.empty()) continue;
            const std::vector<cairo_glyph_t> glyphs = placed(run, x, y);
            selectFont(cr, run);
            if (smearsBold(cr, l, run)) {
                // QuickDraw smears the plain glyphs; they stand where the bold face puts them.
                std::vector<cairo_glyph_t> shapes = glyphs;
                const ResolvedFont *drawn = run.font;
                if (!run.font->byteIndexed && !run.plain->byteIndexed) {
                    GlyphRun plainRun = run;
                    plainRun.font = run.plain;
                    ScaledFontPtr plainScaled = measuringFont(plainRun);
                    std::vector<cairo_glyph_t> found;
                    if (cairo_scaled_font_status(plainScaled.get()) == CAIRO_STATUS_SUCCESS &&
                        glyphsFor(plainScaled.get(), run.utf8, found, glyphs.size()) &&
                        std::none_of(found.begin(), found.end(),
                                     [](const cairo_glyph_t &g) { return g.index == 0; })) {
                        for (size_t i = 0; i < shapes.size(); ++i) shapes[i].index = found[i].index;
                        drawn = run.plain;
                    }
                }
                cairo_set_font_face(cr, drawn->face);
                double dx = 1, dy = 0;
                cairo_device_to_user_distance(cr, &dx, &dy);
                std::vector<cairo_glyph_t> both = shapes;
                for (cairo_glyph_t g : shapes) {
                    g.x += dx;
                    g.y += dy;
                    both.push_back(g);
                }
                auto show = [&] {
                    cairo_show_glyphs(cr, both.data(), static_cast<int>(both.size()));
                };
                // The Xor modes invert each pixel once: both copies go into one mask first.
                if (cairo_get_operator(cr) == CAIRO_OPERATOR_DIFFERENCE) {
                    paintThroughGroup(cr, l, x, y, show);
                } else {
                    show();
                }
                continue;
            }
            cairo_show_text_glyphs(cr, run.utf8.data(), static_cast<int>(run.utf8.size()),
                                   glyphs.data(), static_cast<int>(glyphs.size()),
                                   run.clusters.data(), static_cast<int>(run.clusters.size()),
                                   static_cast<cairo_text_cluster_flags_t>(0));
        }
    }
    if ((face & kFaceUnderline) != 0 && l.advance > 0) {
        if (document) {
            underlineOnDocument(cr, l, x, y);
        } else {
            paintThroughGroup(
                cr, l, x, y, [&] { underline(cr, l, x, y); },
                tight ? underlineRows(cr, l, x, y) : RowBand{});
        }
    }
}

uint32_t rgbPixel(const double rgb[3]) {
    uint32_t p = 0;
    for (int i = 0; i < 3; ++i)
        p = (p << 8) | static_cast<uint32_t>(std::lround(std::clamp(rgb[i], 0.0, 1.0) * 255));
    return p;
}

// The hilite mode: under the ink the background colour and the highlight colour trade places,
// every other colour stays. The pixels the text can reach, so swapped, are the source the ink
// is painted with: each pixel under the glyphs takes its swapped colour as far as the ink
// covers it, wholly with hard edges. False, drawing nothing, when cr's target has no pixels to
// read.
bool paintHilite(cairo_t *cr, const Layout &l, uint8_t face, double x, double y,
                 const TextPaint &paint) {
    cairo_surface_t *target = cairo_get_target(cr);
    if (cairo_surface_get_type(target) != CAIRO_SURFACE_TYPE_IMAGE ||
        cairo_image_surface_get_format(target) != CAIRO_FORMAT_RGB24)
        return false;
    double scaleX = 1, scaleY = 1, offsetX = 0, offsetY = 0;
    cairo_surface_get_device_scale(target, &scaleX, &scaleY);
    if (scaleX != 1 || scaleY != 1) return false;
    cairo_surface_get_device_offset(target, &offsetX, &offsetY);
    if (offsetX != std::floor(offsetX) || offsetY != std::floor(offsetY)) return false;

    // The device pixels the text reaches within the clip and the surface.
    // (A path is kept in device space: its extents under the identity are device pixels.)
    cairo_save(cr);
    cairo_new_path(cr);
    reachPath(cr, l, x, y);
    cairo_identity_matrix(cr);
    double left, top, right, bottom;
    cairo_path_extents(cr, &left, &top, &right, &bottom);
    cairo_new_path(cr);
    double clipLeft, clipTop, clipRight, clipBottom;
    cairo_clip_extents(cr, &clipLeft, &clipTop, &clipRight, &clipBottom);
    cairo_restore(cr);
    const int width = cairo_image_surface_get_width(target);
    const int height = cairo_image_surface_get_height(target);
    const double x0 = std::max({left, clipLeft, -offsetX});
    const double x1 = std::min({right, clipRight, width - offsetX});
    const double y0 = std::max({top, clipTop, -offsetY});
    const double y1 = std::min({bottom, clipBottom, height - offsetY});
    if (!(x0 < x1 && y0 < y1)) return true;
    const int bx = static_cast<int>(std::floor(x0)), by = static_cast<int>(std::floor(y0));
    const int bw = static_cast<int>(std::ceil(x1)) - bx, bh = static_cast<int>(std::ceil(y1)) - by;

    cairo_surface_t *swapped = cairo_image_surface_create(CAIRO_FORMAT_RGB24, bw, bh);
    if (cairo_surface_status(swapped) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(swapped);
        return true;
    }
    cairo_surface_flush(target);
    cairo_surface_flush(swapped);
    const uint32_t bk = rgbPixel(paint.bg), hilite = rgbPixel(paint.hilite);
    const unsigned char *from = cairo_image_surface_get_data(target);
    const int fromStride = cairo_image_surface_get_stride(target);
    unsigned char *to = cairo_image_surface_get_data(swapped);
    const int toStride = cairo_image_surface_get_stride(swapped);
    const int sx = bx + static_cast<int>(offsetX), sy = by + static_cast<int>(offsetY);
    for (int row = 0; row < bh; ++row) {
        const auto *src = reinterpret_cast<const uint32_t *>(
                              from + static_cast<ptrdiff_t>(sy + row) * fromStride) +
                          sx;
        auto *dst = reinterpret_cast<uint32_t *>(to + static_cast<ptrdiff_t>(row) * toStride);
        for (int col = 0; col < bw; ++col) {
            const uint32_t p = src[col] & 0x00FFFFFFu;
            dst[col] = p == bk ? hilite : p == hilite ? bk : p;
        }
    }
    cairo_surface_mark_dirty(swapped);

    cairo_save(cr);
    cairo_matrix_t user;
    cairo_get_matrix(cr, &user);
    cairo_identity_matrix(cr);
    cairo_set_source_surface(cr, swapped, bx, by);
    cairo_set_matrix(cr, &user);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    paintInk(cr, l, face, x, y, paint.tightGroups);
    cairo_restore(cr);
    cairo_surface_destroy(swapped);
    return true;
}

// The box QuickDraw's copy modes fill: the run's width from the font's ascent to its descent.
void boxPath(cairo_t *cr, const Layout &l, double x, double y) {
    cairo_rectangle(cr, x, y - l.ascent, l.advance, l.ascent + l.descent);
}

// Paints the text box outside the ink with cr's current source and operator; tight as for
// paintInk.
void paintOutsideInk(cairo_t *cr, const Layout &l, uint8_t face, double x, double y, bool tight) {
    if (onVectorSurface(cr)) {
        cairo_save(cr);
        clipOutsideGlyphs(cr, l, x, y);
        boxPath(cr, l, x, y);
        cairo_fill(cr);
        cairo_restore(cr);
        return;
    }
    paintThroughGroup(cr, l, x, y, [&] {
        boxPath(cr, l, x, y);
        cairo_fill(cr);
        cairo_set_operator(cr, CAIRO_OPERATOR_DEST_OUT);
        paintInk(cr, l, face, x, y, tight);
    });
}

}  // namespace

double effectiveTextSize(int16_t size) {
    return size > 0 ? size : 12;
}

double measureText(const TextStyle &style, std::string_view macRomanBytes) {
    return layOut(style, macRomanBytes).advance;
}

TextBounds textBounds(const TextStyle &style, double x, double y, std::string_view macRomanBytes) {
    const Layout l = layOut(style, macRomanBytes);
    // Glyphs may reach past the font's ascent and descent (accents, swashes) and past their
    // advance (italics, side bearings); the margin covers that, the lean covers slanting, and
    // outline, shadow and underline add their few units.
    const double margin = (l.ascent + l.descent) * 0.25 + 3;
    TextBounds b;
    b.left = x - l.lean * l.descent - margin;
    b.right = x + std::max(0.0, l.advance) + l.lean * l.ascent + margin;
    b.top = y - l.ascent - margin;
    b.bottom = y + l.descent + underlineThickness(l) + margin;
    return b;
}

bool textNeedsPixels(int16_t mode) {
    const int text = transferMode(mode).text;
    return text == kSrcXor || text == kNotSrcXor || text == kHilite;
}

double drawText(cairo_t *cr, const TextStyle &style, double x, double y,
                std::string_view macRomanBytes, const TextPaint &paint) {
    const Layout l = layOut(style, macRomanBytes);
    if (l.empty()) return l.advance;

    cairo_save(cr);
    std::unique_ptr<cairo_font_options_t, CairoFree> options(cairo_font_options_create());
    cairo_font_options_set_antialias(options.get(),
                                     paint.antialias ? CAIRO_ANTIALIAS_GRAY : CAIRO_ANTIALIAS_NONE);
    cairo_font_options_set_hint_metrics(options.get(), CAIRO_HINT_METRICS_OFF);
    cairo_set_font_options(cr, options.get());
    cairo_set_antialias(cr, paint.antialias ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
    cairo_new_path(cr);

    const TransferMode &rule = transferMode(style.mode);
    int mode = rule.text;
    double fg[3] = {paint.fg[0], paint.fg[1], paint.fg[2]};
    if (style.mode == kGrayishTextOr)
        for (int i = 0; i < 3; ++i) fg[i] = (paint.fg[i] + paint.bg[i]) / 2;
    // Where the pixels cannot be read, hilite inverts: what it is on a black and white screen.
    if (mode == kHilite && !paintHilite(cr, l, style.face, x, y, paint)) mode = kSrcXor;

    // The Boolean modes by their source form: the not-modes draw the box outside the glyphs
    // where the source modes draw the glyphs (and the copies swap their two colours).
    if (mode != kHilite) {
        const bool inverted = mode >= kNotSrcCopy && mode <= kNotSrcBic;
        const int source = inverted ? mode - kNotSrcCopy : mode;
        const uint8_t face = style.face;
        if (source == kSrcCopy) {
            setColour(cr, inverted ? fg : paint.bg);
            boxPath(cr, l, x, y);
            cairo_fill(cr);
            setColour(cr, inverted ? paint.bg : fg);
            paintInk(cr, l, face, x, y, paint.tightGroups);
        } else {
            if (source == kSrcXor) {
                cairo_set_operator(cr, rule.cairo);
                cairo_set_source_rgb(cr, 1, 1, 1);
            } else {
                setColour(cr, source == kSrcBic ? paint.bg : fg);
            }
            if (inverted) {
                paintOutsideInk(cr, l, face, x, y, paint.tightGroups);
            } else {
                paintInk(cr, l, face, x, y, paint.tightGroups);
            }
        }
    }
    cairo_restore(cr);
    return l.advance;
}

}  // namespace zed::render
