// Writes the containers old Macintosh files come in, for tests: resource forks, MacBinary
// I/II/III, AppleSingle and AppleDouble, DiskCopy 4.2 images and partitioned disks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zedtest {

using Bytes = std::vector<uint8_t>;

struct Resource {
    std::string type;  // four characters
    int16_t id = 0;
    std::string name;  // MacRoman bytes; empty: no name
    uint8_t attributes = 0;
    Bytes data;
};

// A resource fork with the resources' data, then the map (header copy, type list, reference
// lists, names), types in the order of first appearance.
Bytes resourceFork(const std::vector<Resource> &resources);

// Byte offsets in a fork written by resourceFork, for damaging it.
struct ForkLayout {
    uint32_t dataOffset, mapOffset, typeList, firstReference;  // the last two from the map's start
};
ForkLayout forkLayout(const Bytes &fork);

enum class MacBinaryVersion { I, II, III };
// secondary: bytes of a secondary header (II and III) between the header and the data fork.
Bytes macBinary(const std::string &name, const std::string &type, const std::string &creator,
                const Bytes &data, const Bytes &resource,
                MacBinaryVersion version = MacBinaryVersion::II, uint16_t secondary = 0);

// AppleSingle (data and resource forks) or AppleDouble (the resource fork only), with real
// name and Finder info entries.
Bytes appleSingle(const std::string &name, const std::string &type, const std::string &creator,
                  const Bytes &data, const Bytes &resource, bool isDouble = false);

// The XMODEM CRC-16, computed bit by bit.
uint16_t xmodemCrc(const uint8_t *p, size_t n);

// An HFS volume image behind a DiskCopy 4.2 header, and inside an Apple partition map (driver
// descriptor, the map's own entry, a driver partition and the HFS partition).
Bytes diskCopy42(const Bytes &volume);
Bytes partitioned(const Bytes &volume);

}  // namespace zedtest
