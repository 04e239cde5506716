// Pictures read through the line module from an Input opened once: the library finds the
// picture itself (behind the 512-byte file header, a MacBinary header or none at all) through
// an IoVector of the CLI's own over the Input.
#ifndef ZEDPICT_TOOLS_SOURCE_H
#define ZEDPICT_TOOLS_SOURCE_H

#include <cstdint>
#include <string>
#include <zedpict.hpp>

#include "input.h"

namespace zedcli {

// One input picture. Must stay at its address while a handle opened on it is in use.
class PictSource {
  public:
    PictSource() = default;
    PictSource(const PictSource &) = delete;
    PictSource &operator=(const PictSource &) = delete;

    // Serves `input`, which must outlive this object.
    void load(Input &input);

    [[nodiscard]] const IoVector &io() const { return view_.io; }

    // The IoVector's record: its first member is the table, whose address ZEDOPEN passes to
    // `open` as the name.
    struct View {
        IoVector io;
        Input *input = nullptr;
    };

  private:
    View view_{};
};

// The Reader whose open asks the library to find the picture in the file.
class PictReader : public zedpict::Reader {
  public:
    // With `soleImage`, only a picture that is exactly its pixel image opens (ZED_MODE_SOLE_IMAGE).
    [[nodiscard]] zedpict::Status openIn(const PictSource &source, bool soleImage = false) {
        const unsigned mode = ZED_MODE_READ | ZED_MODE_HOST_IO | ZED_MODE_FIND_PICTURE |
                              (soleImage ? unsigned{ZED_MODE_SOLE_IMAGE} : 0u);
        return openPicture(&source.io(), static_cast<uint16_t>(mode), nullptr);
    }
};

}  // namespace zedcli

#endif
