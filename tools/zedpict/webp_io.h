// WebP files through libwebp.
#ifndef ZEDPICT_TOOLS_WEBP_IO_H
#define ZEDPICT_TOOLS_WEBP_IO_H

#include <cstdio>
#include <memory>

#include "lines.h"

namespace zedcli {

// Rgb and Rgba rows become a WebP image, lossless (every pixel kept exactly, under
// transparent ones too) unless `quality` (1 to 100) asks for lossy compression; 0 is
// lossless. WebP holds at most 16383 pixels a side, and is encoded whole: the sink keeps the
// image's pixels until it is finished.
[[nodiscard]] std::unique_ptr<LineSink> webpSink(std::FILE *file, int quality);

}  // namespace zedcli

#endif
