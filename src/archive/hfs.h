// HFS volumes: the Master Directory Block, the catalog and extents-overflow B*-trees, and
// the forks of every file as views of the volume.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "archive/archive.h"

namespace zed::archive {

struct HfsFork {
    uint32_t fileId = 0;
    uint8_t forkType = 0;  // 0 data, 0xFF resource
    uint32_t length = 0;   // logical bytes
    uint8_t firstExtents[12] = {};
};

struct HfsFile {
    uint32_t parent = 0;
    std::string name;  // UTF-8
    uint32_t type = 0, creator = 0;
    HfsFork data, resource;
};

class HfsVolume {
  public:
    // Reads the Master Directory Block, the extents-overflow tree and the catalog. The view is
    // the volume from its first byte.
    [[nodiscard]] Found open(const View &volume, Scan &scan);

    [[nodiscard]] const std::string &name() const { return name_; }
    [[nodiscard]] const std::vector<HfsFile> &files() const { return files_; }
    // Folders and name of a file, joined with '/', from the root's children down.
    [[nodiscard]] std::string pathOf(const HfsFile &file, Scan &scan) const;
    // A fork as a view of the volume: its first three extents, then those of the
    // extents-overflow tree. False (with the reason in why) when they do not cover it.
    [[nodiscard]] bool forkView(const HfsFork &fork, View &out, std::string &why) const;
    // Records of the extents-overflow tree.
    [[nodiscard]] size_t overflowRecords() const { return overflowCount_; }

  private:
    [[nodiscard]] bool addExtents(const uint8_t *extents, uint64_t &blocks, View &out,
                                  std::string &why) const;
    struct Directory {
        uint32_t parent;
        std::string name;
    };
    View volume_;
    uint32_t blockSize_ = 0, blockCount_ = 0;
    uint64_t firstBlockByte_ = 0;
    std::string name_;
    // (fork type, file id) -> (first allocation block covered -> three extents)
    std::map<std::pair<uint8_t, uint32_t>, std::map<uint16_t, std::vector<uint8_t>>> overflow_;
    size_t overflowCount_ = 0;
    std::map<uint32_t, Directory> directories_;
    std::vector<HfsFile> files_;
};

}  // namespace zed::archive
