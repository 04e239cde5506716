/*
 * Tries a few fixed offsets in turn and reports the first whose bytes look like the start of a
 * picture. Every candidate passes the same bounds-checked test, so the order of the tries decides
 * when more than one would match.
 */
#include "read/find.h"

#include <initializer_list>

#include "pict/bytes.h"
#include "pict/types.h"

namespace zed {

namespace {

constexpr uint32_t kMacBinaryHeaderBytes = 128;
constexpr uint32_t kFileHeaderBytes = 512;

// picSize, a picFrame that is not empty and the version: the bytes 0x11 0x01 for version 1,
// the words 0x0011 0x02FF for version 2.
bool pictureStartsAt(const uint8_t *bytes, size_t size, uint32_t at) {
    // picSize 2, picFrame 8, version 4; version 1 needs all 14 too, though its test ends at byte
    // 11.
    constexpr uint32_t kStartBytes = 14;
    // Comparing first keeps the unsigned size - at from wrapping, as 100 - 512 would.
    if (at > size || size - at < kStartBytes) return false;
    const uint8_t *p = bytes + at;
    // Signed, since a frame may have negative coordinates.
    const auto top = static_cast<int16_t>(loadBE16(p + 2));
    const auto left = static_cast<int16_t>(loadBE16(p + 4));
    const auto bottom = static_cast<int16_t>(loadBE16(p + 6));
    const auto right = static_cast<int16_t>(loadBE16(p + 8));
    if (bottom <= top || right <= left) return false;
    if (p[10] == kOpVersion && p[11] == 0x01) return true;
    return loadBE16(p + 10) == kOpVersion && loadBE16(p + 12) == 0x02FF;
}

bool isMacBinary(const uint8_t *bytes, size_t size) {
    if (size < kMacBinaryHeaderBytes) return false;
    return bytes[0] == 0 && bytes[1] >= 1 && bytes[1] <= 63 && bytes[74] == 0 && bytes[82] == 0;
}

}  // namespace

bool findPictureStart(const uint8_t *bytes, size_t size, PictureLocation &out) {
    if (pictureStartsAt(bytes, size, kFileHeaderBytes)) {
        out = {kFileHeaderBytes, LeadingHeader::File};
        return true;
    }
    if (isMacBinary(bytes, size)) {
        // Offset 640, then 128.
        for (const uint32_t at :
             {kMacBinaryHeaderBytes + kFileHeaderBytes, kMacBinaryHeaderBytes}) {
            if (pictureStartsAt(bytes, size, at)) {
                out = {at, LeadingHeader::MacBinary};
                return true;
            }
        }
    }
    if (pictureStartsAt(bytes, size, 0)) {
        out = {0, LeadingHeader::None};
        return true;
    }
    // out is left as the caller had it.
    return false;
}

}  // namespace zed
