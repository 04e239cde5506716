// QuickTime 'jpeg' (Photo - JPEG) images through libjpeg-turbo when the build has it
// (ZEDPICT_HAVE_LIBJPEG, libjpeg linked): about three times faster than libavcodec's decoder with
// libswscale's accurate conversion behind it, and its chroma upsampling (triangular, "fancy") is
// the one JPEG viewers draw with. What it does not take (CMYK, a size other than the description's)
// or fails on goes to libavcodec.
#pragma once

#include <cstdint>
#include <vector>

#include "render/quicktime.h"

namespace zed::render {

// The image as width × height RGBA pixels; false (rgba empty) when libjpeg is not in the build,
// does not take the image or fails on it.
bool decodeWithLibjpeg(const QuickTimeImage &img, std::vector<uint8_t> &rgba);

}  // namespace zed::render
