// PBM, PGM, PPM and PAM files through libnetpbm, a row at a time.
#ifndef ZEDPICT_TOOLS_PNM_IO_H
#define ZEDPICT_TOOLS_PNM_IO_H

#include <cstdio>
#include <memory>
#include <string>

#include "input.h"
#include "lines.h"

namespace zedcli {

enum class PnmFormat { Pbm, Pgm, Ppm, Pam };

// Once per process, before any other call here: routes libnetpbm's messages to the CLI.
void initPnm(const char *programName);

// Any Netpbm image in `input`, from its start: one sample per pixel becomes Grey (a second,
// alpha, dropped), three Rgb, four Rgba when the tuple type says RGB_ALPHA; samples scaled to
// 0..255. The rows of binary files of maxval 255 are read from the input in blocks of many
// rows and handed out where they lie in the block; binary PBM rows are read so too, and
// widened.
[[nodiscard]] std::unique_ptr<LineSource> openPnm(Input &input, std::string &error);

// PPM: 8-bit RGB. PGM: 8-bit grey. PBM: bilevel, 1 for grey below 128. PAM: RGB, or RGB_ALPHA
// for Rgba rows. The rows given must be of that kind (Grey for PGM and PBM, Rgb for PPM, Rgb
// or Rgba for PAM).
[[nodiscard]] std::unique_ptr<LineSink> pnmSink(std::FILE *file, PnmFormat format);

}  // namespace zedcli

#endif
