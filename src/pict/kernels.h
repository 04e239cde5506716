// Pixel kernels of the row codecs: plain pointers and counts, no picture state. Each kernel
// comes twice: the entry point in namespace zed runs the best vector version the processor
// has (chosen at the first call), and namespace zed::scalar holds the plain reference that
// the vector versions are tested against. Both give the same bytes for every input.
#pragma once

#include <cstdint>

namespace zed {

// Reading: decoded rows into host pixels of `out` bytes (1: the first component only; 3: red,
// green, blue; 4: red, green, blue, alpha).

// n pixels from component planes r, g, b (and a, read only when out is 4).
void planesToPixels(uint8_t *dst, uint32_t out, const uint8_t *r, const uint8_t *g,
                    const uint8_t *b, const uint8_t *a, uint32_t n);

// n pixels of four bytes each, alpha (or pad), red, green, blue.
void argbToPixels(uint8_t *dst, uint32_t out, const uint8_t *argb, uint32_t n);

// n 16-bit pixels, high byte first: a top bit of no meaning and 5 bits of red, green, blue.
// Each component lands in the top five bits of its byte; alpha (out 4) is 0.
void wordsToPixels(uint8_t *dst, uint32_t out, const uint8_t *row, uint32_t n);

// `bytes` whole bytes of packed samples of `bits` bits (1, 2 or 4; the first sample in the
// highest bits) into one host byte per sample, values[s] for sample value s: 8 / bits host
// bytes per source byte.
void expandSampleBytes(uint8_t *dst, const uint8_t *src, uint32_t bytes, int bits,
                       const uint8_t *values);

// n palette indices into host pixels of `out` bytes (3 or 4) through a table of 256 entries
// of 4 bytes each (red, green, blue, alpha or anything for out 3): one load and one store per
// pixel, no per-component work.
void indexToPixels(uint8_t *dst, uint32_t out, const uint8_t *index, uint32_t n,
                   const uint8_t *table);

// n pixels of red, green, blue into red, green, blue, alpha with the given alpha.
void rgbToRgba(uint8_t *dst, const uint8_t *rgb, uint32_t n, uint8_t alpha);

// Writing: host lines into stored rows.

// `bytes` whole bytes of packed samples of `bits` bits (1, 2 or 4) from 8 / bits source bytes
// each: sample k is (src[k] >> shift) masked to `bits` bits, the first in the highest bits.
// shift is 0 or 8 - bits.
void packSampleBytes(uint8_t *dst, const uint8_t *src, uint32_t bytes, int bits, int shift);

// Interleaved red, green, blue into three planes of `pixels` bytes each.
void splitPlanes(uint8_t *dst, const uint8_t *src, uint32_t pixels);

// 16-bit pixels from red, green, blue bytes, two bytes each, high byte first (as stored):
// five bits each, red highest, bit 15 clear.
void wordsFromRgb(uint8_t *row, const uint8_t *line, uint32_t width);

// The instruction sets whose kernels run on this processor, best first (the last one runs on
// every processor of the architecture); for tests and benchmarks. useKernelTarget(i) makes
// the entry points run set i from now on, -1 the best one again. Not for use while other
// threads call kernels.
int kernelTargetCount();
const char *kernelTargetName(int i);
void useKernelTarget(int i);

namespace scalar {
void indexToPixels(uint8_t *dst, uint32_t out, const uint8_t *index, uint32_t n,
                   const uint8_t *table);
void rgbToRgba(uint8_t *dst, const uint8_t *rgb, uint32_t n, uint8_t alpha);
void expandSampleBytes(uint8_t *dst, const uint8_t *src, uint32_t bytes, int bits,
                       const uint8_t *values);
void packSampleBytes(uint8_t *dst, const uint8_t *src, uint32_t bytes, int bits, int shift);
void planesToPixels(uint8_t *dst, uint32_t out, const uint8_t *r, const uint8_t *g,
                    const uint8_t *b, const uint8_t *a, uint32_t n);
void argbToPixels(uint8_t *dst, uint32_t out, const uint8_t *argb, uint32_t n);
void wordsToPixels(uint8_t *dst, uint32_t out, const uint8_t *row, uint32_t n);
void splitPlanes(uint8_t *dst, const uint8_t *src, uint32_t pixels);
void wordsFromRgb(uint8_t *row, const uint8_t *line, uint32_t width);
uint32_t packBitsBytes(uint32_t n, uint8_t *dst, const uint8_t *src);
uint32_t packBitsWords(uint32_t n, uint8_t *dst, const uint8_t *src);
uint32_t unpackBits(uint8_t *dst, uint32_t dstCapacity, const uint8_t *src, uint32_t srcCount,
                    int unitSize);
}  // namespace scalar

}  // namespace zed
