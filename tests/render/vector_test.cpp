// SVG and PDF output: the page, the areas drawn as images, write failures and the vector
// pattern tile, on drawing functions made here; then whole pictures through the C API.
#include "render/vector.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

namespace {

using zed::render::PixelRect;
using zed::render::VectorDrawFn;
using zed::render::VectorLimits;
using zed::render::VectorPage;

int appendTo(void *user, const uint8_t *data, size_t len) {
    static_cast<std::string *>(user)->append(reinterpret_cast<const char *>(data), len);
    return 0;
}

std::string writeToString(int format, const VectorPage &page, const VectorDrawFn &draw,
                          int *status = nullptr, const VectorLimits &limits = {}) {
    std::string out, message;
    int s = zed::render::writeVectorDocument(format, page, draw, appendTo, &out, message, limits);
    if (status != nullptr)
        *status = s;
    else
        EXPECT_EQ(s, ZED_RENDER_OK) << message;
    return out;
}

int count(const std::string &haystack, const std::string &needle) {
    int n = 0;
    for (size_t at = haystack.find(needle); at != std::string::npos;
         at = haystack.find(needle, at + needle.size()))
        n++;
    return n;
}

// The image XObjects of a PDF: their /Width and /Height (Cairo writes the dictionary in clear).
std::vector<std::pair<int, int>> pdfImageSizes(const std::string &pdf) {
    std::vector<std::pair<int, int>> sizes;
    std::regex image(R"(/Subtype /Image\s+/Width (\d+)\s+/Height (\d+))");
    for (auto it = std::sregex_iterator(pdf.begin(), pdf.end(), image);
         it != std::sregex_iterator(); ++it)
        sizes.emplace_back(std::stoi((*it)[1]), std::stoi((*it)[2]));
    return sizes;
}

// Drawing in the vector pass only: a frame as an even-odd path, a patterned oval, a line.
int drawShapes(cairo_t *cr, std::vector<PixelRect> *) {
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
    cairo_rectangle(cr, 10, 10, 50, 30);
    cairo_rectangle(cr, 13, 13, 44, 24);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_fill(cr);
    const uint8_t gray[8] = {0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55};
    const double fg[3] = {0, 0, 0}, bg[3] = {1, 1, 1};
    cairo_pattern_t *pattern = zed::render::vectorBitPattern(gray, fg, bg);
    cairo_set_source(cr, pattern);
    cairo_arc(cr, 100, 40, 20, 0, 6.283185307179586);
    cairo_fill(cr);
    cairo_pattern_destroy(pattern);
    return ZED_RENDER_OK;
}

TEST(VectorPage, IsThePictureAtItsOwnSizeInPoints) {
    struct Case {
        const char *name;
        VectorPage page;
        const char *svgSize;
        const char *pdfBox;
    } cases[] = {
        {"72 dpi",
         {150, 100, 72, 72},
         R"(width="150pt" height="100pt")",
         "/MediaBox [ 0 0 150 100 ]"},
        {"144 dpi",
         {300, 100, 144, 144},
         R"(width="150pt" height="50pt")",
         "/MediaBox [ 0 0 150 50 ]"},
        {"96 by 48 dpi",
         {96, 96, 96, 48},
         R"(width="72pt" height="144pt")",
         "/MediaBox [ 0 0 72 144 ]"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string svg = writeToString(ZED_RENDER_SVG, c.page, drawShapes);
        EXPECT_NE(svg.find(c.svgSize), std::string::npos) << svg.substr(0, 300);
        std::string pdf = writeToString(ZED_RENDER_PDF, c.page, drawShapes);
        EXPECT_NE(pdf.find(c.pdfBox), std::string::npos);
    }
}

TEST(VectorPage, UserSpaceIsOutputPixels) {
    // Whatever the resolution, (width, height) in the drawing's user space is the page's
    // bottom-right corner.
    for (double dpi : {72.0, 96.0, 300.0}) {
        SCOPED_TRACE(dpi);
        double cornerX = 0, cornerY = 0;
        VectorDrawFn draw = [&](cairo_t *cr, std::vector<PixelRect> *) {
            cornerX = 200, cornerY = 100;
            cairo_user_to_device(cr, &cornerX, &cornerY);
            return ZED_RENDER_OK;
        };
        (void)writeToString(ZED_RENDER_PDF, {200, 100, dpi, dpi}, draw);
        EXPECT_NEAR(cornerX, 200 * 72 / dpi, 1e-9);
        EXPECT_NEAR(cornerY, 100 * 72 / dpi, 1e-9);
    }
}

TEST(VectorOutput, DrawingOnlyHasNoImage) {
    VectorPage page = {150, 100, 72, 72};
    std::string svg = writeToString(ZED_RENDER_SVG, page, drawShapes);
    EXPECT_EQ(svg.rfind("<?xml", 0), 0u);
    EXPECT_EQ(count(svg, "<image"), 0) << "the bit pattern became an image";
    EXPECT_GT(count(svg, "<path"), 0);
    EXPECT_GT(count(svg, "<pattern"), 0);
    std::string pdf = writeToString(ZED_RENDER_PDF, page, drawShapes);
    EXPECT_EQ(pdf.rfind("%PDF-", 0), 0u);
    EXPECT_EQ(count(pdf, "/Subtype /Image"), 0);
    EXPECT_EQ(count(pdf, "/PatternType 1"), 1);
}

// A drawing that reports areas in the vector pass and, in the raster pass, records where
// it was asked to draw: the translation of cr and the size of the image under it.
struct AreaRecorder {
    std::vector<PixelRect> report;
    std::vector<PixelRect> rasterCalls;
    int vectorCalls = 0;

    VectorDrawFn fn() {
        return [this](cairo_t *cr, std::vector<PixelRect> *areas) {
            if (areas != nullptr) {
                vectorCalls++;
                areas->insert(areas->end(), report.begin(), report.end());
                return ZED_RENDER_OK;
            }
            cairo_surface_t *target = cairo_get_target(cr);
            EXPECT_EQ(cairo_surface_get_type(target), CAIRO_SURFACE_TYPE_IMAGE);
            double x = 0, y = 0;
            cairo_user_to_device(cr, &x, &y);
            rasterCalls.push_back({int32_t(-x), int32_t(-y), cairo_image_surface_get_width(target),
                                   cairo_image_surface_get_height(target)});
            cairo_set_source_rgb(cr, 0.5, 0.25, 0);
            cairo_paint(cr);
            return ZED_RENDER_OK;
        };
    }
};

TEST(VectorOutput, RasterAreasAreEmbeddedAtTheirPixelSize) {
    // Two overlapping areas and one off the page's right edge: disjoint rectangles of the
    // union within the page, each drawn by the raster pass exactly where it lies.
    AreaRecorder rec;
    rec.report = {{10, 10, 20, 10}, {20, 15, 20, 10}, {190, 50, 30, 5}};
    std::string pdf = writeToString(ZED_RENDER_PDF, {200, 100, 96, 96}, rec.fn());
    EXPECT_EQ(rec.vectorCalls, 1);
    std::vector<PixelRect> expected = {
        {10, 10, 20, 5}, {10, 15, 30, 5}, {20, 20, 20, 5}, {190, 50, 10, 5}};
    ASSERT_EQ(rec.rasterCalls.size(), expected.size());
    std::vector<std::pair<int, int>> sizes = pdfImageSizes(pdf);
    ASSERT_EQ(sizes.size(), expected.size());
    for (size_t i = 0; i < expected.size(); i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(rec.rasterCalls[i].x, expected[i].x);
        EXPECT_EQ(rec.rasterCalls[i].y, expected[i].y);
        EXPECT_EQ(rec.rasterCalls[i].width, expected[i].width);
        EXPECT_EQ(rec.rasterCalls[i].height, expected[i].height);
        EXPECT_EQ(sizes[i], std::make_pair(int(expected[i].width), int(expected[i].height)));
    }
    std::string svg = writeToString(ZED_RENDER_SVG, {200, 100, 96, 96}, rec.fn());
    EXPECT_EQ(count(svg, "<image"), int(expected.size()));
}

TEST(VectorOutput, RasterStrips) {
    VectorPage page = {1000, 800, 72, 72};
    struct Case {
        const char *name;
        std::vector<PixelRect> areas;
        VectorLimits limits;
        std::vector<PixelRect> expected;
    } cases[] = {
        {"nothing", {}, {}, {}},
        {"empty and off-page areas",
         {{5, 5, 0, 10}, {5, 5, 10, -3}, {-50, 10, 40, 10}, {1000, 0, 5, 5}, {0, 900, 5, 5}},
         {},
         {}},
        {"clipped to the page",
         {{-5, -5, 10, 10}, {995, 795, 10, 10}},
         {},
         {{0, 0, 5, 5}, {995, 795, 5, 5}}},
        {"the same area twice", {{1, 2, 3, 4}, {1, 2, 3, 4}}, {}, {{1, 2, 3, 4}}},
        {"cut into strips",
         {{0, 0, 100, 25}},
         {1000, 64},
         {{0, 0, 100, 10}, {0, 10, 100, 10}, {0, 20, 100, 5}}},
        {"a line wider than the limit",
         {{0, 0, 1000, 2}},
         {10, 64},
         {{0, 0, 1000, 1}, {0, 1, 1000, 1}}},
        {"too many areas: their bounding box",
         {{0, 0, 1, 1}, {10, 10, 1, 1}, {20, 20, 1, 1}},
         {int64_t(1) << 20, 2},
         {{0, 0, 21, 21}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<PixelRect> strips = zed::render::rasterStrips(c.areas, page, c.limits);
        ASSERT_EQ(strips.size(), c.expected.size());
        for (size_t i = 0; i < strips.size(); i++) {
            EXPECT_EQ(strips[i].x, c.expected[i].x) << i;
            EXPECT_EQ(strips[i].y, c.expected[i].y) << i;
            EXPECT_EQ(strips[i].width, c.expected[i].width) << i;
            EXPECT_EQ(strips[i].height, c.expected[i].height) << i;
        }
    }
}

TEST(VectorOutput, StripsBoundTheImages) {
    AreaRecorder rec;
    rec.report = {{0, 0, 300, 200}};
    std::string pdf =
        writeToString(ZED_RENDER_PDF, {300, 200, 72, 72}, rec.fn(), nullptr, {300 * 64, 64});
    std::vector<std::pair<int, int>> sizes = pdfImageSizes(pdf);
    ASSERT_EQ(sizes.size(), 4u);
    for (auto [w, h] : sizes) {
        EXPECT_EQ(w, 300);
        EXPECT_LE(w * h, 300 * 64);
    }
}

struct Refusing {
    size_t acceptBytes;
    size_t written = 0;
    int callsAfterRefusal = 0;
    bool refused = false;
};

int refuseAfter(void *user, const uint8_t *, size_t len) {
    auto *r = static_cast<Refusing *>(user);
    if (r->refused) {
        r->callsAfterRefusal++;
        return 1;
    }
    if (r->written + len > r->acceptBytes) {
        r->refused = true;
        return 1;
    }
    r->written += len;
    return 0;
}

TEST(VectorOutput, WriteFailureStopsWithWriteError) {
    for (int format : {ZED_RENDER_SVG, ZED_RENDER_PDF}) {
        for (size_t accept : {size_t(0), size_t(100), size_t(2000)}) {
            SCOPED_TRACE(std::to_string(format) + " after " + std::to_string(accept));
            Refusing r{accept};
            std::string message;
            int s = zed::render::writeVectorDocument(format, {150, 100, 72, 72}, drawShapes,
                                                     refuseAfter, &r, message);
            EXPECT_EQ(s, ZED_RENDER_ERR_WRITE);
            EXPECT_TRUE(r.refused);
            EXPECT_EQ(r.callsAfterRefusal, 0);
            EXPECT_NE(message.find("write"), std::string::npos) << message;
        }
    }
}

TEST(VectorOutput, DrawingFailureIsPassedOnAndNoDocumentFollows) {
    for (int format : {ZED_RENDER_SVG, ZED_RENDER_PDF}) {
        SCOPED_TRACE(format);
        int status = 0;
        auto failing = [](cairo_t *cr, std::vector<PixelRect> *areas) {
            drawShapes(cr, areas);
            return int(ZED_RENDER_ERR_DAMAGED);
        };
        std::string out = writeToString(format, {150, 100, 72, 72}, failing, &status);
        EXPECT_EQ(status, ZED_RENDER_ERR_DAMAGED);
        EXPECT_EQ(out.find("</svg>"), std::string::npos);
        EXPECT_EQ(out.find("%%EOF"), std::string::npos);
    }
}

TEST(VectorOutput, ArgumentsAreChecked) {
    std::string out, message;
    EXPECT_EQ(
        zed::render::writeVectorDocument(2, {10, 10, 72, 72}, drawShapes, appendTo, &out, message),
        ZED_RENDER_ERR_ARGUMENT);
    EXPECT_EQ(zed::render::writeVectorDocument(ZED_RENDER_PDF, {10, 10, 72, 72}, drawShapes,
                                               nullptr, nullptr, message),
              ZED_RENDER_ERR_ARGUMENT);
    EXPECT_EQ(zed::render::writeVectorDocument(ZED_RENDER_PDF, {0, 10, 72, 72}, drawShapes,
                                               appendTo, &out, message),
              ZED_RENDER_ERR_EMPTY);
    EXPECT_TRUE(out.empty());
}

TEST(VectorOutput, FileIsWrittenOrRemoved) {
    std::string path = ::testing::TempDir() + "vector_output_test.pdf";
    std::string message;
    ASSERT_EQ(zed::render::writeVectorDocumentFile(ZED_RENDER_PDF, {150, 100, 72, 72}, drawShapes,
                                                   path.c_str(), message),
              ZED_RENDER_OK)
        << message;
    FILE *f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    char head[5] = {};
    EXPECT_EQ(std::fread(head, 1, 5, f), 5u);
    std::fclose(f);
    EXPECT_EQ(std::memcmp(head, "%PDF-", 5), 0);

    auto failing = [](cairo_t *, std::vector<PixelRect> *) { return int(ZED_RENDER_ERR_EMPTY); };
    EXPECT_EQ(zed::render::writeVectorDocumentFile(ZED_RENDER_PDF, {150, 100, 72, 72}, failing,
                                                   path.c_str(), message),
              ZED_RENDER_ERR_EMPTY);
    EXPECT_EQ(std::fopen(path.c_str(), "rb"), nullptr) << "a failed document was left behind";

    EXPECT_EQ(zed::render::writeVectorDocumentFile(ZED_RENDER_SVG, {150, 100, 72, 72}, drawShapes,
                                                   "/nonexistent-dir/x.svg", message),
              ZED_RENDER_ERR_IO);
    EXPECT_NE(message.find("/nonexistent-dir/x.svg"), std::string::npos) << message;
}

// Fills a 16 × 16 image with the pattern and reads back which pixels are the foreground.
std::vector<std::string> patternPixels(const uint8_t bits[8]) {
    cairo_surface_t *image = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 16, 16);
    cairo_t *cr = cairo_create(image);
    const double fg[3] = {1, 0, 0}, bg[3] = {0, 0, 1};
    cairo_pattern_t *pattern = zed::render::vectorBitPattern(bits, fg, bg);
    cairo_set_source(cr, pattern);
    cairo_paint(cr);
    cairo_pattern_destroy(pattern);
    cairo_destroy(cr);
    cairo_surface_flush(image);
    std::vector<std::string> rows;
    const uint8_t *data = cairo_image_surface_get_data(image);
    int stride = cairo_image_surface_get_stride(image);
    for (int y = 0; y < 16; y++) {
        std::string row;
        for (int x = 0; x < 16; x++) {
            uint32_t px;
            std::memcpy(&px, data + y * stride + x * 4, 4);
            px &= 0xFFFFFF;
            row += px == 0xFF0000 ? '#' : px == 0x0000FF ? '.' : '?';
        }
        rows.push_back(row);
    }
    cairo_surface_destroy(image);
    return rows;
}

TEST(VectorPattern, TilesTheBitsFromTheOrigin) {
    struct Case {
        const char *name;
        uint8_t bits[8];
        cairo_pattern_type_t type;
    } cases[] = {
        {"white", {0, 0, 0, 0, 0, 0, 0, 0}, CAIRO_PATTERN_TYPE_SOLID},
        {"black", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, CAIRO_PATTERN_TYPE_SOLID},
        {"gray", {0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55}, CAIRO_PATTERN_TYPE_SURFACE},
        {"one corner pixel", {0x80, 0, 0, 0, 0, 0, 0, 0}, CAIRO_PATTERN_TYPE_SURFACE},
        {"diagonal", {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80}, CAIRO_PATTERN_TYPE_SURFACE},
        {"runs", {0xF0, 0x0F, 0x3C, 0x81, 0xFE, 0x7F, 0x00, 0xE7}, CAIRO_PATTERN_TYPE_SURFACE},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const double fg[3] = {1, 0, 0}, bg[3] = {0, 0, 1};
        cairo_pattern_t *pattern = zed::render::vectorBitPattern(c.bits, fg, bg);
        EXPECT_EQ(cairo_pattern_get_type(pattern), c.type);
        if (c.type == CAIRO_PATTERN_TYPE_SURFACE) {
            EXPECT_EQ(cairo_pattern_get_extend(pattern), CAIRO_EXTEND_REPEAT);
            cairo_surface_t *tile = nullptr;
            cairo_pattern_get_surface(pattern, &tile);
            EXPECT_EQ(cairo_surface_get_type(tile), CAIRO_SURFACE_TYPE_RECORDING);
        }
        cairo_pattern_destroy(pattern);
        std::vector<std::string> rows = patternPixels(c.bits);
        for (int y = 0; y < 16; y++) {
            std::string expected;
            for (int x = 0; x < 16; x++)
                expected += (c.bits[y % 8] & (0x80 >> (x % 8))) ? '#' : '.';
            EXPECT_EQ(rows[y], expected) << "row " << y;
        }
    }
}

}  // namespace
