// The pictures of an archive as a list of entries: where each lies (a view of its bytes,
// starting at picSize) and what the containers around it say of it. The readers of each
// container kind check every offset, length, count and link once, here, and hand on views;
// none of them draws.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "archive/view.h"
#include "zedpict_archive.h"

namespace zed::archive {

// What the containers around a file tell of it; its entries inherit it.
struct FileInfo {
    int container = ZED_ARCHIVE_PICTURE;
    bool inVolume = false;
    std::string path;  // UTF-8
    std::string volume;
    uint32_t type = 0, creator = 0;
};

struct Entry {
    FileInfo file;
    int fork = ZED_ARCHIVE_DATA_FORK;
    int16_t resourceId = 0;
    bool hasName = false;
    bool compressed = false;
    std::string resourceName;  // UTF-8
    View picture;              // from picSize to the picture's end
};

// What a reader made of the bytes it was given.
enum class Found {
    Yes,          // the container kind it reads (entries may still be none)
    No,           // not that kind: another reader may try
    Damaged,      // that kind, damaged: Scan::why says how
    Unsupported,  // that kind, in a form not read: Scan::why says which
};

// The state of one open: the entries found so far, warnings of damaged files that did not
// fail the whole, and the sources of decoded data the entries' views read.
struct Scan {
    std::vector<Entry> entries;
    std::vector<std::string> warnings;
    std::vector<std::unique_ptr<Source>> owned;
    std::string why;
    // Reads past this many bytes of decoded BinHex data are refused.
    uint64_t decodedBudget = uint64_t{256} << 20;

    Found damaged(std::string text) {
        why = std::move(text);
        return Found::Damaged;
    }
};

// Containers inside a volume are looked into; those inside them are not.
enum class Depth { Top, InVolume, Nested };

// The entries of a file's data fork when it is a picture (found by its content, or marked
// 'PICT' by its Finder type). True when one was added.
bool addDataFork(const View &fork, const FileInfo &file, Scan &scan);

// Every kind a file may be, tried in turn; kind is set to the ZED_ARCHIVE_* found.
Found scanFile(const View &file, const FileInfo &info, Depth depth, Scan &scan, int &kind);

// The readers of each kind.
Found readResourceFork(const View &fork, const FileInfo &file, Scan &scan);
// The wrappers look into a data fork that is no picture when depth is Top.
Found readMacBinary(const View &file, const FileInfo &outer, Depth depth, Scan &scan);
Found readAppleSingle(const View &file, const FileInfo &outer, Depth depth, Scan &scan, int &kind);
// The mark that starts BinHex text is looked for in the first 64 KiB of a file, the first 4 KiB
// of a file inside a container.
Found readBinHex(const View &file, const FileInfo &outer, Depth depth, Scan &scan);
// An HFS volume, raw, behind a DiskCopy 4.2 header or in an Apple partition map.
Found readDisk(const View &file, const FileInfo &outer, Depth depth, Scan &scan, int &kind);

// MacRoman text as UTF-8.
std::string utf8Name(const uint8_t *text, size_t count);
// A four-character code as UTF-8 text.
std::string codeText(uint32_t code);
inline constexpr uint32_t fourCC(const char (&s)[5]) {
    return uint32_t{static_cast<uint8_t>(s[0])} << 24 | uint32_t{static_cast<uint8_t>(s[1])} << 16 |
           uint32_t{static_cast<uint8_t>(s[2])} << 8 | uint32_t{static_cast<uint8_t>(s[3])};
}
// The XMODEM CRC-16 (polynomial 0x1021, initial value 0), continued from crc.
uint16_t crc16(const uint8_t *p, size_t n, uint16_t crc = 0);

}  // namespace zed::archive
