/*
 * Finds HFS volumes in a disk image and passes the forks of their files to the readers that add
 * entries to the scan. readDisk recognises a bare volume, a DiskCopy image or a partition map and
 * cuts the volume out as a view. HfsVolume::open then loads the extents-overflow tree before the
 * catalog, because the catalog's own fork may continue in that tree. After that, forkView lays out
 * each fork as byte ranges of the volume, so no fork is copied. Damage in a volume's own
 * structures fails that volume, while damage in one file's fork becomes a warning and the next
 * file is read.
 */
#include "archive/hfs.h"

#include <algorithm>
#include <cstring>

#include "pict/bytes.h"

namespace zed::archive {

namespace {

// Counted from the volume's first byte, after two 512-byte boot blocks. In a DiskCopy image the
// same block therefore sits at 84 + 1024 = 1108.
constexpr uint64_t kMdbOffset = 1024;
constexpr uint16_t kHfsSignature = 0x4244;      // "BD"
constexpr uint16_t kHfsPlusSignature = 0x482B;  // "H+"
constexpr uint16_t kHfsxSignature = 0x4858;     // "HX"
constexpr uint16_t kMfsSignature = 0xD2D7;
constexpr uint32_t kNodeBytes = 512;
constexpr uint32_t kExtentsFileId = 3, kCatalogFileId = 4;
// The root folder has id 2 and its parent is 1, so a walk up the folders ends at either.
constexpr uint32_t kRootParentId = 1, kRootId = 2;
// The node kind is a signed byte: a leaf is stored as 0xFF, which is why walkLeaves casts it
// before comparing.
enum : int8_t { kLeafNode = -1, kHeaderNode = 1 };
enum : uint8_t { kDirectoryRecord = 1, kFileRecord = 2 };
// The least a record must hold before its fixed fields are read. A file's last field used here,
// the resource fork's extents, ends at byte 86 + 12 = 98.
constexpr uint32_t kFileRecordBytes = 102, kDirectoryRecordBytes = 70;

// Calls f(record, length) for every record in the tree's leaves, following the leaf chain from
// the header's first leaf. Every node is visited at most once: a link back to a node already
// seen, past the tree's nodes, or to a node that is no leaf is damage.
template <typename F>
bool walkLeaves(const View &tree, const char *what, std::string &why, F f) {
    uint8_t node[kNodeBytes];
    if (!tree.read(0, node, kNodeBytes)) {
        why = std::string("the ") + what + " tree's header node could not be read";
        return false;
    }
    // The header record must be the first one and start right after the 14-byte node descriptor.
    // The node's last word is the offset of record 0, so it has to read 14.
    if (static_cast<int8_t>(node[8]) != kHeaderNode || loadBE16(node + 10) < 1 ||
        loadBE16(node + kNodeBytes - 2) != 14) {
        why = std::string("the ") + what + " tree's header node is damaged";
        return false;
    }
    const uint8_t *hr = node + 14;
    const uint32_t firstLeaf = loadBE32(hr + 10);
    const uint16_t nodeSize = loadBE16(hr + 18);
    const uint32_t totalNodes = loadBE32(hr + 22);
    if (nodeSize != kNodeBytes) {
        why = std::string("the ") + what + " tree's nodes are not 512 bytes";
        return false;
    }
    // Bounds totalNodes by the real size of the tree before it sizes the table of visited nodes,
    // so a damaged count cannot cause a huge allocation.
    if (uint64_t{totalNodes} * kNodeBytes > tree.size()) {
        why = std::string("the ") + what + " tree claims more nodes than its file holds";
        return false;
    }
    std::vector<bool> seen(totalNodes);
    // Node 0 is the header, so a link of 0 ends the chain. A first leaf of 0 is an empty tree,
    // which succeeds without calling f.
    for (uint32_t n = firstLeaf; n != 0;) {
        if (n >= totalNodes) {
            why = std::string("the ") + what + " tree links to node " + std::to_string(n) +
                  ", past its " + std::to_string(totalNodes) + " nodes";
            return false;
        }
        if (seen[n]) {
            why = std::string("the ") + what + " tree's leaf links loop back to node " +
                  std::to_string(n);
            return false;
        }
        seen[n] = true;
        if (!tree.read(uint64_t{n} * kNodeBytes, node, kNodeBytes)) {
            why = std::string("the ") + what + " tree's node " + std::to_string(n) +
                  " could not be read";
            return false;
        }
        const uint16_t records = loadBE16(node + 10);
        // The offsets' table, records + 1 words (the last one the free space's), ends the node.
        if (static_cast<int8_t>(node[8]) != kLeafNode || records > (kNodeBytes - 14) / 2 - 1) {
            why =
                std::string("the ") + what + " tree's node " + std::to_string(n) + " is not a leaf";
            return false;
        }
        // Offsets are stored backwards from the node's end. With 2 records, they start at the
        // words at 510 and 508, the free space's offset is at 506, and tableStart is 506.
        const uint32_t tableStart = kNodeBytes - 2 * (records + 1u);
        for (uint32_t i = 0; i < records; ++i) {
            const uint32_t start = loadBE16(node + kNodeBytes - 2 * (i + 1));
            const uint32_t end = loadBE16(node + kNodeBytes - 2 * (i + 2));
            // Records must follow the descriptor, hold at least one byte and stop before the
            // table. The callbacks rely on this when they read a record's first byte without a
            // check.
            if (start < 14 || end <= start || end > tableStart) {
                why = std::string("the ") + what + " tree's node " + std::to_string(n) +
                      " has a record outside it";
                return false;
            }
            // The pointer is into the node buffer, which the next node overwrites, so f has to
            // copy what it keeps. Records passed on before damage is found stay with the caller.
            f(node + start, end - start);
        }
        n = loadBE32(node);
    }
    return true;
}

}  // namespace

// Appends up to three extents, each a 16-bit start block and block count, and adds their counts to
// blocks, which forkView uses as its next lookup key. On failure out and blocks may already hold
// the earlier extents.
bool HfsVolume::addExtents(const uint8_t *extents, uint64_t &blocks, View &out,
                           std::string &why) const {
    for (int i = 0; i < 3; ++i) {
        const uint32_t start = loadBE16(extents + 4 * i), count = loadBE16(extents + 4 * i + 2);
        if (count == 0) continue;
        // Both values are 16-bit, so their 32-bit sum cannot wrap.
        if (start + count > blockCount_) {
            why = "an extent lies past the volume's allocation blocks";
            return false;
        }
        View piece;
        // With blocks of 1024 bytes and the first at byte 8192, an extent of 2 blocks from block 3
        // is the 2048 bytes at 8192 + 3072 = 11264.
        if (!volume_.sub(firstBlockByte_ + uint64_t{start} * blockSize_,
                         uint64_t{count} * blockSize_, piece)) {
            why = "the volume is cut short: an extent lies past its end";
            return false;
        }
        if (!out.append(piece)) {
            why = "an extent could not be placed";
            return false;
        }
        blocks += count;
    }
    return true;
}

// Builds a fork from its first extents and then, while it is too short, from overflow records.
// Each record is found by the number of blocks covered so far: if the first extents hold 4, 2 and
// 1 blocks, the next record is the one keyed 7.
bool HfsVolume::forkView(const HfsFork &fork, View &out, std::string &why) const {
    out = View();
    uint64_t blocks = 0;
    if (!addExtents(fork.firstExtents, blocks, out, why)) return false;
    const auto more = overflow_.find({fork.forkType, fork.fileId});
    while (out.size() < fork.length) {
        const uint64_t before = blocks;
        if (more != overflow_.end()) {
            const auto it = more->second.find(static_cast<uint16_t>(blocks));
            // Keys are 16-bit. Past 0xFFFF blocks the cast above would wrap to the key of an
            // earlier part of the fork, so the match is ignored.
            if (blocks <= 0xFFFF && it != more->second.end() &&
                !addExtents(it->second.data(), blocks, out, why))
                return false;
        }
        // No record, or one whose counts are all zero, adds no blocks. Stopping here also
        // guarantees that the loop ends.
        if (blocks == before) {
            why = "the fork's extents do not cover its length";
            return false;
        }
    }
    // Extents cover whole blocks: a 3000-byte fork in three 1024-byte blocks drops the last 72
    // bytes.
    out.truncate(fork.length);
    return true;
}

// Meant for a fresh HfsVolume: the tables are filled but not cleared first. volume_ and the block
// geometry must be set before the first forkView, which works from them.
Found HfsVolume::open(const View &volume, Scan &scan) {
    volume_ = volume;
    // Reaches just through the catalog file's three extents, at bytes 150 to 161.
    uint8_t mdb[162];
    if (!volume.read(kMdbOffset, mdb, sizeof mdb))
        return scan.damaged("the volume is cut short before its Master Directory Block ends");
    const uint16_t signature = loadBE16(mdb);
    // The last test catches an HFS wrapper around an embedded HFS Plus volume. A wrapper carries
    // the plain HFS signature, so this has to come before the test for that.
    if (signature == kHfsPlusSignature || signature == kHfsxSignature ||
        loadBE16(mdb + 124) == kHfsPlusSignature) {
        scan.why = "an HFS Plus volume: only HFS volumes are read";
        return Found::Unsupported;
    }
    if (signature != kHfsSignature) return Found::No;
    blockCount_ = loadBE16(mdb + 18);
    blockSize_ = loadBE32(mdb + 20);
    // The first allocation block is given in 512-byte sectors whatever the block size: 16 means
    // byte 8192.
    firstBlockByte_ = uint64_t{loadBE16(mdb + 28)} * 512;
    if (blockSize_ == 0 || blockSize_ % 512 != 0)
        return scan.damaged("the volume's allocation block size is not a multiple of 512");
    // The name field holds 27 bytes after its length byte, so a larger length is clipped.
    name_ = utf8Name(mdb + 37, std::min<uint8_t>(mdb[36], 27));

    std::string why;
    HfsFork extentsFork{kExtentsFileId, 0, loadBE32(mdb + 130), {}};
    std::memcpy(extentsFork.firstExtents, mdb + 134, 12);
    View extentsTree;
    // overflow_ is still empty here, so this file has to be covered by the three extents in the
    // Master Directory Block.
    if (!forkView(extentsFork, extentsTree, why))
        return scan.damaged("the extents-overflow file: " + why);
    bool ok = walkLeaves(extentsTree, "extents-overflow", why, [&](const uint8_t *r, size_t n) {
        // Key: length 7, fork type, file id, first allocation block; three extents after it.
        if (n < 8 + 12 || r[0] != 7) return;
        auto &forks = overflow_[{r[1], loadBE32(r + 2)}];
        // A second record with the same key replaces the first, though overflowCount_ counts both.
        forks[loadBE16(r + 6)].assign(r + 8, r + 20);
        ++overflowCount_;
    });
    if (!ok) return scan.damaged(why);

    HfsFork catalogFork{kCatalogFileId, 0, loadBE32(mdb + 146), {}};
    std::memcpy(catalogFork.firstExtents, mdb + 150, 12);
    View catalog;
    if (!forkView(catalogFork, catalog, why)) return scan.damaged("the catalog file: " + why);
    ok = walkLeaves(catalog, "catalog", why, [&](const uint8_t *r, size_t n) {
        // Key: length, reserved, parent id, name; the record at the next even offset.
        const uint32_t keyLength = r[0];
        // The key must hold the reserved byte, parent id and name length, 6 bytes in all, and the
        // name must end inside it. A record that fails is skipped and the walk goes on.
        if (keyLength < 6 || keyLength + 1u > n || r[6] > 31 || 7u + r[6] > keyLength + 1u) return;
        const uint32_t parent = loadBE32(r + 2);
        std::string name = utf8Name(r + 7, r[6]);
        // Rounds the key, with its length byte, up to an even size: a key length of 9 gives 10,
        // and 10 gives 12.
        const size_t at = (keyLength + 2u) & ~size_t{1};
        if (at >= n) return;
        const uint8_t *d = r + at;
        const size_t left = n - at;
        // Other record kinds, such as thread records, are ignored, since parent ids alone are
        // enough for pathOf.
        if (d[0] == kDirectoryRecord && left >= kDirectoryRecordBytes) {
            directories_[loadBE32(d + 6)] = {parent, std::move(name)};
        } else if (d[0] == kFileRecord && left >= kFileRecordBytes) {
            HfsFile f;
            f.parent = parent;
            f.name = std::move(name);
            f.type = loadBE32(d + 4);
            f.creator = loadBE32(d + 8);
            const uint32_t id = loadBE32(d + 20);
            f.data = {id, 0, loadBE32(d + 26), {}};
            std::memcpy(f.data.firstExtents, d + 74, 12);
            // Both forks share the file's id. The fork type 0xFF keeps their overflow records
            // apart.
            f.resource = {id, 0xFF, loadBE32(d + 36), {}};
            std::memcpy(f.resource.firstExtents, d + 86, 12);
            files_.push_back(std::move(f));
        }
    });
    if (!ok) return scan.damaged(why);
    return Found::Yes;
}

// Collects names from the file upwards, then joins them in reverse. The root's own name is left
// out, and a missing folder ends the walk, so the path starts at the highest folder found. After a
// loop the path still holds the repeated names gathered so far.
std::string HfsVolume::pathOf(const HfsFile &file, Scan &scan) const {
    std::vector<const std::string *> parts{&file.name};
    uint32_t p = file.parent;
    // A folder chain longer than the folders there are loops.
    for (size_t steps = 0; p != kRootId && p != kRootParentId; ++steps) {
        const auto it = directories_.find(p);
        if (it == directories_.end()) break;
        if (steps > directories_.size()) {
            scan.warnings.push_back("the folders above " + file.name + " loop");
            break;
        }
        parts.push_back(&it->second.name);
        p = it->second.parent;
    }
    // A '/' in a Mac name (where ':' separates folders) is shown as ':', as macOS shows it.
    std::string path;
    for (auto it = parts.rbegin(); it != parts.rend(); ++it) {
        if (!path.empty()) path += '/';
        for (const char c : **it) path += c == '/' ? ':' : c;
    }
    return path;
}

namespace {

Found readVolume(const View &volume, const FileInfo &outer, Depth depth, Scan &scan) {
    // This object ends with the function, but the views made from it refer to the base source, so
    // entries stay valid for as long as that source lives.
    HfsVolume v;
    const Found f = v.open(volume, scan);
    if (f != Found::Yes) return f;
    for (const HfsFile &file : v.files()) {
        FileInfo info = outer;
        info.container = ZED_ARCHIVE_HFS;
        info.inVolume = true;
        info.path = outer.inVolume ? outer.path + "/" + v.pathOf(file, scan) : v.pathOf(file, scan);
        // In nested volumes the path grows with each level, while the volume name stays that of
        // the outermost one.
        info.volume = outer.inVolume ? outer.volume : v.name();
        info.type = file.type;
        info.creator = file.creator;
        std::string why;
        View fork;
        if (file.data.length > 0) {
            // The fork is offered to addDataFork first and scanned as a container only if refused.
            // Files in a volume reached at another depth than Top are not scanned further, which
            // limits the nesting.
            if (!v.forkView(file.data, fork, why)) {
                scan.warnings.push_back(info.path + ": the data fork: " + why);
            } else if (!addDataFork(fork, info, scan) && depth == Depth::Top) {
                // A MacBinary, AppleSingle, BinHex or resource file kept in the volume.
                int kind;
                const Found inner = scanFile(fork, info, Depth::InVolume, scan, kind);
                if (inner == Found::Damaged || inner == Found::Unsupported)
                    scan.warnings.push_back(info.path + ": " + scan.why);
            }
        }
        if (file.resource.length > 0) {
            if (!v.forkView(file.resource, fork, why)) {
                scan.warnings.push_back(info.path + ": the resource fork: " + why);
                continue;
            }
            const size_t before = scan.entries.size();
            const Found r = readResourceFork(fork, info, scan);
            // readResourceFork may add entries before it meets damage, so a failed fork's entries
            // are removed here.
            if (r != Found::Yes) scan.entries.resize(before);
            if (r == Found::Damaged) scan.warnings.push_back(info.path + ": " + scan.why);
            if (r == Found::No)
                scan.warnings.push_back(info.path + ": the resource fork is not a resource fork");
        }
    }
    return Found::Yes;
}

bool isVolumeSignature(uint16_t s) {
    return s == kHfsSignature || s == kHfsPlusSignature || s == kHfsxSignature ||
           s == kMfsSignature;
}

Found readSignedVolume(const View &volume, const FileInfo &outer, Depth depth, Scan &scan) {
    uint8_t sig[2];
    // HfsVolume::open would answer No for this signature. Testing it first gives the user a reason
    // instead.
    if (volume.read(kMdbOffset, sig, 2) && loadBE16(sig) == kMfsSignature) {
        scan.why = "an MFS volume: only HFS volumes are read";
        return Found::Unsupported;
    }
    return readVolume(volume, outer, depth, scan);
}

}  // namespace

// Tries the layouts in turn and sets kind as soon as one is recognised, before the volume is read,
// so it is set even when reading fails. On Found::No kind is left untouched.
Found readDisk(const View &file, const FileInfo &outer, Depth depth, Scan &scan, int &kind) {
    uint8_t b[84];
    // A volume from the first byte.
    if (file.read(kMdbOffset, b, 2) && isVolumeSignature(loadBE16(b))) {
        kind = ZED_ARCHIVE_HFS;
        return readSignedVolume(file, outer, depth, scan);
    }
    // DiskCopy 4.2: name, data size, tag size, checksums, format, 0x0100; the volume after.
    constexpr uint64_t kDiskCopyHeader = 84;
    if (file.read(0, b, sizeof b) && b[0] <= 63 && loadBE16(b + 82) == 0x0100) {
        uint8_t sig[2];
        // The header's own marks are weak, so a volume signature behind it is required too.
        if (file.read(kDiskCopyHeader + kMdbOffset, sig, 2) && isVolumeSignature(loadBE16(sig))) {
            kind = ZED_ARCHIVE_DISKCOPY;
            const uint64_t dataSize = loadBE32(b + 64);
            View volume;
            // Leaves out the tags after the data and clips the size to the file. In a short image
            // the missing part then shows up only at the extent that needs it. The header was
            // read, so the subtraction cannot wrap.
            if (!file.sub(kDiskCopyHeader, std::min(dataSize, file.size() - kDiskCopyHeader),
                          volume))
                return scan.damaged("the DiskCopy image could not be read");
            return readSignedVolume(volume, outer, depth, scan);
        }
    }
    // A partitioned disk: the driver descriptor, then one map entry a block from block 1.
    constexpr uint64_t kBlock = 512;
    uint8_t pm[kBlock];
    if (file.read(0, b, 2) && b[0] == 'E' && b[1] == 'R' && file.read(kBlock, pm, kBlock) &&
        pm[0] == 'P' && pm[1] == 'M') {
        kind = ZED_ARCHIVE_PARTITIONED;
        const uint32_t entries = loadBE32(pm + 4);
        // Each entry takes one block, so the file's size in blocks bounds the count and with it
        // the loop.
        if (entries == 0 || entries > file.size() / kBlock)
            return scan.damaged("the partition map's entry count is damaged");
        for (uint32_t i = 0; i < entries; ++i) {
            if (!file.read(kBlock * (1 + i), pm, kBlock))
                return scan.damaged("the partition map is cut short");
            if (pm[0] != 'P' || pm[1] != 'M')
                return scan.damaged("partition map entry " + std::to_string(i + 1) + " is damaged");
            // A type may fill all 32 bytes without a terminator; the extra zero byte ends it for
            // strcmp.
            char type[33] = {};
            std::memcpy(type, pm + 48, 32);
            if (std::strcmp(type, "Apple_HFS") != 0) continue;
            const uint64_t start = uint64_t{loadBE32(pm + 8)} * kBlock;
            const uint64_t length = uint64_t{loadBE32(pm + 12)} * kBlock;
            View volume;
            // The start is tested first so that the size left cannot wrap. A partition running
            // past the file is clipped to it.
            if (start >= file.size() ||
                !file.sub(start, std::min(length, file.size() - start), volume)) {
                scan.warnings.push_back("partition " + std::to_string(i + 1) +
                                        " lies past the disk's end");
                continue;
            }
            const size_t before = scan.entries.size();
            const Found f = readSignedVolume(volume, outer, depth, scan);
            // A partition that fails loses its entries and becomes a warning, so the others are
            // still read.
            if (f == Found::Yes) continue;
            scan.entries.resize(before);
            scan.warnings.push_back("partition " + std::to_string(i + 1) + ": " +
                                    (f == Found::No ? std::string("no HFS volume") : scan.why));
        }
        // The map alone decides this result: a disk without a readable HFS partition also gives
        // Yes, with no entries added.
        return Found::Yes;
    }
    return Found::No;
}

}  // namespace zed::archive
