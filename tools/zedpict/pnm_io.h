// PBM, PGM, PPM and PAM files through libnetpbm, a row at a time.
#ifndef ZEDPICT_TOOLS_PNM_IO_H
#define ZEDPICT_TOOLS_PNM_IO_H

#include <cstdio>
#include <memory>
#include <string>

#include "lines.h"

namespace zedcli {

enum class PnmFormat { Pbm, Pgm, Ppm, Pam };

// Once per process, before any other call here: routes libnetpbm's messages to the CLI.
void initPnm(const char *programName);

// Any Netpbm image: one sample per pixel becomes Grey (a second, alpha, dropped), three Rgb,
// four Rgba when the tuple type says RGB_ALPHA; samples scaled to 0..255. Binary files of
// maxval 255 are read a row at a time straight into the row.
[[nodiscard]] std::unique_ptr<LineSource> openPnm(std::FILE *file, std::string &error);

// PPM: 8-bit RGB. PGM: 8-bit grey. PBM: bilevel, 1 for grey below 128. PAM: RGB, or RGB_ALPHA
// for Rgba rows. The rows given must be of that kind (Grey for PGM and PBM, Rgb for PPM, Rgb
// or Rgba for PAM).
[[nodiscard]] std::unique_ptr<LineSink> pnmSink(std::FILE *file, PnmFormat format);

}  // namespace zedcli

#endif
