/*
 * Puts three kinds of input behind one positioned-read call and finds a picture near the front of
 * any of them. The factories build the classes of the unnamed namespace, so callers hold nothing
 * but a ByteSource. Each readAt copies into the caller's buffer and returns the count it got, or
 * -1 on failure. Memory and file reads keep no position between calls; a stream remembers where
 * its last read ended, so the order of its reads matters.
 */
#include "render/source.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "pict/types.h"
#include "read/find.h"

namespace zed::render {

namespace {

class MemorySource final : public ByteSource {
  public:
    // Keeps the pointer without copying the bytes, so the caller's buffer must outlive this
    // object.
    MemorySource(const void *data, size_t size)
        : data_(static_cast<const uint8_t *>(data)), size_(size) {}
    int64_t readAt(int64_t pos, void *buffer, size_t n) override {
        if (pos < 0) return -1;
        if (static_cast<uint64_t>(pos) >= size_) return 0;
        // Cannot wrap, since pos is below size_ here. With size_ 10, pos 8 and n 4, avail is 2 and
        // the read returns 2.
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
        // Empty files and anything but regular files are left unmapped, as is a file whose mmap
        // fails; map_ then stays null, which sends readAt to pread.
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
            // One pread may return less than asked, so the loop goes on from where it stopped:
            // after 300 of 512 bytes it asks for 212 at pos + 300.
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
        // Reads that follow on from each other, starting at 0, never seek, so a stream without a
        // seek callback works as long as it is read in order.
        if (pos != at_) {
            if (!stream_.seek || stream_.seek(user_, pos) < 0) return -1;
            at_ = pos;
        }
        auto *p = static_cast<uint8_t *>(buffer);
        size_t done = 0;
        while (done < n) {
            const int64_t got = stream_.read(user_, p + done, n - done);
            if (got < 0) {
                // After a failed read the host's position is unknown; -1 equals no valid pos, so
                // the next read has to seek first.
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

// The cast relies on user being the ByteSource pointer that bandBytes stored, so that source must
// outlive the BandBytes.
int64_t readSource(void *user, int64_t pos, void *buffer, size_t n) {
    return static_cast<ByteSource *>(user)->readAt(pos, buffer, n);
}

}  // namespace

BandBytes bandBytes(ByteSource &src) {
    return BandBytes{&src, readSource};
}

std::unique_ptr<ByteSource> memorySource(const void *data, size_t size) {
    return std::make_unique<MemorySource>(data, size);
}

std::unique_ptr<ByteSource> fileSource(const char *path) {
    int fd;
    do {
        fd = ::open(path, O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return nullptr;
    // The FileSource owns the descriptor from here and closes it in its destructor.
    return std::make_unique<FileSource>(fd);
}

std::unique_ptr<ByteSource> streamSource(const ZedRenderStream &stream, void *user) {
    return std::make_unique<StreamSource>(stream, user);
}

bool findPicture(ByteSource &src, PictureStart &out) {
    // The line module's own search, over the first bytes of the source.
    uint8_t probe[kPictureProbeBytes];
    const int64_t got = src.readAt(0, probe, sizeof probe);
    zed::PictureLocation found{};
    // An empty source and a failed read both count as no picture, and out is then left untouched.
    // A source shorter than the probe is searched over just the bytes it gave.
    if (got <= 0 || !findPictureStart(probe, static_cast<size_t>(got), found)) return false;
    out.offset = found.picSizeOffset;
    switch (found.header) {
        case zed::LeadingHeader::File:
            out.headerKind = ZED_RENDER_HEADER_FILE;
            break;
        case zed::LeadingHeader::None:
            out.headerKind = ZED_RENDER_HEADER_NONE;
            break;
        case zed::LeadingHeader::MacBinary:
            out.headerKind = ZED_RENDER_HEADER_MACBINARY;
            break;
    }
    return true;
}

}  // namespace zed::render
