/*
 * Serves a picture from a byte vector through the library's host callbacks. ZEDOPEN is given the
 * address of a MemoryFile's table; memOpen finds the file behind it and stores it in a shared
 * pointer, which the other callbacks use until memClose clears it. They therefore work only
 * between an open and a close, on one file at a time.
 */
#include "mem_vector.h"

#include <benchmark/benchmark.h>

#include <cstring>

namespace zedbench {

namespace {

// One file is open at a time in a benchmark: handle 0 names it.
MemoryFile *openFile = nullptr;

int16_t memOpen(const void *name, uint16_t oflag, int16_t) {
    openFile = static_cast<const MemoryFile::Table *>(name)->file;
    openFile->pos = 0;
    if (oflag & ZED_O_TRUNC) openFile->data.clear();
    return 0;
}

int16_t memClose(int16_t) {
    openFile = nullptr;
    return 0;
}

uint16_t memRead(int16_t, void *buffer, uint16_t count) {
    MemoryFile &f = *openFile;
    // A seek may have left the position past the end; the test avoids an unsigned underflow and
    // gives 0 bytes.
    const size_t left = f.pos < f.data.size() ? f.data.size() - f.pos : 0;
    const size_t n = count < left ? count : left;
    std::memcpy(buffer, f.data.data() + f.pos, n);
    f.pos += n;
    return static_cast<uint16_t>(n);
}

uint16_t memWrite(int16_t, const void *buffer, uint16_t count) {
    MemoryFile &f = *openFile;
    const auto *bytes = static_cast<const uint8_t *>(buffer);
    if (f.pos == f.data.size()) {
        // Appending, as nearly every write does: one copy, no zero fill before it (the floor
        // it is measured against copies each byte once).
        f.data.insert(f.data.end(), bytes, bytes + count);
    } else {
        // Overwrites in place and grows the file when needed: size 10, position 8 and count 4 give
        // 12. A gap left by a seek is filled with zeros.
        if (f.pos + count > f.data.size()) f.data.resize(f.pos + count);
        std::memcpy(f.data.data() + f.pos, bytes, count);
    }
    f.pos += count;
    return count;
}

int32_t memSeek(int16_t, int32_t offset, int16_t origin) {
    MemoryFile &f = *openFile;
    int64_t base = 0;
    if (origin == 1) base = static_cast<int64_t>(f.pos);
    if (origin == 2) base = static_cast<int64_t>(f.data.size());
    const int64_t to = base + offset;
    // The new position is also the return value, so it has to fit in 31 bits; a refused seek moves
    // nothing.
    if (to < 0 || to > INT32_MAX) return -1;
    f.pos = static_cast<size_t>(to);
    return static_cast<int32_t>(to);
}

}  // namespace

// The table holds this object's own address, which is why copying is deleted.
MemoryFile::MemoryFile() : table_{{memOpen, memClose, memRead, memWrite, memSeek}, this} {}

MemoryFile::MemoryFile(std::vector<uint8_t> bytes) : MemoryFile() {
    data = std::move(bytes);
}

// Can be called repeatedly on one file, since each open rewinds it.
bool readWholePicture(MemoryFile &file, uint8_t *line, int height) {
    ImageInfo info{};
    const int16_t h = ZEDOPEN(file.target(), MemoryFile::kMode, &info);
    if (h < 0) return false;
    for (int y = 0; y < height; ++y) {
        benchmark::DoNotOptimize(ZEDGETLINE(h, 1, line, 0));
        benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(ZEDCLOSE(h));
    return true;
}

}  // namespace zedbench
