#include "api/default_io.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace zed {

namespace {

int16_t defaultOpen(const void *name, uint16_t oflag, int16_t pmode) {
    const int flags = posixOpenFlags(oflag);
    const mode_t perm = static_cast<mode_t>(static_cast<uint16_t>(pmode) & 07777);
    int fd;
    do {
        fd = ::open(static_cast<const char *>(name), flags, perm);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return -1;
    // Handles are 16-bit; a descriptor beyond that range cannot be handed out.
    if (fd > INT16_MAX) {
        ::close(fd);
        return -1;
    }
    return static_cast<int16_t>(fd);
}

int16_t defaultClose(int16_t handle) {
    return ::close(handle) == 0 ? 0 : -1;
}

// Transfers the whole count unless the file ends or fails, as the callers expect a short count
// only at the end of the data.
uint16_t defaultRead(int16_t handle, void *buffer, uint16_t count) {
    auto *p = static_cast<uint8_t *>(buffer);
    uint16_t done = 0;
    while (done < count) {
        const ssize_t n = ::read(handle, p + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done = static_cast<uint16_t>(done + n);
    }
    return done;
}

uint16_t defaultWrite(int16_t handle, const void *buffer, uint16_t count) {
    const auto *p = static_cast<const uint8_t *>(buffer);
    uint16_t done = 0;
    while (done < count) {
        const ssize_t n = ::write(handle, p + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done = static_cast<uint16_t>(done + n);
    }
    return done;
}

int32_t defaultSeek(int16_t handle, int32_t offset, int16_t origin) {
    int whence;
    switch (origin) {
        case 0:
            whence = SEEK_SET;
            break;
        case 1:
            whence = SEEK_CUR;
            break;
        case 2:
            whence = SEEK_END;
            break;
        default:
            return -1;
    }
    const off_t pos = ::lseek(handle, offset, whence);
    // Positions are 32-bit signed; a file beyond that cannot be addressed.
    if (pos < 0 || pos > INT32_MAX) return -1;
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
