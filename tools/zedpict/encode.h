// Writing an Image as a PICT picture through the library.
#ifndef ZEDPICT_TOOLS_ENCODE_H
#define ZEDPICT_TOOLS_ENCODE_H

#include <string>

#include "image.h"

namespace zedcli {

struct EncodeOptions {
    int depth = 0;        // 1, 2, 4, 8, 16 or 32; 0 chooses from the image
    int compression = 2;  // the ImageInfo compression: 2 PackBits, 0 unpacked rows
    int dpi = 0;          // 0 keeps the image's resolution (72 when it has none)
};

// The depth an image gets when none is asked for: a palette image the smallest indexed depth
// holding its palette (1 only for a black-and-white palette, since 1-bit pictures have no
// colour table), greyscale 8 (1 when bilevel), colour 32.
[[nodiscard]] int defaultDepth(const Image &image);

// Creates the picture at `path` (which is replaced). False with `error` set on failure; the
// caller removes what was written.
[[nodiscard]] bool encodePicture(const Image &image, const EncodeOptions &options,
                                 const std::string &path, std::string &error);

}  // namespace zedcli

#endif
