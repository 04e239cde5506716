// The archive layer's fuzz driver and its seeds, shared by the libFuzzer target, the seed
// writer and the regression test that replays fuzz/regressions/archive.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_drivers.h"

namespace zedfuzz {

// Entries opened in the renderer per input at most, and pixels each may draw.
inline constexpr size_t kArchiveDrawnEntries = 4;
inline constexpr int64_t kArchivePixelBudget = int64_t{1} << 16;

// Opens `data` as an archive, lists every entry, copies the start and end of each, and draws
// the first few. Empty when every promise held, else a description of the first that did not.
std::string driveArchive(const uint8_t *data, size_t size);

// Containers of each kind the tests make (resource forks, MacBinary, AppleSingle/Double,
// DiskCopy and partitioned disks around a small volume when one is given), for seeds.
std::vector<NamedPicture> archiveSeeds(const std::vector<uint8_t> &volume = {});

}  // namespace zedfuzz
