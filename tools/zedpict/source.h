// Where the CLI's pictures come from: a file in the usual layout, or one whose picture sits
// elsewhere (no 512-byte file header, or a MacBinary wrapper), read from an Input opened once.
// The picture is served through an IoVector of the CLI's own that presents it at offset 512,
// so the library always sees a normal PICT file.
#ifndef ZEDPICT_TOOLS_SOURCE_H
#define ZEDPICT_TOOLS_SOURCE_H

#include <cstdint>
#include <string>
#include <zedpict.hpp>

#include "input.h"

namespace zedcli {

enum class Container {
    Plain,       // 512-byte file header, then the picture
    Headerless,  // the picture from the first byte (taken from a resource or the clipboard)
    MacBinary    // a 128-byte MacBinary header, then a data fork holding the picture
};

// "PICT file", "no file header", "MacBinary".
[[nodiscard]] const char *containerName(Container c);
// "512 bytes", "none", "MacBinary": the header kind as info prints it.
[[nodiscard]] const char *headerKindName(Container c);

// Where the picture's picSize field starts in `bytes` (a prefix of the data, `totalSize` bytes
// long in all, or -1 when not known), and how many bytes of picture follow; Plain with offset
// 512 when nothing else fits, so the library gives its own verdict on the file.
struct Placement {
    Container container = Container::Plain;
    int64_t offset = 512;
    int64_t length = 0;
};
[[nodiscard]] Placement locatePicture(const uint8_t *bytes, size_t prefixSize, int64_t totalSize);

// The start of a picture: its version (1 or 2, 0 when the bytes are no picture start) and
// picFrame (top, left, bottom, right).
struct PictureStart {
    int version = 0;
    int16_t frame[4] = {0, 0, 0, 0};
};

// One input picture. Must stay at its address while a handle opened on it is in use.
class PictSource {
  public:
    PictSource() = default;
    PictSource(const PictSource &) = delete;
    PictSource &operator=(const PictSource &) = delete;

    // Finds the picture in `input`, which must outlive this object. False with `error` set
    // when the input cannot be read at all.
    [[nodiscard]] bool load(Input &input, std::string &error);

    [[nodiscard]] Container container() const { return placement_.container; }
    [[nodiscard]] const PictureStart &start() const { return start_; }

    // Opens the picture for reading.
    [[nodiscard]] zedpict::Status openPicture(zedpict::Reader &reader);

    // The window the host IoVector serves: bytes [offset, offset + length) of the input
    // appear at file offset 512; reads below 512 give zero bytes.
    struct View {
        IoVector io;  // first member: ZEDOPEN passes its address to `open` as the name
        Input *input = nullptr;
        int64_t offset = 0;
        int64_t length = 0;
    };

  private:
    Placement placement_;
    PictureStart start_;
    View view_{};
};

}  // namespace zedcli

#endif
