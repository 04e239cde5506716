// SVG and PDF output: the page, the areas drawn as images, write failures and the vector
// pattern tile, on drawing functions made here; then whole pictures through the C API.
#include "render/vector.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "render/canvas.h"
#include "render/interp.h"
#include "render/source.h"
#include "support/pict_builder.h"
#include "zedpict_render.h"

namespace {

using zed::render::PixelRect;
using zed::render::VectorDrawing;
using zed::render::VectorLimits;
using zed::render::VectorPage;

// The write callback for documents meant to be read back: user must point to a std::string, which
// grows with each piece. The 0 it returns lets the writer go on; refuseAfter below returns 1 to
// stop it.
int appendTo(void *user, const uint8_t *data, size_t len) {
    static_cast<std::string *>(user)->append(reinterpret_cast<const char *>(data), len);
    return 0;
}

// Without a status pointer an unsuccessful write is a test failure that shows the writer's
// message. With one, the caller judges the status itself, and the string returned may then hold
// only the beginning of a document.
std::string writeToString(int format, const VectorPage &page, const VectorDrawing &draw,
                          int *status = nullptr, const VectorLimits &limits = {}) {
    std::string out, message;
    int s = zed::render::writeVectorDocument(format, page, draw, appendTo, &out, message, limits);
    if (status != nullptr)
        *status = s;
    else
        EXPECT_EQ(s, ZED_RENDER_OK) << message;
    return out;
}

// Matches do not overlap, since the search resumes behind the last one. The needle must not be
// empty: the search would find the same place for ever.
int count(const std::string &haystack, const std::string &needle) {
    int n = 0;
    for (size_t at = haystack.find(needle); at != std::string::npos;
         at = haystack.find(needle, at + needle.size()))
        n++;
    return n;
}

// The number behind key in a PDF dictionary that starts at `from`, or -1.
int pdfNumber(const std::string &pdf, size_t from, const char *key) {
    // The first ">>" ends the dictionary, so a key that turns up only in a later object is beyond
    // `end` and gives -1 instead of another object's number. A dictionary nested before the key
    // would end the search early.
    const size_t end = pdf.find(">>", from);
    const size_t at = pdf.find(key, from);
    if (at == std::string::npos || at > end) return -1;
    return std::atoi(pdf.c_str() + at + std::strlen(key));
}

// The image XObjects of a PDF: their /Width and /Height (Cairo writes the dictionary in clear).
std::vector<std::pair<int, int>> pdfImageSizes(const std::string &pdf) {
    // The sizes come in the order the images have in the file, which the tests compare by index.
    // Each key is looked for behind the "/Subtype /Image" entry, so it has to follow that entry in
    // the dictionary.
    std::vector<std::pair<int, int>> sizes;
    const std::string image = "/Subtype /Image";
    for (size_t at = pdf.find(image); at != std::string::npos; at = pdf.find(image, at + 1))
        sizes.emplace_back(pdfNumber(pdf, at, "/Width "), pdfNumber(pdf, at, "/Height "));
    return sizes;
}

// Drawing in the vector pass only: a frame as an even-odd path, a patterned oval.
int drawShapes(cairo_t *cr, std::vector<PixelRect> &) {
    // The page is painted white first and the shapes go on top. Nothing is added to the area list,
    // so a document of this drawing has no reason to hold an image.
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
    cairo_rectangle(cr, 10, 10, 50, 30);
    // The inner rectangle is inset by 3 on every side (10 + 3 = 13, 50 - 6 = 44, 30 - 6 = 24).
    // Under the even-odd rule the points inside both rectangles stay unfilled, which leaves a
    // frame 3 wide.
    cairo_rectangle(cr, 13, 13, 44, 24);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_fill(cr);
    // The rows alternate 10101010 and 01010101, a checkerboard: both colours occur in the tile, so
    // it cannot be reduced to a plain colour.
    const uint8_t gray[8] = {0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55};
    const double fg[3] = {0, 0, 0}, bg[3] = {1, 1, 1};
    // The pattern belongs to the caller. cairo_set_source takes a reference of its own, so the one
    // held here can be given back after the fill.
    cairo_pattern_t *pattern = zed::render::vectorBitPattern(gray, fg, bg);
    cairo_set_source(cr, pattern);
    cairo_arc(cr, 100, 40, 20, 0, 6.283185307179586);
    cairo_fill(cr);
    cairo_pattern_destroy(pattern);
    return ZED_RENDER_OK;
}

// The stride counts pixels, not bytes, and pixels[0] is the strip's top left corner. The strip's
// place on the page does not matter here because every pixel gets the same opaque white.
int rasterWhite(const PixelRect &strip, uint32_t *pixels, size_t stride) {
    for (int32_t y = 0; y < strip.height; y++)
        for (int32_t x = 0; x < strip.width; x++) pixels[size_t(y) * stride + x] = 0xFFFFFFFFu;
    return ZED_RENDER_OK;
}

const VectorDrawing kShapes = {drawShapes, rasterWhite};

// Pairs a vector function with the white raster pass, for tests that look only at the vector half
// or at its status. An area that f reported would come out white.
VectorDrawing vectorOnly(std::function<int(cairo_t *, std::vector<PixelRect> &)> f) {
    return {std::move(f), rasterWhite};
}

// A side in points is its pixels times 72 over the resolution: 300 pixels at 144 dpi are 150
// points. The last case has equal pixel sides but 96 and 48 dpi, giving 72 by 144 points, so a
// mix-up of the two resolutions would show.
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
        std::string svg = writeToString(ZED_RENDER_SVG, c.page, kShapes);
        EXPECT_NE(svg.find(c.svgSize), std::string::npos) << svg.substr(0, 300);
        std::string pdf = writeToString(ZED_RENDER_PDF, c.page, kShapes);
        EXPECT_NE(pdf.find(c.pdfBox), std::string::npos);
    }
}

TEST(VectorPage, UserSpaceIsOutputPixels) {
    // A rectangle over the whole output, drawn in pixels (also after the identity matrix,
    // as the interpreter draws text), lands on the page's corners in points.
    for (bool identity : {false, true}) {
        SCOPED_TRACE(identity);
        // The two axes scale differently, 300 x 72 / 144 = 150 and 200 x 72 / 96 = 150, so the
        // square result also tells whether each axis uses its own resolution.
        auto draw = vectorOnly([identity](cairo_t *cr, std::vector<PixelRect> &) {
            // This resets the user matrix. If the scale from pixels to points were kept there, it
            // would be lost here and the rectangle would come out 300 by 200 in the second round.
            if (identity) cairo_identity_matrix(cr);
            cairo_rectangle(cr, 0, 0, 300, 200);
            cairo_set_source_rgb(cr, 1, 0, 0);
            cairo_fill(cr);
            return ZED_RENDER_OK;
        });
        std::string svg = writeToString(ZED_RENDER_SVG, {300, 200, 144, 96}, draw);
        EXPECT_NE(svg.find(R"(viewBox="0 0 150 150")"), std::string::npos) << svg;
        EXPECT_NE(svg.find(R"(<rect x="0" y="0" width="150" height="150")"), std::string::npos)
            << svg;
    }
}

TEST(VectorOutput, DrawingOnlyHasNoImage) {
    VectorPage page = {150, 100, 72, 72};
    std::string svg = writeToString(ZED_RENDER_SVG, page, kShapes);
    // Searching backwards from position 0 can match only at the very start, so this tests for a
    // prefix.
    EXPECT_EQ(svg.rfind("<?xml", 0), 0u);
    EXPECT_EQ(count(svg, "<image"), 0) << "the bit pattern became an image";
    EXPECT_GT(count(svg, "<path"), 0);
    EXPECT_GT(count(svg, "<pattern"), 0);
    std::string pdf = writeToString(ZED_RENDER_PDF, page, kShapes);
    EXPECT_EQ(pdf.rfind("%PDF-", 0), 0u);
    EXPECT_EQ(count(pdf, "/Subtype /Image"), 0);
    // Pattern type 1 is PDF's tiling pattern. The oval is the one patterned shape, and its tile
    // should be defined once, not once for each repetition.
    EXPECT_EQ(count(pdf, "/PatternType 1"), 1);
}

// The raster pass's colour of an output pixel: each pixel its own.
uint32_t colourAt(int32_t x, int32_t y) {
    // Red and green hold the low bytes of x and y, and blue holds the next four bits of each, so
    // coordinates below 4096 give distinct colours. For example (300, 5) has red 0x2C, green 0x05
    // and blue 0x10. An image cut from the wrong place therefore shows up.
    return 0xFF000000u | uint32_t(x & 0xFF) << 16 | uint32_t(y & 0xFF) << 8 |
           uint32_t(x >> 8 << 4 | y >> 8);
}

// The PNG images an SVG embeds, in document order, decoded.
std::vector<cairo_surface_t *> svgImages(const std::string &svg) {
    static const std::string alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    // The caller owns the surfaces and has to destroy them.
    std::vector<cairo_surface_t *> images;
    const std::string head = "data:image/png;base64,";
    for (size_t at = svg.find(head); at != std::string::npos; at = svg.find(head, at + 1)) {
        std::string png;
        uint32_t bits = 0;
        int count = 0;
        for (size_t i = at + head.size(); i < svg.size() && svg[i] != '"'; i++) {
            const size_t v = alphabet.find(svg[i]);
            if (v == std::string::npos) continue;  // padding
            // Old bits fall off the top of the 32-bit word, which is harmless because fewer than 8
            // unread bits are carried over to the next character.
            bits = bits << 6 | uint32_t(v);
            // Each character adds 6 bits, and a byte is taken from the top as soon as 8 are there.
            // Over four characters the count goes 6, 12 to 4, 10 to 2, 8 to 0, which gives three
            // bytes; bits left over at the end of the data are dropped.
            if ((count += 6) >= 8) png += char(bits >> (count -= 8) & 0xFF);
        }
        struct Reader {
            const std::string *data;
            size_t at;
        } reader{&png, 0};
        // Cairo reads the whole stream during this call, so the reader and the PNG bytes may live
        // on the stack. Data that cannot be decoded still gives a surface, one with an error
        // status, which the caller has to check.
        images.push_back(cairo_image_surface_create_from_png_stream(
            [](void *c, unsigned char *out, unsigned int n) {
                auto *r = static_cast<Reader *>(c);
                // Cairo wants exactly n bytes or an error, so a request past the end of the data
                // fails as a whole.
                if (r->at + n > r->data->size()) return CAIRO_STATUS_READ_ERROR;
                std::memcpy(out, r->data->data() + r->at, n);
                r->at += n;
                return CAIRO_STATUS_SUCCESS;
            },
            &reader));
    }
    return images;
}

// A drawing that reports areas in the vector pass and records the bands the raster pass
// is asked for.
struct AreaRecorder {
    // The list handed to the writer in the vector pass, exactly as given: overlapping, off-page
    // and empty areas included.
    std::vector<PixelRect> report;
    std::vector<PixelRect> rasterCalls;
    int vectorCalls = 0;

    // Both functions hold a pointer to this recorder, so it must outlive the drawing and stay
    // where it is. The records add up over all documents written from it.
    VectorDrawing drawing() {
        return {[this](cairo_t *, std::vector<PixelRect> &areas) {
                    vectorCalls++;
                    // The list belongs to the writer, so the areas are appended to whatever it
                    // already holds.
                    areas.insert(areas.end(), report.begin(), report.end());
                    return ZED_RENDER_OK;
                },
                [this](const PixelRect &strip, uint32_t *pixels, size_t stride) {
                    rasterCalls.push_back(strip);
                    // Buffer positions count from the strip's corner and colours from the page's.
                    // Adding strip.x and strip.y makes a pixel's colour independent of how the
                    // page is cut into bands.
                    for (int32_t y = 0; y < strip.height; y++)
                        for (int32_t x = 0; x < strip.width; x++)
                            pixels[size_t(y) * stride + x] = colourAt(strip.x + x, strip.y + y);
                    return ZED_RENDER_OK;
                }};
    }
};

TEST(VectorOutput, RasterAreasAreEmbeddedAtTheirPixelSize) {
    // Two overlapping areas and one off the page's right edge: disjoint rectangles of the
    // union within the page, all cut from one band of the raster pass, each where it lies.
    AreaRecorder rec;
    // Rows 10 to 14 have only the first area (20 wide), rows 15 to 19 both (columns 10 to 39, so
    // 30 wide), rows 20 to 24 only the second (20 wide). The third area starts at 190 on a page
    // 200 wide and keeps 10 of its 30 columns.
    rec.report = {{10, 10, 20, 10}, {20, 15, 20, 10}, {190, 50, 30, 5}};
    std::string pdf = writeToString(ZED_RENDER_PDF, {200, 100, 96, 96}, rec.drawing());
    // These counts are checked before the SVG is written below, because that second document adds
    // its own calls to the same recorder.
    EXPECT_EQ(rec.vectorCalls, 1);
    ASSERT_EQ(rec.rasterCalls.size(), 1u);
    EXPECT_EQ(rec.rasterCalls[0].x, 0);
    EXPECT_EQ(rec.rasterCalls[0].y, 10);
    EXPECT_EQ(rec.rasterCalls[0].width, 200);
    // The band reaches from the first used row, 10, to the end of the last area at 50 + 5 = 55.
    // The empty rows 25 to 49 in between are drawn along with it.
    EXPECT_EQ(rec.rasterCalls[0].height, 45);
    std::vector<PixelRect> expected = {
        {10, 10, 20, 5}, {10, 15, 30, 5}, {20, 20, 20, 5}, {190, 50, 10, 5}};
    std::vector<std::pair<int, int>> sizes = pdfImageSizes(pdf);
    ASSERT_EQ(sizes.size(), expected.size());
    for (size_t i = 0; i < expected.size(); i++)
        EXPECT_EQ(sizes[i], std::make_pair(int(expected[i].width), int(expected[i].height))) << i;

    // The PDF was checked for image sizes only. The images in the SVG can be decoded, so here the
    // pixels themselves are compared with the colours of the places they should have been cut
    // from.
    std::string svg = writeToString(ZED_RENDER_SVG, {200, 100, 96, 96}, rec.drawing());
    std::vector<cairo_surface_t *> images = svgImages(svg);
    ASSERT_EQ(images.size(), expected.size());
    for (size_t i = 0; i < expected.size(); i++) {
        SCOPED_TRACE(i);
        const PixelRect &e = expected[i];
        ASSERT_EQ(cairo_surface_status(images[i]), CAIRO_STATUS_SUCCESS);
        ASSERT_EQ(cairo_image_surface_get_width(images[i]), e.width);
        ASSERT_EQ(cairo_image_surface_get_height(images[i]), e.height);
        const uint8_t *data = cairo_image_surface_get_data(images[i]);
        const int stride = cairo_image_surface_get_stride(images[i]);
        int wrong = 0;
        for (int32_t y = 0; y < e.height; y++)
            for (int32_t x = 0; x < e.width; x++) {
                uint32_t px;
                // A Cairo pixel is a 32-bit word in the machine's byte order; copying it out
                // avoids reading the byte buffer through another type. The top byte is masked
                // below because it carries no colour.
                std::memcpy(&px, data + y * stride + x * 4, 4);
                wrong += (px & 0xFFFFFF) != (colourAt(e.x + x, e.y + y) & 0xFFFFFF);
            }
        EXPECT_EQ(wrong, 0);
        cairo_surface_destroy(images[i]);
    }
}

TEST(VectorOutput, RasterPieces) {
    // With a page 1000 wide, a strip limit divided by 1000 gives the rows of a band.
    VectorPage page = {1000, 800, 72, 72};
    struct Case {
        const char *name;
        std::vector<PixelRect> areas;
        // The first number limits the pixels of a strip, the second the number of areas. A strip
        // is at least one row high, so a limit of 10 pixels still gives rows of 1000 on this page.
        VectorLimits limits;
        // The order counts too: pieces go from top to bottom. In the last case the band of rows
        // 300 to 309 holds columns 500 to 503 and 900 to 901, so its box is 902 - 500 = 402 wide,
        // while rows 310 to 314 hold only the first of the two areas.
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
        // A strip is drawn the whole page wide: 10 000 pixels are 10 rows of the page.
        {"cut into strips",
         {{0, 0, 100, 25}},
         {10000, 64},
         {{0, 0, 100, 10}, {0, 10, 100, 10}, {0, 20, 100, 5}}},
        {"a line wider than the limit",
         {{0, 0, 1000, 2}},
         {10, 64},
         {{0, 0, 1000, 1}, {0, 1, 1000, 1}}},
        {"too many areas: their bounding box",
         {{0, 0, 1, 1}, {10, 10, 1, 1}, {20, 20, 1, 1}},
         {int64_t(1) << 20, 2},
         {{0, 0, 21, 21}}},
        // Bands of 10 rows: the box around each band's part, not around everything.
        {"too many areas: a box in each band",
         {{0, 0, 1, 1}, {10, 2, 1, 1}, {500, 300, 4, 15}, {900, 305, 2, 2}},
         {10000, 3},
         {{0, 0, 11, 3}, {500, 300, 402, 10}, {500, 310, 4, 5}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<PixelRect> strips = zed::render::rasterPieces(c.areas, page, c.limits);
        // A wrong number of pieces has to end the test here, since the loop below indexes both
        // lists.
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
    // The limit of 300 x 64 pixels allows 64 rows of this page, so the 200 rows are cut into 64,
    // 64, 64 and 8: four strips.
    rec.report = {{0, 0, 300, 200}};
    std::string pdf =
        writeToString(ZED_RENDER_PDF, {300, 200, 72, 72}, rec.drawing(), nullptr, {300 * 64, 64});
    std::vector<std::pair<int, int>> sizes = pdfImageSizes(pdf);
    ASSERT_EQ(sizes.size(), 4u);
    for (auto [w, h] : sizes) {
        EXPECT_EQ(w, 300);
        EXPECT_LE(w * h, 300 * 64);
    }
    // One band of the raster pass for each image, none larger than the limit.
    ASSERT_EQ(rec.rasterCalls.size(), 4u);
    for (const PixelRect &band : rec.rasterCalls) EXPECT_LE(band.width * band.height, 300 * 64);
}

TEST(VectorOutput, StripsPastTheLimitFailTheDocument) {
    AreaRecorder rec;
    rec.report = {{0, 0, 300, 200}};
    VectorLimits limits;
    // One pixel less than the area of 60 000 needs. Further down the limit is set to exactly 60
    // 000, which has to pass, so both sides of the boundary are tested.
    limits.maxEmbeddedPixels = 300 * 200 - 1;
    int status = 0;
    std::string pdf =
        writeToString(ZED_RENDER_PDF, {300, 200, 72, 72}, rec.drawing(), &status, limits);
    EXPECT_EQ(status, ZED_RENDER_ERR_TOO_LARGE);
    // The total is known from the areas alone, so the document has to be given up before any band
    // is drawn.
    EXPECT_TRUE(rec.rasterCalls.empty());
    limits.maxEmbeddedPixels = 300 * 200;
    pdf = writeToString(ZED_RENDER_PDF, {300, 200, 72, 72}, rec.drawing(), &status, limits);
    EXPECT_EQ(status, ZED_RENDER_OK);
}

// The state of a destination that fails after a number of bytes. It separates the refusal itself
// from calls made after it, which a writer that stops properly does not make.
struct Refusing {
    size_t acceptBytes;
    // Counts accepted bytes only.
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
    // A piece that would cross the limit is refused as a whole. With 100 bytes allowed and 60
    // written, a piece of 50 is refused and the count stays at 60.
    if (r->written + len > r->acceptBytes) {
        r->refused = true;
        return 1;
    }
    r->written += len;
    return 0;
}

TEST(VectorOutput, WriteFailureStopsWithWriteError) {
    for (int format : {ZED_RENDER_SVG, ZED_RENDER_PDF}) {
        // With 0 the first bytes are refused already; the other two limits let the document begin
        // and break it off later.
        for (size_t accept : {size_t(0), size_t(100), size_t(2000)}) {
            SCOPED_TRACE(std::to_string(format) + " after " + std::to_string(accept));
            Refusing r{accept};
            std::string message;
            int s = zed::render::writeVectorDocument(format, {150, 100, 72, 72}, kShapes,
                                                     refuseAfter, &r, message);
            EXPECT_EQ(s, ZED_RENDER_ERR_WRITE);
            // Shows that the document was longer than the accepted bytes, so the failure really
            // was brought about by the callback.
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
        // The shapes are drawn before the failure is returned, so the writer has content it could
        // finish a document from and must not.
        auto failing = vectorOnly([](cairo_t *cr, std::vector<PixelRect> &areas) {
            drawShapes(cr, areas);
            return int(ZED_RENDER_ERR_DAMAGED);
        });
        std::string out = writeToString(format, {150, 100, 72, 72}, failing, &status);
        EXPECT_EQ(status, ZED_RENDER_ERR_DAMAGED);
        // Some output may have been delivered before the drawing failed. What must be missing is
        // the closing mark of either format, so that no reader takes the piece for a complete
        // document.
        EXPECT_EQ(out.find("</svg>"), std::string::npos);
        EXPECT_EQ(out.find("%%EOF"), std::string::npos);
    }
}

TEST(VectorOutput, ArgumentsAreChecked) {
    std::string out, message;
    EXPECT_EQ(
        zed::render::writeVectorDocument(2, {10, 10, 72, 72}, kShapes, appendTo, &out, message),
        ZED_RENDER_ERR_ARGUMENT);
    EXPECT_EQ(zed::render::writeVectorDocument(ZED_RENDER_PDF, {10, 10, 72, 72}, kShapes, nullptr,
                                               nullptr, message),
              ZED_RENDER_ERR_ARGUMENT);
    // The argument is well formed but the page has no width, which has a status of its own.
    EXPECT_EQ(zed::render::writeVectorDocument(ZED_RENDER_PDF, {0, 10, 72, 72}, kShapes, appendTo,
                                               &out, message),
              ZED_RENDER_ERR_EMPTY);
    // The refusals come before the first byte, so a caller's destination is still untouched.
    EXPECT_TRUE(out.empty());
}

TEST(VectorOutput, FileIsWrittenOrRemoved) {
    std::string path = ::testing::TempDir() + "vector_output_test.pdf";
    std::string message;
    ASSERT_EQ(zed::render::writeVectorDocumentFile(ZED_RENDER_PDF, {150, 100, 72, 72}, kShapes,
                                                   path.c_str(), message),
              ZED_RENDER_OK)
        << message;
    FILE *f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    char head[5] = {};
    EXPECT_EQ(std::fread(head, 1, 5, f), 5u);
    std::fclose(f);
    EXPECT_EQ(std::memcmp(head, "%PDF-", 5), 0);

    auto failing =
        vectorOnly([](cairo_t *, std::vector<PixelRect> &) { return int(ZED_RENDER_ERR_EMPTY); });
    // The path is the one written successfully above, so a file exists there when this call
    // starts. Finding none afterwards shows that a failure removes it, and it also cleans up the
    // temporary file.
    EXPECT_EQ(zed::render::writeVectorDocumentFile(ZED_RENDER_PDF, {150, 100, 72, 72}, failing,
                                                   path.c_str(), message),
              ZED_RENDER_ERR_EMPTY);
    EXPECT_EQ(std::fopen(path.c_str(), "rb"), nullptr) << "a failed document was left behind";

    // The drawing is a good one; what fails is opening a file in a directory that does not exist.
    // The message has to name the path.
    EXPECT_EQ(zed::render::writeVectorDocumentFile(ZED_RENDER_SVG, {150, 100, 72, 72}, kShapes,
                                                   "/nonexistent-dir/x.svg", message),
              ZED_RENDER_ERR_IO);
    EXPECT_NE(message.find("/nonexistent-dir/x.svg"), std::string::npos) << message;
}

// Fills a 16 × 16 image with the pattern and reads back which pixels are the foreground.
std::vector<std::string> patternPixels(const uint8_t bits[8]) {
    // Sixteen pixels are two tiles each way, so the joint between tiles and the repetition are
    // seen as well as the tile itself.
    cairo_surface_t *image = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 16, 16);
    cairo_t *cr = cairo_create(image);
    const double fg[3] = {1, 0, 0}, bg[3] = {0, 0, 1};
    cairo_pattern_t *pattern = zed::render::vectorBitPattern(bits, fg, bg);
    cairo_set_source(cr, pattern);
    cairo_paint(cr);
    cairo_pattern_destroy(pattern);
    cairo_destroy(cr);
    // Pending drawing has to reach the image before its memory is read directly.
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
            // A colour that is neither of the two, such as a blend at the edge of a cell, becomes
            // '?' and so can never match an expected row.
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
        // A tile whose bits are all equal is expected to be a solid colour; the others are
        // expected to be repeating surfaces.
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
            // The surface is only lent by the pattern, so it is not destroyed here and must not be
            // used after the pattern is gone.
            cairo_pattern_get_surface(pattern, &tile);
            // A recording surface replays drawing operations, so a vector document can keep the
            // tile as shapes. An image surface would put pixels into the document.
            EXPECT_EQ(cairo_surface_get_type(tile), CAIRO_SURFACE_TYPE_RECORDING);
        }
        cairo_pattern_destroy(pattern);
        std::vector<std::string> rows = patternPixels(c.bits);
        for (int y = 0; y < 16; y++) {
            std::string expected;
            // The highest bit is the leftmost pixel and both coordinates wrap at 8: column 10
            // tests 0x80 >> 2 = 0x20. For the corner case 0x80 this expects '#' at columns 0 and 8
            // of rows 0 and 8.
            for (int x = 0; x < 16; x++)
                expected += (c.bits[y % 8] & (0x80 >> (x % 8))) ? '#' : '.';
            EXPECT_EQ(rows[y], expected) << "row " << y;
        }
    }
}

// ---- pictures through the interpreter ------------------------------------------------------

using zedtest::Bytes;
using zedtest::PictBuilder;
using zedtest::Rect;

// A version-2 picture at 72 dpi clipped to its frame, with body's opcodes.
Bytes picture(Rect frame, const std::function<void(PictBuilder &)> &body) {
    // A Rect lists top, left, bottom, right, so the frame {0, 0, 64, 100} used below is 100 wide
    // and 64 high.
    PictBuilder b;
    b.header(frame).version2().headerOp(frame).clip(frame);
    body(b);
    return b.end().bytes();
}

// The order of the members matters. They are destroyed from the last to the first, so the source
// goes before the bytes it reads, and the shared pointer keeps those bytes at one address when a
// Loaded is moved.
struct Loaded {
    std::shared_ptr<const Bytes> bytes;  // the memory source reads them in place
    std::unique_ptr<zed::render::ByteSource> src;
    zed::render::PictureHeader header;
    zed::render::DrawOptions options;
    VectorPage page;
};

Loaded load(const Bytes &bytes) {
    Loaded l;
    // The copy lets callers pass a temporary, as most tests here do with the result of picture.
    l.bytes = std::make_shared<const Bytes>(bytes);
    l.src = zed::render::memorySource(l.bytes->data(), l.bytes->size());
    zed::render::PictureStart start{};
    // The ASSERT macros return without a value, which a function with a result cannot do, so a
    // failure is recorded here and loading goes on.
    EXPECT_TRUE(zed::render::findPicture(*l.src, start));
    EXPECT_TRUE(zed::render::readPictureHeader(*l.src, start, l.header));
    const Rect &f = l.header.frame;
    // One output pixel for each unit of the frame. This fits because the pictures made here are at
    // 72 dpi.
    l.page = {f.right - f.left, f.bottom - f.top, 72, 72};
    return l;
}

// The raster render's pixels (0xRRGGBB), as the C API's lines draw them.
std::vector<uint32_t> rasterPixels(Loaded &l) {
    zed::render::Canvas canvas(l.page.width, 0, l.page.height);
    zed::render::CanvasPainter painter(canvas);
    (void)zed::render::drawPicture(*l.src, l.header, painter, l.options);
    canvas.flush();
    std::vector<uint32_t> out;
    for (int32_t y = 0; y < l.page.height; y++)
        for (int32_t x = 0; x < l.page.width; x++) out.push_back(canvas.row(y)[x] & 0xFFFFFF);
    return out;
}

// The vector drawing made on an image instead of a page, its raster areas laid over it as
// the document lays them: what a reader of the document sees, pixel for pixel.
std::vector<uint32_t> vectorPixels(Loaded &l, int *areaCount = nullptr) {
    // Cairo smooths the page's edges as a reader would when the picture asks for it, else it
    // draws hard edges.
    std::string message;
    VectorDrawing d = zed::render::pictureDrawing(*l.src, l.header, l.options, l.page, message);
    cairo_surface_t *image =
        cairo_image_surface_create(CAIRO_FORMAT_RGB24, l.page.width, l.page.height);
    cairo_t *cr = cairo_create(image);
    cairo_set_antialias(cr, l.options.antialias ? CAIRO_ANTIALIAS_GRAY : CAIRO_ANTIALIAS_NONE);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    std::vector<PixelRect> areas;
    // The vector pass has to run first: the areas that rasterPieces cuts up below are known only
    // once it has been through the picture.
    EXPECT_EQ(d.vector(cr, areas), ZED_RENDER_OK) << message;
    cairo_destroy(cr);
    cairo_surface_flush(image);
    auto *pixels = reinterpret_cast<uint32_t *>(cairo_image_surface_get_data(image));
    // Cairo gives the stride in bytes; the copies below count in pixels of 4 bytes.
    const size_t stride = size_t(cairo_image_surface_get_stride(image)) / 4;
    std::vector<PixelRect> strips = zed::render::rasterPieces(areas, l.page, {});
    // The strips go over what the vector pass drew, so inside them the raster pass has the last
    // word. An area wrongly reported would still look right here, which is why some tests also ask
    // for the number of strips.
    for (const PixelRect &s : strips) {
        std::vector<uint32_t> strip(size_t(s.width) * size_t(s.height));
        EXPECT_EQ(d.raster(s, strip.data(), size_t(s.width)), ZED_RENDER_OK);
        for (int32_t y = 0; y < s.height; y++)
            std::memcpy(pixels + size_t(s.y + y) * stride + size_t(s.x),
                        strip.data() + size_t(y) * size_t(s.width), size_t(s.width) * 4);
    }
    if (areaCount) *areaCount = int(strips.size());
    std::vector<uint32_t> out;
    for (int32_t y = 0; y < l.page.height; y++)
        for (int32_t x = 0; x < l.page.width; x++)
            out.push_back(pixels[size_t(y) * stride + size_t(x)] & 0xFFFFFF);
    // The pixel memory belongs to the surface, so it is copied out before this.
    cairo_surface_destroy(image);
    return out;
}

// Where two renders differ: the count of pixels and the first of them.
std::string differences(const std::vector<uint32_t> &a, const std::vector<uint32_t> &b,
                        int32_t width) {
    // An empty string means equal. The tests compare with "", so a failure prints the text made
    // here, with a's pixel before b's.
    if (a.size() != b.size()) return "sizes differ";
    size_t n = 0, first = 0;
    for (size_t i = 0; i < a.size(); i++)
        if (a[i] != b[i] && n++ == 0) first = i;
    if (n == 0) return "";
    char text[120];
    std::snprintf(text, sizeof text, "%zu pixels differ, first at (%d, %d): %06X, not %06X", n,
                  int(first % size_t(width)), int(first / size_t(width)), a[first], b[first]);
    return text;
}

const uint8_t kGray[8] = {0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55};
// The upright joints are at column 0 in the upper half and column 4 in the lower, so a tile put in
// the wrong place shows. The checkerboard can hide that: moved by 3 and 5, an even sum, it looks
// the same.
const uint8_t kBricks[8] = {0xFF, 0x80, 0x80, 0x80, 0xFF, 0x08, 0x08, 0x08};

// The eight bytes follow the opcode from the top row down. Like the builder's own methods it
// returns the builder, so that calls can be chained.
PictBuilder &pattern(PictBuilder &b, uint16_t opcode, const uint8_t bits[8]) {
    b.op(opcode);
    for (int i = 0; i < 8; i++) b.u8(bits[i]);
    return b;
}

// Each channel has 16 bits, so full strength is 0xFFFF and not 0xFF.
PictBuilder &rgb(PictBuilder &b, uint16_t opcode, uint16_t r, uint16_t g, uint16_t bl) {
    return b.op(opcode).u16(r).u16(g).u16(bl);
}

// A coloured background for the modes to act on: a red rectangle and a green oval.
void background(PictBuilder &b) {
    // The rectangle and the oval's box overlap in rows 20 to 39 and columns 30 to 49. What is
    // drawn later therefore meets white, red, green and the borders between them in a single
    // picture.
    rgb(b, 0x1A, 0xFFFF, 0, 0).op(0x31).rect({4, 4, 40, 50});
    rgb(b, 0x1A, 0, 0x8000, 0).op(0x51).rect({20, 30, 60, 90});
}

// The modes a drawing can name: the Boolean ones, the arithmetic ones, transparent,
// grayishTextOr, hilite and ditherCopy.
std::vector<int> allModes() {
    std::vector<int> modes;
    for (int m = 0; m < 16; m++) modes.push_back(m);
    for (int m = 32; m <= 39; m++) modes.push_back(m);
    for (int m : {49, 50, 64}) modes.push_back(m);
    return modes;
}

TEST(VectorPainter, ShapesInEveryPenModeLookAsTheRasterRender) {
    for (int mode : allModes()) {
        SCOPED_TRACE("pen mode " + std::to_string(mode));
        Loaded l = load(picture({0, 0, 64, 100}, [mode](PictBuilder &b) {
            background(b);
            // Foreground and background are blue and yellow, which differ in all three channels,
            // and the brick pattern has both set and clear bits. A mode that treats either kind of
            // bit wrongly changes some pixels.
            rgb(b, 0x1A, 0, 0, 0xFFFF);
            rgb(b, 0x1B, 0xFFFF, 0xFFFF, 0);
            pattern(b, 0x09, kBricks).op(0x08).u16(uint16_t(mode));
            // The pen's two sides differ, so swapping them would change the frame.
            b.op(0x07).u16(3).u16(5).op(0x30).rect({8, 12, 56, 80});          // frameRect
            b.op(0x07).u16(1).u16(1).op(0x51).rect({16, 40, 44, 96});         // paintOval
            b.op(0x07).u16(2).u16(2).op(0x20).u16(2).u16(2).u16(60).u16(97);  // line
        }));
        EXPECT_EQ(differences(vectorPixels(l), rasterPixels(l), l.page.width), "");
    }
}

TEST(VectorPainter, HighlightedInversionsLookAsTheRasterRender) {
    Loaded l = load(picture({0, 0, 64, 100}, [](PictBuilder &b) {
        background(b);
        rgb(b, 0x1D, 0, 0x8000, 0);                  // HiliteColor: the oval's green
        // HiliteMode holds for the one drawing that follows it. That is why the inversion after
        // this one is plain, and why the opcode is sent again before the last rectangle.
        b.op(0x1C).op(0x53).rect({10, 20, 50, 80});  // HiliteMode, invertOval
        b.op(0x33).rect({30, 0, 64, 20});            // a plain inversion
        b.op(0x1E).op(0x08).u16(10);                 // DefHilite, PnMode patXor
        b.op(0x1C).op(0x31).rect({0, 60, 30, 100});  // HiliteMode, paintRect
    }));
    EXPECT_EQ(differences(vectorPixels(l), rasterPixels(l), l.page.width), "");
}

TEST(VectorPainter, HighlightedTextLooksAsTheRasterRenderFromItsImage) {
    // Text in srcXor after HiliteMode, and in txMode hilite, swaps colours of the pixels
    // beneath: the page leaves both runs to the raster render.
    Loaded l = load(picture({0, 0, 64, 100}, [](PictBuilder &b) {
        background(b);
        rgb(b, 0x1D, 0, 0x8000, 0);                        // HiliteColor: the oval's green
        b.op(0x1A).u16(0).u16(0).u16(0).op(0x0D).u16(18);  // RGBFgCol black, TxSize
        b.op(0x05).u16(2).op(0x1C);                        // TxMode srcXor, HiliteMode
        // padEven keeps the next opcode at an even offset, as version 2 pictures require after
        // data of arbitrary length.
        b.op(0x28).u16(40).u16(2).u8(5).raw({'W', 'H', 'W', 'H', 'W'}).padEven();
        b.op(0x05).u16(50);  // TxMode hilite
        b.op(0x28).u16(60).u16(2).u8(5).raw({'H', 'W', 'H', 'W', 'H'}).padEven();
    }));
    int areas = 0;
    EXPECT_EQ(differences(vectorPixels(l, &areas), rasterPixels(l), l.page.width), "");
    // Equal pixels alone would not show how the text was made; at least one strip shows that the
    // raster pass had a part in it.
    EXPECT_GE(areas, 1);
}

TEST(VectorPainter, PatternsTileFromTheOriginAfterItMoves) {
    Loaded l = load(picture({0, 0, 40, 60}, [](PictBuilder &b) {
        // Drawn before the origin moves, so one page holds the same bricks tiled from the old
        // origin and, in the last rectangle, from the new one.
        pattern(b, 0x0A, kBricks).op(0x34).rect({0, 0, 20, 30});  // fillRect
        b.op(0x0C).u16(3).u16(5);                                 // Origin: dh 3, dv 5
        pattern(b, 0x0A, kGray).op(0x34).rect({10, 20, 30, 55});
        pattern(b, 0x02, kBricks).op(0x32).rect({-5, 30, 15, 60});  // eraseRect with bkPat
    }));
    EXPECT_EQ(differences(vectorPixels(l), rasterPixels(l), l.page.width), "");
}

// An 8 x 8 pixel pattern of 8-bit pixels, a different colour each.
void pixelPattern(PictBuilder &b, uint16_t opcode) {
    zed::PixMap pm = zedtest::makePixMap(8, 8, 8, 0);
    std::vector<zedtest::Rgb16> palette(64);
    for (int i = 0; i < 64; i++)
        palette[i] = {uint16_t(i * 0x0404), uint16_t((63 - i) * 0x0404),
                      uint16_t((i * 5 % 64) * 0x0404)};
    // Index 9 is row 1, column 1. No other entry is white, because the ramps end at 63 x 0x0404 =
    // 0xFCFC, so exactly one pixel of each tile is left out.
    palette[9] = {0xFFFF, 0xFFFF, 0xFFFF};  // white, which transparent leaves out
    std::vector<Bytes> rows;
    for (int y = 0; y < 8; y++) {
        Bytes row;
        // Each pixel has its own index, 0 to 63, so a tile that is shifted, mirrored or has rows
        // and columns swapped cannot look right.
        for (int x = 0; x < 8; x++) row.push_back(uint8_t(y * 8 + x));
        rows.push_back(row);
    }
    b.pixPat(opcode, pm, palette, rows);
}

TEST(VectorPainter, PixelPatternsInEveryModeLookAsTheRasterRender) {
    for (int mode : allModes()) {
        SCOPED_TRACE("pen mode " + std::to_string(mode));
        Loaded l = load(picture({0, 0, 64, 100}, [mode](PictBuilder &b) {
            background(b);
            // Transparent leaves out the pixels of the background colour, so that colour is set to
            // the same white as the one white pixel of the tile.
            rgb(b, 0x1B, 0xFFFF, 0xFFFF, 0xFFFF);
            pixelPattern(b, zed::kOpPnPixPat);
            b.op(0x08).u16(uint16_t(mode)).op(0x31).rect({8, 12, 56, 80});  // paintRect
            b.ditherPat(zed::kOpFillPixPat, {0x8000, 0x4000, 0xC000});
            b.op(0x0C).u16(3).u16(1);           // Origin moves
            b.op(0x54).rect({30, 50, 60, 95});  // fillOval
        }));
        EXPECT_EQ(differences(vectorPixels(l), rasterPixels(l), l.page.width), "");
    }
}

TEST(VectorPainter, OnlyTheModesThatReadThePixelsBeneathBecomeImages) {
    // In these modes the result depends on the colour already there, as in an exclusive or. The
    // others either put down a colour known in advance or leave a pixel alone, which plain shapes
    // can do. Transparent, 36, is therefore missing from the arithmetic modes here.
    const std::vector<int> readBeneath = {2, 6, 10, 14, 32, 33, 34, 35, 37, 38, 39, 49, 50};
    for (int mode : allModes()) {
        SCOPED_TRACE("pen mode " + std::to_string(mode));
        Loaded l = load(picture({0, 0, 50, 50}, [mode](PictBuilder &b) {
            pattern(b, 0x09, kGray).op(0x08).u16(uint16_t(mode));
            b.op(0x31).rect({10, 10, 30, 40});
        }));
        int areas = 0;
        (void)vectorPixels(l, &areas);
        bool expected =
            std::find(readBeneath.begin(), readBeneath.end(), mode) != readBeneath.end();
        // The picture holds a single rectangle, so a mode that needs the raster pass gives one
        // strip. How the result looks is compared in the tests above.
        EXPECT_EQ(areas, expected ? 1 : 0);
    }
}

// A 1-bit BitMap and an 8-bit PixMap, 10 x 6 pixels each, drawn in a transfer mode, one to
// one and stretched to twice the size, over the background.
void pixelOpcodes(PictBuilder &b, int mode) {
    std::vector<Bytes> bitRows;
    // Ten pixels take two bytes, of which the second uses only its top two bits. Shifting 0xC0
    // moves set bits into the unused ones, 0x60 in row 1, and these must not be drawn.
    for (int y = 0; y < 6; y++) bitRows.push_back({uint8_t(0xA5 ^ (y * 0x11)), uint8_t(0xC0 >> y)});
    b.bitMapOp(zed::kOpBitsRect, 2, {0, 0, 6, 10}, {0, 0, 6, 10}, {10, 10, 16, 20}, uint16_t(mode))
        .rawRows(bitRows)
        .padEven();
    // The target is 12 high and 20 wide for a source of 6 by 10, so each source pixel covers 2 by
    // 2.
    b.bitMapOp(zed::kOpBitsRect, 2, {0, 0, 6, 10}, {0, 0, 6, 10}, {30, 40, 42, 60}, uint16_t(mode))
        .rawRows(bitRows)
        .padEven();
    zed::PixMap pm = zedtest::makePixMap(8, 10, 6, 0);
    std::vector<zedtest::Rgb16> palette(256);
    for (int i = 0; i < 256; i++)
        palette[i] = {uint16_t(i * 0x0101), uint16_t((255 - i) * 0x0101), uint16_t(i * 0x0101 / 2)};
    std::vector<Bytes> rows;
    for (int y = 0; y < 6; y++) {
        Bytes row;
        // The cast keeps the index within the 256 colours: the last pixel of the last row is 200 +
        // 81 = 281 and becomes 25.
        for (int x = 0; x < 10; x++) row.push_back(uint8_t(y * 40 + x * 9));
        // A white pixel, which transparent leaves out.
        if (y == 2) row[3] = 0;
        rows.push_back(row);
    }
    // Replaces the computed first entry, a green, so that index 0 is the white that transparent
    // mode compares with the background colour.
    palette[0] = {0xFFFF, 0xFFFF, 0xFFFF};
    b.pixMapOp(zed::kOpPackBitsRect, pm, palette, {0, 0, 6, 10}, {44, 60, 50, 70}, uint16_t(mode))
        .packedRows(rows, 10)
        .padEven();
    // Only part of the PixMap is used, columns 2 to 7 of rows 1 to 4, which is 6 by 4 pixels
    // stretched to 12 by 8. An offset into the source and a stretch are tested together this way.
    b.pixMapOp(zed::kOpPackBitsRect, pm, palette, {1, 2, 5, 8}, {20, 70, 28, 82}, uint16_t(mode))
        .packedRows(rows, 10)
        .padEven();
}

TEST(VectorPainter, PixelOpcodesInEveryModeLookAsTheRasterRender) {
    for (int mode : allModes()) {
        SCOPED_TRACE("mode " + std::to_string(mode));
        Loaded l = load(picture({0, 0, 64, 100}, [mode](PictBuilder &b) {
            background(b);
            // A 1-bit image has no colours of its own: it takes the foreground and background set
            // here, so the modes act on those for the BitMaps and on the palette for the PixMaps.
            rgb(b, 0x1A, 0, 0, 0x8000);
            rgb(b, 0x1B, 0xFFFF, 0xFFFF, 0xFFFF);
            pixelOpcodes(b, mode);
        }));
        EXPECT_EQ(differences(vectorPixels(l), rasterPixels(l), l.page.width), "");
    }
}

std::string documentOf(const Bytes &bytes, int format) {
    Loaded l = load(bytes);
    std::string out, message;
    EXPECT_EQ(zed::render::writeVector(*l.src, l.header, l.options, l.page, format, appendTo, &out,
                                       message),
              ZED_RENDER_OK)
        << message;
    return out;
}

TEST(VectorDocument, DrawingKeepsNoRaster) {
    Bytes pic = picture({0, 0, 64, 100}, [](PictBuilder &b) {
        background(b);
        pattern(b, 0x0A, kGray).op(0x34).rect({30, 5, 60, 40});
        b.op(0x07).u16(3).u16(3).op(0x30).rect({8, 12, 56, 80});
        // A dither pattern stands for one colour: a plain fill.
        b.ditherPat(zed::kOpFillPixPat, {0x8000, 0x4000, 0xC000}).op(0x54).rect({30, 50, 60, 95});
    });
    std::string svg = documentOf(pic, ZED_RENDER_SVG);
    // No transfer mode is set in this picture, so nothing in it depends on the pixels beneath, and
    // the patterned fill has to stay a tile of shapes.
    EXPECT_EQ(count(svg, "<image"), 0);
    EXPECT_GT(count(svg, "<pattern"), 0);
    std::string pdf = documentOf(pic, ZED_RENDER_PDF);
    EXPECT_EQ(count(pdf, "/Subtype /Image"), 0);
}

TEST(VectorDocument, PixelDataIsEmbeddedAtItsOwnSize) {
    // The 10 x 6 BitMap and PixMap of pixelOpcodes, one to one and stretched: four images, each
    // of the pixels the source gives (the last one its 6 x 4 source rectangle).
    Bytes pic = picture({0, 0, 64, 100}, [](PictBuilder &b) { pixelOpcodes(b, 0); });
    std::vector<std::pair<int, int>> sizes = pdfImageSizes(documentOf(pic, ZED_RENDER_PDF));
    // The stretched images are listed at the size of their source, so the enlargement is left to
    // the document's own scaling and adds no pixels to the file. The list follows the order of
    // drawing.
    std::vector<std::pair<int, int>> expected = {{10, 6}, {10, 6}, {10, 6}, {6, 4}};
    EXPECT_EQ(sizes, expected);
}

TEST(VectorDocument, PixelDataPastWhatADocumentHoldsFailsIt) {
    // A white 1-bit BitMap of 8192 x 4100 pixels (just over 32 Mi), its rows packed as runs.
    const Rect frame = {0, 0, 4100, 8192};
    Bytes pic = picture(frame, [&](PictBuilder &b) {
        // A row is 8192 / 8 = 1024 bytes.
        b.op(zed::kOpPackBitsRect).u16(1024).rect(frame).rect(frame).rect(frame).u16(0);
        for (int y = 0; y < 4100; y++) {
            // The length of the packed row comes first: eight runs of two bytes. In PackBits the
            // byte 0x81 repeats the next one 128 times, and 8 x 128 makes up the 1024 bytes of a
            // row.
            b.u16(16);
            for (int run = 0; run < 8; run++) b.u8(0x81).u8(0);
        }
    });
    Loaded l = load(pic);
    std::string out, message;
    // Called directly because documentOf expects success. The picture itself is valid; the number
    // of pixels to embed is what is refused.
    EXPECT_EQ(zed::render::writeVector(*l.src, l.header, l.options, l.page, ZED_RENDER_PDF,
                                       appendTo, &out, message),
              ZED_RENDER_ERR_TOO_LARGE);
    EXPECT_NE(message.find("Mi pixels"), std::string::npos) << message;
}

TEST(VectorDocument, InvertedAreaIsOneImageOfItsSize) {
    Bytes pic = picture({0, 0, 60, 100}, [](PictBuilder &b) {
        b.op(0x31).rect({10, 10, 50, 50});
        b.op(0x33).rect({20, 30, 40, 90});
    });
    std::vector<std::pair<int, int>> sizes = pdfImageSizes(documentOf(pic, ZED_RENDER_PDF));
    // The inverted rectangle is 90 - 30 = 60 wide and 40 - 20 = 20 high. The painted square it
    // partly covers stays a shape and adds nothing to the image.
    EXPECT_EQ(sizes, (std::vector<std::pair<int, int>>{{60, 20}}));
}

}  // namespace

namespace {

// ---- through the C API ---------------------------------------------------------------------

// The shapes and the pixel opcodes of the tests above in one 64 x 100 picture.
Bytes apiPicture() {
    return picture({0, 0, 64, 100}, [](PictBuilder &b) {
        background(b);
        pattern(b, 0x0A, kGray).op(0x34).rect({30, 5, 60, 40});
        pixelOpcodes(b, 0);
    });
}

std::vector<uint8_t> allLines(ZedRender *r, const ZedRenderInfo &info) {
    // Three bytes for each pixel and no padding at the end of a line.
    std::vector<uint8_t> lines(size_t(info.width) * 3 * size_t(info.height));
    // The 0 asks for packed lines and is not a line number: reading goes on from wherever the
    // previous call on the context stopped. On a fresh context this call therefore takes the whole
    // picture.
    EXPECT_EQ(zedRenderReadLines(r, ZED_RENDER_RGB, lines.data(), 0, info.height), ZED_RENDER_OK);
    return lines;
}

TEST(VectorApi, DocumentsAreWrittenBetweenLinesWithoutDisturbingThem) {
    const Bytes pic = apiPicture();
    // The expected lines come from a context of their own that never writes a document.
    ZedRender *plain = zedRenderNew();
    ASSERT_EQ(zedRenderOpenMemory(plain, pic.data(), pic.size()), ZED_RENDER_OK);
    ZedRenderInfo info;
    ASSERT_EQ(zedRenderGetInfo(plain, &info), ZED_RENDER_OK);
    const std::vector<uint8_t> expected = allLines(plain, info);
    zedRenderFree(plain);

    ZedRender *r = zedRenderNew();
    ASSERT_EQ(zedRenderOpenMemory(r, pic.data(), pic.size()), ZED_RENDER_OK);
    std::vector<uint8_t> lines(expected.size());
    const size_t lineBytes = size_t(info.width) * 3;
    // Stops after 20 of the lines, so that both documents are written while a read is half done.
    ASSERT_EQ(zedRenderReadLines(r, ZED_RENDER_RGB, lines.data(), 0, 20), ZED_RENDER_OK);
    std::string svg, pdf;
    ASSERT_EQ(zedRenderWriteVector(r, ZED_RENDER_SVG, appendTo, &svg), ZED_RENDER_OK)
        << zedRenderMessage(r);
    ASSERT_EQ(zedRenderWriteVector(r, ZED_RENDER_PDF, appendTo, &pdf), ZED_RENDER_OK)
        << zedRenderMessage(r);
    ASSERT_EQ(
        zedRenderReadLines(r, ZED_RENDER_RGB, lines.data() + 20 * lineBytes, 0, info.height - 20),
        ZED_RENDER_OK);
    // Had writing a document moved the reading position or changed the drawing state, the lines
    // after the first 20 would differ.
    EXPECT_EQ(lines, expected);
    zedRenderFree(r);

    EXPECT_EQ(svg.rfind("<?xml", 0), 0u);
    EXPECT_NE(svg.find("</svg>"), std::string::npos);
    EXPECT_EQ(pdfImageSizes(pdf).size(), 4u);
}

TEST(VectorApi, MisuseAndFailuresAreStatuses) {
    const Bytes pic = apiPicture();
    std::string out;
    ZedRender *r = zedRenderNew();
    // No picture has been opened yet, so the call itself is the mistake.
    EXPECT_EQ(zedRenderWriteVector(r, ZED_RENDER_SVG, appendTo, &out), ZED_RENDER_ERR_ARGUMENT);
    ASSERT_EQ(zedRenderOpenMemory(r, pic.data(), pic.size()), ZED_RENDER_OK);
    EXPECT_EQ(zedRenderWriteVector(r, 7, appendTo, &out), ZED_RENDER_ERR_ARGUMENT);
    EXPECT_NE(std::string(zedRenderMessage(r)).find("format"), std::string::npos);
    EXPECT_EQ(zedRenderWriteVector(r, ZED_RENDER_PDF, nullptr, nullptr), ZED_RENDER_ERR_ARGUMENT);
    Refusing refusing{100};
    EXPECT_EQ(zedRenderWriteVector(r, ZED_RENDER_PDF, refuseAfter, &refusing),
              ZED_RENDER_ERR_WRITE);
    EXPECT_EQ(zedRenderWriteVectorFile(r, ZED_RENDER_SVG, "/nonexistent-dir/x.svg"),
              ZED_RENDER_ERR_IO);
    // Still good for another document after the failures.
    out.clear();
    EXPECT_EQ(zedRenderWriteVector(r, ZED_RENDER_SVG, appendTo, &out), ZED_RENDER_OK);
    // One image for each of the four pixel opcodes, the same as in a context that had no failures
    // before.
    EXPECT_EQ(count(out, "<image"), 4);
    zedRenderFree(r);
    EXPECT_EQ(zedRenderWriteVector(nullptr, ZED_RENDER_SVG, appendTo, &out),
              ZED_RENDER_ERR_ARGUMENT);
}

TEST(VectorApi, ThePageKeepsItsSizeAtAnotherResolution) {
    // At 144 dpi the output has twice the pixels, the page the same points, and the pixel
    // data its own size.
    const Bytes pic = apiPicture();
    ZedRender *r = zedRenderNew();
    // Set before the picture is opened, so that the output size is worked out with it.
    ASSERT_EQ(zedRenderSetDpi(r, 144), ZED_RENDER_OK);
    ASSERT_EQ(zedRenderOpenMemory(r, pic.data(), pic.size()), ZED_RENDER_OK);
    std::string pdf;
    ASSERT_EQ(zedRenderWriteVector(r, ZED_RENDER_PDF, appendTo, &pdf), ZED_RENDER_OK);
    zedRenderFree(r);
    // The output is 200 by 128 pixels, which at 144 dpi is 100 by 64 points.
    EXPECT_NE(pdf.find("/MediaBox [ 0 0 100 64 ]"), std::string::npos);
    std::vector<std::pair<int, int>> expected = {{10, 6}, {10, 6}, {10, 6}, {6, 4}};
    EXPECT_EQ(pdfImageSizes(pdf), expected);
}

}  // namespace

namespace {

// An SVG document without the numbers of Cairo's surface and image ids, which count on across
// the process.
std::string withoutIds(const std::string &svg) {
    std::string out;
    // The loop has no step of its own: each round either skips a word with its number or copies
    // one character, so i moves on in both cases.
    for (size_t i = 0; i < svg.size();) {
        bool id = false;
        for (const char *word : {"surface", "image"}) {
            const size_t n = std::strlen(word);
            // The word counts as an id only with a digit right behind it. "surface12" becomes
            // "surface", while "image/png" and the image element's name stay as they are.
            if (svg.compare(i, n, word) == 0 && i + n < svg.size() && std::isdigit(svg[i + n])) {
                out += word;
                for (i += n; i < svg.size() && std::isdigit(svg[i]);) i++;
                id = true;
                break;
            }
        }
        if (!id) out += svg[i++];
    }
    return out;
}

TEST(VectorApi, ContextsOnThreadsWriteWhatOneThreadWrites) {
    // Each thread its own context (and its own pattern tiles): the same document as alone.
    const Bytes pic = apiPicture();
    auto svgOf = [&pic] {
        // A context is made and freed in every call, and the threads share only the picture's
        // bytes, which are read and not changed. If opening fails the result is an empty string.
        ZedRender *r = zedRenderNew();
        std::string svg;
        if (zedRenderOpenMemory(r, pic.data(), pic.size()) == ZED_RENDER_OK)
            (void)zedRenderWriteVector(r, ZED_RENDER_SVG, appendTo, &svg);
        zedRenderFree(r);
        return withoutIds(svg);
    };
    const std::string alone = svgOf();
    // Without this, a failure in every context would compare empty with empty and pass.
    ASSERT_FALSE(alone.empty());
    // Given its full size before the threads start, so the elements do not move and each thread
    // writes only its own.
    std::vector<std::string> outputs(4);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < outputs.size(); i++)
        threads.emplace_back([&, i] {
            // Repeating makes it likelier that the contexts really run at the same time. The last
            // round's document is the one compared.
            for (int round = 0; round < 5; round++) outputs[i] = svgOf();
        });
    // The outputs may be read only once all threads have finished.
    for (std::thread &t : threads) t.join();
    for (const std::string &out : outputs) EXPECT_EQ(out, alone);
}

}  // namespace

namespace {

TEST(VectorApi, SmoothRasterPiecesAreTheSmoothLines) {
    // An oval with an inverted band across it, drawn with smooth edges: inside the strip that
    // stands for the inversion, the document's pixels are the antialiased lines' pixels.
    const Bytes pic = picture({0, 0, 64, 100}, [](PictBuilder &b) {
        rgb(b, 0x1A, 0, 0, 0xFFFF).op(0x51).rect({6, 8, 58, 92});  // paintOval
        b.op(0x33).rect({20, 0, 40, 100});                         // invertRect
    });
    Loaded l = load(pic);
    // Has to be set before the drawing is made from these options.
    l.options.antialias = true;
    std::string message;
    VectorDrawing d = zed::render::pictureDrawing(*l.src, l.header, l.options, l.page, message);
    // The image is there only to give the vector pass something to draw on. Its pixels are thrown
    // away, because the areas are all that is wanted from the pass.
    cairo_surface_t *scratch = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 100, 64);
    cairo_t *cr = cairo_create(scratch);
    std::vector<PixelRect> areas;
    ASSERT_EQ(d.vector(cr, areas), ZED_RENDER_OK);
    cairo_destroy(cr);
    cairo_surface_destroy(scratch);
    std::vector<PixelRect> strips = zed::render::rasterPieces(areas, l.page, {});
    ASSERT_EQ(strips.size(), 1u);
    const PixelRect s = strips[0];
    EXPECT_EQ(s.y, 20);
    EXPECT_EQ(s.height, 20);
    std::vector<uint32_t> band(size_t(s.width) * size_t(s.height));
    ASSERT_EQ(d.raster(s, band.data(), size_t(s.width)), ZED_RENDER_OK);

    ZedRender *r = zedRenderNew();
    // The flag is set before opening, like the resolution in the test above, so the lines are
    // smoothed in the same way as the drawing made from the options.
    ASSERT_EQ(zedRenderSetFlags(r, ZED_RENDER_ANTIALIAS), ZED_RENDER_OK);
    ASSERT_EQ(zedRenderOpenMemory(r, pic.data(), pic.size()), ZED_RENDER_OK);
    ZedRenderInfo info;
    ASSERT_EQ(zedRenderGetInfo(r, &info), ZED_RENDER_OK);
    const std::vector<uint8_t> lines = allLines(r, info);
    zedRenderFree(r);
    int wrong = 0, grey = 0;
    for (int32_t y = 0; y < s.height; y++)
        for (int32_t x = 0; x < s.width; x++) {
            // The lines cover the whole page, 100 pixels wide, while the band starts at the
            // strip's corner, so the strip's position is added on this side only.
            const uint8_t *p = lines.data() + (size_t(s.y + y) * 100 + size_t(s.x + x)) * 3;
            const uint32_t line = uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
            const uint32_t doc = band[size_t(y) * size_t(s.width) + size_t(x)] & 0xFFFFFF;
            wrong += line != doc;
            const uint32_t red = doc >> 16;
            // Blue on white and its inversion, yellow on black, have red at either 0 or 0xFF. A
            // value in between can only be a mix at the oval's edge, so the equality above is not
            // passed by hard edges on both sides.
            grey += red != 0 && red != 0xFF;  // a smoothed edge pixel
        }
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(grey, 0) << "the oval's edge in the strip is not smooth";
}

}  // namespace

namespace {

TEST(VectorApi, SmoothPagesLookAsTheSmoothLines) {
    // With smooth edges the page's paths are built at the smoothing's sub-pixels: drawn on an
    // image by Cairo they cover each pixel as much as the antialiased lines do.
    const Bytes pic = picture({0, 0, 64, 100}, [](PictBuilder &b) {
        background(b);
        rgb(b, 0x1A, 0, 0, 0xFFFF);
        pattern(b, 0x0A, kBricks).op(0x54).rect({30, 5, 62, 60});         // fillOval
        b.op(0x07).u16(3).u16(3).op(0x40).rect({8, 12, 56, 80});          // frameRoundRect
        b.op(0x07).u16(2).u16(2).op(0x20).u16(2).u16(2).u16(60).u16(97);  // line
        b.op(0x33).rect({10, 60, 20, 90});                                // invertRect
    });
    Loaded l = load(pic);
    l.options.antialias = true;
    // With the option set, vectorPixels lets Cairo smooth the paths and lays the smoothed strip of
    // the inverted rectangle over them.
    const std::vector<uint32_t> page = vectorPixels(l);

    ZedRender *r = zedRenderNew();
    ASSERT_EQ(zedRenderSetFlags(r, ZED_RENDER_ANTIALIAS), ZED_RENDER_OK);
    ASSERT_EQ(zedRenderOpenMemory(r, pic.data(), pic.size()), ZED_RENDER_OK);
    ZedRenderInfo info;
    ASSERT_EQ(zedRenderGetInfo(r, &info), ZED_RENDER_OK);
    const std::vector<uint8_t> lines = allLines(r, info);
    zedRenderFree(r);
    int worst = 0, partial = 0;
    for (size_t i = 0; i < page.size(); i++) {
        for (int c = 0; c < 3; c++) {
            // The shift is 16, 8 and 0 for red, green and blue, the order of the three bytes in a
            // line.
            const int doc = int(page[i] >> (16 - 8 * c) & 0xFF), line = lines[i * 3 + size_t(c)];
            // The largest error in any channel is kept rather than a count, because small
            // differences are expected all along the edges.
            worst = std::max(worst, std::abs(doc - line));
        }
        const int red = int(page[i] >> 16 & 0xFF);
        // Red part of the way with blue at full strength is white mixing with blue, so this counts
        // smoothed edges of the blue shapes. It shows that the page was not drawn with hard edges.
        partial += red != 0 && red != 0xFF && (page[i] & 0xFF) == 0xFF;
    }
    // Cairo and the smoothing round a pixel's share of the colours a little differently.
    EXPECT_LE(worst, 4);
    EXPECT_GT(partial, 0) << "no smoothed edge on the page";
}

}  // namespace
