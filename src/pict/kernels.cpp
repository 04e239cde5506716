// The plain versions of the pixel kernels: the reference the vector versions are held to, one
// pixel at a time.
#include "pict/kernels.h"

#include <cstring>

namespace zed::scalar {

namespace {

// Writes n pixels of kOut bytes from components that step kStep bytes per pixel.
template <uint32_t kOut, uint32_t kStep>
void interleave(uint8_t *__restrict dst, uint32_t n, const uint8_t *__restrict r,
                const uint8_t *__restrict g, const uint8_t *__restrict b,
                const uint8_t *__restrict a) {
    // Each component has its own pointer, so one loop serves separate planes (step 1) and
    // interleaved pixels (step 4). With one output byte only `r` is read.
    for (uint32_t j = 0; j < n; ++j) {
        dst[0] = r[0];
        if constexpr (kOut >= 3) {
            dst[1] = g[0];
            dst[2] = b[0];
        }
        if constexpr (kOut == 4) dst[3] = a[0];
        dst += kOut;
        r += kStep;
        g += kStep;
        b += kStep;
        a += kStep;
    }
}

// Turns the run-time pixel size into a template argument once per row, keeping the choice out of
// the pixel loop. A size other than 4 or 3 is handled as 1.
template <uint32_t kStep>
void interleaveAny(uint8_t *dst, uint32_t out, const uint8_t *r, const uint8_t *g, const uint8_t *b,
                   const uint8_t *a, uint32_t n) {
    switch (out) {
        case 4:
            interleave<4, kStep>(dst, n, r, g, b, a);
            break;
        case 3:
            interleave<3, kStep>(dst, n, r, g, b, a);
            break;
        default:
            interleave<1, kStep>(dst, n, r, g, b, a);
            break;
    }
}

template <uint32_t kOut>
void fromWords(uint8_t *__restrict dst, const uint8_t *__restrict row, uint32_t n) {
    for (uint32_t j = 0; j < n; ++j) {
        const uint32_t p = (uint32_t{row[0]} << 8) | row[1];
        // The word holds five bits each of red, green and blue below an unused top bit. Each moves
        // to the top of its byte with the low three bits zero, so 0x7FFF gives F8 F8 F8, not FF.
        dst[0] = static_cast<uint8_t>((p >> 7) & 0xF8);
        if constexpr (kOut >= 3) {
            dst[1] = static_cast<uint8_t>((p >> 2) & 0xF8);
            dst[2] = static_cast<uint8_t>(p << 3);
        }
        if constexpr (kOut == 4) dst[3] = 0;
        row += 2;
        dst += kOut;
    }
}

}  // namespace

void planesToPixels(uint8_t *dst, uint32_t out, const uint8_t *r, const uint8_t *g,
                    const uint8_t *b, const uint8_t *a, uint32_t n) {
    interleaveAny<1>(dst, out, r, g, b, a, n);
}

void argbToPixels(uint8_t *dst, uint32_t out, const uint8_t *argb, uint32_t n) {
    // Alpha comes first in the source, so the colours start at byte 1 and alpha is taken from byte
    // 0.
    interleaveAny<4>(dst, out, argb + 1, argb + 2, argb + 3, argb, n);
}

void wordsToPixels(uint8_t *dst, uint32_t out, const uint8_t *row, uint32_t n) {
    switch (out) {
        case 4:
            fromWords<4>(dst, row, n);
            break;
        case 3:
            fromWords<3>(dst, row, n);
            break;
        default:
            fromWords<1>(dst, row, n);
            break;
    }
}

void splitPlanes(uint8_t *dst, const uint8_t *src, uint32_t pixels) {
    uint8_t *red = dst;
    uint8_t *green = dst + pixels;
    // Widened before the product, so the offset does not wrap at 32 bits. For 3 pixels red fills
    // bytes 0 to 2, green 3 to 5 and blue 6 to 8.
    uint8_t *blue = dst + 2 * size_t{pixels};
    for (uint32_t i = 0; i < pixels; ++i, src += 3) {
        red[i] = src[0];
        green[i] = src[1];
        blue[i] = src[2];
    }
}

void wordsFromRgb(uint8_t *row, const uint8_t *line, uint32_t width) {
    for (uint32_t i = 0; i < width; ++i, line += 3, row += 2) {
        // Green is split over both bytes: its top two bits end this one and the next three start
        // the second. White (FF FF FF) becomes 7F FF; the low three bits of each component are
        // lost.
        row[0] = static_cast<uint8_t>(((line[0] & 0xF8u) >> 1) | (line[1] >> 6));
        row[1] = static_cast<uint8_t>(((line[1] << 2) & 0xE0u) | (line[2] >> 3));
    }
}

void indexToPixels(uint8_t *dst, uint32_t out, const uint8_t *index, uint32_t n,
                   const uint8_t *table) {
    for (uint32_t j = 0; j < n; ++j) {
        // Table entries are 4 bytes apart whatever `out` is, so index 5 reads from byte 20, and
        // `out` must not exceed 4.
        const uint8_t *entry = table + 4 * size_t{index[j]};
        for (uint32_t k = 0; k < out; ++k) dst[out * j + k] = entry[k];
    }
}

void rgbToRgba(uint8_t *dst, const uint8_t *rgb, uint32_t n, uint8_t alpha) {
    // The output runs ahead of the input, so the two must not share a buffer: the first alpha
    // would land on the second pixel's red.
    for (uint32_t j = 0; j < n; ++j) {
        dst[4 * j] = rgb[3 * j];
        dst[4 * j + 1] = rgb[3 * j + 1];
        dst[4 * j + 2] = rgb[3 * j + 2];
        dst[4 * j + 3] = alpha;
    }
}

void expandSampleBytes(uint8_t *dst, const uint8_t *src, uint32_t bytes, int bits,
                       const uint8_t *values) {
    const int perByte = 8 / bits;
    const unsigned mask = (1u << bits) - 1;
    for (uint32_t i = 0; i < bytes; ++i) {
        // The leftmost sample sits in the highest bits: with 2 bits, 0x1B looks up values 0, 1, 2
        // and 3 in turn. `bits` must divide 8, and `dst` needs perByte bytes for each source byte.
        for (int k = 0; k < perByte; ++k) {
            *dst++ = values[(src[i] >> (8 - bits * (k + 1))) & mask];
        }
    }
}

void packSampleBytes(uint8_t *dst, const uint8_t *src, uint32_t bytes, int bits, int shift) {
    const int perByte = 8 / bits;
    const unsigned mask = (1u << bits) - 1;
    for (uint32_t i = 0; i < bytes; ++i) {
        unsigned v = 0;
        // The first sample ends up highest, the order expandSampleBytes reads. `shift` picks which
        // bits of a source byte count: with bits 4 and shift 4, A0 and 5F pack into A5.
        for (int k = 0; k < perByte; ++k) v = (v << bits) | ((*src++ >> shift) & mask);
        dst[i] = static_cast<uint8_t>(v);
    }
}

}  // namespace zed::scalar
