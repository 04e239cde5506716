// Host line conversion: sample widening through tables built at compile time, 16-bit and 32-bit
// direct pixels to red, green, blue (and alpha), and the copies of the packed layouts.
#include "read/convert.h"

#include <cstring>

#include "pict/checks.h"
#include "pict/kernels.h"
#include "pict/rowformat.h"
#include "read/reader.h"

namespace zed {

namespace {

constexpr int16_t kInvertFlag = ZED_LINE_INVERT;

// Host byte for sample value v of `bits` bits in line mode 1 (the value), 2 (the value in the
// top bits) or 3 (scaled to 0..255, rounded).
constexpr uint8_t widenedSample(unsigned v, int bits, int mode, bool invertSamples) {
    const unsigned m = (1u << bits) - 1;
    const unsigned u = invertSamples ? m - v : v;
    switch (mode) {
        case 1:
            return static_cast<uint8_t>(u);
        case 2:
            return static_cast<uint8_t>((u << (8 - bits)) & 0xFF);
        default:
            return static_cast<uint8_t>((u * 255 + (m >> 1)) / m);
    }
}

// Host bytes of every sample value, one table per depth, line mode (1 to 3) and inversion, all
// built by the compiler: they are read only, shared by every picture and every thread.
struct SampleTable {
    uint8_t value[16];
};

constexpr SampleTable makeSampleTable(int bits, int mode, bool invertSamples) {
    SampleTable t{};
    for (unsigned v = 0; v < (1u << bits); ++v)
        t.value[v] = widenedSample(v, bits, mode, invertSamples);
    return t;
}

// Indexed by 2 * (mode - 1) + inverted.
template <int kBits>
inline constexpr SampleTable kSampleTables[6] = {
    makeSampleTable(kBits, 1, false), makeSampleTable(kBits, 1, true),
    makeSampleTable(kBits, 2, false), makeSampleTable(kBits, 2, true),
    makeSampleTable(kBits, 3, false), makeSampleTable(kBits, 3, true),
};

uint32_t minU(uint32_t a, uint32_t b) {
    return a < b ? a : b;
}

uint32_t widthOf(const PictureReading &ctx) {
    return ctx.width > 0 ? uint32_t(ctx.width) : 0;
}

// The conversions a geometry chooses from. Each writes exactly g.lineBytes bytes: the
// converted pixels, then zeros.

void zeroAfter(const LineGeometry &g, uint8_t *dst, uint32_t written) {
    std::memset(dst + written, 0, g.lineBytes - written);
}

void convertNothing(const LineGeometry &g, const uint8_t *, uint8_t *dst) {
    std::memset(dst, 0, g.lineBytes);
}

// Packed as stored; a 1-bit line comes with every bit inverted (1 is white).
void copyInvertedRow(const LineGeometry &g, const uint8_t *row, uint8_t *dst) {
    copyInverted(dst, row, g.lineBytes);
}

void copyRow(const LineGeometry &g, const uint8_t *row, uint8_t *dst) {
    std::memcpy(dst, row, g.lineBytes);
}

// One byte per sample, or the packed bytes in mode 4096.
void widenSamples(const LineGeometry &g, const uint8_t *row, uint8_t *dst) {
    expandSamples(dst, row, g.pixels, g.pixelSize, g.lineMode);
}

void convertWords(const LineGeometry &g, const uint8_t *row, uint8_t *dst) {
    wordsToPixels(dst, g.pixelBytes, row, g.pixels);
    zeroAfter(g, dst, g.pixels * g.pixelBytes);
}

// Component planes g.planeStride bytes apart; pixels beyond the plane width, and planes the
// row does not hold, are zero.
void convertPlanes(const LineGeometry &g, const uint8_t *row, uint8_t *dst) {
    planesToPixels(dst, g.pixelBytes, row + g.planes[0], row + g.planes[1], row + g.planes[2],
                   row + g.planes[3], g.pixels);
    zeroAfter(g, dst, g.pixels * g.pixelBytes);
}

// Three bytes per pixel: red, green, blue as stored; no alpha is kept.
void convertThreeBytes(const LineGeometry &g, const uint8_t *row, uint8_t *dst) {
    const uint32_t out = g.pixelBytes;
    if (out == 3) {
        std::memcpy(dst, row, 3 * g.pixels);
    } else {
        for (uint32_t j = 0; j < g.pixels; ++j) {
            dst[out * j] = row[3 * j];
            if (out == 4) {
                dst[4 * j + 1] = row[3 * j + 1];
                dst[4 * j + 2] = row[3 * j + 2];
                dst[4 * j + 3] = 0;
            }
        }
    }
    zeroAfter(g, dst, g.pixels * out);
}

// Whole pixels of four bytes: alpha (or pad), red, green, blue.
void convertFourBytes(const LineGeometry &g, const uint8_t *row, uint8_t *dst) {
    argbToPixels(dst, g.pixelBytes, row, g.pixels);
    zeroAfter(g, dst, g.pixels * g.pixelBytes);
}

// The planes of packType 4 in g: the offsets of red, green, blue and alpha (cmpCount 4 holds
// alpha, red, green, blue) and how many pixels they give. Planes a line does not use, or the
// row buffer cannot hold, stand in as the row's start: never read, always valid.
void placePlanes(LineGeometry &g, const PixMap &pm, uint32_t n) {
    const uint32_t stride = g.planeStride;
    const uint32_t count = pm.cmpCount > 0 ? uint32_t(pm.cmpCount) : 0;
    const uint32_t fit = stride ? minU(count, kRowBufferBytes / stride) : 0;
    auto plane = [&](uint32_t k) { return k < fit ? k * stride : 0; };
    const uint32_t first = pm.cmpCount == 4 ? 1 : 0;
    g.planes[0] = plane(first);
    g.planes[1] = plane(first + 1);
    g.planes[2] = plane(first + 2);
    g.planes[3] = plane(0);
    const uint32_t used = first + (g.pixelBytes >= 3 ? 3 : 1);
    g.pixels = used <= fit ? minU(n, stride) : 0;
}

// What a geometry's conversion reads of the row and writes of the line: within the row
// buffer and the host line, whatever the pixel map claims.
[[maybe_unused]] bool withinBuffers(const LineGeometry &g) {
    uint32_t read = 0, written = g.lineBytes;
    if (g.convert == widenSamples) {
        const bool packed = lineLayout(g.lineMode).mode == 0;
        const uint32_t bytes =
            static_cast<uint32_t>((uint64_t{g.pixels} * uint32_t(g.pixelSize) + 7) / 8);
        read = bytes;
        written = packed ? bytes : g.pixels;
    } else if (g.convert == copyRow || g.convert == copyInvertedRow) {
        read = g.lineBytes;
    } else if (g.convert == convertPlanes) {
        for (uint32_t k = 0; k < 4; ++k)
            read = g.planes[k] + g.pixels > read ? g.planes[k] + g.pixels : read;
        written = g.pixels * g.pixelBytes;
    } else if (g.convert != convertNothing) {
        const uint32_t stored = g.convert == convertWords        ? 2
                                : g.convert == convertThreeBytes ? 3
                                                                 : 4;
        read = stored * g.pixels;
        written = g.pixels * g.pixelBytes;
    }
    return read <= kRowBufferBytes && written <= g.lineBytes;
}

}  // namespace

LineLayout lineLayout(int16_t lineMode) {
    const bool invert = lineMode >= kInvertFlag;
    const int mode = invert ? lineMode - kInvertFlag : lineMode;
    return {mode >= 0 && mode <= 3 ? mode : 3, invert};
}

void expandSamples(uint8_t *dst, const uint8_t *src, uint32_t count, int bits, int16_t lineMode) {
    if (bits != 1 && bits != 2 && bits != 4) return;
    const LineLayout layout = lineLayout(lineMode);
    if (layout.mode == 0) {
        const uint32_t n = static_cast<uint32_t>((uint64_t{count} * bits + 7) / 8);
        if (layout.invertSamples) {
            copyInverted(dst, src, n);
        } else {
            std::memcpy(dst, src, n);
        }
        return;
    }
    const int table = 2 * (layout.mode - 1) + (layout.invertSamples ? 1 : 0);
    const uint8_t *values = bits == 1   ? kSampleTables<1>[table].value
                            : bits == 2 ? kSampleTables<2>[table].value
                                        : kSampleTables<4>[table].value;
    // Whole source bytes through the kernel, then the samples of a last partial byte.
    const uint32_t perByte = 8 / uint32_t(bits);
    const uint32_t whole = count / perByte;
    expandSampleBytes(dst, src, whole, bits, values);
    const unsigned mask = (1u << bits) - 1;
    for (uint32_t k = 0; k < count % perByte; ++k) {
        dst[whole * perByte + k] = values[(src[whole] >> (8 - bits * int(k + 1))) & mask];
    }
}

uint32_t planeStride(const PictureReading &ctx) {
    if (ctx.stretchX) return widthOf(ctx);
    const int32_t bounds = int32_t{ctx.pixMap.bounds.right} - ctx.pixMap.bounds.left;
    return bounds > 0 ? uint32_t(bounds) : 0;
}

uint32_t rowBytesConverted(const PictureReading &ctx) {
    const uint32_t width = widthOf(ctx);
    const uint32_t lineBytes = ctx.hostLineBytes;
    uint32_t bytes = 0;
    switch (ctx.pixMap.pixelSize) {
        case 1:
        case 2:
        case 4: {
            const uint32_t packed = (width * uint32_t(ctx.pixMap.pixelSize) + 7) / 8;
            bytes = packed > lineBytes ? packed : lineBytes;
            break;
        }
        case 8:
            bytes = lineBytes;
            break;
        case 16:
            bytes = 2 * width;
            break;
        case 32:
            if (ctx.pixMap.packType == kPackTypePlanar) {
                const uint32_t planes = ctx.pixMap.cmpCount > 0 ? uint32_t(ctx.pixMap.cmpCount) : 0;
                bytes = planes * planeStride(ctx);
            } else {
                bytes = (ctx.pixMap.packType == 2 ? 3 : 4) * width;
            }
            break;
        default:
            break;
    }
    return minU(bytes, kRowBufferBytes);
}

LineGeometry lineGeometry(const PictureReading &ctx) {
    const PixMap &pm = ctx.pixMap;
    LineGeometry g{};
    g.lineBytes = ctx.hostLineBytes;
    g.pixelBytes = hostBytesPerPixel(pm);
    g.rowBytes = rowBytesConverted(ctx);
    g.planeStride = planeStride(ctx);
    g.pixelSize = pm.pixelSize;
    g.lineMode = ctx.lineMode;
    const uint32_t width = widthOf(ctx);
    switch (pm.pixelSize) {
        case 1:
        case 2:
        case 4:
            if (ctx.lineMode == ZED_LINE_PACKED) {
                g.convert = pm.pixelSize == 1 ? copyInvertedRow : copyRow;
            } else {
                // Never past the line: a sample a byte, or packed in mode 4096.
                const uint32_t perLine = lineLayout(ctx.lineMode).mode == 0
                                             ? g.lineBytes * 8 / uint32_t(pm.pixelSize)
                                             : g.lineBytes;
                g.pixels = minU(width, perLine);
                g.convert = widenSamples;
            }
            break;
        case 8:
            g.convert = copyRow;
            break;
        case 16:
        case 32: {
            // Whole host pixels of the line, and no more than the row buffer holds.
            const uint32_t n = minU(width, g.lineBytes / g.pixelBytes);
            if (pm.pixelSize == 16) {
                g.pixels = minU(n, kRowBufferBytes / 2);
                g.convert = convertWords;
            } else if (pm.packType == kPackTypePlanar) {
                placePlanes(g, pm, n);
                g.convert = convertPlanes;
            } else if (pm.packType == 2) {
                g.pixels = minU(n, kRowBufferBytes / 3);
                g.convert = convertThreeBytes;
            } else {
                g.pixels = minU(n, kRowBufferBytes / 4);
                g.convert = convertFourBytes;
            }
            break;
        }
        default:
            g.convert = convertNothing;
            break;
    }
    ZED_CHECK(withinBuffers(g));
    return g;
}

void setLineGeometry(PictureReading &ctx) {
    ctx.geometry = lineGeometry(ctx);
}

bool convertLine(const LineGeometry &g, const uint8_t *row, uint8_t *dst) {
    g.convert(g, row, dst);
    return g.convert != convertNothing;
}

bool convertLine(const PictureReading &ctx, uint8_t *dst) {
    return convertLine(lineGeometry(ctx), ctx.rowBuffer, dst);
}

}  // namespace zed
