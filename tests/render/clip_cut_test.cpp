// Clips cut to the ink: text runs and placed images drawn by the raster painters with their
// clip cut to the ink's box (ClipExtent::Ink) come out pixel for pixel as with the whole clip
// (ClipExtent::Whole), hard and smooth, over complex clips, across a strip's edge, in every
// face and text mode, stretched; and the region intersection's one-span rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "render/cairo_bridge.h"
#include "render/canvas.h"
#include "render/geometry.h"
#include "render/modes.h"
#include "render/painter.h"
#include "render/region.h"
#include "render/smooth.h"
#include "render/text.h"

namespace zed::render {
namespace {

constexpr int32_t kWidth = 240;
constexpr int32_t kHeight = 120;

// The clips the cases draw through, in region pixels of a canvas `factor` times finer.
enum class ClipShape { Frame, Oval, Star, Ring, Stripes, Empty };

Region clipRegion(ClipShape shape, int32_t f, RowWindow w) {
    switch (shape) {
        case ClipShape::Frame:
            return Region::rect(0, 0, kWidth * f, kHeight * f, w);
        case ClipShape::Oval:
            // Edges off whole pixels at the finer resolution, through the text.
            return ovalRegion({13 * f + 1, 9 * f + 3, 201 * f + 2, 97 * f + 1}, w);
        case ClipShape::Star: {
            std::vector<DevPoint> pts;
            for (int i = 0; i < 14; ++i) {
                const double a = i * 3.14159265358979 / 7, r = (i % 2 ? 30.0 : 70.0) * f;
                pts.push_back({110.0 * f + r * std::sin(a), 55.0 * f - r * std::cos(a)});
            }
            return polygonRegion(pts, w);
        }
        case ClipShape::Ring:
            return ovalRegion({5 * f, 2 * f, 235 * f, 118 * f}, w) -
                   ovalRegion({60 * f + 1, 30 * f + 2, 170 * f + 3, 70 * f + 1}, w);
        case ClipShape::Stripes: {
            // Rows of two spans each, a different pair every few rows.
            Region::Builder b(w.top);
            for (int32_t y = w.top; y < w.bottom; ++y) {
                const int32_t k = (y / 3) % 5;
                b.addSpan(4 + k, 90 * f - k);
                b.addSpan(100 * f + k, 230 * f - 2 * k);
                b.endRow();
            }
            return b.finish();
        }
        case ClipShape::Empty:
            return {};
    }
    return {};
}

// A background with colours that change every few pixels, so that the modes that read the
// pixels beneath (Xor, hilite) have something to change.
void paintBackground(Canvas &c) {
    Ink ink;
    ink.mode = kPatCopy;
    const uint8_t bits[8] = {0xCC, 0x66, 0x33, 0x99, 0xCC, 0x66, 0x33, 0x99};
    std::memcpy(ink.bits, bits, 8);
    ink.fg = {30, 120, 200};
    ink.bk = {255, 255, 0};  // the hilite colour, so hilite finds some of it
    ink.scaleX = ink.scaleY = 2;
    c.fill(Region::rect(0, c.top(), c.width(), c.top() + c.rows(), c.window()), ink);
    c.fill(Region::rect(c.width() / 2, c.top(), c.width(), c.top() + c.rows(), c.window()),
           Ink{});  // the right half solid black
}

std::vector<uint32_t> pixelsOf(Canvas &c) {
    c.flush();
    std::vector<uint32_t> out;
    for (int32_t y = c.top(); y < c.top() + c.rows(); ++y)
        for (int32_t x = 0; x < c.width(); ++x) out.push_back(c.row(y)[x] & 0xFFFFFFu);
    return out;
}

struct Strip {
    int32_t top, rows;
};

struct TextCase {
    const char *what;
    ClipShape clip;
    bool wholeClip;
    uint8_t face;
    int16_t mode;
    double ratioH, ratioV;
    int16_t size;
    Strip strip;
};

const TextCase kTextCases[] = {
    {"plain over the frame", ClipShape::Frame, false, 0, kSrcOr, 1, 1, 24, {0, kHeight}},
    {"plain, no clip region", ClipShape::Frame, true, 0, kSrcOr, 1, 1, 24, {0, kHeight}},
    {"underline over an oval",
     ClipShape::Oval,
     false,
     kFaceUnderline,
     kSrcOr,
     1,
     1,
     30,
     {0, kHeight}},
    {"underline over the frame",
     ClipShape::Frame,
     false,
     kFaceUnderline,
     kSrcOr,
     1,
     1,
     30,
     {0, kHeight}},
    {"underline, Xor, over a ring",
     ClipShape::Ring,
     false,
     kFaceUnderline,
     kSrcXor,
     1,
     1,
     28,
     {0, kHeight}},
    {"underline bold italic over a star",
     ClipShape::Star,
     false,
     kFaceUnderline | kFaceBold | kFaceItalic,
     kSrcOr,
     1,
     1,
     26,
     {0, kHeight}},
    {"outline over stripes",
     ClipShape::Stripes,
     false,
     kFaceOutline,
     kSrcOr,
     1,
     1,
     32,
     {0, kHeight}},
    {"shadow underlined over an oval",
     ClipShape::Oval,
     false,
     kFaceShadow | kFaceUnderline,
     kSrcBic,
     1,
     1,
     32,
     {0, kHeight}},
    {"copy mode over a ring", ClipShape::Ring, false, 0, kSrcCopy, 1, 1, 24, {0, kHeight}},
    {"notSrcOr underlined over a star",
     ClipShape::Star,
     false,
     kFaceUnderline,
     kNotSrcOr,
     1,
     1,
     24,
     {0, kHeight}},
    {"notSrcCopy over stripes", ClipShape::Stripes, false, 0, kNotSrcCopy, 1, 1, 24, {0, kHeight}},
    {"hilite over an oval",
     ClipShape::Oval,
     false,
     kFaceUnderline,
     kHilite,
     1,
     1,
     24,
     {0, kHeight}},
    {"grayish text over the frame",
     ClipShape::Frame,
     false,
     0,
     kGrayishTextOr,
     1,
     1,
     24,
     {0, kHeight}},
    {"stretched run, underlined",
     ClipShape::Oval,
     false,
     kFaceUnderline,
     kSrcOr,
     2.5,
     0.6,
     20,
     {0, kHeight}},
    {"squeezed run, outline",
     ClipShape::Ring,
     false,
     kFaceOutline,
     kSrcOr,
     0.5,
     1.75,
     20,
     {0, kHeight}},
    {"a strip's top edge through the text",
     ClipShape::Oval,
     false,
     kFaceUnderline,
     kSrcOr,
     1,
     1,
     36,
     {47, 40}},
    {"a strip's bottom edge through the underline",
     ClipShape::Frame,
     false,
     kFaceUnderline,
     kSrcOr,
     1,
     1,
     36,
     {10, 52}},
    {"a strip with the text only just in it",
     ClipShape::Star,
     false,
     kFaceShadow,
     kSrcXor,
     1,
     1,
     36,
     {60, 6}},
    {"an empty clip", ClipShape::Empty, false, kFaceUnderline, kSrcOr, 1, 1, 24, {0, kHeight}},
};

void PrintTo(const TextCase &c, std::ostream *os) {
    *os << c.what;
}

class ClipCut : public testing::TestWithParam<std::tuple<TextCase, bool>> {};

// Draws the case's text run on a fresh strip with the given painter kind and clip extent.
std::vector<uint32_t> drawRun(const TextCase &c, bool smooth, ClipExtent extent,
                              bool *drew = nullptr, bool giveBounds = true) {
    Canvas canvas(kWidth, c.strip.top, c.strip.rows);
    paintBackground(canvas);
    const std::vector<uint32_t> before = pixelsOf(canvas);
    const int32_t f = smooth ? kSmoothFactor : 1;
    std::unique_ptr<Painter> painter;
    if (smooth) {
        painter = std::make_unique<SmoothPainter>(canvas, extent);
    } else {
        painter = std::make_unique<CanvasPainter>(canvas, extent);
    }
    const Region clip = clipRegion(c.clip, f, painter->window());
    TextDraw t;
    t.style.fontId = 3;  // Geneva: whatever face stands in for it
    t.style.size = c.size;
    t.style.face = c.face;
    t.style.mode = c.mode;
    t.style.ratioH = c.ratioH;
    t.style.ratioV = c.ratioV;
    t.x = 12;
    t.y = 62;
    const std::string text = "Quagy jp";
    t.bytes = text;
    if (giveBounds) t.bounds = textBounds(t.style, t.x, t.y, t.bytes);
    t.paint.fg[0] = 0.8;
    t.paint.fg[1] = 0.1;
    t.paint.fg[2] = 0.3;
    t.paint.antialias = smooth;
    t.clip = &clip;
    t.wholeClip = c.wholeClip;
    t.space = {double(f), double(f), 0, 0};
    painter->text(t);
    std::vector<uint32_t> after = pixelsOf(canvas);
    if (drew) *drew = after != before;
    return after;
}

TEST_P(ClipCut, TextDrawsTheSamePixelsAsThroughTheWholeClip) {
    const auto &[c, smooth] = GetParam();
    bool drew = false;
    const std::vector<uint32_t> cut = drawRun(c, smooth, ClipExtent::Ink, &drew);
    const std::vector<uint32_t> whole = drawRun(c, smooth, ClipExtent::Whole);
    ASSERT_EQ(cut.size(), whole.size());
    size_t differing = 0;
    for (size_t i = 0; i < cut.size(); ++i) differing += cut[i] != whole[i];
    EXPECT_EQ(differing, 0u) << c.what << (smooth ? ", smooth" : ", hard") << ": first at "
                             << (std::mismatch(cut.begin(), cut.end(), whole.begin()).first -
                                 cut.begin());
    // Every case but the empty clip draws something, so the comparison is not of blanks.
    EXPECT_EQ(drew, c.clip != ClipShape::Empty) << c.what;
}

// A run given without its bounds keeps its whole clip.
TEST(ClipCutText, RunsWithoutBoundsDrawThroughTheWholeClip) {
    for (const bool smooth : {false, true}) {
        const TextCase &c = kTextCases[2];  // underlined, over an oval
        bool drew = false;
        EXPECT_EQ(drawRun(c, smooth, ClipExtent::Ink, &drew, false),
                  drawRun(c, smooth, ClipExtent::Whole))
            << (smooth ? "smooth" : "hard");
        EXPECT_TRUE(drew);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ClipCut,
                         testing::Combine(testing::ValuesIn(kTextCases), testing::Bool()),
                         [](const auto &info) {
                             std::string name = std::get<0>(info.param).what;
                             for (char &ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return name + (std::get<1>(info.param) ? "_smooth" : "_hard");
                         });

// A placed image: an 8 x 6 image of distinct colours scaled up and moved, only part of it its
// source area, through complex clips, hard and smooth.
TEST(ClipCutImages, PlacedImagesDrawTheSamePixelsAsThroughTheWholeClip) {
    for (const bool smooth : {false, true}) {
        for (const ClipShape shape : {ClipShape::Frame, ClipShape::Oval, ClipShape::Ring,
                                      ClipShape::Stripes, ClipShape::Star}) {
            auto draw = [&](ClipExtent extent) {
                Canvas canvas(kWidth, 8, kHeight - 20);
                paintBackground(canvas);
                const int32_t f = smooth ? kSmoothFactor : 1;
                std::vector<uint8_t> rgba;
                for (int i = 0; i < 8 * 6; ++i) {
                    rgba.push_back(uint8_t(i * 37));
                    rgba.push_back(uint8_t(255 - i * 11));
                    rgba.push_back(uint8_t(i * 5));
                    rgba.push_back(i % 7 == 0 ? 128 : 255);
                }
                SurfacePtr image = imageSurface(8, 6, rgba);
                std::unique_ptr<Painter> painter;
                if (smooth) {
                    painter = std::make_unique<SmoothPainter>(canvas, extent);
                } else {
                    painter = std::make_unique<CanvasPainter>(canvas, extent);
                }
                const Region clip = clipRegion(shape, f, painter->window());
                PlacedImage p;
                p.surface = image.get();
                p.width = 8;
                p.height = 6;
                const double m[6] = {21.3, 0, 0, 17.7, 9.5, 3.25};
                std::copy(m, m + 6, p.matrix);
                p.sourceArea = {1, 1, 6, 7};  // top, left, bottom, right
                p.clip = &clip;
                p.space = {double(f), double(f), 0, 0};
                painter->placedImage(p);
                return pixelsOf(canvas);
            };
            const std::vector<uint32_t> cut = draw(ClipExtent::Ink);
            EXPECT_EQ(cut, draw(ClipExtent::Whole))
                << "clip " << int(shape) << (smooth ? ", smooth" : ", hard");
            Canvas blank(kWidth, 8, kHeight - 20);
            paintBackground(blank);
            EXPECT_NE(cut, pixelsOf(blank)) << "the image drew nothing";
        }
    }
}

// Intersection, with rows of one span on either side and of several on both: the same as
// what is left of a after taking away what lies outside b.
TEST(RegionIntersect, OneSpanRowsCutTheOtherSide) {
    const RowWindow w{0, 40};
    auto rows = [&](auto spansOf) {
        Region::Builder b(0);
        for (int32_t y = 0; y < 40; ++y) {
            for (const auto &[x0, x1] : spansOf(y)) b.addSpan(x0, x1);
            b.endRow();
        }
        return b.finish();
    };
    using Spans = std::vector<std::pair<int32_t, int32_t>>;
    const Region many = rows([](int32_t y) -> Spans {
        return {{y % 5, 10 + y % 3}, {14, 20 + y % 4}, {30 - y % 2, 41}, {50, 50 + y}};
    });
    const Region one = rows([](int32_t y) -> Spans {
        if (y % 7 == 3) return {};
        return {{8 + y % 9, 33 + y % 11}};
    });
    const Region mixed = rows([](int32_t y) -> Spans {
        if (y % 2) return {{0, 60}};
        return {{2, 12}, {25, 45 + y % 6}};
    });
    const Region frame = Region::rect(-100, -100, 1000, 1000, w);
    for (const Region *a : {&many, &one, &mixed, &frame}) {
        for (const Region *b : {&many, &one, &mixed, &frame}) {
            const Region got = *a & *b;
            const Region outsideB = *a - *b;
            const Region want = *a - outsideB;
            for (int32_t y = -1; y <= 41; ++y) {
                const Region::Spans g = got.row(y), e = want.row(y);
                ASSERT_EQ(std::vector<int32_t>(g.begin, g.end),
                          std::vector<int32_t>(e.begin, e.end))
                    << "row " << y;
            }
        }
    }
}

}  // namespace
}  // namespace zed::render
