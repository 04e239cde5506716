// Conversions that run a line at a time, straight from one file into the other, so that their
// memory is that of a few lines whatever the picture's size: pictures into PPM and PGM files,
// and binary PPM files into direct-colour and 1-bit pictures. The other conversions need the whole
// image at once (a palette to choose, a PNG to encode) and go through an Image instead.
#ifndef ZEDPICT_TOOLS_STREAM_H
#define ZEDPICT_TOOLS_STREAM_H

#include <string>

#include "encode.h"
#include "formats.h"

namespace zedcli {

// True when decoding `input` into `output` in `format` can run line by line: PPM or PGM
// output to a file (standard output would receive the lines of a picture that later fails).
[[nodiscard]] bool canStreamDecode(const std::string &input, const std::string &output,
                                   OutputFormat format);

// Decodes as decodeOne does, a line at a time: the same pixels, the same messages, and no
// output file when the picture fails.
[[nodiscard]] bool streamDecode(const std::string &input, const std::string &output,
                                OutputFormat format);

// True when `input` is a complete binary PPM file of maxval 255 and the options ask for a
// picture of 1, 16 or 32 bits (or leave the depth to the image, which for colour is 32): the
// depths whose pixels follow from each pixel alone, with no palette to choose.
[[nodiscard]] bool canStreamEncode(const std::string &input, const EncodeOptions &options);

// Encodes as encodeOne does, a line at a time.
[[nodiscard]] bool streamEncode(const std::string &input, const std::string &output,
                                const EncodeOptions &options);

}  // namespace zedcli

#endif
