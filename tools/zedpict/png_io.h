// PNG files through libpng.
#ifndef ZEDPICT_TOOLS_PNG_IO_H
#define ZEDPICT_TOOLS_PNG_IO_H

#include <cstdio>
#include <string>

#include "image.h"

namespace zedcli {

// True when the bytes start with the PNG signature (needs 8 bytes).
[[nodiscard]] bool isPngSignature(const unsigned char *bytes, size_t size);

// Indexed images become palette PNGs at their own depth, Grey 8-bit greyscale, Rgb and Rgba
// 8-bit colour; a known resolution goes into pHYs.
[[nodiscard]] bool writePng(std::FILE *file, const Image &image, std::string &error);

// Palette PNGs stay indexed; greyscale (alpha dropped) becomes Grey, colour Rgb or Rgba;
// 16-bit samples are reduced to 8 and small grey samples scaled to 0..255. The pHYs
// resolution is taken when its unit is the metre.
[[nodiscard]] bool readPng(std::FILE *file, Image &image, std::string &error);

}  // namespace zedcli

#endif
