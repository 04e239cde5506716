// The raster files on the other side of a conversion, by format: sources for encode, sinks
// for decode.
#ifndef ZEDPICT_TOOLS_IMAGES_H
#define ZEDPICT_TOOLS_IMAGES_H

#include <cstdio>
#include <memory>
#include <string>

#include "formats.h"
#include "input.h"
#include "lines.h"

namespace zedcli {

// The image in `input` (its format told by its first bytes) from its first row. Null with
// `error` set when it is no image the CLI reads or its header is unusable.
[[nodiscard]] std::unique_ptr<LineSource> openImage(Input &input, std::string &error);

struct SinkOptions {
    int quality = 90;     // JPEG
    int webpQuality = 0;  // WebP: 1 to 100 for lossy compression, 0 for lossless
    std::string title;    // PNG: a Title text chunk (UTF-8), none when empty
};

// A sink writing `format` (a raster format) to `file`. The sink takes rows of the kinds the
// format holds; wantedKind() says which kind to convert rows of `kind` to first.
[[nodiscard]] std::unique_ptr<LineSink> imageSink(Format format, std::FILE *file,
                                                  const SinkOptions &options);
[[nodiscard]] PixelKind wantedKind(Format format, PixelKind kind);

}  // namespace zedcli

#endif
