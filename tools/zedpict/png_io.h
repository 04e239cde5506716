// PNG files through libpng, a row at a time; the writer deflates the image data itself
// (png_deflate.h), by several threads for a large image.
#ifndef ZEDPICT_TOOLS_PNG_IO_H
#define ZEDPICT_TOOLS_PNG_IO_H

#include <cstdio>
#include <memory>
#include <string>

#include "lines.h"

namespace zedcli {

// Palette PNGs stay indexed; greyscale becomes Grey, colour Rgb, and either with alpha Rgba;
// 16-bit samples are reduced to 8 and small grey samples scaled to 0..255. The pHYs
// resolution is taken when its unit is the metre. Interlaced images are read whole, up to
// kInterlacedLimit bytes.
[[nodiscard]] std::unique_ptr<LineSource> openPng(std::FILE *file, std::string &error);

inline constexpr size_t kInterlacedLimit = size_t{32} << 20;

// Indexed rows become palette PNGs at their own depth, Grey 8-bit greyscale, Rgb and Rgba
// 8-bit colour; a known resolution goes into pHYs, fewer significant bits into sBIT. A
// `title` (UTF-8) goes into a Title chunk: tEXt when Latin-1 holds it, else iTXt.
[[nodiscard]] std::unique_ptr<LineSink> pngSink(std::FILE *file, const std::string &title = "");

}  // namespace zedcli

#endif
