// PBM, PGM, PPM and PAM files through libnetpbm.
#ifndef ZEDPICT_TOOLS_PNM_IO_H
#define ZEDPICT_TOOLS_PNM_IO_H

#include <cstdio>
#include <memory>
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

// A Netpbm image read a row at a time, each row as readPnm stores it: kind() tells Grey, Rgb
// or Rgba, rowBytes() the bytes of one row.
class PnmRows {
  public:
    PnmRows();
    ~PnmRows();
    PnmRows(const PnmRows &) = delete;
    PnmRows &operator=(const PnmRows &) = delete;

    // Reads the header from `file`, which must stay open while rows are read.
    [[nodiscard]] bool open(std::FILE *file, std::string &error);
    // The next row into `out` (rowBytes() bytes).
    [[nodiscard]] bool next(uint8_t *out, std::string &error);

    [[nodiscard]] int width() const { return width_; }
    [[nodiscard]] int height() const { return height_; }
    [[nodiscard]] PixelKind kind() const { return kind_; }
    [[nodiscard]] size_t rowBytes() const;

  private:
    struct State;
    std::unique_ptr<State> state_;
    int width_ = 0;
    int height_ = 0;
    PixelKind kind_ = PixelKind::Grey;
};

}  // namespace zedcli

#endif
