// TIFF files through libtiff.
#ifndef ZEDPICT_TOOLS_TIFF_IO_H
#define ZEDPICT_TOOLS_TIFF_IO_H

#include <cstdio>
#include <memory>
#include <string>

#include "input.h"
#include "lines.h"

namespace zedcli {

// The first image of the file. 8-bit grey, RGB and RGBA images in strips are read a row at a
// time; any other kind through libtiff's RGBA conversion, whole, up to kTiffWholeLimit bytes.
[[nodiscard]] std::unique_ptr<LineSource> openTiff(Input &input, std::string &error);

inline constexpr size_t kTiffWholeLimit = size_t{32} << 20;

// Takes Grey, Rgb or Rgba rows; written with Deflate compression.
[[nodiscard]] std::unique_ptr<LineSink> tiffSink(std::FILE *file);

}  // namespace zedcli

#endif
