/*
 * Reads archive bytes on demand from a file or a memory buffer and maps positions in a fork to the
 * places where its bytes lie. A View keeps runs of one source together with the view position of
 * each run. Its readers search those positions for the run holding the first byte, then go run by
 * run, calling the source's readAt for each part. Views only point to their source, so it must
 * outlive them.
 */
#include "archive/view.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace zed::archive {

namespace {

// Owns the descriptor and closes it. pread takes its position as an argument, so concurrent reads
// do not disturb each other.
class FileSource final : public Source {
  public:
    FileSource(int fd, uint64_t size) : fd_(fd), size_(size) {}
    ~FileSource() override { ::close(fd_); }
    uint64_t size() const override { return size_; }
    bool readAt(uint64_t pos, void *buffer, size_t n) const override {
        // Written as a subtraction because pos + n could wrap.
        if (pos > size_ || n > size_ - pos) return false;
        auto *p = static_cast<uint8_t *>(buffer);
        size_t done = 0;
        while (done < n) {
            const ssize_t got = ::pread(fd_, p + done, n - done, static_cast<off_t>(pos + done));
            if (got < 0 && errno == EINTR) continue;
            // Zero means the file ends earlier than the size taken at opening, so the full count
            // cannot be delivered.
            if (got <= 0) return false;
            done += static_cast<size_t>(got);
        }
        return true;
    }

  private:
    int fd_;
    uint64_t size_;
};

class MemorySource final : public Source {
  public:
    MemorySource(const void *data, size_t size)
        : data_(static_cast<const uint8_t *>(data)), size_(size) {}
    uint64_t size() const override { return size_; }
    bool readAt(uint64_t pos, void *buffer, size_t n) const override {
        if (pos > size_ || n > size_ - pos) return false;
        // A zero-byte read may come with null pointers, which memcpy does not allow even for no
        // bytes.
        if (n) std::memcpy(buffer, data_ + pos, n);
        return true;
    }

  private:
    const uint8_t *data_;
    size_t size_;
};

class OwnedSource final : public Source {
  public:
    explicit OwnedSource(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
    uint64_t size() const override { return bytes_.size(); }
    bool readAt(uint64_t pos, void *buffer, size_t n) const override {
        if (pos > bytes_.size() || n > bytes_.size() - pos) return false;
        if (n) std::memcpy(buffer, bytes_.data() + pos, n);
        return true;
    }

  private:
    std::vector<uint8_t> bytes_;
};

}  // namespace

std::unique_ptr<Source> fileSource(const char *path, std::string &why) {
    int fd;
    do {
        fd = ::open(path, O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        why = std::string("cannot open ") + path + ": " + std::strerror(errno);
        return nullptr;
    }
    struct stat st;
    // The size is taken once, here, and bounds later reads. Only a regular file has a size that
    // can serve for that.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        why = std::string(path) + " is not a regular file";
        ::close(fd);
        return nullptr;
    }
    // From here the descriptor belongs to the FileSource.
    return std::make_unique<FileSource>(fd, static_cast<uint64_t>(st.st_size));
}

std::unique_ptr<Source> memorySource(const void *data, size_t size) {
    return std::make_unique<MemorySource>(data, size);
}

std::unique_ptr<Source> ownedSource(std::vector<uint8_t> bytes) {
    return std::make_unique<OwnedSource>(std::move(bytes));
}

View::View(const Source &base) {
    (void)append(base, 0, base.size());
}

// Keeps two rules the searches need: a view has one base source, and no stored run is empty, so
// starts_ strictly increases from 0. An empty run still sets the base.
bool View::append(const Source &base, uint64_t start, uint64_t length) {
    if (base_ && base_ != &base) return false;
    if (start > base.size() || length > base.size() - start) return false;
    base_ = &base;
    if (length == 0) return true;
    // A run that continues the last one extends it: 512 bytes at 1000 and 512 at 1512 become 1024
    // at 1000. starts_ needs no change.
    if (!extents_.empty() && extents_.back().start + extents_.back().length == start) {
        extents_.back().length += length;
    } else {
        extents_.push_back({start, length});
        starts_.push_back(size_);
    }
    size_ += length;
    return true;
}

// On failure the runs already added stay. A view without a base is empty, so adding it succeeds.
bool View::append(const View &other) {
    if (!other.base_) return other.size_ == 0;
    for (const Extent &e : other.extents_)
        if (!append(*other.base_, e.start, e.length)) return false;
    return true;
}

void View::truncate(uint64_t length) {
    if (length >= size_) return;
    // Removes runs that start at or after the new end, then shortens the last one left. For runs
    // of 100 and 50 bytes, a length of 120 leaves 100 and 20, while 100 removes the second run
    // whole.
    while (!extents_.empty() && starts_.back() >= length) {
        extents_.pop_back();
        starts_.pop_back();
    }
    if (!extents_.empty()) extents_.back().length = length - starts_.back();
    size_ = length;
}

bool View::read(uint64_t pos, void *buffer, size_t n) const {
    if (!holds(pos, n)) return false;
    return readSome(pos, buffer, n) == static_cast<int64_t>(n);
}

// upper_bound finds the first run starting after pos, and the one before it holds pos. With starts
// 0 and 100, position 100 gives index 2 - 1 = 1. starts_ begins with 0 and pos lies inside the
// view, so the index cannot fall below 0.
int64_t View::readSome(uint64_t pos, void *buffer, size_t n) const {
    if (pos >= size_ || n == 0) return 0;
    n = static_cast<size_t>(std::min<uint64_t>(n, size_ - pos));
    // The extent holding pos: the last one starting at or before it.
    size_t i = static_cast<size_t>(std::upper_bound(starts_.begin(), starts_.end(), pos) -
                                   starts_.begin()) -
               1;
    auto *p = static_cast<uint8_t *>(buffer);
    size_t done = 0;
    while (done < n && i < extents_.size()) {
        // Nonzero only in the first run; later ones are read from their start.
        const uint64_t into = pos + done - starts_[i];
        const size_t take =
            static_cast<size_t>(std::min<uint64_t>(n - done, extents_[i].length - into));
        // Bytes of earlier runs may already be in the buffer when this fails.
        if (!base_->readAt(extents_[i].start + into, p + done, take)) return -1;
        done += take;
        ++i;
    }
    return static_cast<int64_t>(done);
}

// Takes the part as runs of the base source, so a view of a view costs no extra lookup when read.
// out must be a different view from this one, since it is cleared before the runs here are read.
bool View::sub(uint64_t offset, uint64_t length, View &out) const {
    if (!holds(offset, length)) return false;
    out = View();
    out.base_ = base_;
    // An empty part keeps the base but has no runs. Returning here also avoids the search, which
    // needs at least one run.
    if (length == 0) return true;
    size_t i = static_cast<size_t>(std::upper_bound(starts_.begin(), starts_.end(), offset) -
                                   starts_.begin()) -
               1;
    uint64_t left = length, at = offset;
    for (; left > 0 && i < extents_.size(); ++i) {
        const uint64_t into = at - starts_[i];
        const uint64_t take = std::min(left, extents_[i].length - into);
        if (!out.append(*base_, extents_[i].start + into, take)) return false;
        left -= take;
        at += take;
    }
    return left == 0;
}

}  // namespace zed::archive
