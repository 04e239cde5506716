#include "api/default_io.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "api/context.h"

namespace zed {

namespace {

// A file of the default access: its descriptor and a read-ahead buffer. Reads are served
// from the buffer, refilled a block at a time; seeks that land inside it move no descriptor;
// writes go straight to the file, and any other seek drops the buffer and moves the
// descriptor. The descriptor's offset is the buffer's end while the buffer holds data, else
// the file position itself. The handle the host sees is the index of the file's slot.
struct BufferedFile {
    int fd = -1;
    uint8_t *buffer = nullptr;
    int64_t pos = 0;           // the position the caller sees
    int64_t bufferStart = 0;   // file offset of buffer[0]
    uint32_t bufferBytes = 0;  // valid bytes in the buffer
    // The last move went back before the buffer: the next block is read so that it ends a
    // little behind the position, for hosts that read upwards (bottom-up bitmaps).
    bool backward = false;
};

constexpr int kMaxFiles = 64;
constexpr uint32_t kBufferBytes = 32 * 1024;

// Slots are taken and given back under the lock; one slot is used by one thread at a time
// (the thread that uses the picture's handle).
std::mutex filesLock;
BufferedFile files[kMaxFiles];

BufferedFile *fileFor(int16_t handle) {
    if (handle < 0 || handle >= kMaxFiles) return nullptr;
    BufferedFile *f = &files[handle];
    return f->fd >= 0 ? f : nullptr;
}

ssize_t readSome(int fd, uint8_t *p, size_t n) {
    ssize_t got;
    do {
        got = ::read(fd, p, n);
    } while (got < 0 && errno == EINTR);
    return got;
}

// Reads up to n bytes from the descriptor at its offset; fewer only at the end or on failure.
uint32_t readFully(int fd, uint8_t *p, uint32_t n) {
    uint32_t done = 0;
    while (done < n) {
        const ssize_t got = readSome(fd, p + done, n - done);
        if (got <= 0) break;
        done += static_cast<uint32_t>(got);
    }
    return done;
}

// Drops the buffer and puts the descriptor at the caller's position; false when it cannot.
bool dropBuffer(BufferedFile &f) {
    if (f.bufferBytes == 0) return true;
    f.bufferBytes = 0;
    return ::lseek(f.fd, f.pos, SEEK_SET) == f.pos;
}

int16_t defaultOpen(const void *name, uint16_t oflag, int16_t pmode) {
    const int flags = posixOpenFlags(oflag);
    const mode_t perm = static_cast<mode_t>(static_cast<uint16_t>(pmode) & 07777);
    auto *buffer = static_cast<uint8_t *>(std::malloc(kBufferBytes));
    if (!buffer) return -1;
    int fd;
    do {
        fd = ::open(static_cast<const char *>(name), flags, perm);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        std::free(buffer);
        return -1;
    }
    const std::lock_guard<std::mutex> hold(filesLock);
    for (int16_t h = 0; h < kMaxFiles; ++h) {
        if (files[h].fd >= 0) continue;
        files[h] = BufferedFile{fd, buffer, 0, 0, 0};
        return h;
    }
    ::close(fd);
    std::free(buffer);
    return -1;
}

int16_t defaultClose(int16_t handle) {
    BufferedFile *f = fileFor(handle);
    if (!f) return -1;
    const int fd = f->fd;
    std::free(f->buffer);
    {
        const std::lock_guard<std::mutex> hold(filesLock);
        *f = BufferedFile{};
    }
    return ::close(fd) == 0 ? 0 : -1;
}

// Transfers the whole count unless the file ends or fails, as the callers expect a short count
// only at the end of the data.
uint16_t defaultRead(int16_t handle, void *buffer, uint16_t count) {
    BufferedFile *f = fileFor(handle);
    if (!f) return 0;
    auto *p = static_cast<uint8_t *>(buffer);
    // Most reads are a field inside the buffer.
    const int64_t at = f->pos - f->bufferStart;
    if (at >= 0 && at + count <= int64_t{f->bufferBytes}) {
        std::memcpy(p, f->buffer + at, count);
        f->pos += count;
        return count;
    }
    uint32_t done = 0;
    while (done < count) {
        const int64_t offset = f->pos - f->bufferStart;
        if (f->bufferBytes > 0 && offset >= 0 && offset < int64_t{f->bufferBytes}) {
            const uint32_t have = f->bufferBytes - static_cast<uint32_t>(offset);
            const uint32_t take = have < count - done ? have : count - done;
            std::memcpy(p + done, f->buffer + offset, take);
            done += take;
            f->pos += take;
            continue;
        }
        // Nothing buffered at the position: read ahead from there, or straight into the
        // caller's memory when the rest asked for is as large as a block.
        if (!dropBuffer(*f)) break;
        const uint32_t rest = count - done;
        if (rest >= kBufferBytes) {
            const uint32_t got = readFully(f->fd, p + done, rest);
            done += got;
            f->pos += got;
            break;
        }
        int64_t start = f->pos;
        if (f->backward) {
            constexpr int64_t kAhead = 4096;
            start = f->pos > kBufferBytes - kAhead ? f->pos - (kBufferBytes - kAhead) : 0;
            if (start != f->pos && ::lseek(f->fd, start, SEEK_SET) != start) start = f->pos;
            f->backward = false;
        }
        const uint32_t got = readFully(f->fd, f->buffer, kBufferBytes);
        if (got <= f->pos - start) {
            // Nothing at the position itself: the descriptor goes back there.
            (void)::lseek(f->fd, f->pos, SEEK_SET);
            break;
        }
        f->bufferStart = start;
        f->bufferBytes = got;
    }
    return static_cast<uint16_t>(done);
}

uint16_t defaultWrite(int16_t handle, const void *buffer, uint16_t count) {
    BufferedFile *f = fileFor(handle);
    if (!f || !dropBuffer(*f)) return 0;
    const auto *p = static_cast<const uint8_t *>(buffer);
    uint16_t done = 0;
    while (done < count) {
        const ssize_t n = ::write(f->fd, p + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done = static_cast<uint16_t>(done + n);
    }
    f->pos += done;
    return done;
}

int32_t defaultSeek(int16_t handle, int32_t offset, int16_t origin) {
    BufferedFile *f = fileFor(handle);
    if (!f) return -1;
    if (origin == ZED_SEEK_END) {
        // The end moves with writes: ask the file.
        if (!dropBuffer(*f)) return -1;
        const off_t end = ::lseek(f->fd, offset, SEEK_END);
        if (end < 0 || end > INT32_MAX) {
            (void)::lseek(f->fd, f->pos, SEEK_SET);
            return -1;
        }
        f->pos = end;
        return static_cast<int32_t>(end);
    }
    const int64_t target = seekTarget(offset, origin, f->pos);
    // Positions are 32-bit signed; a file beyond that cannot be addressed.
    if (target < 0 || target > INT32_MAX) return -1;
    // Inside the buffer (or at its end) no call is needed.
    if (f->bufferBytes > 0 && target >= f->bufferStart &&
        target <= f->bufferStart + int64_t{f->bufferBytes}) {
        f->pos = target;
        return static_cast<int32_t>(target);
    }
    f->backward = target < f->pos;
    f->bufferBytes = 0;
    const off_t pos = ::lseek(f->fd, static_cast<off_t>(target), SEEK_SET);
    if (pos < 0 || pos > INT32_MAX) return -1;
    // A device answers its own position (0 for /dev/zero); the answer is passed on as it is.
    f->pos = target;
    return static_cast<int32_t>(pos);
}

}  // namespace

int posixOpenFlags(uint16_t oflag) {
    int flags = O_CLOEXEC;
    if (oflag & ZED_O_RDWR) {
        flags |= O_RDWR;
        if (oflag & ZED_O_CREAT) flags |= O_CREAT;
        if (oflag & ZED_O_TRUNC) flags |= O_TRUNC;
    } else {
        flags |= O_RDONLY;
    }
    return flags;
}

const IoVector kDefaultIoVector = {defaultOpen, defaultClose, defaultRead, defaultWrite,
                                   defaultSeek};

}  // namespace zed
