// Conversions that run a line at a time, straight from one file into the other, so that their
// memory is that of a few lines whatever the picture's size: pictures into PPM and PGM files,
// binary PPM files into direct-colour and 1-bit pictures, and Netpbm files into indexed pictures
// (read twice: once for the palette, once for the lines). The other conversions (PNG input,
// standard input) go through an Image instead.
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

// True when `input` is a regular Netpbm file (not standard input) that becomes an indexed
// picture of 2, 4 or 8 bits: those depths asked for, or a greyscale image left to its default
// depth (8, or 1 when bilevel).
[[nodiscard]] bool canStreamIndexedEncode(const std::string &input, const EncodeOptions &options);

// Encodes as encodeOne does in two passes over the file: the first reads every row to choose
// the depth and palette, the second converts and writes a line at a time.
[[nodiscard]] bool streamIndexedEncode(const std::string &input, const std::string &output,
                                       const EncodeOptions &options);

}  // namespace zedcli

#endif
