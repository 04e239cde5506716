/*
 * Lays out Macintosh file containers in memory, byte by byte and big-endian. Each builder returns
 * a new byte vector and keeps no state, so they nest: a fork from resourceFork can go into
 * macBinary or appleSingle, and a volume into diskCopy42 or partitioned. The put helpers overwrite
 * bytes that must already exist, while the push helpers append; fixed headers are therefore sized
 * first and filled in by offset.
 */
#include "support/mac_containers.h"

#include <algorithm>
#include <cstring>

namespace zedtest {

namespace {

void put16(Bytes &b, size_t at, uint32_t v) {
    b[at] = static_cast<uint8_t>(v >> 8);
    b[at + 1] = static_cast<uint8_t>(v);
}
void put32(Bytes &b, size_t at, uint32_t v) {
    put16(b, at, v >> 16);
    put16(b, at + 2, v & 0xFFFF);
}
void push16(Bytes &b, uint32_t v) {
    b.push_back(static_cast<uint8_t>(v >> 8));
    b.push_back(static_cast<uint8_t>(v));
}
void push32(Bytes &b, uint32_t v) {
    push16(b, v >> 16);
    push16(b, v & 0xFFFF);
}
// Writes exactly four bytes: a shorter code is filled up with spaces, a longer one cut.
void pushCode(Bytes &b, const std::string &code) {
    for (size_t i = 0; i < 4; ++i)
        b.push_back(i < code.size() ? static_cast<uint8_t>(code[i]) : ' ');
}
uint32_t get16(const Bytes &b, size_t at) {
    return uint32_t{b[at]} << 8 | b[at + 1];
}
uint32_t get32(const Bytes &b, size_t at) {
    return get16(b, at) << 16 | get16(b, at + 2);
}
// Adds nothing when the size is already a multiple, so an empty fork takes no block.
void pad(Bytes &b, size_t multiple) {
    while (b.size() % multiple) b.push_back(0);
}

}  // namespace

// Bits go in from the top of each byte, starting from a CRC of 0. For the single byte 0x01, seven
// zero bits leave 0 and the last bit gives 0x1021.
uint16_t xmodemCrc(const uint8_t *p, size_t n) {
    uint16_t crc = 0;
    for (size_t i = 0; i < n; ++i)
        for (int bit = 7; bit >= 0; --bit) {
            const bool in = (p[i] >> bit) & 1;
            const bool top = crc & 0x8000;
            crc = static_cast<uint16_t>(crc << 1);
            if (top != in) crc ^= 0x1021;
        }
    return crc;
}

Bytes resourceFork(const std::vector<Resource> &resources) {
    std::vector<std::string> types;
    for (const Resource &r : resources)
        if (std::find(types.begin(), types.end(), r.type) == types.end()) types.push_back(r.type);
    // Data: each resource's length and bytes.
    Bytes data;
    std::vector<uint32_t> dataAt;
    for (const Resource &r : resources) {
        dataAt.push_back(static_cast<uint32_t>(data.size()));
        push32(data, static_cast<uint32_t>(r.data.size()));
        data.insert(data.end(), r.data.begin(), r.data.end());
    }
    // Names.
    Bytes names;
    std::vector<uint32_t> nameAt;
    for (const Resource &r : resources) {
        if (r.name.empty()) {
            // 0xFFFF in a reference marks a resource without a name, so no real name may start at
            // that offset.
            nameAt.push_back(0xFFFF);
            continue;
        }
        nameAt.push_back(static_cast<uint32_t>(names.size()));
        names.push_back(static_cast<uint8_t>(r.name.size()));
        names.insert(names.end(), r.name.begin(), r.name.end());
    }
    constexpr uint32_t kDataOffset = 256;
    const uint32_t mapOffset = kDataOffset + static_cast<uint32_t>(data.size());
    // Map: header copy (16), handle (4), file ref (2), attributes (2), type list offset,
    // name list offset; then the type list and reference lists.
    Bytes map(28, 0);
    const uint32_t typeList = 28;
    put16(map, 24, typeList);
    // Counts in the map are stored less one. With no resources this wraps, and push16 keeps the
    // low half, 0xFFFF.
    push16(map, static_cast<uint32_t>(types.size()) - 1);
    // Reference list offsets count from the type list, past its 2-byte count and 8 bytes per type.
    // With two types the first list is at 18; if it holds one 12-byte reference, the second is at
    // 30.
    const uint32_t refsStart = 2 + 8 * static_cast<uint32_t>(types.size());
    uint32_t refAt = refsStart;
    Bytes refs;
    for (const std::string &t : types) {
        uint32_t count = 0;
        for (size_t i = 0; i < resources.size(); ++i) {
            const Resource &r = resources[i];
            if (r.type != t) continue;
            ++count;
            push16(refs, static_cast<uint16_t>(r.id));
            push16(refs, nameAt[i]);
            // Attributes share a word with the 24-bit data offset, so the data before a resource
            // must stay under 16 MB or it would spill into them.
            push32(refs, uint32_t{r.attributes} << 24 | dataAt[i]);
            push32(refs, 0);
        }
        pushCode(map, t);
        push16(map, count - 1);
        push16(map, refAt);
        refAt = refsStart + static_cast<uint32_t>(refs.size());
    }
    map.insert(map.end(), refs.begin(), refs.end());
    // The map's size at this point is where the names begin, so this has to come after the
    // references and before the names are added.
    put16(map, 26, static_cast<uint32_t>(map.size()));
    map.insert(map.end(), names.begin(), names.end());

    Bytes fork(kDataOffset, 0);
    put32(fork, 0, kDataOffset);
    put32(fork, 4, mapOffset);
    put32(fork, 8, static_cast<uint32_t>(data.size()));
    put32(fork, 12, static_cast<uint32_t>(map.size()));
    // The map opens with a copy of the fork's header, which must be complete by now, and the copy
    // must be made before the map is appended.
    std::copy(fork.begin(), fork.begin() + 16, map.begin());
    fork.insert(fork.end(), data.begin(), data.end());
    fork.insert(fork.end(), map.begin(), map.end());
    return fork;
}

ForkLayout forkLayout(const Bytes &fork) {
    ForkLayout l{};
    l.dataOffset = get32(fork, 0);
    l.mapOffset = get32(fork, 4);
    l.typeList = get16(fork, l.mapOffset + 24);
    // Skips the type count (2), then the first type's code and count (6), to reach its list
    // offset. One type gives 28 + 10 = 38. The fork needs at least one resource, or this reads
    // past its end.
    l.firstReference = l.typeList + get16(fork, l.mapOffset + l.typeList + 2 + 6);
    return l;
}

Bytes macBinary(const std::string &name, const std::string &type, const std::string &creator,
                const Bytes &data, const Bytes &resource, MacBinaryVersion version,
                uint16_t secondary) {
    Bytes b(128, 0);
    b[1] = static_cast<uint8_t>(name.size());
    std::memcpy(b.data() + 2, name.data(), std::min<size_t>(name.size(), 63));
    for (int i = 0; i < 4; ++i) {
        b[65 + i] = static_cast<uint8_t>(type[i]);
        b[69 + i] = static_cast<uint8_t>(creator[i]);
    }
    put32(b, 83, static_cast<uint32_t>(data.size()));
    put32(b, 87, static_cast<uint32_t>(resource.size()));
    put32(b, 91, 0xB0000000);
    put32(b, 95, 0xB0000000);
    if (version != MacBinaryVersion::I) {
        if (version == MacBinaryVersion::III) std::memcpy(b.data() + 102, "mBIN", 4);
        put16(b, 120, secondary);
        b[122] = version == MacBinaryVersion::III ? 130 : 129;
        b[123] = 129;
        // The CRC covers the first 124 bytes, so every header field, the version III signature
        // included, must be set before it.
        put16(b, 124, xmodemCrc(b.data(), 124));
        // The secondary header is rounded up to 128 bytes like the forks: a length of 100 puts the
        // data fork at 256, a length of 0 leaves it at 128.
        b.insert(b.end(), secondary, 0x5A);
        pad(b, 128);
    }
    b.insert(b.end(), data.begin(), data.end());
    pad(b, 128);
    b.insert(b.end(), resource.begin(), resource.end());
    pad(b, 128);
    return b;
}

Bytes appleSingle(const std::string &name, const std::string &type, const std::string &creator,
                  const Bytes &data, const Bytes &resource, bool isDouble) {
    struct Part {
        uint32_t id;
        Bytes bytes;
    };
    Bytes finder(32, 0);
    for (int i = 0; i < 4; ++i) {
        finder[i] = static_cast<uint8_t>(type[i]);
        finder[4 + i] = static_cast<uint8_t>(creator[i]);
    }
    std::vector<Part> parts{{3, Bytes(name.begin(), name.end())}, {9, finder}};
    // AppleDouble leaves the data fork out, and the data argument is then ignored.
    if (!isDouble) parts.push_back({1, data});
    parts.push_back({2, resource});
    Bytes b;
    push32(b, isDouble ? 0x00051607 : 0x00051600);
    push32(b, 0x00020000);
    b.resize(24, 0);
    push16(b, static_cast<uint32_t>(parts.size()));
    // Contents start behind the 26-byte header and 12 bytes per entry: 74 for four parts, 62 for
    // three. They must be written in the same order as the entries for the offsets to hold.
    uint32_t at = 26 + 12 * static_cast<uint32_t>(parts.size());
    for (const Part &p : parts) {
        push32(b, p.id);
        push32(b, at);
        push32(b, static_cast<uint32_t>(p.bytes.size()));
        at += static_cast<uint32_t>(p.bytes.size());
    }
    for (const Part &p : parts) b.insert(b.end(), p.bytes.begin(), p.bytes.end());
    return b;
}

Bytes diskCopy42(const Bytes &volume) {
    Bytes b(84, 0);
    const std::string name = "Test Disk";
    b[0] = static_cast<uint8_t>(name.size());
    std::memcpy(b.data() + 1, name.data(), name.size());
    put32(b, 64, static_cast<uint32_t>(volume.size()));
    put32(b, 68, 0);
    // The data checksum: a 32-bit sum of big-endian words, rotated right after each.
    uint32_t sum = 0;
    // A last odd byte is left out of the sum. A volume of the single word 0x0001 sums to 1, which
    // rotates to 0x80000000.
    for (size_t i = 0; i + 1 < volume.size(); i += 2) {
        sum += get16(volume, i);
        sum = sum >> 1 | sum << 31;
    }
    put32(b, 72, sum);
    b[80] = 1;     // 800K
    b[81] = 0x22;  // Mac format
    put16(b, 82, 0x0100);
    b.insert(b.end(), volume.begin(), volume.end());
    return b;
}

Bytes partitioned(const Bytes &volume) {
    constexpr size_t kBlock = 512;
    constexpr uint32_t kMapBlocks = 63, kDriverBlocks = 32;
    const uint32_t hfsStart = 1 + kMapBlocks + kDriverBlocks;
    // Rounds up to match the padding at the end: 513 bytes count as two blocks.
    const uint32_t volumeBlocks = static_cast<uint32_t>((volume.size() + kBlock - 1) / kBlock);
    Bytes b(kBlock * hfsStart, 0);
    b[0] = 'E';
    b[1] = 'R';
    put16(b, 2, kBlock);
    put32(b, 4, hfsStart + volumeBlocks);
    struct Part {
        uint32_t start, count;
        const char *name, *type;
    };
    const Part parts[] = {{1, kMapBlocks, "Apple", "Apple_partition_map"},
                          {1 + kMapBlocks, kDriverBlocks, "Macintosh", "Apple_Driver"},
                          {hfsStart, volumeBlocks, "Test Volume", "Apple_HFS"}};
    for (size_t i = 0; i < 3; ++i) {
        const size_t at = kBlock * (1 + i);
        b[at] = 'P';
        b[at + 1] = 'M';
        // Each entry repeats the number of entries, three, although the map reserves 63 blocks;
        // the others stay zero.
        put32(b, at + 4, 3);
        put32(b, at + 8, parts[i].start);
        put32(b, at + 12, parts[i].count);
        std::strcpy(reinterpret_cast<char *>(b.data() + at + 16), parts[i].name);
        std::strcpy(reinterpret_cast<char *>(b.data() + at + 48), parts[i].type);
        put32(b, at + 84, parts[i].count);  // logical blocks
    }
    b.insert(b.end(), volume.begin(), volume.end());
    pad(b, kBlock);
    return b;
}

}  // namespace zedtest
