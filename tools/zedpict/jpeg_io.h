// JPEG files through libjpeg(-turbo), a row at a time.
#ifndef ZEDPICT_TOOLS_JPEG_IO_H
#define ZEDPICT_TOOLS_JPEG_IO_H

#include <cstdio>
#include <memory>
#include <string>

#include "lines.h"

namespace zedcli {

// Greyscale JPEGs become Grey rows, everything else (YCbCr, CMYK) RGB.
[[nodiscard]] std::unique_ptr<LineSource> openJpeg(std::FILE *file, std::string &error);

// Takes Grey or Rgb rows; `quality` 1 to 100.
[[nodiscard]] std::unique_ptr<LineSink> jpegSink(std::FILE *file, int quality);

}  // namespace zedcli

#endif
