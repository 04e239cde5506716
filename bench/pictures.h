// The whole pictures the benchmarks and compare.sh work on: one per depth, the host lines
// that make them, and writing and reading them through the library.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "mem_vector.h"
#include "zedpict.h"

namespace zedbench {

struct PictureKind {
    int depth;          // bits per pixel in the file: 1, 8, 16 or 32
    int16_t colorType;  // ImageInfo values for creating it
    int16_t bitsPerSample;
};

// 1-bit bilevel (version 1), 8-bit indexed, 16-bit and 32-bit direct colour.
const std::vector<PictureKind> &pictureKinds();
const PictureKind *pictureKind(int depth);  // null for another depth

// Host lines in the default line mode (one byte per pixel for 1 and 8 bits, red, green, blue
// for 16 and 32), a few dozen distinct ones that the picture's lines cycle through.
class HostLines {
  public:
    HostLines(const PictureKind &kind, int width);
    size_t lineBytes() const { return lineBytes_; }
    const uint8_t *line(int y) const { return lines_.data() + (y % kDistinct) * lineBytes_; }
    // The line a reader delivers for line y in the same line mode: 16-bit pixels keep only
    // the top five bits of each component.
    std::vector<uint8_t> expectedRead(int y) const;

  private:
    static constexpr int kDistinct = 61;
    PictureKind kind_;
    size_t lineBytes_;
    std::vector<uint8_t> lines_;
};

ImageInfo imageInfoFor(const PictureKind &kind, int width, int height);

// Writes the picture through an IoVector: ZEDOPEN, one ZEDPUTLINE per line, ZEDCLOSE.
// Returns 0 or the first failing status (ZEDOPEN's negated).
int writePicture(const void *target, uint16_t mode, const PictureKind &kind, int width, int height,
                 const HostLines &lines);

// Parses "WxH"; false when it is not two positive numbers below 32768.
bool parseSize(const std::string &text, int &width, int &height);

// Parses and removes "--picture=WxH" from argv into width and height (left as they are when
// the flag is absent); false when its value is not a size parseSize accepts.
bool takePictureSize(int &argc, char **argv, int &width, int &height);

}  // namespace zedbench
