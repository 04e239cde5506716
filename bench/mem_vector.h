// A lean in-memory file behind an IoVector, for timing the library without the disk: no call
// log and no faults, so only the library's own work is measured.
#pragma once

#include <cstdint>
#include <vector>

#include "zedpict.h"

namespace zedbench {

class MemoryFile {
  public:
    MemoryFile();
    explicit MemoryFile(std::vector<uint8_t> bytes);
    MemoryFile(const MemoryFile &) = delete;
    MemoryFile &operator=(const MemoryFile &) = delete;

    // Target and mode bit for ZEDOPEN.
    const void *target() const { return &table_; }
    static constexpr uint16_t kMode = ZED_MODE_HOST_IO;

    std::vector<uint8_t> data;  // the file's bytes; writes at the end grow it
    size_t pos = 0;

    // What ZEDOPEN receives: the callbacks, followed by the file they serve.
    struct Table {
        IoVector io;
        MemoryFile *file;
    };

  private:
    Table table_;
};

// Opens the picture in `file` for reading, reads its `height` lines one at a time into `line`
// and closes it: the whole decode a benchmark times. False when the open fails.
bool readWholePicture(MemoryFile &file, uint8_t *line, int height);

}  // namespace zedbench
