#include "render/text.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "render/fonts.h"
#include "render/macroman.h"

namespace zed::render {

namespace {

// How far a synthetic italic leans: the horizontal shift per unit of height above the baseline.
constexpr double kItalicSlant = 0.22;

// Transfer modes as QuickDraw text uses them.
enum : int16_t {
    kSrcCopy = 0,
    kSrcOr = 1,
    kSrcXor = 2,
    kSrcBic = 3,
    kNotSrcCopy = 4,
    kNotSrcOr = 5,
    kNotSrcXor = 6,
    kNotSrcBic = 7,
    kPatCopy = 8,
    kNotPatBic = 15,
    kGrayishTextOr = 49,
    kDitherCopy = 64,
};

struct CairoFree {
    void operator()(cairo_scaled_font_t *f) const { cairo_scaled_font_destroy(f); }
    void operator()(cairo_font_options_t *o) const { cairo_font_options_destroy(o); }
    void operator()(cairo_pattern_t *p) const { cairo_pattern_destroy(p); }
};

// A run laid out on its baseline from (0, 0): the glyphs, the Unicode text they stand for, and
// the widths QuickDraw gives them.
struct Layout {
    const ResolvedFont *font = nullptr;
    cairo_matrix_t fontMatrix{};
    std::vector<cairo_glyph_t> glyphs;
    std::string utf8;
    std::vector<cairo_text_cluster_t> clusters;
    double advance = 0;
    double ascent = 0;
    double descent = 0;
    double size = 12;
};

bool isControl(uint8_t byte) {
    return byte < 0x20 || byte == 0x7F;
}

// The extra width QuickDraw's styles add to each character.
double faceExtra(uint8_t face, const ResolvedFont &font) {
    double extra = 0;
    if ((face & kFaceBold) != 0 && font.syntheticBold) extra += 1;
    if ((face & kFaceOutline) != 0) extra += 1;
    if ((face & kFaceShadow) != 0) extra += 2;
    if ((face & kFaceCondense) != 0) extra -= 1;
    if ((face & kFaceExtend) != 0) extra += 1;
    return extra;
}

Layout layOut(const TextStyle &style, std::string_view bytes) {
    Layout l;
    const bool bold = (style.face & kFaceBold) != 0;
    const bool italic = (style.face & kFaceItalic) != 0;
    const std::string_view name = fontNameFor(style.fontId, style.fontName);
    l.font = &resolveFont(name, bold, italic);
    const ResolvedFont &font = *l.font;

    l.size = effectiveTextSize(style.size);
    const double ratioH = std::isfinite(style.ratioH) && style.ratioH > 0 ? style.ratioH : 1;
    const double ratioV = std::isfinite(style.ratioV) && style.ratioV > 0 ? style.ratioV : 1;
    const double sizeH = l.size * ratioH;
    const double sizeV = l.size * ratioV;
    cairo_matrix_init(&l.fontMatrix, sizeH, 0, font.syntheticItalic ? -kItalicSlant * sizeV : 0,
                      sizeV, 0, 0);

    // The characters to look up, and the text they are (the two differ for a symbol-encoded
    // face, which is indexed by the byte).
    std::string lookup;
    std::vector<uint8_t> kept;
    kept.reserve(bytes.size());
    for (char c : bytes) {
        const auto byte = static_cast<uint8_t>(c);
        if (isControl(byte)) continue;
        kept.push_back(byte);
        const char32_t code = decodeByte(font.encoding, byte);
        const size_t before = l.utf8.size();
        appendUtf8(l.utf8, code);
        l.clusters.push_back({static_cast<int>(l.utf8.size() - before), 1});
        appendUtf8(lookup, font.byteIndexed ? char32_t{byte} : code);
    }

    cairo_matrix_t identity;
    cairo_matrix_init_identity(&identity);
    std::unique_ptr<cairo_font_options_t, CairoFree> options(cairo_font_options_create());
    cairo_font_options_set_hint_metrics(options.get(), CAIRO_HINT_METRICS_OFF);
    std::unique_ptr<cairo_scaled_font_t, CairoFree> scaled(
        cairo_scaled_font_create(font.face, &l.fontMatrix, &identity, options.get()));
    cairo_font_extents_t extents{};
    cairo_scaled_font_extents(scaled.get(), &extents);
    l.ascent = extents.ascent;
    l.descent = extents.descent;
    if (kept.empty() || cairo_scaled_font_status(scaled.get()) != CAIRO_STATUS_SUCCESS) {
        l.clusters.clear();
        l.utf8.clear();
        return l;
    }

    cairo_glyph_t *glyphs = nullptr;
    int count = 0;
    const cairo_status_t status = cairo_scaled_font_text_to_glyphs(
        scaled.get(), 0, 0, lookup.data(), static_cast<int>(lookup.size()), &glyphs, &count,
        nullptr, nullptr, nullptr);
    if (status != CAIRO_STATUS_SUCCESS || count != static_cast<int>(kept.size())) {
        // One glyph per character is what every face here gives; anything else is not drawn.
        cairo_glyph_free(glyphs);
        l.clusters.clear();
        l.utf8.clear();
        return l;
    }

    const double extra = faceExtra(style.face, font);
    double pen = 0;
    l.glyphs.assign(glyphs, glyphs + count);
    cairo_glyph_free(glyphs);
    for (size_t i = 0; i < l.glyphs.size(); ++i) {
        cairo_glyph_t &g = l.glyphs[i];
        cairo_text_extents_t ge{};
        cairo_scaled_font_glyph_extents(scaled.get(), &g, 1, &ge);
        g.x = pen;
        g.y = 0;
        // QuickDraw measures in whole units unless fractional widths are on, and pictures
        // were recorded with them off.
        double width = std::round(ge.x_advance) + extra;
        width += kept[i] == ' ' ? style.spaceExtra : style.charExtra;
        pen += width;
    }
    l.advance = pen;
    return l;
}

void setColour(cairo_t *cr, const double rgb[3]) {
    cairo_set_source_rgb(cr, rgb[0], rgb[1], rgb[2]);
}

// Glyphs moved to the text location.
std::vector<cairo_glyph_t> placed(const Layout &l, double x, double y) {
    std::vector<cairo_glyph_t> out = l.glyphs;
    for (cairo_glyph_t &g : out) {
        g.x += x;
        g.y += y;
    }
    return out;
}

// The hollow forms: outline is the glyphs grown by a unit all round without the glyphs
// themselves; shadow grows them a further unit or two to the lower right.
void hollowGlyphs(cairo_t *cr, const std::vector<cairo_glyph_t> &glyphs, uint8_t face) {
    const int n = static_cast<int>(glyphs.size());
    cairo_set_line_width(cr, 2);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_glyph_path(cr, glyphs.data(), n);
    cairo_stroke(cr);
    if ((face & kFaceShadow) != 0) {
        for (double d : {1.0, 2.0}) {
            cairo_save(cr);
            cairo_translate(cr, d, d);
            cairo_glyph_path(cr, glyphs.data(), n);
            cairo_stroke_preserve(cr);
            cairo_fill(cr);
            cairo_restore(cr);
        }
    }
    cairo_set_operator(cr, CAIRO_OPERATOR_DEST_OUT);
    cairo_glyph_path(cr, glyphs.data(), n);
    cairo_fill(cr);
}

// A line a unit below the baseline under the whole run, broken a unit either side of
// descenders.
void underline(cairo_t *cr, const Layout &l, const std::vector<cairo_glyph_t> &glyphs, double x,
               double y) {
    const double thickness = std::max(1.0, std::floor(l.size / 18));
    cairo_rectangle(cr, x, y + 1, l.advance, thickness);
    cairo_fill(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_DEST_OUT);
    cairo_set_line_width(cr, 2);
    cairo_glyph_path(cr, glyphs.data(), static_cast<int>(glyphs.size()));
    cairo_stroke_preserve(cr);
    cairo_fill(cr);
}

// Paints the run's ink (glyphs in their face, and the underline) with cr's current source and
// operator.
void paintInk(cairo_t *cr, const Layout &l, uint8_t face, double x, double y) {
    const std::vector<cairo_glyph_t> glyphs = placed(l, x, y);
    if ((face & (kFaceOutline | kFaceShadow)) != 0) {
        cairo_push_group_with_content(cr, CAIRO_CONTENT_ALPHA);
        cairo_set_source_rgb(cr, 0, 0, 0);
        cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
        hollowGlyphs(cr, glyphs, face);
        std::unique_ptr<cairo_pattern_t, CairoFree> mask(cairo_pop_group(cr));
        cairo_mask(cr, mask.get());
    } else if (!glyphs.empty()) {
        cairo_show_text_glyphs(cr, l.utf8.data(), static_cast<int>(l.utf8.size()), glyphs.data(),
                               static_cast<int>(glyphs.size()), l.clusters.data(),
                               static_cast<int>(l.clusters.size()),
                               static_cast<cairo_text_cluster_flags_t>(0));
    }
    if ((face & kFaceUnderline) != 0 && l.advance > 0) {
        cairo_push_group_with_content(cr, CAIRO_CONTENT_ALPHA);
        cairo_set_source_rgb(cr, 0, 0, 0);
        cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
        underline(cr, l, glyphs, x, y);
        std::unique_ptr<cairo_pattern_t, CairoFree> mask(cairo_pop_group(cr));
        cairo_mask(cr, mask.get());
    }
}

// The box QuickDraw's copy modes fill: the run's width from the font's ascent to its descent.
void boxPath(cairo_t *cr, const Layout &l, double x, double y) {
    cairo_rectangle(cr, x, y - l.ascent, l.advance, l.ascent + l.descent);
}

// Paints the text box outside the ink with cr's current source and operator.
void paintOutsideInk(cairo_t *cr, const Layout &l, uint8_t face, double x, double y) {
    cairo_push_group_with_content(cr, CAIRO_CONTENT_ALPHA);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    boxPath(cr, l, x, y);
    cairo_fill(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_DEST_OUT);
    paintInk(cr, l, face, x, y);
    std::unique_ptr<cairo_pattern_t, CairoFree> mask(cairo_pop_group(cr));
    cairo_mask(cr, mask.get());
}

}  // namespace

double effectiveTextSize(int16_t size) {
    return size > 0 ? size : 12;
}

double measureText(const TextStyle &style, std::string_view macRomanBytes) {
    return layOut(style, macRomanBytes).advance;
}

double drawText(cairo_t *cr, const TextStyle &style, double x, double y,
                std::string_view macRomanBytes, const TextPaint &paint) {
    const Layout l = layOut(style, macRomanBytes);
    if (l.glyphs.empty()) return l.advance;

    cairo_save(cr);
    cairo_set_font_face(cr, l.font->face);
    cairo_set_font_matrix(cr, &l.fontMatrix);
    std::unique_ptr<cairo_font_options_t, CairoFree> options(cairo_font_options_create());
    cairo_font_options_set_antialias(options.get(),
                                     paint.antialias ? CAIRO_ANTIALIAS_GRAY : CAIRO_ANTIALIAS_NONE);
    cairo_font_options_set_hint_metrics(options.get(), CAIRO_HINT_METRICS_OFF);
    cairo_set_font_options(cr, options.get());
    cairo_set_antialias(cr, paint.antialias ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
    cairo_new_path(cr);

    int16_t mode = style.mode;
    double fg[3] = {paint.fg[0], paint.fg[1], paint.fg[2]};
    if (mode >= kPatCopy && mode <= kNotPatBic) {
        mode = static_cast<int16_t>(mode - kPatCopy);
    } else if (mode == kGrayishTextOr) {
        for (int i = 0; i < 3; ++i) fg[i] = (paint.fg[i] + paint.bg[i]) / 2;
        mode = kSrcOr;
    } else if (mode == kDitherCopy) {
        mode = kSrcCopy;
    } else if (mode < kSrcCopy || mode > kNotSrcBic) {
        mode = kSrcOr;
    }

    const uint8_t face = style.face;
    switch (mode) {
        case kSrcCopy:
            setColour(cr, paint.bg);
            boxPath(cr, l, x, y);
            cairo_fill(cr);
            setColour(cr, fg);
            paintInk(cr, l, face, x, y);
            break;
        case kSrcXor:
            cairo_set_operator(cr, CAIRO_OPERATOR_DIFFERENCE);
            cairo_set_source_rgb(cr, 1, 1, 1);
            paintInk(cr, l, face, x, y);
            break;
        case kSrcBic:
            setColour(cr, paint.bg);
            paintInk(cr, l, face, x, y);
            break;
        case kNotSrcCopy:
            setColour(cr, fg);
            boxPath(cr, l, x, y);
            cairo_fill(cr);
            setColour(cr, paint.bg);
            paintInk(cr, l, face, x, y);
            break;
        case kNotSrcOr:
            setColour(cr, fg);
            paintOutsideInk(cr, l, face, x, y);
            break;
        case kNotSrcXor:
            cairo_set_operator(cr, CAIRO_OPERATOR_DIFFERENCE);
            cairo_set_source_rgb(cr, 1, 1, 1);
            paintOutsideInk(cr, l, face, x, y);
            break;
        case kNotSrcBic:
            setColour(cr, paint.bg);
            paintOutsideInk(cr, l, face, x, y);
            break;
        case kSrcOr:
        default:
            setColour(cr, fg);
            paintInk(cr, l, face, x, y);
            break;
    }
    cairo_restore(cr);
    return l.advance;
}

}  // namespace zed::render
