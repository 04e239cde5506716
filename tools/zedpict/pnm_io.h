// PBM, PGM, PPM and PAM files through libnetpbm.
#ifndef ZEDPICT_TOOLS_PNM_IO_H
#define ZEDPICT_TOOLS_PNM_IO_H

#include <cstdio>
#include <string>

#include "image.h"

namespace zedcli {

enum class PnmFormat { Pbm, Pgm, Ppm, Pam };

// Once per process, before any other call here: routes libnetpbm's messages to the CLI.
void initPnm(const char *programName);

// True when the bytes start with a Netpbm magic number P1 to P7 (needs 2 bytes).
[[nodiscard]] bool isPnmSignature(const unsigned char *bytes, size_t size);

// PPM: 8-bit RGB, raw ("P6\n<width> <height>\n255\n" then the raster). PGM: 8-bit luma.
// PBM: luma below 128 is black. PAM: RGB, or RGB_ALPHA for an Rgba image.
[[nodiscard]] bool writePnm(std::FILE *file, const Image &image, PnmFormat format,
                            std::string &error);

// Any Netpbm image: one sample per pixel becomes Grey (alpha dropped), three Rgb, four Rgba
// (when the tuple type says RGB_ALPHA); samples scaled to 0..255.
[[nodiscard]] bool readPnm(std::FILE *file, Image &image, std::string &error);

}  // namespace zedcli

#endif
