// Where a picture's bytes come from: memory, a file or a host stream, read at any position,
// and the place of the picture inside them (behind no header, the 512-byte file header or a
// MacBinary header). The line module's band reader reads pixel opcodes from the same source.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "read/band.h"
#include "zedpict_render.h"

namespace zed::render {

class ByteSource {
  public:
    virtual ~ByteSource() = default;
    // Reads up to n bytes at absolute position pos; returns the count read (short only at the
    // end of the data), or -1 when the source failed.
    virtual int64_t readAt(int64_t pos, void *buffer, size_t n) = 0;
};

// The source as the line module's band reader reads it.
[[nodiscard]] BandBytes bandBytes(ByteSource &src);

std::unique_ptr<ByteSource> memorySource(const void *data, size_t size);
// Null when the file cannot be opened.
std::unique_ptr<ByteSource> fileSource(const char *path);
std::unique_ptr<ByteSource> streamSource(const ZedRenderStream &stream, void *user);

// Where the picture (its picSize word) starts in the source, and behind which header.
struct PictureStart {
    int64_t offset;  // of picSize
    int headerKind;  // ZED_RENDER_HEADER_*
};
// False when no picture start is found at any of the places a picture may lie.
[[nodiscard]] bool findPicture(ByteSource &src, PictureStart &out);

}  // namespace zed::render
