// Where a picture's bytes come from: memory, a file or a host stream, read at any position,
// and the place of the picture inside them (behind no header, the 512-byte file header or a
// MacBinary header). The same source serves the line module through an IoVector.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "zedpict.h"
#include "zedpict_render.h"

namespace zed::render {

class ByteSource {
  public:
    virtual ~ByteSource() = default;
    // Reads up to n bytes at absolute position pos; returns the count read (short only at the
    // end of the data), or -1 when the source failed.
    virtual int64_t readAt(int64_t pos, void *buffer, size_t n) = 0;
};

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

// An IoVector over a source that shows the picture as it lies in a file with the 512-byte
// header: position 512 is the picture's picSize, whatever header it had. Positions before the
// picture read as zero. Its address is the name given to ZEDOPEN with ZED_MODE_HOST_IO.
struct HostIo {
    IoVector vector;
    ByteSource *source;
    int64_t base;  // source position of picSize
};
void initHostIo(HostIo &io, ByteSource &source, int64_t pictureOffset);
// The handle the io's open gave, for callers that drive a FileContext directly; -1 if none.
int16_t openHostIo(HostIo &io);
void closeHostIo(int16_t handle);

}  // namespace zed::render
