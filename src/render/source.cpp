#include "render/source.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "pict/types.h"
#include "read/find.h"

namespace zed::render {

namespace {

class MemorySource final : public ByteSource {
  public:
    MemorySource(const void *data, size_t size)
        : data_(static_cast<const uint8_t *>(data)), size_(size) {}
    int64_t readAt(int64_t pos, void *buffer, size_t n) override {
        if (pos < 0) return -1;
        if (static_cast<uint64_t>(pos) >= size_) return 0;
        const size_t avail = size_ - static_cast<size_t>(pos);
        const size_t count = n < avail ? n : avail;
        std::memcpy(buffer, data_ + pos, count);
        return static_cast<int64_t>(count);
    }

  private:
    const uint8_t *data_;
    size_t size_;
};

// A file, mapped into memory when it can be (every read is then a copy, no system call), else
// read with pread.
class FileSource final : public ByteSource {
  public:
    explicit FileSource(int fd) : fd_(fd) {
        struct stat st;
        if (::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
            void *p =
                ::mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd_, 0);
            if (p != MAP_FAILED) {
                map_ = static_cast<const uint8_t *>(p);
                mapSize_ = static_cast<size_t>(st.st_size);
            }
        }
    }
    ~FileSource() override {
        if (map_) ::munmap(const_cast<uint8_t *>(map_), mapSize_);
        ::close(fd_);
    }
    int64_t readAt(int64_t pos, void *buffer, size_t n) override {
        if (pos < 0) return -1;
        if (map_) {
            if (static_cast<uint64_t>(pos) >= mapSize_) return 0;
            const size_t count = std::min(n, mapSize_ - static_cast<size_t>(pos));
            std::memcpy(buffer, map_ + pos, count);
            return static_cast<int64_t>(count);
        }
        auto *p = static_cast<uint8_t *>(buffer);
        size_t done = 0;
        while (done < n) {
            const ssize_t got = ::pread(fd_, p + done, n - done, pos + static_cast<int64_t>(done));
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) return -1;
            if (got == 0) break;
            done += static_cast<size_t>(got);
        }
        return static_cast<int64_t>(done);
    }

  private:
    int fd_;
    const uint8_t *map_ = nullptr;
    size_t mapSize_ = 0;
};

class StreamSource final : public ByteSource {
  public:
    StreamSource(const ZedRenderStream &stream, void *user) : stream_(stream), user_(user) {}
    int64_t readAt(int64_t pos, void *buffer, size_t n) override {
        if (pos != at_) {
            if (!stream_.seek || stream_.seek(user_, pos) < 0) return -1;
            at_ = pos;
        }
        auto *p = static_cast<uint8_t *>(buffer);
        size_t done = 0;
        while (done < n) {
            const int64_t got = stream_.read(user_, p + done, n - done);
            if (got < 0) {
                at_ = -1;
                return -1;
            }
            if (got == 0) break;
            done += static_cast<size_t>(got);
        }
        at_ += static_cast<int64_t>(done);
        return static_cast<int64_t>(done);
    }

  private:
    ZedRenderStream stream_;
    void *user_;
    int64_t at_ = 0;
};

constexpr int64_t kFileHeaderBytes = 512;

// Open host views by handle: the IoVector passes only the handle to read and seek.
struct OpenView {
    std::atomic<HostIo *> io{nullptr};
    int64_t position = 0;
};
constexpr size_t kViews = 256;
std::array<OpenView, kViews> views;

OpenView *viewOf(int16_t handle) {
    if (handle < 0 || static_cast<size_t>(handle) >= kViews) return nullptr;
    OpenView &v = views[static_cast<size_t>(handle)];
    return v.io.load(std::memory_order_acquire) ? &v : nullptr;
}

int16_t viewOpen(const void *name, uint16_t oflag, int16_t) {
    if (oflag & (ZED_O_RDWR | ZED_O_CREAT | ZED_O_TRUNC)) return -1;
    auto *io = static_cast<HostIo *>(const_cast<void *>(name));
    for (size_t i = 0; i < kViews; ++i) {
        HostIo *expected = nullptr;
        if (views[i].io.compare_exchange_strong(expected, io, std::memory_order_acq_rel)) {
            views[i].position = 0;
            return static_cast<int16_t>(i);
        }
    }
    return -1;
}

int16_t viewClose(int16_t handle) {
    OpenView *v = viewOf(handle);
    if (!v) return -1;
    v->io.store(nullptr, std::memory_order_release);
    return 0;
}

uint16_t viewRead(int16_t handle, void *buffer, uint16_t count) {
    OpenView *v = viewOf(handle);
    if (!v) return 0;
    HostIo *io = v->io.load(std::memory_order_relaxed);
    auto *p = static_cast<uint8_t *>(buffer);
    uint16_t done = 0;
    // The view's positions before the picture lie in a header of zeros.
    int64_t at = io->base + v->position - kFileHeaderBytes;
    if (at < 0) {
        const int64_t zeros = -at < count ? -at : count;
        std::memset(p, 0, static_cast<size_t>(zeros));
        done = static_cast<uint16_t>(zeros);
        at = 0;
    }
    if (done < count) {
        const int64_t got = io->source->readAt(at, p + done, count - done);
        if (got > 0) done = static_cast<uint16_t>(done + got);
    }
    v->position += done;
    return done;
}

uint16_t viewWrite(int16_t, const void *, uint16_t) {
    return 0;
}

int32_t viewSeek(int16_t handle, int32_t offset, int16_t origin) {
    OpenView *v = viewOf(handle);
    if (!v) return -1;
    int64_t target;
    switch (origin) {
        case 0:
            target = offset;
            break;
        case 1:
            target = v->position + offset;
            break;
        default:
            return -1;  // the line module never asks from the end
    }
    if (target < 0 || target > INT32_MAX) return -1;
    v->position = target;
    return static_cast<int32_t>(target);
}

}  // namespace

std::unique_ptr<ByteSource> memorySource(const void *data, size_t size) {
    return std::make_unique<MemorySource>(data, size);
}

std::unique_ptr<ByteSource> fileSource(const char *path) {
    int fd;
    do {
        fd = ::open(path, O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return nullptr;
    return std::make_unique<FileSource>(fd);
}

std::unique_ptr<ByteSource> streamSource(const ZedRenderStream &stream, void *user) {
    return std::make_unique<StreamSource>(stream, user);
}

bool findPicture(ByteSource &src, PictureStart &out) {
    // The line module's own search, over the first bytes of the source.
    uint8_t probe[kPictureProbeBytes];
    const int64_t got = src.readAt(0, probe, sizeof probe);
    zed::PictureStart found{};
    if (got <= 0 || !findPictureStart(probe, static_cast<size_t>(got), found)) return false;
    out.offset = found.picSizeOffset;
    switch (found.header) {
        case zed::PictureHeader::File:
            out.headerKind = ZED_RENDER_HEADER_FILE;
            break;
        case zed::PictureHeader::None:
            out.headerKind = ZED_RENDER_HEADER_NONE;
            break;
        case zed::PictureHeader::MacBinary:
            out.headerKind = ZED_RENDER_HEADER_MACBINARY;
            break;
    }
    return true;
}

void initHostIo(HostIo &io, ByteSource &source, int64_t pictureOffset) {
    io.vector = IoVector{viewOpen, viewClose, viewRead, viewWrite, viewSeek};
    io.source = &source;
    io.base = pictureOffset;
}

int16_t openHostIo(HostIo &io) {
    return viewOpen(&io, ZED_O_BINARY, 0);
}

void closeHostIo(int16_t handle) {
    (void)viewClose(handle);
}

}  // namespace zed::render
