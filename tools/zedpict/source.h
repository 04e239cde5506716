// Where the CLI's pictures come from: a file in the usual layout, a file whose picture sits
// elsewhere (no 512-byte file header, or a MacBinary wrapper), or standard input held in
// memory. Shifted and in-memory pictures are served through an IoVector of the CLI's own that
// presents the picture at offset 512, so the library always sees a normal PICT file.
#ifndef ZEDPICT_TOOLS_SOURCE_H
#define ZEDPICT_TOOLS_SOURCE_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>
#include <zedpict.hpp>

namespace zedcli {

enum class Container {
    Plain,       // 512-byte file header, then the picture
    Headerless,  // the picture from the first byte (taken from a resource or the clipboard)
    MacBinary    // a 128-byte MacBinary header, then a data fork holding the picture
};

[[nodiscard]] const char *containerName(Container c);

// Where the picture's picSize field starts in `bytes` (a prefix of the data, `totalSize` bytes
// long in all), and how many bytes of picture follow; Plain with offset 512 when nothing else
// fits, so the library gives its own verdict on the file.
struct Placement {
    Container container = Container::Plain;
    int64_t offset = 512;
    int64_t length = 0;
};
[[nodiscard]] Placement locatePicture(const uint8_t *bytes, size_t prefixSize, int64_t totalSize);

// One input picture. Must stay at its address while a handle opened on it is in use.
class PictSource {
  public:
    PictSource() = default;
    PictSource(const PictSource &) = delete;
    PictSource &operator=(const PictSource &) = delete;
    ~PictSource();

    // `path` "-" reads standard input whole. False, with `error` set, when the input cannot be
    // read at all.
    [[nodiscard]] bool load(const std::string &path, std::string &error);

    [[nodiscard]] Container container() const { return placement_.container; }

    // Opens the picture for reading through the right access path.
    [[nodiscard]] zedpict::Status openPicture(zedpict::Reader &reader);

    // The window the host IoVector serves: bytes [offset, offset + length) of the data appear
    // at file offset 512; reads below 512 give zero bytes.
    struct View {
        IoVector io;  // first member: ZEDOPEN passes its address to `open` as the name
        std::FILE *file = nullptr;
        const std::vector<uint8_t> *memory = nullptr;
        int64_t offset = 0;
        int64_t length = 0;
    };

  private:
    std::string path_;
    std::FILE *file_ = nullptr;
    std::vector<uint8_t> memory_;
    bool inMemory_ = false;
    Placement placement_;
    View view_{};
};

}  // namespace zedcli

#endif
