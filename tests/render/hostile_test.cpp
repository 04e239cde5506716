// The renderer under hostile input and hostile hosts: a source that fails after the open, long
// lengths that run past the end, QuickTime images described without decoding, work bounds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "render/hostile_pictures.h"
#include "render/quicktime.h"
#include "support/pict_builder.h"
#include "zedpict_render.h"

namespace {

using zedtest::Bytes;
using zedtest::PictBuilder;
using zedtest::Rect;

// A host stream over bytes whose read or seek fails once, at call number failAt (counted from
// 1 over reads and seeks together), and then answers again.
struct FailingStream {
    const Bytes *bytes = nullptr;
    size_t pos = 0;
    int64_t calls = 0;
    // The default of -1 matches no call, because calls is already 1 at the first comparison.
    int64_t failAt = -1;
    int64_t failures = 0;

    bool failsNow() {
        // Only the one call whose number equals failAt fails. Later calls succeed again, so a
        // renderer that drops the error and reads on would finish with a normal status, which the
        // tests would notice.
        if (++calls != failAt) return false;
        ++failures;
        return true;
    }
    static int64_t read(void *user, void *buffer, size_t count) {
        auto *s = static_cast<FailingStream *>(user);
        if (s->failsNow()) return -1;
        // seek accepts positions beyond the end, so the comparison keeps the unsigned subtraction
        // from wrapping. At or past the end the read returns 0, which is distinct from the -1 of a
        // failure.
        const size_t left = s->pos < s->bytes->size() ? s->bytes->size() - s->pos : 0;
        const size_t n = std::min(count, left);
        std::memcpy(buffer, s->bytes->data() + s->pos, n);
        s->pos += n;
        return static_cast<int64_t>(n);
    }
    static int seek(void *user, int64_t position) {
        auto *s = static_cast<FailingStream *>(user);
        // failsNow runs first, so a seek to a negative position still counts as a call. A failed
        // seek leaves pos where it was.
        if (s->failsNow() || position < 0) return -1;
        s->pos = static_cast<size_t>(position);
        return 0;
    }
};

enum class Output { Lines, Svg, Pdf };

// The outcome of one run of drawThrough. drawStatus keeps its -1 when the open fails, as no
// drawing is tried then; callsAtOpen and calls let a test work out how many stream calls the
// drawing made.
struct Drawn {
    int openStatus = -1;
    int drawStatus = -1;  // of the lines or the document
    int64_t callsAtOpen = 0;
    int64_t calls = 0;
    std::string message;
};

// Takes the document's chunks and returns 0 so that writing goes on; only the status matters to
// these tests.
int discard(void *, const uint8_t *, size_t) {
    return 0;
}

// Opens the picture through a stream that fails at call `failAt` after the open's calls
// (0: never), then draws it whole.
Drawn drawThrough(const Bytes &pict, Output out, int64_t failAt, int64_t callsAtOpen) {
    Drawn d;
    FailingStream s;
    s.bytes = &pict;
    // Turns a call number relative to the open into an absolute one: with 5 calls at the open and
    // failAt 2, call 7 of the stream fails. Passing 0 for callsAtOpen counts from the very first
    // call, which is how a failure is placed inside the open.
    s.failAt = failAt > 0 ? callsAtOpen + failAt : -1;
    ZedRender *r = zedRenderNew();
    const ZedRenderStream stream{FailingStream::read, FailingStream::seek};
    d.openStatus = zedRenderOpenStream(r, &stream, &s);
    d.callsAtOpen = s.calls;
    if (d.openStatus == ZED_RENDER_OK) {
        ZedRenderInfo info;
        zedRenderGetInfo(r, &info);
        if (out == Output::Lines) {
            std::vector<uint8_t> line(size_t(info.width) * 3);
            d.drawStatus = ZED_RENDER_OK;
            // The loop stops at the first line that fails, so drawStatus holds that line's status
            // and is not overwritten by a later success.
            for (int32_t y = 0; y < info.height && d.drawStatus == ZED_RENDER_OK; ++y)
                d.drawStatus = zedRenderReadLines(r, ZED_RENDER_RGB, line.data(), 0, 1);
        } else {
            d.drawStatus = zedRenderWriteVector(
                r, out == Output::Svg ? ZED_RENDER_SVG : ZED_RENDER_PDF, discard, nullptr);
        }
    }
    // The message is copied into a string while the context still exists, since the context is
    // freed two steps later.
    d.message = zedRenderMessage(r);
    d.calls = s.calls;
    zedRenderFree(r);
    return d;
}

// One band of 8-bit pixels, 300 x 300: streamed through the line module a line at a time.
Bytes rasterPicture() {
    std::vector<Bytes> rows(300, Bytes(300));
    // Values wrap at 256 and differ along both axes: at x 100, y 1 the sum 305 is stored as 49.
    for (size_t y = 0; y < rows.size(); ++y)
        for (size_t x = 0; x < 300; ++x) rows[y][x] = uint8_t(x * 3 + y * 5);
    return zedtest::simpleIndexed8(300, 300, rows);
}

// Shapes past the first 64 KiB of the stream on a frame of several canvas bands.
Bytes drawingPicture() {
    const Rect frame{0, 0, 3000, 2000};
    PictBuilder p;
    p.header(frame).version2().headerOp(frame).clip(frame);
    // Each opcode takes 10 bytes, 2 for the code and 8 for the rectangle, so 8000 of them fill
    // 80000 bytes and pass 64 KiB. The largest bottom is 2899 + 50 and the largest right 1899 +
    // 60, both inside the frame.
    for (int i = 0; i < 8000; ++i) {
        const auto t = int16_t(i % 2900), l = int16_t((i * 7) % 1900);
        p.op(0x31).rect({t, l, int16_t(t + 50), int16_t(l + 60)});  // PaintRect
    }
    return p.end().bytes();
}

// Holds a function rather than the bytes, so a picture is built when its test runs and not when
// the cases are registered.
struct FailureCase {
    const char *name;
    Bytes (*picture)();
    Output output;
};

// GoogleTest finds this overload by argument lookup and prints the case's name in place of its raw
// bytes.
void PrintTo(const FailureCase &c, std::ostream *os) {
    *os << c.name;
}

class SourceFailsAfterOpen : public testing::TestWithParam<FailureCase> {};

// A first run without failures counts the stream calls made after the open. The drawing is then
// repeated once for each of those calls, with just that call failing. This relies on the renderer
// making the same calls in the same order each time, up to the failure.
TEST_P(SourceFailsAfterOpen, EveryFailedCallEndsTheDrawingWithAnIoError) {
    const FailureCase &c = GetParam();
    const Bytes pict = c.picture();
    const Drawn whole = drawThrough(pict, c.output, 0, 0);
    ASSERT_EQ(whole.openStatus, ZED_RENDER_OK) << whole.message;
    ASSERT_EQ(whole.drawStatus, ZED_RENDER_OK) << whole.message;
    const int64_t after = whole.calls - whole.callsAtOpen;
    // Without this check a drawing that had read everything during the open would leave the loop
    // below with nothing to test.
    ASSERT_GT(after, 1) << "the drawing reads the stream after the open";
    for (int64_t k = 1; k <= after; ++k) {
        const Drawn d = drawThrough(pict, c.output, k, whole.callsAtOpen);
        ASSERT_EQ(d.openStatus, ZED_RENDER_OK) << "call " << k;
        EXPECT_EQ(d.drawStatus, ZED_RENDER_ERR_IO)
            << "call " << k << " of " << after << ": " << d.message;
        EXPECT_NE(d.message.find("could not be read"), std::string::npos) << d.message;
    }
}

INSTANTIATE_TEST_SUITE_P(Hostile, SourceFailsAfterOpen,
                         testing::Values(FailureCase{"raster_lines", rasterPicture, Output::Lines},
                                         FailureCase{"drawing_lines", drawingPicture,
                                                     Output::Lines},
                                         FailureCase{"drawing_svg", drawingPicture, Output::Svg},
                                         FailureCase{"drawing_pdf", drawingPicture, Output::Pdf},
                                         FailureCase{"raster_svg", rasterPicture, Output::Svg}),
                         [](const auto &info) { return std::string(info.param.name); });

// Walks the failure through the calls the open itself makes. An open that took a failed read for
// the end of the data might accept a shortened picture, so the status must be the I/O error.
TEST(SourceFailsInTheOpen, IsAnIoErrorNotAnotherPicture) {
    const Bytes pict = drawingPicture();
    const Drawn whole = drawThrough(pict, Output::Lines, 0, 0);
    for (int64_t k = 1; k <= whole.callsAtOpen; ++k) {
        const Drawn d = drawThrough(pict, Output::Lines, k, 0);
        EXPECT_EQ(d.openStatus, ZED_RENDER_ERR_IO) << "call " << k << ": " << d.message;
    }
}

// Opens the picture with a work bound (0: none) and a fit size; the open's status.
int openWithWork(const Bytes &pict, int64_t work, int32_t fit = 0, std::string *message = nullptr) {
    ZedRender *r = zedRenderNew();
    // Both limits go in before the open, where the work is checked. The expectations are
    // non-fatal, so the context is still freed if one fails.
    EXPECT_EQ(zedRenderSetWorkLimit(r, work), ZED_RENDER_OK);
    EXPECT_EQ(zedRenderSetFitSize(r, fit, fit), ZED_RENDER_OK);
    const int s = zedRenderOpenMemory(r, pict.data(), pict.size());
    if (message) *message = zedRenderMessage(r);
    zedRenderFree(r);
    return s;
}

// A null context, a negative bound and a bound set once a picture is open are each refused with
// the argument error.
TEST(WorkLimit, IsSetBeforeThePictureAndNotNegative) {
    ZedRender *r = zedRenderNew();
    EXPECT_EQ(zedRenderSetWorkLimit(nullptr, 1), ZED_RENDER_ERR_ARGUMENT);
    EXPECT_EQ(zedRenderSetWorkLimit(r, -1), ZED_RENDER_ERR_ARGUMENT);
    const Bytes pict = zedtest::hostileFrame(64);
    ASSERT_EQ(zedRenderOpenMemory(r, pict.data(), pict.size()), ZED_RENDER_OK);
    EXPECT_EQ(zedRenderSetWorkLimit(r, 1000), ZED_RENDER_ERR_ARGUMENT);
    zedRenderFree(r);
}

struct FloodCase {
    const char *name;
    Bytes picture;
};

// Each flood is opened three ways: with a bound it must exceed, with 0 meaning none, and with the
// same bound at a 64-pixel fit. The smallest filled rectangle is 770 pixels a side, so 4000 of
// them cover over 2.3 billion pixels against a bound of 400 million. At 64 pixels the whole frame
// is 4096 pixels, and 4000 rectangles cover at most about 16 million.
TEST(WorkLimit, FloodsFailTheOpenPastTheBoundAndFitTheirOutputSize) {
    const std::vector<FloodCase> cases = {
        {"filled rectangles", zedtest::hostileRectangles(1024, 4000, false)},
        {"framed rectangles", zedtest::hostileRectangles(1024, 40000, true)},
        {"polygons", zedtest::hostilePolygons(1024, 4, 16381)},
    };
    constexpr int64_t kBound = 400'000'000;
    for (const FloodCase &c : cases) {
        std::string message;
        EXPECT_EQ(openWithWork(c.picture, kBound, 0, &message), ZED_RENDER_ERR_TOO_LARGE) << c.name;
        EXPECT_NE(message.find("more work than the host allows"), std::string::npos) << message;
        EXPECT_EQ(openWithWork(c.picture, 0), ZED_RENDER_OK) << c.name;
        // Drawn at a 64-pixel thumbnail, the same opcodes touch far fewer pixels.
        EXPECT_EQ(openWithWork(c.picture, kBound, 64, &message), ZED_RENDER_OK)
            << c.name << ": " << message;
    }
    // An ordinary picture costs about its pixels.
    EXPECT_EQ(openWithWork(zedtest::hostileFrame(1000), 4'000'000), ZED_RENDER_OK);
}

TEST(WorkLimit, ABoundPerPixelGrowsWithTheOutput) {
    // 4000 rectangles covering most of a 1024 x 1024 frame: about 4 Gi units at its own size.
    const Bytes flood = zedtest::hostileRectangles(1024, 4000, false);
    const Bytes frame = zedtest::hostileFrame(1000);
    // The picture is held by reference, so flood and frame must outlive the table.
    struct Case {
        const char *name;
        const Bytes &picture;
        int64_t limit, perPixel;
        double dpi;
        int status;
    };
    // The cases show that the larger of the two bounds applies. For the frame of 1000 x 1000, 4 a
    // pixel gives 4 million, which overrides the fixed 1000; with 0 a pixel the fixed 1000 stands
    // and the open fails. A fixed limit of 0 does not lift the bound per pixel, as the first flood
    // shows.
    const Case cases[] = {
        {"flood, 16 a pixel", flood, 0, 16, 0, ZED_RENDER_ERR_TOO_LARGE},
        {"flood, 16 a pixel or a larger bound", flood, int64_t{1} << 40, 16, 0, ZED_RENDER_OK},
        {"frame, 16 a pixel", frame, 0, 16, 0, ZED_RENDER_OK},
        {"frame at 4x, 16 a pixel", frame, 0, 16, 288, ZED_RENDER_OK},
        {"frame, 4 a pixel over a small bound", frame, 1000, 4, 0, ZED_RENDER_OK},
        {"frame, a small bound and none a pixel", frame, 1000, 0, 0, ZED_RENDER_ERR_TOO_LARGE},
    };
    for (const Case &c : cases) {
        ZedRender *r = zedRenderNew();
        ASSERT_EQ(zedRenderSetWorkLimit(r, c.limit), ZED_RENDER_OK);
        ASSERT_EQ(zedRenderSetWorkPerPixel(r, c.perPixel), ZED_RENDER_OK);
        ASSERT_EQ(zedRenderSetDpi(r, c.dpi), ZED_RENDER_OK);
        EXPECT_EQ(zedRenderOpenMemory(r, c.picture.data(), c.picture.size()), c.status)
            << c.name << ": " << zedRenderMessage(r);
        // Like the fixed bound, the bound per pixel can no longer be changed once a picture is
        // open.
        if (c.status == ZED_RENDER_OK) {
            EXPECT_EQ(zedRenderSetWorkPerPixel(r, 1), ZED_RENDER_ERR_ARGUMENT) << "after the open";
        }
        zedRenderFree(r);
    }
    EXPECT_EQ(zedRenderSetWorkPerPixel(nullptr, 1), ZED_RENDER_ERR_ARGUMENT);
    ZedRender *r = zedRenderNew();
    EXPECT_EQ(zedRenderSetWorkPerPixel(r, -1), ZED_RENDER_ERR_ARGUMENT);
    zedRenderFree(r);
}

// A sink that only adds up the length of the chunks, so even a huge document would take no memory
// in the test itself.
struct Document {
    size_t bytes = 0;
    static int count(void *user, const uint8_t *, size_t len) {
        static_cast<Document *>(user)->bytes += len;
        return 0;
    }
};

// The open succeeds, because the limit belongs to the vector writer: it must give up on the
// rectangles in both formats. About a thousand spans on 4096 rows would be some 4 million
// rectangles.
TEST(HostileVector, PolygonOfTooManyRectanglesFailsTheDocumentInBoundedMemory) {
    // 2000 points zigzagging across 4096 x 4096: a thousand spans on each of 4096 rows.
    const Bytes pict = zedtest::hostilePolygons(4096, 1, 2000);
    for (int format : {ZED_RENDER_SVG, ZED_RENDER_PDF}) {
        ZedRender *r = zedRenderNew();
        ASSERT_EQ(zedRenderOpenMemory(r, pict.data(), pict.size()), ZED_RENDER_OK);
        Document doc;
        EXPECT_EQ(zedRenderWriteVector(r, format, Document::count, &doc), ZED_RENDER_ERR_TOO_LARGE);
        EXPECT_NE(std::string(zedRenderMessage(r)).find("more rectangles than a vector document"),
                  std::string::npos)
            << zedRenderMessage(r);
        zedRenderFree(r);
    }
    // A polygon of few rows and points is drawn as ever.
    const Bytes small = zedtest::hostilePolygons(256, 1, 64);
    ZedRender *r = zedRenderNew();
    ASSERT_EQ(zedRenderOpenMemory(r, small.data(), small.size()), ZED_RENDER_OK);
    Document doc;
    EXPECT_EQ(zedRenderWriteVector(r, ZED_RENDER_SVG, Document::count, &doc), ZED_RENDER_OK);
    EXPECT_GT(doc.bytes, 1000u);
    zedRenderFree(r);
}

// Each image is accepted by the open on its own; it is their sum that the document refuses. The
// limit therefore has to be kept across images and not checked for one at a time.
TEST(HostileVector, QuickTimeImagesCountTowardsTheDocumentsPixels) {
    // Three images of 4096 x 4096 pixels: 48 Mi pixels a document would keep till its end.
    const Bytes pict = zedtest::hostileQuickTimePng(4096, 3);
    ZedRender *r = zedRenderNew();
    ASSERT_EQ(zedRenderOpenMemory(r, pict.data(), pict.size()), ZED_RENDER_OK);
    Document doc;
    EXPECT_EQ(zedRenderWriteVector(r, ZED_RENDER_PDF, Document::count, &doc),
              ZED_RENDER_ERR_TOO_LARGE);
    EXPECT_NE(std::string(zedRenderMessage(r)).find("larger than a vector document holds"),
              std::string::npos)
        << zedRenderMessage(r);
    zedRenderFree(r);
}

// The open still succeeds, with a warning, and the message must name the byte offset of the
// damaged opcode rather than repeat the length it declared.
TEST(HostileLengths, DamageIsReportedAtTheOpcodeWhoseLengthRunsPastTheEnd) {
    const uint32_t length = 1727351073u;
    const Bytes pict = zedtest::hostileLongLength(length);
    // The file must be longer than 64 KiB, so that the opcode is met before a reader buffering
    // that much has seen the end.
    ASSERT_GT(pict.size(), size_t{64} << 10);
    // The opcode: 0x8100 and its long length.
    const uint8_t op[6] = {
        0x81,           0x00, uint8_t(length >> 24), uint8_t(length >> 16), uint8_t(length >> 8),
        uint8_t(length)};
    // The six bytes are 81 00 66 F5 49 21, high byte first. The filling around the opcode is
    // zeros, so the search finds the opcode itself, and its index is the offset expected in the
    // message.
    const auto at = std::search(pict.begin(), pict.end(), op, op + 6);
    ASSERT_NE(at, pict.end());
    const std::string offset = std::to_string(at - pict.begin());
    ZedRender *r = zedRenderNew();
    ASSERT_EQ(zedRenderOpenMemory(r, pict.data(), pict.size()), ZED_RENDER_OK);
    EXPECT_TRUE(zedRenderHasWarning(r));
    const std::string message = zedRenderMessage(r);
    EXPECT_NE(message.find("at byte " + offset + ":"), std::string::npos) << message;
    EXPECT_EQ(message.find(std::to_string(length)), std::string::npos) << message;
    zedRenderFree(r);
}

TEST(HostileQuickTime, OpenDescribesWithoutDecodingAndBandsDecodeOnce) {
    // Three images of 2100 x 2100 pixels: two bands of the canvas, both drawing each image.
    const Bytes pict = zedtest::hostileQuickTimePng(2100, 3);
    ZedRender *r = zedRenderNew();
    // The counter is read before the open and compared by difference, so decodes made by earlier
    // tests do not matter.
    const uint64_t before = zed::render::quickTimeDecodes();
    ASSERT_EQ(zedRenderOpenMemory(r, pict.data(), pict.size()), ZED_RENDER_OK)
        << zedRenderMessage(r);
    ZedRenderInfo info;
    ASSERT_EQ(zedRenderGetInfo(r, &info), ZED_RENDER_OK);
    EXPECT_STREQ(info.quickTimeCodec, "png ");
    EXPECT_EQ(zed::render::quickTimeDecodes(), before) << "the open decoded the image";
    std::vector<uint8_t> line(size_t(info.width) * 3);
    for (int32_t y = 0; y < info.height; ++y) {
        ASSERT_EQ(zedRenderReadLines(r, ZED_RENDER_RGB, line.data(), 0, 1), ZED_RENDER_OK);
        if (y % 700 == 0) {
            EXPECT_EQ(line[3 * 2099], 40) << y;
            EXPECT_EQ(line[3 * 2099 + 1], 120) << y;
            EXPECT_EQ(line[3 * 2099 + 2], 200) << y;
        }
    }
    // Three images on two bands would take six decodes if each band decoded for itself; a count of
    // three means that the second band reuses the first one's pixels.
    EXPECT_EQ(zed::render::quickTimeDecodes(), before + 3) << "decoded once a band";
    zedRenderFree(r);
}

// The 33,547,264 pixels must be refused from the image's description alone: the open returns the
// QuickTime error, the message gives the dimensions, and the decode counter stays where it was.
TEST(HostileQuickTime, ImageBeyondTheBoundFailsTheOpenUndecoded) {
    // 5792 x 5792 pixels of one colour in 110 KB of deflate.
    const Bytes pict = zedtest::hostileQuickTimePng(5792, 1);
    ASSERT_LT(pict.size(), size_t{1} << 20);
    ZedRender *r = zedRenderNew();
    const uint64_t before = zed::render::quickTimeDecodes();
    EXPECT_EQ(zedRenderOpenMemory(r, pict.data(), pict.size()), ZED_RENDER_ERR_QUICKTIME);
    EXPECT_NE(std::string(zedRenderMessage(r)).find("5792 x 5792 pixels exceed"), std::string::npos)
        << zedRenderMessage(r);
    EXPECT_EQ(zed::render::quickTimeDecodes(), before);
    zedRenderFree(r);
}

// The lines of a picture opened from memory, hashed (FNV-1a), or the failing status.
uint64_t linesHash(const Bytes &pict, int32_t fit) {
    ZedRender *r = zedRenderNew();
    zedRenderSetFitSize(r, fit, fit);
    uint64_t h = 1469598103934665603ull;
    if (zedRenderOpenMemory(r, pict.data(), pict.size()) != ZED_RENDER_OK) {
        zedRenderFree(r);
        return 0;
    }
    ZedRenderInfo info;
    zedRenderGetInfo(r, &info);
    std::vector<uint8_t> line(size_t(info.width) * 3);
    for (int32_t y = 0; y < info.height; ++y) {
        if (zedRenderReadLines(r, ZED_RENDER_RGB, line.data(), 0, 1) != ZED_RENDER_OK) {
            h = 0;
            break;
        }
        for (uint8_t b : line) h = (h ^ b) * 1099511628211ull;
    }
    zedRenderFree(r);
    return h;
}

TEST(RenderThreads, ContextsOnThreadsDrawWhatOneThreadDraws) {
    // QuickTime images (the decoder's library loaded on first use), polygons and pixel data,
    // drawn at once on eight threads, each its own contexts.
    const std::vector<Bytes> pictures = {zedtest::hostileQuickTimePng(300, 2),
                                         zedtest::hostilePolygons(400, 2, 300), rasterPicture(),
                                         zedtest::hostileRectangles(300, 50, true)};
    std::vector<uint64_t> expected;
    // The reference hashes come from this thread alone, before any other starts, and a 0 among
    // them stops the test, so that two equal failures cannot pass as a match.
    for (const Bytes &p : pictures) expected.push_back(linesHash(p, 200));
    for (uint64_t h : expected) ASSERT_NE(h, 0u);
    // All eight slots exist before the threads start and each thread appends only to its own, so
    // no lock is needed. The pictures are shared but only read.
    std::vector<std::vector<uint64_t>> got(8);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < got.size(); ++t) {
        // t is captured by value because the loop goes on changing it. The start is rotated by t,
        // so thread 5 begins with picture 1 and different pictures are drawn at the same time.
        threads.emplace_back([&, t] {
            for (size_t k = 0; k < pictures.size(); ++k)
                got[t].push_back(linesHash(pictures[(k + t) % pictures.size()], 200));
        });
    }
    // All threads must be joined before got is read and before the captured locals go away.
    for (std::thread &t : threads) t.join();
    for (size_t t = 0; t < got.size(); ++t)
        for (size_t k = 0; k < pictures.size(); ++k)
            EXPECT_EQ(got[t][k], expected[(k + t) % pictures.size()]) << t << " " << k;
}

}  // namespace
