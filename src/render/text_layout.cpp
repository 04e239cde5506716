#include "render/text_layout.h"

#include <algorithm>
#include <cmath>

#include "render/macroman.h"

namespace zed::render {

namespace {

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

}  // namespace

// Measuring happens in the picture's own units, unhinted, whatever the output transform: the
// layout is then the same at every resolution and on every surface.
ScaledFontPtr measuringFont(const GlyphRun &run) {
    cairo_matrix_t identity;
    cairo_matrix_init_identity(&identity);
    std::unique_ptr<cairo_font_options_t, CairoFree> options(cairo_font_options_create());
    cairo_font_options_set_hint_metrics(options.get(), CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(options.get(), CAIRO_HINT_STYLE_NONE);
    return ScaledFontPtr(
        cairo_scaled_font_create(run.font->face, &run.fontMatrix, &identity, options.get()));
}

namespace {

// Cairo's character-to-glyph lookup is not safe on several threads at once: glyphs looked up
// at the same moment for the same face come back missing or wrong. Lookups take turns; the
// rest of measuring and drawing runs in parallel.
std::mutex &glyphLookupMutex() {
    static std::mutex *mutex = new std::mutex;
    return *mutex;
}

}  // namespace

// One glyph per character, as every face here maps them; 0 is the face's missing glyph.
bool glyphsFor(cairo_scaled_font_t *font, const std::string &utf8, std::vector<cairo_glyph_t> &out,
               size_t expected) {
    std::lock_guard<std::mutex> lock(glyphLookupMutex());
    cairo_glyph_t *glyphs = nullptr;
    int count = 0;
    const cairo_status_t status =
        cairo_scaled_font_text_to_glyphs(font, 0, 0, utf8.data(), static_cast<int>(utf8.size()),
                                         &glyphs, &count, nullptr, nullptr, nullptr);
    const bool ok = status == CAIRO_STATUS_SUCCESS && count == static_cast<int>(expected);
    if (ok) out.assign(glyphs, glyphs + count);
    cairo_glyph_free(glyphs);
    return ok;
}

namespace {

double glyphAdvance(cairo_scaled_font_t *font, const cairo_glyph_t &glyph) {
    cairo_text_extents_t e{};
    cairo_scaled_font_glyph_extents(font, &glyph, 1, &e);
    // QuickDraw measures in whole units unless fractional widths are on, and pictures were
    // recorded with them off.
    return std::round(e.x_advance);
}

// The characters to look up (the bytes kept, control characters left out), and the text they
// are: the two differ for a symbol-encoded face, which is indexed by the byte.
void charactersOf(const ResolvedFont &font, std::string_view bytes, std::vector<uint8_t> &kept,
                  std::vector<char32_t> &codes, std::string &lookup) {
    for (char c : bytes) {
        const auto byte = static_cast<uint8_t>(c);
        if (isControl(byte)) continue;
        kept.push_back(byte);
        codes.push_back(decodeByte(font.encoding, byte));
        appendUtf8(lookup, font.byteIndexed ? char32_t{byte} : codes.back());
    }
}

void appendCluster(GlyphRun &run, char32_t code, const cairo_glyph_t &glyph) {
    const size_t before = run.utf8.size();
    appendUtf8(run.utf8, code);
    run.clusters.push_back({static_cast<int>(run.utf8.size() - before), 1});
    run.glyphs.push_back(glyph);
}

}  // namespace

Layout layOut(const TextStyle &style, std::string_view bytes) {
    Layout l;
    const bool bold = (style.face & kFaceBold) != 0;
    const bool italic = (style.face & kFaceItalic) != 0;
    const ResolvedFont &font = resolveFont(fontNameFor(style.fontId, style.fontName), bold, italic);

    l.size = effectiveTextSize(style.size);
    l.bold = bold;
    const double ratioH = std::isfinite(style.ratioH) && style.ratioH > 0 ? style.ratioH : 1;
    const double ratioV = std::isfinite(style.ratioV) && style.ratioV > 0 ? style.ratioV : 1;
    const double sizeH = std::clamp(l.size * ratioH, kSmallestEm, kLargestEm);
    const double sizeV = std::clamp(l.size * ratioV, kSmallestEm, kLargestEm);
    auto runFor = [&](const ResolvedFont &f) {
        GlyphRun run;
        run.font = &f;
        cairo_matrix_init(&run.fontMatrix, sizeH, 0, f.syntheticItalic ? -kItalicSlant * sizeV : 0,
                          sizeV, 0, 0);
        return run;
    };
    GlyphRun primary = runFor(font);
    if (bold)
        primary.plain = &resolveFont(fontNameFor(style.fontId, style.fontName), false, italic);
    // Italic faces lean about as far as the synthetic slant does.
    if (italic) l.lean = kItalicSlant;

    std::vector<uint8_t> kept;
    std::vector<char32_t> codes;
    std::string lookup;
    charactersOf(font, bytes, kept, codes, lookup);

    ScaledFontPtr scaled = measuringFont(primary);
    if (cairo_scaled_font_status(scaled.get()) != CAIRO_STATUS_SUCCESS) return l;
    cairo_font_extents_t extents{};
    cairo_scaled_font_extents(scaled.get(), &extents);
    // QuickDraw's font ascent and descent are whole units, like its widths.
    l.ascent = std::round(extents.ascent);
    l.descent = std::round(extents.descent);
    std::vector<cairo_glyph_t> glyphs;
    if (kept.empty() || !glyphsFor(scaled.get(), lookup, glyphs, kept.size())) return l;

    // Characters the face lacks come from a face that covers most of Unicode, when it has them.
    GlyphRun fallback;
    ScaledFontPtr fallbackScaled;

    const double extra = faceExtra(style.face, font);
    double pen = 0;
    for (size_t i = 0; i < glyphs.size(); ++i) {
        cairo_glyph_t g = glyphs[i];
        GlyphRun *run = &primary;
        cairo_scaled_font_t *measure = scaled.get();
        if (g.index == 0 && fallbackScaled == nullptr) {
            fallback = runFor(resolveFont("DejaVu Sans", bold, italic));
            if (bold) fallback.plain = &resolveFont("DejaVu Sans", false, italic);
            fallbackScaled = measuringFont(fallback);
        }
        if (g.index == 0 && fallback.font->face != font.face) {
            std::string one;
            appendUtf8(one, codes[i]);
            std::vector<cairo_glyph_t> found;
            if (glyphsFor(fallbackScaled.get(), one, found, 1) && found[0].index != 0) {
                g = found[0];
                run = &fallback;
                measure = fallbackScaled.get();
            }
        }
        g.x = pen;
        g.y = 0;
        double width = glyphAdvance(measure, g) + extra;
        width += kept[i] == ' ' ? style.spaceExtra : style.charExtra;
        pen += width;
        appendCluster(*run, codes[i], g);
    }
    l.advance = pen;
    l.runs.push_back(std::move(primary));
    if (!fallback.glyphs.empty()) l.runs.push_back(std::move(fallback));
    return l;
}
}  // namespace zed::render
