// Test images for the converter, made from formulas so each depth sees runs, literals and
// every value it can hold.
#ifndef ZEDPICT_TESTS_CLI_PATTERNS_H
#define ZEDPICT_TESTS_CLI_PATTERNS_H

#include "cli_harness.h"

namespace clitest {

// Palette indices 0 .. colours-1 with a palette of `colours` distinct RGB entries (channels
// 1, palette set): bands of runs on the left, a changing ramp on the right.
Raster indexedPattern(int width, int height, int colours);

// 8-bit grey; with `bilevel` only 0 and 255.
Raster greyPattern(int width, int height, bool bilevel);

// 8-bit RGB (or RGBA with `alpha`) with smooth gradients, flat areas and noise.
Raster colourPattern(int width, int height, bool alpha = false);

// The pixels as 8-bit RGB, three bytes each: indices looked up, grey repeated, alpha dropped.
std::vector<uint8_t> asRgb(const Raster &raster);

}  // namespace clitest

#endif
