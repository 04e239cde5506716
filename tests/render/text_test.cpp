// Text drawing: MacRoman decoding, classic font mapping, and the ink, advance and transfer
// modes of runs drawn on small Cairo surfaces.
#include "render/text.h"

#include <cairo-pdf.h>
#include <cairo-svg.h>
#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "render/fonts.h"
#include "render/macroman.h"
#include "render/modes.h"

// fontconfig leaks a few hundred bytes while it parses its configuration, the first time any
// font is looked up; LeakSanitizer would fail every test program that draws text. Leaks whose
// stack runs through libfontconfig are not ours to fix.
extern "C" const char *__lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}

namespace zed::render {
namespace {

// ---------------------------------------------------------------------------------------------
// MacRoman

struct MacRomanCase {
    uint8_t byte;
    char32_t code;
    const char *what;
};

// Points of the published MacRoman table, across every row of the upper half.
const MacRomanCase kMacRomanCases[] = {
    {0x41, 0x0041, "A"},           {0x0D, 0x000D, "carriage return stays a control"},
    {0x80, 0x00C4, "A diaeresis"}, {0x8E, 0x00E9, "e acute"},
    {0x9F, 0x00FC, "u diaeresis"}, {0xA0, 0x2020, "dagger"},
    {0xA5, 0x2022, "bullet"},      {0xAA, 0x2122, "trade mark"},
    {0xAD, 0x2260, "not equal"},   {0xB0, 0x221E, "infinity"},
    {0xB9, 0x03C0, "pi"},          {0xBD, 0x03A9, "Omega"},
    {0xC3, 0x221A, "square root"}, {0xC6, 0x2206, "increment"},
    {0xC9, 0x2026, "ellipsis"},    {0xCA, 0x00A0, "no-break space"},
    {0xCE, 0x0152, "OE"},          {0xD0, 0x2013, "en dash"},
    {0xD1, 0x2014, "em dash"},     {0xD7, 0x25CA, "lozenge"},
    {0xD9, 0x0178, "Y diaeresis"}, {0xDA, 0x2044, "fraction slash"},
    {0xDB, 0x20AC, "euro"},        {0xDE, 0xFB01, "fi ligature"},
    {0xDF, 0xFB02, "fl ligature"}, {0xE0, 0x2021, "double dagger"},
    {0xE4, 0x2030, "per mille"},   {0xEF, 0x00D4, "O circumflex"},
    {0xF0, 0xF8FF, "Apple logo"},  {0xF5, 0x0131, "dotless i"},
    {0xF6, 0x02C6, "circumflex"},  {0xFF, 0x02C7, "caron"},
};

TEST(MacRoman, PublishedTablePoints) {
    for (const MacRomanCase &c : kMacRomanCases) {
        EXPECT_EQ(macRomanToUnicode(c.byte), c.code) << c.what;
    }
}

TEST(MacRoman, EveryByteHasItsOwnCharacter) {
    std::set<char32_t> seen;
    for (int b = 0; b < 256; ++b) {
        const char32_t code = macRomanToUnicode(static_cast<uint8_t>(b));
        EXPECT_TRUE(seen.insert(code).second) << "byte " << b << " repeats a character";
        if (b < 0x80) {
            EXPECT_EQ(code, static_cast<char32_t>(b));
        } else {
            EXPECT_GE(code, 0xA0u) << "byte " << b << " decodes to a control";
        }
    }
}

TEST(MacRoman, Utf8Forms) {
    const uint8_t text[] = {'C', 'a', 'f', 0x8E, ' ', 0xDB, 0xF0};
    // e acute takes two bytes, the euro three, the Apple logo three (U+F8FF).
    EXPECT_EQ(macRomanToUtf8(text, sizeof text), "Caf\xC3\xA9 \xE2\x82\xAC\xEF\xA3\xBF");
    std::string wide;
    appendUtf8(wide, 0x1F600);
    EXPECT_EQ(wide, "\xF0\x9F\x98\x80");
}

TEST(MacRoman, SymbolAndDingbatsEncodings) {
    EXPECT_EQ(symbolToUnicode('a'), 0x03B1u);  // alpha on the a key
    EXPECT_EQ(symbolToUnicode('W'), 0x03A9u);
    EXPECT_EQ(symbolToUnicode(0xA5), 0x221Eu);
    EXPECT_EQ(dingbatsToUnicode(0x21), 0x2701u);
    EXPECT_EQ(dingbatsToUnicode(0x48), 0x2605u);  // the black star sits outside the block
    EXPECT_EQ(decodeByte(TextEncoding::kMacRoman, 'a'), char32_t{'a'});
}

// ---------------------------------------------------------------------------------------------
// Fonts

struct ClassicCase {
    int16_t id;
    const char *name;
    FontKind kind;
};

const ClassicCase kClassicCases[] = {
    {0, "Chicago", FontKind::kSans},
    {1, "Geneva", FontKind::kSans},
    {2, "New York", FontKind::kSerif},
    {3, "Geneva", FontKind::kSans},
    {4, "Monaco", FontKind::kMono},
    {5, "Venice", FontKind::kScript},
    {6, "London", FontKind::kSerif},
    {7, "Athens", FontKind::kSerif},
    {8, "San Francisco", FontKind::kSans},
    {9, "Toronto", FontKind::kSerif},
    {11, "Cairo", FontKind::kSans},
    {12, "Los Angeles", FontKind::kScript},
    {20, "Times", FontKind::kSerif},
    {21, "Helvetica", FontKind::kSans},
    {22, "Courier", FontKind::kMono},
    {23, "Symbol", FontKind::kSymbol},
    {13, "Zapf Dingbats", FontKind::kDingbats},
    {14, "Bookman", FontKind::kSerif},
    {15, "Helvetica Narrow", FontKind::kSans},
    {16, "Palatino", FontKind::kSerif},
    {18, "Zapf Chancery", FontKind::kScript},
    {33, "Avant Garde", FontKind::kSans},
    {34, "New Century Schoolbook", FontKind::kSerif},
};

// The installed families of each kind this machine's font packages provide.
const std::set<std::string> &familiesOf(FontKind kind) {
    static const std::set<std::string> sans = {
        "DejaVu Sans", "Liberation Sans",    "Liberation Sans Narrow",
        "Nimbus Sans", "Nimbus Sans Narrow", "URW Gothic"};
    static const std::set<std::string> serif = {
        "DejaVu Serif", "Liberation Serif", "Nimbus Roman", "P052", "C059", "URW Bookman"};
    static const std::set<std::string> mono = {"DejaVu Sans Mono", "Liberation Mono",
                                               "Nimbus Mono PS"};
    static const std::set<std::string> script = {"Z003"};
    static const std::set<std::string> symbol = {"Standard Symbols PS"};
    static const std::set<std::string> dingbats = {"D050000L"};
    switch (kind) {
        case FontKind::kSerif:
            return serif;
        case FontKind::kMono:
            return mono;
        case FontKind::kScript:
            return script;
        case FontKind::kSymbol:
            return symbol;
        case FontKind::kDingbats:
            return dingbats;
        case FontKind::kSans:
            break;
    }
    return sans;
}

TEST(Fonts, ClassicNumbersAndTheirInstalledFamilies) {
    for (const ClassicCase &c : kClassicCases) {
        EXPECT_EQ(classicFontName(c.id), c.name) << c.id;
        EXPECT_EQ(fontKindOf(c.name), c.kind) << c.name;
        const ResolvedFont &font = resolveFont(c.name, false, false);
        ASSERT_NE(font.face, nullptr);
        EXPECT_EQ(familiesOf(c.kind).count(font.family), 1u)
            << c.name << " resolved to " << font.family;
        if (c.kind == FontKind::kMono) {
            // A monospaced stand-in gives the narrowest and the widest letter one width.
            TextStyle s;
            s.fontId = c.id;
            EXPECT_EQ(measureText(s, "iiii"), measureText(s, "MMMM")) << c.name;
        }
    }
    EXPECT_EQ(classicFontName(10), "");
    EXPECT_EQ(classicFontName(-1), "");
}

TEST(Fonts, MetricCompatibleClones) {
    struct Clone {
        const char *name;
        const char *family;
    };
    const Clone clones[] = {
        {"Helvetica", "Liberation Sans"},
        {"Times", "Nimbus Roman"},
        {"Times New Roman", "Liberation Serif"},
        {"Courier", "Liberation Mono"},
        {"Palatino", "P052"},
        {"Bookman", "URW Bookman"},
        {"New Century Schlbk", "C059"},
        {"AvantGarde", "URW Gothic"},
        {"Zapf Chancery", "Z003"},
        {"Helvetica-Bold", "Liberation Sans"},
    };
    for (const Clone &c : clones) {
        EXPECT_EQ(resolveFont(c.name, false, false).family, c.family) << c.name;
    }
}

TEST(Fonts, StylesPickRealFacesOrSynthesize) {
    const ResolvedFont &bold = resolveFont("Helvetica", true, false);
    EXPECT_NE(bold.file, resolveFont("Helvetica", false, false).file);
    EXPECT_FALSE(bold.syntheticBold);
    EXPECT_FALSE(resolveFont("Times", false, true).syntheticItalic);
    // The Symbol clone has one upright regular face.
    const ResolvedFont &symbol = resolveFont("Symbol", true, true);
    EXPECT_TRUE(symbol.syntheticBold);
    EXPECT_TRUE(symbol.syntheticItalic);
    EXPECT_TRUE(symbol.byteIndexed);
}

TEST(Fonts, UnknownNamesFallBackByKind) {
    EXPECT_EQ(fontKindOf("Andale Typewriter"), FontKind::kMono);
    EXPECT_EQ(fontKindOf("Zorg Serif"), FontKind::kSerif);
    EXPECT_EQ(fontKindOf("Zorg"), FontKind::kSans);
    const ResolvedFont &font = resolveFont("No Such Mono Face", false, false);
    EXPECT_EQ(familiesOf(FontKind::kMono).count(font.family), 1u) << font.family;
    // The renderer's own first choice for the kind, whatever fontconfig's monospace would be.
    EXPECT_EQ(font.family, "DejaVu Sans Mono");
    EXPECT_EQ(resolveFont("Zorg Serif", false, false).family, "DejaVu Serif");
    EXPECT_EQ(resolveFont("Zorg", false, false).family, "DejaVu Sans");
}

TEST(Fonts, MadeUpNamesShareTheInstalledFaces) {
    // However many names a picture makes up, they resolve to the few faces installed.
    std::set<const ResolvedFont *> fonts;
    std::set<cairo_font_face_t *> faces;
    for (int i = 0; i < 300; ++i) {
        const ResolvedFont &f = resolveFont("Made Up Face " + std::to_string(i), false, false);
        fonts.insert(&f);
        faces.insert(f.face);
    }
    EXPECT_EQ(fonts.size(), 1u);
    EXPECT_EQ(faces.size(), 1u);
    EXPECT_EQ(&resolveFont("Made Up Face 7", false, false), *fonts.begin());
    EXPECT_NE(&resolveFont("Made Up Face 7", true, false), *fonts.begin());
}

TEST(Fonts, PictureFontTable) {
    FontNames names;
    EXPECT_EQ(names.get(200), "");
    const std::string name = "Caf\x8E Sans";
    names.set(200, name);
    EXPECT_EQ(names.get(200), "Caf\xC3\xA9 Sans");
    names.set(200, "Palatino");
    EXPECT_EQ(fontNameFor(200, names.get(200)), "Palatino");
    EXPECT_EQ(fontNameFor(21, names.get(21)), "Helvetica");
    EXPECT_EQ(fontNameFor(999, names.get(999)), "Geneva");  // the application font
}

TEST(Fonts, ResolvedOnceAcrossThreads) {
    std::vector<const ResolvedFont *> got(8);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < got.size(); ++i) {
        threads.emplace_back([&got, i] { got[i] = &resolveFont("Thread Test Serif", true, true); });
    }
    for (std::thread &t : threads) t.join();
    for (const ResolvedFont *f : got) {
        EXPECT_EQ(f, got[0]);
        EXPECT_EQ(f->face, got[0]->face);
    }
}

// ---------------------------------------------------------------------------------------------
// Drawing

// A white RGB canvas; ink is any pixel that is not white.
class Canvas {
  public:
    Canvas(int w, int h, double grey = 1.0) : w_(w), h_(h) {
        surface_ = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
        cr_ = cairo_create(surface_);
        cairo_set_source_rgb(cr_, grey, grey, grey);
        cairo_paint(cr_);
    }
    ~Canvas() {
        cairo_destroy(cr_);
        cairo_surface_destroy(surface_);
    }
    Canvas(const Canvas &) = delete;
    Canvas &operator=(const Canvas &) = delete;

    cairo_t *cr() const { return cr_; }
    uint32_t pixel(int x, int y) const {
        cairo_surface_flush(surface_);
        const unsigned char *row =
            cairo_image_surface_get_data(surface_) + y * cairo_image_surface_get_stride(surface_);
        return reinterpret_cast<const uint32_t *>(row)[x] & 0xFFFFFF;
    }
    bool isInk(int x, int y) const { return pixel(x, y) != background_; }
    void setBackground(uint32_t rgb) { background_ = rgb; }

    int inkCount(int x0 = 0, int y0 = 0, int x1 = -1, int y1 = -1) const {
        if (x1 < 0) x1 = w_;
        if (y1 < 0) y1 = h_;
        int n = 0;
        for (int y = y0; y < y1; ++y) {
            for (int x = x0; x < x1; ++x) n += isInk(x, y) ? 1 : 0;
        }
        return n;
    }
    struct Box {
        int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;  // right, bottom exclusive
    };
    Box inkBox() const {
        Box b;
        for (int y = 0; y < h_; ++y) {
            for (int x = 0; x < w_; ++x) {
                if (!isInk(x, y)) continue;
                b.left = std::min(b.left, x);
                b.top = std::min(b.top, y);
                b.right = std::max(b.right, x + 1);
                b.bottom = std::max(b.bottom, y + 1);
            }
        }
        return b;
    }
    // Mean x of the ink in rows [y0, y1).
    double inkCentre(int y0, int y1) const {
        double sum = 0;
        int n = 0;
        for (int y = y0; y < y1; ++y) {
            for (int x = 0; x < w_; ++x) {
                if (isInk(x, y)) {
                    sum += x;
                    ++n;
                }
            }
        }
        return n > 0 ? sum / n : -1;
    }
    std::vector<uint32_t> pixels() const {
        std::vector<uint32_t> out;
        for (int y = 0; y < h_; ++y) {
            for (int x = 0; x < w_; ++x) out.push_back(pixel(x, y));
        }
        return out;
    }

  private:
    int w_, h_;
    uint32_t background_ = 0xFFFFFF;
    cairo_surface_t *surface_;
    cairo_t *cr_;
};

TextStyle style(int16_t fontId, int16_t size, uint8_t face = 0, int16_t mode = 1) {
    TextStyle s;
    s.fontId = fontId;
    s.size = size;
    s.face = face;
    s.mode = mode;
    return s;
}

constexpr int16_t kTimes = 20, kHelvetica = 21, kCourier = 22, kSymbol = 23;

TEST(TextDraw, InkSitsOnTheBaselineRightOfTheLocation) {
    Canvas c(120, 50);
    const double advance = drawText(c.cr(), style(kHelvetica, 24), 10, 35, "HEH", TextPaint{});
    const Canvas::Box b = c.inkBox();
    ASSERT_GE(b.right, 0) << "nothing drawn";
    EXPECT_GE(b.left, 10);
    EXPECT_LE(b.left, 13);  // the H's left side bearing is small
    EXPECT_EQ(b.bottom, 35) << "capitals end on the baseline";
    // Cap height of a 24-point Helvetica is about 17 units.
    EXPECT_NEAR(35 - b.top, 17, 2);
    EXPECT_LE(b.right, 10 + advance + 1);
    EXPECT_GT(b.right, 10 + advance - 5);
}

TEST(TextDraw, DescendersGoBelowTheBaseline) {
    Canvas c(80, 50);
    drawText(c.cr(), style(kHelvetica, 24), 5, 30, "gyp", TextPaint{});
    EXPECT_GT(c.inkCount(0, 31, 80, 50), 10);
}

TEST(TextDraw, MonospacedAdvanceIsCountTimesCharacterWidth) {
    // Courier's characters are 0.6 em wide: 7.2 units at 12 points, measured as whole units.
    for (const char *text : {"i", "iiiii", "MMMMM", "a.b,c;d"}) {
        const double n = static_cast<double>(std::string(text).size());
        EXPECT_EQ(measureText(style(kCourier, 12), text), 7 * n) << text;
    }
    EXPECT_EQ(measureText(style(kCourier, 20), "WWWW"), 4 * 12);
    // Drawing advances exactly as far as measuring says.
    Canvas c(100, 30);
    EXPECT_EQ(drawText(c.cr(), style(kCourier, 12), 2, 20, "abcdef", TextPaint{}), 42);
}

TEST(TextDraw, SpacingExtras) {
    TextStyle s = style(kHelvetica, 12);
    const double plain = measureText(s, "a b c");
    s.spaceExtra = 3;
    EXPECT_DOUBLE_EQ(measureText(s, "a b c"), plain + 2 * 3);
    s.spaceExtra = 0;
    s.charExtra = 1.5;
    EXPECT_DOUBLE_EQ(measureText(s, "a b c"), plain + 3 * 1.5);
    // Control characters take no room and draw nothing.
    EXPECT_DOUBLE_EQ(measureText(style(kHelvetica, 12), "a\rb\x01"),
                     measureText(style(kHelvetica, 12), "ab"));
}

TEST(TextDraw, SizeZeroIsTheSystemSize) {
    EXPECT_EQ(measureText(style(kCourier, 0), "abc"), measureText(style(kCourier, 12), "abc"));
}

TEST(TextDraw, FaceWidths) {
    const double plain = measureText(style(kCourier, 12), "abcd");
    EXPECT_EQ(measureText(style(kCourier, 12, kFaceCondense), "abcd"), plain - 4);
    EXPECT_EQ(measureText(style(kCourier, 12, kFaceExtend), "abcd"), plain + 4);
    EXPECT_EQ(measureText(style(kCourier, 12, kFaceOutline), "abcd"), plain + 4);
    EXPECT_EQ(measureText(style(kCourier, 12, kFaceShadow), "abcd"), plain + 8);
    // TxRatio widens the characters themselves.
    TextStyle wide = style(kCourier, 10);
    wide.ratioH = 2;
    EXPECT_EQ(measureText(wide, "abcd"), 4 * 12);
}

TEST(TextDraw, BoldHasMoreInk) {
    for (int16_t font : {kHelvetica, kTimes, kSymbol}) {
        Canvas plain(240, 40), bold(240, 40);
        drawText(plain.cr(), style(font, 18), 4, 28, "Hamburg", TextPaint{});
        drawText(bold.cr(), style(font, 18, kFaceBold), 4, 28, "Hamburg", TextPaint{});
        EXPECT_GT(bold.inkCount(), plain.inkCount() * 11 / 10) << "font " << font;
    }
}

TEST(TextDraw, BoldIsVisiblyBoldHardEdgedAtScreenSizes) {
    for (int16_t font : {kHelvetica, kTimes, kCourier}) {
        for (int16_t size = 9; size <= 14; ++size) {
            SCOPED_TRACE("font " + std::to_string(font) + " size " + std::to_string(size));
            Canvas plain(240, 40), bold(240, 40);
            drawText(plain.cr(), style(font, size), 4, 28, "Hamburgefonts", TextPaint{});
            drawText(bold.cr(), style(font, size, kFaceBold), 4, 28, "Hamburgefonts", TextPaint{});
            EXPECT_GE(bold.inkCount() * 4, plain.inkCount() * 5);
        }
    }
}

TEST(TextDraw, BoldStemsOfTwelvePointHelveticaAreTwoPixelsWide) {
    // The widest run of ink across the middle of an "l", hard-edged.
    auto stem = [](uint8_t face) {
        Canvas c(40, 40);
        drawText(c.cr(), style(kHelvetica, 12, face), 10, 30, "l", TextPaint{});
        const Canvas::Box b = c.inkBox();
        const int y = (b.top + b.bottom) / 2;
        int widest = 0, run = 0;
        for (int x = 0; x < 40; ++x) {
            run = c.isInk(x, y) ? run + 1 : 0;
            widest = std::max(widest, run);
        }
        return widest;
    };
    EXPECT_EQ(stem(0), 1);
    EXPECT_EQ(stem(kFaceBold), 2);
    // Antialiased, the bold face is drawn as it is.
    Canvas smooth(40, 40);
    TextPaint paint;
    paint.antialias = true;
    drawText(smooth.cr(), style(kHelvetica, 12, kFaceBold), 10, 30, "l", paint);
    EXPECT_GT(smooth.inkCount(), 0);
}

TEST(TextDraw, SmearedBoldInvertsEachPixelOnceInXorMode) {
    Canvas c(240, 40);
    drawText(c.cr(), style(kHelvetica, 12, kFaceBold, kSrcXor), 4, 28, "Hamburgefonts",
             TextPaint{});
    Canvas o(240, 40);
    drawText(o.cr(), style(kHelvetica, 12, kFaceBold), 4, 28, "Hamburgefonts", TextPaint{});
    EXPECT_EQ(c.inkCount(), o.inkCount());
}

TEST(TextDraw, ItalicLeansRight) {
    // A vertical bar: upright, its top and bottom halves are centred alike; slanted, the top
    // half lies to the right. Symbol has no italic face and is slanted by the drawing.
    for (int16_t font : {kHelvetica, kTimes, kSymbol}) {
        const char *bar = font == kSymbol ? "|" : "I";
        Canvas upright(60, 60), italic(60, 60);
        drawText(upright.cr(), style(font, 36), 20, 45, bar, TextPaint{});
        drawText(italic.cr(), style(font, 36, kFaceItalic), 20, 45, bar, TextPaint{});
        const Canvas::Box b = italic.inkBox();
        ASSERT_GT(b.bottom, b.top) << "font " << font;
        const int mid = (b.top + b.bottom) / 2;
        EXPECT_GT(italic.inkCentre(b.top, mid) - italic.inkCentre(mid, b.bottom), 2.0)
            << "font " << font;
        const Canvas::Box u = upright.inkBox();
        const int umid = (u.top + u.bottom) / 2;
        EXPECT_LT(std::abs(upright.inkCentre(u.top, umid) - upright.inkCentre(umid, u.bottom)), 1.5)
            << "font " << font;
    }
}

TEST(TextDraw, UnderlineBelowTheBaselineBrokenAtDescenders) {
    Canvas plain(120, 40), under(120, 40);
    drawText(plain.cr(), style(kHelvetica, 18), 4, 25, "HHH", TextPaint{});
    const double advance =
        drawText(under.cr(), style(kHelvetica, 18, kFaceUnderline), 4, 25, "HHH", TextPaint{});
    EXPECT_EQ(plain.inkCount(0, 25, 120, 40), 0);
    // One row below the baseline's row, as wide as the run.
    EXPECT_EQ(under.inkCount(0, 25, 120, 26), 0);
    EXPECT_EQ(under.inkCount(0, 26, 120, 27), static_cast<int>(advance));
    EXPECT_EQ(under.inkCount(0, 0, 120, 25), plain.inkCount(0, 0, 120, 25));

    // The p's descender crosses the underline's row; the line stops a unit short of it on
    // either side.
    Canvas p(120, 40), pUnder(120, 40);
    drawText(p.cr(), style(kHelvetica, 18), 4, 25, "HpH", TextPaint{});
    drawText(pUnder.cr(), style(kHelvetica, 18, kFaceUnderline), 4, 25, "HpH", TextPaint{});
    int descLeft = -1, descRight = -1;
    for (int x = 0; x < 120; ++x) {
        if (!p.isInk(x, 26)) continue;
        if (descLeft < 0) descLeft = x;
        descRight = x + 1;
    }
    ASSERT_GT(descLeft, 6) << "no descender in the underline's row";
    EXPECT_FALSE(pUnder.isInk(descLeft - 1, 26));
    EXPECT_FALSE(pUnder.isInk(descRight, 26));
    EXPECT_TRUE(pUnder.isInk(5, 26));
    EXPECT_TRUE(pUnder.isInk(descRight + 4, 26));
}

TEST(TextDraw, OutlineIsHollowAndShadowHeavierBottomRight) {
    Canvas plain(120, 60), outline(120, 60), shadow(120, 60);
    drawText(plain.cr(), style(kHelvetica, 36, kFaceBold), 6, 45, "O", TextPaint{});
    drawText(outline.cr(), style(kHelvetica, 36, kFaceBold | kFaceOutline), 6, 45, "O",
             TextPaint{});
    drawText(shadow.cr(), style(kHelvetica, 36, kFaceBold | kFaceShadow), 6, 45, "O", TextPaint{});
    // The stroke of a bold O is several units thick: its middle is ink when plain and hollow
    // when outlined.
    const Canvas::Box b = plain.inkBox();
    const int midY = (b.top + b.bottom) / 2;
    int strokeX = b.left;
    while (plain.isInk(strokeX + 1, midY)) ++strokeX;
    const int middleOfStroke = (b.left + strokeX) / 2;
    ASSERT_GE(strokeX - b.left, 3);
    EXPECT_TRUE(plain.isInk(middleOfStroke, midY));
    EXPECT_FALSE(outline.isInk(middleOfStroke, midY));
    EXPECT_TRUE(outline.isInk(b.left - 1, midY));
    const Canvas::Box ob = outline.inkBox(), sb = shadow.inkBox();
    EXPECT_GE(sb.right, ob.right + 1);
    EXPECT_GE(sb.bottom, ob.bottom + 1);
    EXPECT_EQ(sb.left, ob.left);
    EXPECT_EQ(sb.top, ob.top);
}

TEST(TextDraw, TransferModes) {
    const TextStyle s = style(kHelvetica, 24);
    TextPaint paint;  // black on white
    Canvas reference(100, 40);
    drawText(reference.cr(), s, 5, 30, "Wax", paint);
    const int ink = reference.inkCount();
    ASSERT_GT(ink, 50);

    // srcOr on black: nothing changes. srcBic on black draws the glyphs in white.
    Canvas orBlack(100, 40, 0.0), bicBlack(100, 40, 0.0);
    orBlack.setBackground(0);
    bicBlack.setBackground(0);
    drawText(orBlack.cr(), s, 5, 30, "Wax", paint);
    TextStyle bic = s;
    bic.mode = 3;
    drawText(bicBlack.cr(), bic, 5, 30, "Wax", paint);
    EXPECT_EQ(orBlack.inkCount(), 0);
    EXPECT_EQ(bicBlack.inkCount(), ink);

    // srcCopy on black: the text box turns to the background colour around the glyphs.
    Canvas copyBlack(100, 40, 0.0);
    copyBlack.setBackground(0);
    TextStyle copy = s;
    copy.mode = 0;
    drawText(copyBlack.cr(), copy, 5, 30, "Wax", paint);
    EXPECT_GT(copyBlack.inkCount(), ink * 2);
    EXPECT_EQ(copyBlack.pixel(5, 31), 0xFFFFFFu);  // inside the box, below the baseline
    EXPECT_EQ(copyBlack.pixel(4, 31), 0u);         // left of the box

    // notSrcCopy on white: the box is foreground, the glyphs background.
    Canvas notCopy(100, 40);
    TextStyle nc = s;
    nc.mode = 4;
    drawText(notCopy.cr(), nc, 5, 30, "Wax", paint);
    EXPECT_EQ(notCopy.pixel(5, 31), 0u);
    int glyphPixelsWhite = 0;
    for (int y = 0; y < 40; ++y) {
        for (int x = 0; x < 100; ++x) {
            if (reference.isInk(x, y) && notCopy.pixel(x, y) == 0xFFFFFFu) ++glyphPixelsWhite;
        }
    }
    EXPECT_EQ(glyphPixelsWhite, ink);

    // notSrcOr paints the box outside the glyphs and leaves the glyphs' pixels alone: on
    // white that is notSrcCopy's picture, on grey the glyphs stay grey.
    Canvas notOr(100, 40), notOrGrey(100, 40, 0.5);
    TextStyle no = s;
    no.mode = 5;
    drawText(notOr.cr(), no, 5, 30, "Wax", paint);
    EXPECT_EQ(notOr.pixels(), notCopy.pixels());
    drawText(notOrGrey.cr(), no, 5, 30, "Wax", paint);
    notOrGrey.setBackground(notOrGrey.pixel(0, 0));
    EXPECT_EQ(notOrGrey.inkCount(), notCopy.inkCount());

    // srcXor twice leaves the canvas as it was; once, it inverts exactly the ink.
    Canvas xored(100, 40, 0.5);
    const std::vector<uint32_t> before = xored.pixels();
    TextStyle x = s;
    x.mode = 2;
    drawText(xored.cr(), x, 5, 30, "Wax", paint);
    EXPECT_NE(xored.pixels(), before);
    drawText(xored.cr(), x, 5, 30, "Wax", paint);
    EXPECT_EQ(xored.pixels(), before);

    // The pattern modes draw text as their source modes do.
    Canvas patBic(100, 40, 0.0);
    patBic.setBackground(0);
    TextStyle pb = s;
    pb.mode = 11;
    drawText(patBic.cr(), pb, 5, 30, "Wax", paint);
    EXPECT_EQ(patBic.inkCount(), ink);
}

TEST(TextDraw, CopyModesFillTheCharacterBox) {
    // srcCopy fills the run's box from the font's ascent to its descent, in whole units:
    // Liberation Sans has an ascent of 0.905 em and a descent of 0.212 em, 22 and 5 at 24.
    Canvas c(120, 50, 0.0);
    c.setBackground(0);
    const double advance = drawText(c.cr(), style(kHelvetica, 24, 0, 0), 5, 30, "Box", TextPaint{});
    int left = 1000, right = -1, top = 1000, bottom = -1;
    for (int y = 0; y < 50; ++y) {
        for (int x = 0; x < 120; ++x) {
            if (c.pixel(x, y) != 0xFFFFFFu) continue;
            left = std::min(left, x);
            right = std::max(right, x + 1);
            top = std::min(top, y);
            bottom = std::max(bottom, y + 1);
        }
    }
    EXPECT_EQ(left, 5);
    EXPECT_EQ(right, 5 + static_cast<int>(advance));
    EXPECT_EQ(top, 30 - 22);
    EXPECT_EQ(bottom, 30 + 5);
}

TEST(TextDraw, ColoursAndGrayishText) {
    Canvas c(100, 40);
    TextPaint paint;
    paint.fg[0] = 1;
    paint.fg[1] = 0;
    paint.fg[2] = 0;
    drawText(c.cr(), style(kHelvetica, 24), 5, 30, "H", paint);
    const Canvas::Box b = c.inkBox();
    EXPECT_EQ(c.pixel(b.left, b.bottom - 1), 0xFF0000u);

    Canvas g(100, 40);
    drawText(g.cr(), style(kHelvetica, 24, 0, 49), 5, 30, "H", TextPaint{});
    const uint32_t p = g.pixel(b.left, b.bottom - 1);
    EXPECT_NEAR(static_cast<int>(p & 0xFF), 128, 2);
}

TEST(TextDraw, HardEdgesUnlessAntialiased) {
    for (bool antialias : {false, true}) {
        Canvas c(100, 40);
        TextPaint paint;
        paint.antialias = antialias;
        drawText(c.cr(), style(kTimes, 20), 5, 30, "Sox", paint);
        int grey = 0;
        for (uint32_t p : c.pixels()) grey += (p != 0 && p != 0xFFFFFF) ? 1 : 0;
        if (antialias) {
            EXPECT_GT(grey, 10);
        } else {
            EXPECT_EQ(grey, 0);
        }
    }
}

TEST(TextDraw, FollowsTheTransform) {
    // At twice the resolution the same run covers twice the pixels each way.
    Canvas one(200, 60), two(200, 60);
    drawText(one.cr(), style(kHelvetica, 12), 5, 20, "HH", TextPaint{});
    cairo_scale(two.cr(), 2, 2);
    drawText(two.cr(), style(kHelvetica, 12), 5, 20, "HH", TextPaint{});
    const Canvas::Box a = one.inkBox(), b = two.inkBox();
    EXPECT_EQ(b.bottom, 2 * a.bottom);
    EXPECT_NEAR(b.right - b.left, 2 * (a.right - a.left), 3);
    EXPECT_NEAR(b.bottom - b.top, 2 * (a.bottom - a.top), 3);
}

TEST(TextDraw, HugeGlyphsStillDraw) {
    // A 4000-unit H (at 4x: 16000 pixels) whose left stem, about 0.08 to 0.17 em from the
    // location, covers the whole canvas above the baseline. Such glyphs are filled as paths,
    // clipped to the canvas, not made as glyph images of their full size.
    for (double scale : {1.0, 4.0}) {
        Canvas c(200, 200);
        cairo_scale(c.cr(), scale, scale);
        const double baseline = 150 / scale;
        drawText(c.cr(), style(kHelvetica, 4000), -400, baseline, "H", TextPaint{});
        EXPECT_EQ(c.inkCount(0, 0, 200, 150), 200 * 150) << scale;
        EXPECT_EQ(c.inkCount(0, 150, 200, 200), 0) << scale;
    }
}

TEST(TextDraw, ExtremeSizesAndRatiosLeaveTheContextWorking) {
    struct Extreme {
        int16_t size;
        double ratioH, ratioV, scale;
        uint8_t face;
    };
    const Extreme cases[] = {
        {32767, 1, 1, 1, 0},           {32767, 1, 1, 8, kFaceOutline},
        {32767, 32767, 1, 4, 0},       {1, 1e-9, 1e-9, 1, kFaceShadow},
        {-32768, 1, 1, 1, 0},          {100, 1, 32767, 2, kFaceUnderline | kFaceItalic},
        {12, 1e300, -5, 1, kFaceBold}, {12, 0, 0, 1, 0},
    };
    for (const Extreme &e : cases) {
        Canvas c(40, 40);
        cairo_scale(c.cr(), e.scale, e.scale);
        TextStyle s = style(kTimes, e.size, e.face);
        s.ratioH = e.ratioH;
        s.ratioV = e.ratioV;
        const double advance = drawText(c.cr(), s, -100, 20, "Wide\xA5", TextPaint{});
        EXPECT_TRUE(std::isfinite(advance)) << e.size << " " << e.ratioH;
        EXPECT_EQ(cairo_status(c.cr()), CAIRO_STATUS_SUCCESS) << e.size << " " << e.ratioH;
        // The context still draws.
        cairo_identity_matrix(c.cr());
        cairo_set_source_rgb(c.cr(), 0, 0, 0);
        cairo_paint(c.cr());
        c.setBackground(0);
        EXPECT_EQ(c.inkCount(), 0);
    }
}

TEST(TextDraw, BandsDrawAsTheWhole) {
    // A picture drawn in horizontal bands, each clipped to its rows, equals it drawn at once.
    for (uint8_t face :
         {uint8_t{0}, uint8_t{kFaceOutline | kFaceUnderline}, uint8_t{kFaceShadow | kFaceItalic}}) {
        const TextStyle s = style(kHelvetica, 20, face);
        const char *text = "Banded runs of text, long enough to leave the canvas";
        Canvas whole(200, 60), banded(200, 60);
        drawText(whole.cr(), s, 3, 30, text, TextPaint{});
        for (int top = 0; top < 60; top += 7) {
            cairo_save(banded.cr());
            cairo_rectangle(banded.cr(), 0, top, 200, 7);
            cairo_clip(banded.cr());
            drawText(banded.cr(), s, 3, 30, text, TextPaint{});
            cairo_restore(banded.cr());
        }
        EXPECT_GT(whole.inkCount(), 200);
        EXPECT_EQ(banded.pixels(), whole.pixels()) << int{face};
    }
}

TEST(TextDraw, SymbolBytesDrawGreek) {
    // Symbol's 'a' is an alpha: a different glyph from the Latin a of the same size.
    Canvas latin(60, 40), greek(60, 40);
    drawText(latin.cr(), style(kTimes, 24), 5, 30, "a", TextPaint{});
    drawText(greek.cr(), style(kSymbol, 24), 5, 30, "a", TextPaint{});
    EXPECT_GT(greek.inkCount(), 20);
    EXPECT_NE(greek.pixels(), latin.pixels());
}

TEST(TextDraw, MissingCharactersComeFromTheFallbackFace) {
    // DejaVu Sans Mono (Monaco) has no fraction slash (MacRoman 0xDA); DejaVu Sans (Geneva)
    // does, and draws it the same wherever it is asked for.
    constexpr int16_t kGeneva = 3, kMonaco = 4;
    Canvas mono(60, 40), sans(60, 40);
    drawText(mono.cr(), style(kMonaco, 24), 10, 30, "\xDA", TextPaint{});
    drawText(sans.cr(), style(kGeneva, 24), 10, 30, "\xDA", TextPaint{});
    EXPECT_GT(sans.inkCount(), 20);
    EXPECT_EQ(mono.pixels(), sans.pixels());
    EXPECT_EQ(measureText(style(kMonaco, 24), "\xDA"), measureText(style(kGeneva, 24), "\xDA"));
}

TEST(TextDraw, BoundsHoldAllInk) {
    struct BoundsCase {
        int16_t font, size;
        uint8_t face;
        const char *text;
    };
    const BoundsCase cases[] = {
        {kHelvetica, 12, 0, "Hello"},
        {kTimes, 30, kFaceItalic, "fjord\x81"},  // f and j reach past their advance
        {kHelvetica, 24, kFaceOutline | kFaceShadow | kFaceUnderline, "Qgy"},
        {kSymbol, 24, kFaceItalic | kFaceBold, "\xF2\xE6\xE8"},  // integral and brackets
        {18, 28, 0, "Zapf"},                                     // Zapf Chancery's swashes
    };
    for (const BoundsCase &c : cases) {
        Canvas canvas(240, 120);
        const TextStyle st = style(c.font, c.size, c.face);
        drawText(canvas.cr(), st, 60, 70, c.text, TextPaint{});
        const Canvas::Box ink = canvas.inkBox();
        const TextBounds b = textBounds(st, 60, 70, c.text);
        ASSERT_GE(ink.right, 0) << c.text;
        EXPECT_GE(ink.left, b.left) << c.text;
        EXPECT_GE(ink.top, b.top) << c.text;
        EXPECT_LE(ink.right, b.right) << c.text;
        EXPECT_LE(ink.bottom, b.bottom) << c.text;
    }
}

TEST(TextDraw, ModesThatReadThePixelsBeneath) {
    for (int16_t mode = 0; mode < 70; ++mode) {
        // The Xor modes, and hilite, which swaps two of the colours beneath.
        const bool reads = mode == 2 || mode == 6 || mode == 10 || mode == 14 || mode == 50;
        EXPECT_EQ(textNeedsPixels(mode), reads) << mode;
    }
}

TEST(TextDraw, ThreadsDrawAsOneThreadDoes) {
    // Each thread draws its own surface through the shared font cache; every picture equals the
    // one drawn alone.
    auto drawOne = [](int i) {
        Canvas c(120, 40);
        const int16_t fonts[] = {kHelvetica, kTimes, kCourier, kSymbol, 16, 33};
        const uint8_t face = static_cast<uint8_t>(i % 4 == 0   ? kFaceBold
                                                  : i % 4 == 1 ? kFaceItalic
                                                               : 0);
        drawText(c.cr(), style(fonts[i % 6], 14, face), 4, 28, "Threads \xA5\x8E", TextPaint{});
        return c.pixels();
    };
    std::vector<std::vector<uint32_t>> alone, together(12);
    for (int i = 0; i < 12; ++i) alone.push_back(drawOne(i));
    std::vector<std::thread> threads;
    for (int i = 0; i < 12; ++i) {
        threads.emplace_back([&together, &drawOne, i] { together[i] = drawOne(i); });
    }
    for (std::thread &t : threads) t.join();
    for (int i = 0; i < 12; ++i) EXPECT_EQ(together[i], alone[i]) << i;
}

cairo_status_t appendToString(void *closure, const unsigned char *data, unsigned int length) {
    static_cast<std::string *>(closure)->append(reinterpret_cast<const char *>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

TEST(TextDraw, VectorSurfacesKeepText) {
    std::string pdf;
    cairo_surface_t *surface = cairo_pdf_surface_create_for_stream(appendToString, &pdf, 200, 50);
    cairo_t *cr = cairo_create(surface);
    drawText(cr, style(kHelvetica, 12), 10, 30, "Hello", TextPaint{});
    cairo_destroy(cr);
    cairo_surface_finish(surface);
    cairo_surface_destroy(surface);
    // A font embedded in the file (its subset is named after the face) means text, not paths.
    EXPECT_NE(pdf.find("LiberationSans"), std::string::npos);
    EXPECT_NE(pdf.find("/ToUnicode"), std::string::npos);
}

// Documents take the hollow faces, underline and the box outside the ink through clips instead
// of alpha groups. Recorded, then replayed onto pixels, each must cover what the pixel path
// covers (underline breaks are a unit narrower there), and an SVG page must hold no mask.
TEST(TextDraw, DocumentsDrawTheFacesWithoutGroups) {
    struct Case {
        const char *name;
        uint8_t face;
        int16_t mode;
    };
    const Case cases[] = {{"outline", kFaceBold | kFaceOutline, 1},
                          {"shadow", kFaceBold | kFaceShadow, 1},
                          {"underline", kFaceUnderline, 1},
                          {"notSrcOr box", 0, 5},
                          {"notSrcBic box", kFaceUnderline, 7}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const TextStyle s = style(kHelvetica, 30, c.face, c.mode);
        TextPaint paint;
        paint.bg[0] = 0;  // a red background colour, so that the box modes paint something
        Canvas direct(240, 60);
        drawText(direct.cr(), s, 6, 40, "Ogygy", paint);

        const cairo_rectangle_t extents{0, 0, 240, 60};
        cairo_surface_t *recording =
            cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, &extents);
        cairo_t *rc = cairo_create(recording);
        drawText(rc, s, 6, 40, "Ogygy", paint);
        cairo_destroy(rc);
        Canvas replayed(240, 60);
        cairo_set_source_surface(replayed.cr(), recording, 0, 0);
        cairo_paint(replayed.cr());
        cairo_surface_destroy(recording);

        const int want = direct.inkCount();
        ASSERT_GT(want, 100);
        int differing = 0;
        for (int y = 0; y < 60; ++y) {
            for (int x = 0; x < 240; ++x) differing += direct.pixel(x, y) != replayed.pixel(x, y);
        }
        EXPECT_LT(differing, want / 10) << "of " << want << " ink pixels";

        std::string svg;
        cairo_surface_t *page = cairo_svg_surface_create_for_stream(appendToString, &svg, 240, 60);
        cairo_t *pc = cairo_create(page);
        drawText(pc, s, 6, 40, "Ogygy", paint);
        cairo_destroy(pc);
        cairo_surface_finish(page);
        cairo_surface_destroy(page);
        EXPECT_EQ(svg.find("<mask"), std::string::npos);
    }
}

}  // namespace
}  // namespace zed::render
