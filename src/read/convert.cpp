// Host line conversion: sample widening through tables built at compile time, 16-bit and 32-bit
// direct pixels to red, green, blue (and alpha), and the copies of the packed layouts.
#include "read/convert.h"

#include <cstring>

#include "pict/kernels.h"
#include "pict/rowformat.h"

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

uint32_t widthOf(const FileContext &ctx) {
    return ctx.width > 0 ? uint32_t(ctx.width) : 0;
}

// Host bytes per direct pixel, as the host line size gives them: red, green, blue; red,
// green, blue, alpha for four 8-bit components; else one byte, the first colour component.
uint32_t directBytesPerPixel(const PixMap &pm) {
    if (pm.cmpSize != 1 && pm.cmpCount == 3) return 3;
    if (pm.cmpCount == 4 && pm.cmpSize == 8) return 4;
    return 1;
}

void convertDirect32(const FileContext &ctx, uint8_t *dst, uint32_t out, uint32_t n) {
    const uint8_t *row = ctx.rowBuffer;
    const PixMap &pm = ctx.pixMap;
    if (pm.packType == kPackTypePlanar) {
        // Component planes, `stride` bytes apart and `stride` pixels wide; pixels beyond
        // the plane width, and planes the row does not hold, are zero.
        const uint32_t stride = planeStride(ctx);
        const uint32_t planes = pm.cmpCount > 0 ? uint32_t(pm.cmpCount) : 0;
        const uint32_t fit = stride ? minU(planes, kRowBufferBytes / stride) : 0;
        auto plane = [&](uint32_t k) { return k < fit ? row + k * stride : nullptr; };
        // cmpCount 4 holds alpha, red, green, blue.
        const uint32_t first = pm.cmpCount == 4 ? 1 : 0;
        const uint8_t *r = plane(first);
        const uint8_t *g = plane(first + 1);
        const uint8_t *b = plane(first + 2);
        const uint8_t *a = plane(0);
        const uint32_t used = first + (out >= 3 ? 3 : 1);
        const uint32_t present = used <= fit ? minU(n, stride) : 0;
        // Planes a line does not use stand in as the row's start: never read, always valid.
        planesToPixels(dst, out, r ? r : row, g ? g : row, b ? b : row, a ? a : row, present);
        std::memset(dst + present * out, 0, (n - present) * out);
        return;
    }
    if (pm.packType == 2) {
        // Three bytes per pixel: red, green, blue as stored; no alpha is kept.
        const uint32_t m = minU(n, kRowBufferBytes / 3);
        if (out == 3) {
            std::memcpy(dst, row, 3 * m);
        } else {
            for (uint32_t j = 0; j < m; ++j) {
                dst[out * j] = row[3 * j];
                if (out == 4) {
                    dst[4 * j + 1] = row[3 * j + 1];
                    dst[4 * j + 2] = row[3 * j + 2];
                    dst[4 * j + 3] = 0;
                }
            }
        }
        std::memset(dst + m * out, 0, (n - m) * out);
        return;
    }
    // Whole pixels of four bytes: alpha (or pad), red, green, blue.
    const uint32_t m = minU(n, kRowBufferBytes / 4);
    argbToPixels(dst, out, row, m);
    std::memset(dst + m * out, 0, (n - m) * out);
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

uint32_t planeStride(const FileContext &ctx) {
    if (ctx.stretchX) return widthOf(ctx);
    const int32_t bounds = int32_t{ctx.pixMap.bounds.right} - ctx.pixMap.bounds.left;
    return bounds > 0 ? uint32_t(bounds) : 0;
}

uint32_t rowBytesConverted(const FileContext &ctx) {
    const uint32_t width = widthOf(ctx);
    const uint32_t lineBytes = hostLineLength(ctx);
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

bool convertLine(const FileContext &ctx, uint8_t *dst) {
    const uint8_t *row = ctx.rowBuffer;
    const PixMap &pm = ctx.pixMap;
    const uint32_t lineBytes = hostLineLength(ctx);
    const uint32_t width = widthOf(ctx);
    switch (pm.pixelSize) {
        case 1:
        case 2:
        case 4: {
            if (ctx.lineMode == ZED_LINE_PACKED) {
                // Packed as stored; a 1-bit line comes with every bit inverted (1 is white).
                if (pm.pixelSize == 1) {
                    copyInverted(dst, row, lineBytes);
                } else {
                    std::memcpy(dst, row, lineBytes);
                }
                return true;
            }
            // One byte per sample, or the packed bytes in mode 4096; never past the line.
            const uint32_t perLine = lineLayout(ctx.lineMode).mode == 0
                                         ? lineBytes * 8 / uint32_t(pm.pixelSize)
                                         : lineBytes;
            const uint32_t count = minU(width, perLine);
            expandSamples(dst, row, count, pm.pixelSize, ctx.lineMode);
            return true;
        }
        case 8:
            std::memcpy(dst, row, lineBytes);
            return true;
        case 16:
        case 32: {
            const uint32_t out = directBytesPerPixel(pm);
            const uint32_t n = minU(width, lineBytes / out);
            if (pm.pixelSize == 16) {
                const uint32_t m = minU(n, kRowBufferBytes / 2);
                wordsToPixels(dst, out, row, m);
                std::memset(dst + m * out, 0, (n - m) * out);
            } else {
                convertDirect32(ctx, dst, out, n);
            }
            std::memset(dst + n * out, 0, lineBytes - n * out);
            return true;
        }
        default:
            std::memset(dst, 0, lineBytes);
            return false;
    }
}

}  // namespace zed
