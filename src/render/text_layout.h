// Text laid out as QuickDraw measures it: the glyph runs of a style's face (and a fallback
// face for characters it lacks), their advance, ascent and descent, in picture units. Shared
// by text.cpp (measuring and drawing) and text_layout.cpp; not for other code.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "render/fonts.h"
#include "render/text.h"

namespace zed::render {

// How far a synthetic italic leans: the horizontal shift per unit of height above the baseline.
inline constexpr double kItalicSlant = 0.22;

// The largest em, in device pixels, at which a bold face may need QuickDraw's smear to look
// bold: past it every bold face's stems are wider than the plain face's.
inline constexpr double kLargestSmearedEm = 32;

// The largest em, in device pixels, drawn from glyph images on a raster surface.
inline constexpr double kLargestGlyphImage = 256;

// Font sizes, in picture units, that text is measured at: FreeType scales to at most 65535
// pixels an em, and Cairo fails (and leaks) past it.
inline constexpr double kSmallestEm = 1.0 / 64;
inline constexpr double kLargestEm = 32767;

struct CairoFree {
    void operator()(cairo_scaled_font_t *f) const { cairo_scaled_font_destroy(f); }
    void operator()(cairo_font_options_t *o) const { cairo_font_options_destroy(o); }
    void operator()(cairo_pattern_t *p) const { cairo_pattern_destroy(p); }
};

// Glyphs of one face, the Unicode text they stand for (for text extraction on vector
// surfaces), positioned on the baseline from (0, 0).
struct GlyphRun {
    const ResolvedFont *font = nullptr;
    const ResolvedFont *plain = nullptr;  // for a bold run: the same font's plain face
    cairo_matrix_t fontMatrix{};
    std::vector<cairo_glyph_t> glyphs;
    std::string utf8;
    std::vector<cairo_text_cluster_t> clusters;
};

// A laid-out text: the style's face, and a fallback face for characters it lacks.
struct Layout {
    std::vector<GlyphRun> runs;
    double advance = 0;
    double ascent = 0;
    double descent = 0;
    double size = 12;
    double lean = 0;    // horizontal shift per unit of height of a slanted face
    bool bold = false;  // the bold face asked for
    bool empty() const {
        for (const GlyphRun &r : runs) {
            if (!r.glyphs.empty()) return false;
        }
        return true;
    }
};

using ScaledFontPtr = std::unique_ptr<cairo_scaled_font_t, CairoFree>;

// The run's font as it is measured: in the picture's own units, unhinted.
[[nodiscard]] ScaledFontPtr measuringFont(const GlyphRun &run);

// One glyph per character of utf8 (expected of them), looked up one thread at a time; false
// when the face maps them otherwise.
[[nodiscard]] bool glyphsFor(cairo_scaled_font_t *font, const std::string &utf8,
                             std::vector<cairo_glyph_t> &out, size_t expected);

// The bytes in the style, laid out from (0, 0).
[[nodiscard]] Layout layOut(const TextStyle &style, std::string_view bytes);

}  // namespace zed::render
