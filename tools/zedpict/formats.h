// Raster files the CLI converts from and to: PNG through libpng, the Netpbm family through
// libnetpbm. Inputs are recognised by their first bytes, outputs chosen by name.
#ifndef ZEDPICT_TOOLS_FORMATS_H
#define ZEDPICT_TOOLS_FORMATS_H

#include <cstdio>
#include <optional>
#include <string>

#include "image.h"

namespace zedcli {

enum class OutputFormat { Png, Ppm, Pgm, Pbm, Pam };

// "png", "ppm", "pgm", "pbm" or "pam"; nothing for any other word.
[[nodiscard]] std::optional<OutputFormat> formatFromName(const std::string &name);

// The format a file name's extension asks for (case ignored); nothing when the name has no
// extension or one the CLI does not write.
[[nodiscard]] std::optional<OutputFormat> formatFromExtension(const std::string &path);

[[nodiscard]] const char *extensionOf(OutputFormat format);

// Writes `image` in `format`. Indexed images keep their palette and depth only in PNG; the
// Netpbm formats receive 8-bit RGB, grey or bilevel pixels.
[[nodiscard]] bool writeImage(std::FILE *file, const Image &image, OutputFormat format,
                              std::string &error);

// Reads a PNG or Netpbm image from `path` ("-" for standard input), whichever its first bytes
// announce.
[[nodiscard]] bool readImage(const std::string &path, Image &image, std::string &error);

}  // namespace zedcli

#endif
