// Reading a PICT picture into an Image through the library.
#ifndef ZEDPICT_TOOLS_DECODE_H
#define ZEDPICT_TOOLS_DECODE_H

#include <string>

#include "image.h"
#include "source.h"

namespace zedcli {

struct DecodeOptions {
    bool keepIndices = false;  // indexed pictures as palette indices at their own depth
    bool keepAlpha = false;    // a fourth component kept as alpha
};

// Fills `image` from the picture at `path` ("-" for standard input). False with `error` set
// when the picture cannot be opened or any line of it cannot be read.
[[nodiscard]] bool decodePicture(const std::string &path, const DecodeOptions &options,
                                 Image &image, std::string &error);

}  // namespace zedcli

#endif
