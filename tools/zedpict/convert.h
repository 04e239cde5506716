// The `decode` and `encode` commands for one file, and batches of them.
#ifndef ZEDPICT_TOOLS_CONVERT_H
#define ZEDPICT_TOOLS_CONVERT_H

#include <functional>
#include <string>
#include <vector>

#include "containers.h"
#include "encode.h"
#include "formats.h"
#include "picture.h"

namespace zedcli {

// ConvertedWithWarning: written, from a picture that drew in spite of damage (a warning says
// where).
enum class Outcome { Converted, Failed, Skipped, ConvertedWithWarning };

struct DecodeSettings {
    Format format = Format::Png;
    PictureOptions picture;  // keepIndices and keepAlpha follow from the format and `alpha`
    bool alpha = false;
    Rgb background = kWhite;
    int quality = 90;     // JPEG
    int webpQuality = 0;  // WebP: 1 to 100 for lossy, 0 for lossless
    bool noClobber = false;
};

struct EncodeSettings {
    EncodeOptions options;
    bool noClobber = false;
};

// Converts the picture `input` ("-" for standard input) into `output` ("-" for standard
// output). On failure a one-line message naming the file has been printed and no output file
// exists; an existing output is kept.
[[nodiscard]] Outcome decodeOne(const std::string &input, const std::string &output,
                                const DecodeSettings &settings);
// The same for a file or a container's entry; a resource's name goes into a PNG as its Title.
[[nodiscard]] Outcome decodeOne(const Item &input, const std::string &output,
                                const DecodeSettings &settings);

// Converts the PNG, Netpbm, JPEG or TIFF image `input` into the picture `output`; as decodeOne.
[[nodiscard]] Outcome encodeOne(const std::string &input, const std::string &output,
                                const EncodeSettings &settings);

// Writes the picture of a file or a container's entry to `output` as a picture file: the
// 512-byte header, then the picture, as a resource or a data fork holds it. As decodeOne.
[[nodiscard]] Outcome extractOne(const Item &input, const std::string &output, bool noClobber);

}  // namespace zedcli

#endif
