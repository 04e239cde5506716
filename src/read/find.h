// Where a picture lies in the bytes of a file as found: behind the 512-byte file header, at
// the very start (a picture from a resource or the clipboard), or in the data fork behind a
// MacBinary header, with or without its own file header.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zed {

enum class LeadingHeader {
    File,       // the usual layout: picSize at 512
    None,       // picSize at 0
    MacBinary,  // behind a 128-byte MacBinary header (picSize at 640, or at 128)
};

struct PictureLocation {
    uint32_t picSizeOffset;
    LeadingHeader header;
};

// Bytes from the start of the file that findPictureStart looks at.
inline constexpr uint32_t kPictureProbeBytes = 128 + 512 + 16;

// Looks for picSize, a picFrame that is not empty and the version (0x11 0x01, or 0x0011
// 0x02FF) in the first bytes of a file (up to kPictureProbeBytes of them): the usual layout
// first, so that no ordinary file is taken for anything else; then a MacBinary data fork (a
// header whose byte 0 is zero, whose name has 1 to 63 bytes and whose bytes 74 and 82 are
// zero; its data-fork length is not trusted, as copies cut short or joined carry wrong ones)
// with and without the file header; then a picture without the file header. False when none
// fits.
[[nodiscard]] bool findPictureStart(const uint8_t *bytes, size_t size, PictureLocation &out);

}  // namespace zed
