// The ImageInfo exchange of ZEDOPEN.
#pragma once

#include "api/context.h"

namespace zed {

// Takes size and depth from the host's record for a creating open; refuses what no stored
// pixel format fits.
[[nodiscard]] ErrorCode validateForWriting(const ImageInfo &info, FileContext &ctx);

// Reports a picture opened for reading.
void fillImageInfo(ImageInfo &info, const FileContext &ctx);

}  // namespace zed
