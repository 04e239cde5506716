// Seed pictures holding QuickTime images (opcodes 0x8200 and 0x8201) for the renderer's fuzz
// target: one for each codec type the renderer decodes, made with libavcodec's encoders where
// it has one (and by hand for uncompressed pixels and 8BPS), and pictures that exercise the
// header: a scaled matrix, a mask region, a matte, a fallback bitmap behind the image.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_drivers.h"

namespace zedfuzz {

// Whole PICT files (512-byte header, version 2) named qt-<codec>[-variant].
std::vector<NamedPicture> quickTimeSeedPictures();

}  // namespace zedfuzz
