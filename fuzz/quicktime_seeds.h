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

// One frame from libavcodec's encoder (an AVCodecID, an AVPixelFormat) of a smooth test
// image: ramps of red and green, a blue 4 x 4 checker. PAL8 frames take the red ramp as
// indices of a grey palette. qscale > 0 asks for that quantiser. Empty when there is no such
// encoder.
std::vector<uint8_t> encodeTestFrame(int codecId, int pixelFormat, int width, int height,
                                     int qscale = 0);

// A QuickTime opcode's data from its data length on (what follows the opcode word): identity
// matrix, no matte or mask, the image description and the data.
std::vector<uint8_t> quickTimeOpcodeData(const char codec[4], uint16_t width, uint16_t height,
                                         int16_t depth, const std::vector<uint8_t> &data);

}  // namespace zedfuzz
