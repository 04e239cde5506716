// Bytes of an archive read at any position without holding them: a file read with pread or
// a buffer in memory, and views that show a fork as the list of byte ranges (extents) it
// occupies in such a source.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zed::archive {

class Source {
  public:
    virtual ~Source() = default;
    [[nodiscard]] virtual uint64_t size() const = 0;
    // Reads exactly n bytes at pos; false when they are not all there or the read failed.
    // Safe to call from several threads at once.
    [[nodiscard]] virtual bool readAt(uint64_t pos, void *buffer, size_t n) const = 0;
};

// Null (with the reason in why) when the file cannot be opened.
std::unique_ptr<Source> fileSource(const char *path, std::string &why);
// The caller keeps the bytes for the source's life.
std::unique_ptr<Source> memorySource(const void *data, size_t size);
std::unique_ptr<Source> ownedSource(std::vector<uint8_t> bytes);

// A run of bytes in the base source.
struct Extent {
    uint64_t start;
    uint64_t length;
};

// A fork as runs of a base source laid end to end. Copies are cheap for the few runs a fork
// has; the base source outlives every view of it.
class View {
  public:
    View() = default;
    // The whole source.
    explicit View(const Source &base);

    [[nodiscard]] uint64_t size() const { return size_; }
    [[nodiscard]] const Source *base() const { return base_; }
    [[nodiscard]] const std::vector<Extent> &extents() const { return extents_; }

    // Adds a run at the view's end; false when it does not lie inside the base source.
    [[nodiscard]] bool append(const Source &base, uint64_t start, uint64_t length);
    // Adds another view of the same base source at the view's end.
    [[nodiscard]] bool append(const View &other);
    // Drops everything past length (no effect when the view is shorter).
    void truncate(uint64_t length);

    // Reads exactly n bytes at the view's position pos; false when they lie (partly) outside
    // the view or the source failed.
    [[nodiscard]] bool read(uint64_t pos, void *buffer, size_t n) const;
    // Reads up to n bytes, fewer only at the view's end; -1 when the source failed.
    [[nodiscard]] int64_t readSome(uint64_t pos, void *buffer, size_t n) const;
    // The part [offset, offset + length) as a view of the same source; false when it does
    // not lie inside this view.
    [[nodiscard]] bool sub(uint64_t offset, uint64_t length, View &out) const;
    // Whether [offset, offset + length) lies inside the view.
    [[nodiscard]] bool holds(uint64_t offset, uint64_t length) const {
        return offset <= size_ && length <= size_ - offset;
    }

  private:
    const Source *base_ = nullptr;
    std::vector<Extent> extents_;
    std::vector<uint64_t> starts_;  // view position of each extent
    uint64_t size_ = 0;
};

}  // namespace zed::archive
