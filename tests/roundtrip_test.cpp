// Pictures written through the module and read back through its own reader: every depth,
// compression and lineMode, many widths and resolutions. Where a lineMode keeps every bit the
// samples come back exactly; where it drops bits, the kept bits come back.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "api/context.h"
#include "support/mem_io.h"
#include "support/oracles.h"

using namespace zedtest;

namespace {

using Bytes = std::vector<uint8_t>;

struct Depth {
    const char *name;
    int16_t colorType, bits;
    int16_t maxWidth;
};

constexpr Depth kDepths[] = {
    {"1", 0, 1, 16383}, {"2", 2, 2, 16383},  {"4", 2, 4, 16383},
    {"8", 2, 8, 16383}, {"16", 3, 5, 16383}, {"32", 3, 8, 8191},
};

int pixelBits(const Depth &d) {
    return d.colorType == 3 ? (d.bits == 5 ? 16 : 32) : d.bits;
}

// Host line sizes: packed bits only for 1-bit lineMode 0; RGB three bytes a pixel.
size_t writeLineBytes(const Depth &d, int16_t width, int16_t lineMode) {
    return zedtest::hostLineBytes(d.bits, d.colorType == 3 ? 3 : 1, width, lineMode);
}

// The bytes of a written host line that reach the file.
size_t usedBytes(const Depth &d, int16_t width, int16_t lineMode) {
    const int bits = pixelBits(d);
    if (bits < 8 && lineMode == 0) return (static_cast<size_t>(width) * bits + 7) / 8;
    if (bits == 16 && lineMode == 0) return 2u * width;
    return writeLineBytes(d, width, lineMode);
}

uint8_t scaled(unsigned v, int bits) {
    const unsigned m = (1u << bits) - 1;
    return static_cast<uint8_t>((v * 255 + (m >> 1)) / m);
}

// What reading in the same lineMode gives for the written line.
Bytes expectedLine(const Depth &d, int16_t width, int16_t lineMode, const Bytes &written) {
    const int bits = pixelBits(d);
    const size_t w = static_cast<size_t>(width);
    Bytes out;
    if (bits < 8) {
        if (lineMode == 0) return Bytes(written.begin(), written.begin() + usedBytes(d, width, 0));
        const unsigned mask = (1u << bits) - 1;
        for (size_t i = 0; i < w; ++i) {
            const uint8_t b = written[i];
            if (lineMode == 1) {
                out.push_back(static_cast<uint8_t>(b & mask));
            } else if (lineMode == 2) {
                out.push_back(static_cast<uint8_t>(b & (mask << (8 - bits))));
            } else {
                out.push_back(scaled(b >> (8 - bits), bits));
            }
        }
        return out;
    }
    if (bits == 8 || bits == 32) return written;
    // 16-bit: read back as red, green, blue with the low three bits of each clear.
    for (size_t i = 0; i < w; ++i) {
        if (lineMode == 0) {
            const uint8_t hi = written[2 * i], lo = written[2 * i + 1];
            out.push_back(static_cast<uint8_t>((hi & 0x7C) << 1));
            out.push_back(static_cast<uint8_t>(((hi & 0x03) << 6) | ((lo & 0xE0) >> 2)));
            out.push_back(static_cast<uint8_t>(lo << 3));
        } else {
            for (int k = 0; k < 3; ++k)
                out.push_back(static_cast<uint8_t>(written[3 * i + k] & 0xF8));
        }
    }
    return out;
}

// ImageInfo.compression as a reader reports it: by packType, or 0 for rows below 8 bytes.
int16_t expectedCompression(const Depth &d, int16_t width, int16_t compression) {
    const int bits = pixelBits(d);
    int32_t rowBytes;
    if (bits == 32) {
        rowBytes = 4 * width;
    } else if (bits == 16) {
        rowBytes = 2 * width;
    } else {
        rowBytes = ((width * bits + 7) / 8 + 1) & ~1;
    }
    if (rowBytes < 8) return 0;
    if (bits == 1) return 2;  // version 1: always PackBits
    if (bits == 32) return compression == 2 ? 2 : 0;
    return compression == 0 ? 0 : 2;
}

// Closes a handle that a failed check left open, so that later cases find free slots.
struct Closer {
    int16_t &handle;
    ~Closer() {
        if (handle >= 0) (void)ZEDCLOSE(handle);
    }
};

struct Outcome {
    std::string failure;  // empty when the picture read back as written
};

#define CHECK_EQ_OR_RETURN(a, b, what)                                    \
    do {                                                                  \
        if (!((a) == (b)))                                                \
            return Outcome{std::string(what) + ": " + std::to_string(a) + \
                           " != " + std::to_string(b)};                   \
    } while (0)

Outcome roundTrip(const Depth &d, int16_t compression, int16_t lineMode, int16_t width,
                  int16_t height, int32_t dpi, std::mt19937 &rng) {
    MemFile f;
    ImageInfo info{};
    info.width = width;
    info.height = height;
    info.colorType = d.colorType;
    info.bitsPerSample = d.bits;
    info.compression = compression;
    int16_t h = f.create(info);
    Closer closeWritten{h};
    CHECK_EQ_OR_RETURN(h >= 0, true, "create " + std::to_string(h));
    CHECK_EQ_OR_RETURN(ZEDCONTROL(h, ZED_CTL_LINE_MODE, lineMode, 0, nullptr), 0, "line mode");
    uint16_t lineBytes = 0;
    (void)ZEDCONTROL(h, ZED_CTL_LINE_SIZE, 0, 0, &lineBytes);
    CHECK_EQ_OR_RETURN(lineBytes, writeLineBytes(d, width, lineMode), "write line size");

    // A palette of random colours for indexed pictures.
    Bytes palette(768);
    for (uint8_t &b : palette) b = static_cast<uint8_t>(rng());
    CHECK_EQ_OR_RETURN(ZEDCONTROL(h, ZED_CTL_PALETTE, 0, 0, palette.data()), 0, "palette");
    int32_t res[2] = {dpi, dpi};
    CHECK_EQ_OR_RETURN(ZEDCONTROL(h, ZED_CTL_RESOLUTION, 3, 0, res), 0, "resolution");

    // Random lines with runs, so that packed rows hold repeats as well as literals.
    Bytes image(static_cast<size_t>(lineBytes) * height);
    for (size_t i = 0; i < image.size();) {
        const size_t run = 1 + rng() % (rng() % 2 ? 1 : 40);
        const auto v = static_cast<uint8_t>(rng());
        for (size_t k = 0; k < run && i < image.size(); ++k) image[i++] = v;
    }
    // Lines go in two calls when there are several, the second of all the rest.
    const int16_t first = height > 1 ? 1 : height;
    CHECK_EQ_OR_RETURN(ZEDPUTLINE(h, first, image.data(), 0), 0, "put");
    if (height > first) {
        CHECK_EQ_OR_RETURN(
            ZEDPUTLINE(h, static_cast<int16_t>(height - first), image.data() + lineBytes, 0), 0,
            "put rest");
    }
    const int16_t closed = ZEDCLOSE(h);
    h = -1;
    CHECK_EQ_OR_RETURN(closed, 0, "close");

    MemFile r(f.data);
    ImageInfo got{};
    int16_t rh = r.openForReading(got);
    Closer closeRead{rh};
    CHECK_EQ_OR_RETURN(rh >= 0, true, "open for reading " + std::to_string(rh));
    CHECK_EQ_OR_RETURN(got.width, width, "width");
    CHECK_EQ_OR_RETURN(got.height, height, "height");
    CHECK_EQ_OR_RETURN(got.colorType, d.bits == 1 ? 0 : d.colorType, "colorType");
    CHECK_EQ_OR_RETURN(got.bitsPerSample, d.bits, "bitsPerSample");
    CHECK_EQ_OR_RETURN(got.compression, expectedCompression(d, width, compression), "compression");

    int32_t readRes[2] = {-1, -1};
    CHECK_EQ_OR_RETURN(ZEDCONTROL(rh, ZED_CTL_RESOLUTION, 3, 0, readRes), 0, "read resolution");
    const int32_t expectDpi = d.bits == 1 ? 72 : dpi;  // version 1 stores no resolution
    CHECK_EQ_OR_RETURN(readRes[0], expectDpi, "hRes");
    CHECK_EQ_OR_RETURN(readRes[1], expectDpi, "vRes");

    CHECK_EQ_OR_RETURN(ZEDCONTROL(rh, ZED_CTL_LINE_MODE, lineMode, 0, nullptr), 0, "read mode");
    uint16_t readBytes = 0;
    (void)ZEDCONTROL(rh, ZED_CTL_LINE_SIZE, 0, 0, &readBytes);
    Bytes lines(static_cast<size_t>(readBytes) * height + 16, 0xA5);
    CHECK_EQ_OR_RETURN(ZEDGETLINE(rh, height, lines.data(), 0), 0, "get");
    for (int16_t y = 0; y < height; ++y) {
        const Bytes written(image.begin() + static_cast<long>(y) * lineBytes,
                            image.begin() + static_cast<long>(y + 1) * lineBytes);
        const Bytes want = expectedLine(d, width, lineMode, written);
        const Bytes have(
            lines.begin() + static_cast<long>(y) * readBytes,
            lines.begin() + static_cast<long>(y) * readBytes + static_cast<long>(want.size()));
        if (have != want) return Outcome{"line " + std::to_string(y) + " differs"};
    }

    // The palette: the host's triples for indexed pictures, one entry per pixel value.
    if (d.colorType == 2) {
        CHECK_EQ_OR_RETURN(ZEDCONTROL(rh, ZED_CTL_LINE_MODE, 1, 0, nullptr), 0, "index mode");
        Bytes back(768, 0);
        CHECK_EQ_OR_RETURN(ZEDCONTROL(rh, ZED_CTL_PALETTE, 0, 0, back.data()), 0, "query");
        const size_t n = 3u << d.bits;
        if (!std::equal(back.begin(), back.begin() + static_cast<long>(n), palette.begin())) {
            return Outcome{"palette differs"};
        }
    }
    const int16_t closedRead = ZEDCLOSE(rh);
    rh = -1;
    CHECK_EQ_OR_RETURN(closedRead, 0, "close reading");
    return {};
}

bool lineReadingBuilt() {
    MemFile f;
    ImageInfo info{};
    info.width = 2;
    info.height = 1;
    info.colorType = 2;
    info.bitsPerSample = 8;
    const int16_t h = f.create(info);
    const uint8_t line[2] = {1, 2};
    (void)ZEDPUTLINE(h, 1, line, 0);
    (void)ZEDCLOSE(h);
    MemFile r(f.data);
    ImageInfo got{};
    const int16_t rh = r.openForReading(got);
    uint8_t back[2] = {};
    const bool built = rh >= 0 && ZEDGETLINE(rh, 1, back, 0) != ZED_ERR_UNSUPPORTED;
    if (rh >= 0) (void)ZEDCLOSE(rh);
    return built;
}

// Test output names the case, not its bytes.
void PrintTo(const Depth &c, std::ostream *os) {
    *os << c.name;
}

class RoundTrip : public ::testing::TestWithParam<Depth> {
  protected:
    void SetUp() override {
        if (!lineReadingBuilt()) GTEST_SKIP() << "line reading is not built";
    }
    void TearDown() override { EXPECT_EQ(zed::testhooks::liveAllocations(), 0); }
};

TEST_P(RoundTrip, EveryCompressionLineModeAndWidthReadsBack) {
    const Depth &d = GetParam();
    std::vector<int16_t> widths;
    for (int16_t w = 1; w <= 40; ++w) widths.push_back(w);
    for (int16_t w : {250, 251, 252, 1000}) widths.push_back(w);
    widths.push_back(d.maxWidth);
    // Resolutions at, above and below 72 dpi; each case takes the next one.
    const int32_t resolutions[] = {72, 144, 300, 50, 96, 600, 1, 2400, 65535, 37};
    std::mt19937 rng(static_cast<uint32_t>(d.bits * 131 + d.colorType));
    size_t next = 0;
    int failures = 0;
    for (int16_t compression = 0; compression <= 2; ++compression) {
        for (int16_t lineMode = 0; lineMode <= 3; ++lineMode) {
            for (int16_t width : widths) {
                for (int16_t height : {1, 2, 5}) {
                    if (width == d.maxWidth && height == 5) continue;
                    int32_t dpi = resolutions[next++ % std::size(resolutions)];
                    // A frame must fit 16 bits: wide pictures at low resolutions are refused.
                    if (72.0 * width / dpi > 32000) dpi = 72;
                    const Outcome o = roundTrip(d, compression, lineMode, width, height, dpi, rng);
                    if (!o.failure.empty() && ++failures <= 20) {
                        ADD_FAILURE() << d.name << "-bit, compression " << compression
                                      << ", lineMode " << lineMode << ", " << width << " x "
                                      << height << " at " << dpi << " dpi: " << o.failure;
                    }
                }
            }
        }
    }
    EXPECT_EQ(failures, 0);
}

INSTANTIATE_TEST_SUITE_P(Depths, RoundTrip, ::testing::ValuesIn(kDepths),
                         [](const auto &info) { return std::string("bits") + info.param.name; });

}  // namespace
