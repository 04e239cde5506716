// A resource fork's map, read for its 'PICT' resources.
#include <algorithm>
#include <vector>

#include "archive/archive.h"
#include "pict/bytes.h"

namespace zed::archive {

namespace {

constexpr uint32_t kHeaderBytes = 16;
constexpr uint32_t kMapFixedBytes = 28;
constexpr uint32_t kTypeEntryBytes = 8;
constexpr uint32_t kRefEntryBytes = 12;
constexpr uint16_t kNoName = 0xFFFF;
// A flag in the attributes byte of a reference. It counts only together with the magic number
// below, which starts the compressed data.
constexpr uint8_t kAttrCompressed = 0x01;
constexpr uint32_t kCompressedMagic = 0xA89F6572;
// Everything the map's 16-bit offsets reach: the type list within 64 KiB of its start, up to
// 65536 references within 64 KiB of the type list, names within 64 KiB of the name list.
constexpr uint32_t kMapReach = 65536 + 65536 + 65536 * kRefEntryBytes;

}  // namespace

// Checks the header, loads the map into memory, then follows type list, reference list and
// resource data, adding one entry for each 'PICT' reference. Header areas that make no sense give
// No, later damage gives Damaged. Entries added before the damage stay in scan, so the caller has
// to drop them.
Found readResourceFork(const View &fork, const FileInfo &file, Scan &scan) {
    uint8_t h[kHeaderBytes];
    if (!fork.read(0, h, sizeof h)) return Found::No;
    const uint32_t dataOffset = loadBE32(h), mapOffset = loadBE32(h + 4);
    const uint32_t dataLength = loadBE32(h + 8), mapLength = loadBE32(h + 12);
    // A header whose two areas follow it, apart from each other: anything else is not a fork.
    const uint64_t dataEnd = uint64_t{dataOffset} + dataLength;
    // Summed in 64 bits, as two 32-bit values could wrap and pass the checks below. The areas may
    // come in either order and may touch: data from 256 to 1256 allows a map at 1256.
    const uint64_t mapEnd = uint64_t{mapOffset} + mapLength;
    if (dataOffset < kHeaderBytes || mapOffset < kHeaderBytes || mapLength < kMapFixedBytes ||
        !(dataEnd <= mapOffset || mapEnd <= dataOffset))
        return Found::No;
    if (dataEnd > fork.size() || mapEnd > fork.size())
        return scan.damaged("the resource fork is cut short (its map or data lies past its end)");

    // The cap is 917504 bytes, so a large stated map length does not decide how much memory is
    // taken.
    std::vector<uint8_t> map(std::min(mapLength, kMapReach));
    if (!fork.read(mapOffset, map.data(), map.size()))
        return scan.damaged("the resource map could not be read");
    const auto inMap = [&](uint64_t at, uint64_t n) {
        // Testing at first keeps the subtraction from wrapping.
        return at <= map.size() && n <= map.size() - at;
    };
    // Both offsets count from the map's start. The map has at least 28 bytes, so these two words
    // are present.
    const uint32_t typeList = loadBE16(map.data() + 24);
    const uint32_t nameList = loadBE16(map.data() + 26);
    if (!inMap(typeList, 2)) return scan.damaged("the resource map's type list lies outside it");
    // Counts are stored minus one: an empty map holds 0xFFFF.
    const uint32_t types = (loadBE16(map.data() + typeList) + 1u) & 0xFFFF;
    if (!inMap(typeList + 2, uint64_t{types} * kTypeEntryBytes))
        return scan.damaged("the resource map's type list runs past the map");

    for (uint32_t t = 0; t < types; ++t) {
        const uint8_t *te = map.data() + typeList + 2 + t * kTypeEntryBytes;
        if (loadBE32(te) != fourCC("PICT")) continue;
        // Not masked like the type count: a listed type has at least one reference, so 0xFFFF
        // means 65536.
        const uint32_t count = loadBE16(te + 4) + 1u;
        // Reference lists are placed relative to the type list, not to the map.
        const uint64_t refs = uint64_t{typeList} + loadBE16(te + 6);
        if (!inMap(refs, uint64_t{count} * kRefEntryBytes))
            return scan.damaged("the 'PICT' references run past the resource map");
        for (uint32_t i = 0; i < count; ++i) {
            const uint8_t *re = map.data() + refs + i * kRefEntryBytes;
            Entry e;
            e.file = file;
            e.fork = ZED_ARCHIVE_RESOURCE;
            // Resource ids are signed: 0xFFFF is -1.
            e.resourceId = static_cast<int16_t>(loadBE16(re));
            const uint16_t nameOffset = loadBE16(re + 2);
            const uint8_t attributes = re[4];
            // One word holds the attributes in its top byte and a 24-bit data offset below:
            // 0x01000200 is attribute 0x01 and offset 0x200.
            const uint32_t offset = loadBE32(re + 4) & 0xFFFFFF;
            const std::string which = "resource 'PICT' " + std::to_string(e.resourceId);
            if (nameOffset != kNoName) {
                const uint64_t at = uint64_t{nameList} + nameOffset;
                // Checks the length byte before using it to check the text after it.
                if (!inMap(at, 1) || !inMap(at + 1, map[at]))
                    return scan.damaged("the name of " + which + " lies outside the resource map");
                e.hasName = true;
                e.resourceName = utf8Name(map.data() + at + 1, map[at]);
            }
            uint8_t len[4];
            if (uint64_t{offset} + 4 > dataLength ||
                !fork.read(uint64_t{dataOffset} + offset, len, 4))
                return scan.damaged("the data of " + which + " lies outside the resource data");
            const uint32_t length = loadBE32(len);
            // The check above ensures offset + 4 fits, so this cannot wrap. With 100 bytes of data
            // and an offset of 40, at most 56 remain.
            if (length > dataLength - offset - 4)
                return scan.damaged("the data of " + which + " runs past the resource data");
            // The picture is a view past the 4-byte length; its bytes stay in the source.
            if (!fork.sub(uint64_t{dataOffset} + offset + 4, length, e.picture))
                return scan.damaged("the data of " + which + " lies outside the fork");
            uint8_t magic[4];
            // The length test comes before the read, so a picture shorter than the magic number
            // counts as uncompressed.
            e.compressed = (attributes & kAttrCompressed) && length >= 4 &&
                           e.picture.read(0, magic, 4) && loadBE32(magic) == kCompressedMagic;
            scan.entries.push_back(std::move(e));
        }
        // A well-formed map lists a type once.
        break;
    }
    // A fork without 'PICT' resources is still a valid fork, so it gives Yes and no entries.
    return Found::Yes;
}

}  // namespace zed::archive
