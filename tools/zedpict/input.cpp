/*
 * Gives readers one seekable view of an input, whether it can seek by itself or arrives as a
 * stream. A successful open() or adopt() comes first and settles which of the two it is. Reads
 * start at position_, not at the descriptor's own offset. For a stream, pull() first copies bytes
 * into the spool as far as the read or seek needs, and readAt() then serves the spool just as it
 * serves a regular file. file() puts the same read() and seek() behind a stdio stream through the
 * cookie functions.
 */
#include "input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace zedcli {
namespace {

std::string reason(int err) {
    return std::strerror(err);
}

ssize_t cookieRead(void *cookie, char *buffer, size_t size) {
    const int64_t got = static_cast<Input *>(cookie)->read(buffer, size);
    return got < 0 ? -1 : static_cast<ssize_t>(got);
}

// Stdio expects the new absolute position back in `offset`. SEEK_END on a stream has to spool the
// whole input first, since its size is not known before.
int cookieSeek(void *cookie, off64_t *offset, int whence) {
    auto *in = static_cast<Input *>(cookie);
    int64_t base = 0;
    if (whence == SEEK_CUR) base = in->position();
    if (whence == SEEK_END) {
        base = in->size();
        if (base < 0) return -1;
    }
    if (!in->seek(base + *offset)) return -1;
    *offset = in->position();
    return 0;
}

// The descriptors belong to Input, so closing the stdio stream, as rewind() does, must leave them
// open for the next pass.
int cookieClose(void *) {
    return 0;
}

}  // namespace

int unnamedTemporary() {
    const char *dir = std::getenv("TMPDIR");
    if (!dir || !*dir) dir = "/tmp";
    int fd = ::open(dir, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
    // A file system without unnamed files: a named one, gone from the folder at once.
    std::string pattern = std::string(dir) + "/zedpict-XXXXXX";
    // mkstemp writes the chosen name into its argument, so it needs a writable, NUL-terminated
    // copy.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    fd = mkstemp(name.data());
    if (fd >= 0) unlink(name.data());
    return fd;
}

// The stdio stream goes first because its callbacks work on this object and its descriptors.
// Standard input is left open: open() does not set ownFd_ for it.
Input::~Input() {
    if (file_) std::fclose(file_);
    if (spool_ >= 0) close(spool_);
    if (ownFd_ && fd_ >= 0) close(fd_);
}

bool Input::open(const std::string &path, std::string &error) {
    name_ = path == "-" ? "standard input" : path;
    if (path == "-") {
        fd_ = STDIN_FILENO;
    } else {
        fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd_ < 0) {
            error = reason(errno);
            return false;
        }
        ownFd_ = true;
    }
    struct stat st;
    if (fstat(fd_, &st) != 0) {
        error = reason(errno);
        return false;
    }
    // A folder opens for reading without an error, so it has to be turned away here.
    if (S_ISDIR(st.st_mode)) {
        error = reason(EISDIR);
        return false;
    }
    device_ = st.st_dev;
    inode_ = st.st_ino;
    stream_ = !S_ISREG(st.st_mode) || lseek(fd_, 0, SEEK_CUR) < 0;
    if (!stream_ && path == "-") {
        // Standard input redirected from a file starts where the shell left it.
        position_ = 0;
        if (lseek(fd_, 0, SEEK_SET) < 0) stream_ = true;
    }
    if (stream_) {
        spool_ = unnamedTemporary();
        if (spool_ < 0) {
            error = "cannot make a temporary file: " + reason(errno);
            return false;
        }
    }
    return true;
}

// Ownership is taken before the checks, so after a failure the destructor closes `fd` and the
// caller must not.
bool Input::adopt(int fd, const std::string &name, std::string &error) {
    name_ = name;
    fd_ = fd;
    ownFd_ = true;
    struct stat st;
    if (fstat(fd_, &st) != 0) {
        error = reason(errno);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        error = "not a regular file";
        return false;
    }
    device_ = st.st_dev;
    inode_ = st.st_ino;
    return true;
}

// Later failures replace error_ but not readFailure_, and neither seek() nor rewind() clears it:
// one failed read marks the input for good.
void Input::failRead(const std::string &why) {
    error_ = why;
    if (readFailure_.empty()) readFailure_ = why;
}

// True means no failure, not that `upTo` was reached: a stream that ends earlier also gives true,
// so callers compare with spooled_.
bool Input::pull(int64_t upTo) {
    char chunk[65536];
    while (spooled_ < upTo && !streamEnded_) {
        if (spooled_ >= kStreamLimit) {
            failRead("input goes on past " + std::to_string(kStreamLimit >> 20) +
                     " MiB; that is no picture or image");
            return false;
        }
        const ssize_t got = ::read(fd_, chunk, sizeof chunk);
        if (got < 0) {
            if (errno == EINTR) continue;
            failRead("cannot read: " + reason(errno));
            return false;
        }
        if (got == 0) {
            streamEnded_ = true;
            break;
        }
        ssize_t done = 0;
        while (done < got) {
            const ssize_t put =
                pwrite(spool_, chunk + done, static_cast<size_t>(got - done), spooled_ + done);
            if (put <= 0) {
                failRead("cannot keep the input in a temporary file: " + reason(errno));
                return false;
            }
            done += put;
        }
        // Counted once the whole chunk is in the spool, so bytes below spooled_ can be read back
        // at the same offsets as in the stream.
        spooled_ += got;
    }
    return true;
}

int64_t Input::read(void *buffer, size_t count) {
    if (count == 0) return 0;
    if (stream_) {
        if (!pull(position_ + static_cast<int64_t>(count))) return -1;
        // A seek may have gone past the end of the stream, hence the clamp to 0. With 1100 bytes
        // spooled, a read of 300 at 1000 gets 100, and one at 1200 gets 0.
        const int64_t available = std::min<int64_t>(static_cast<int64_t>(count),
                                                    std::max<int64_t>(0, spooled_ - position_));
        if (available == 0) return 0;
        return readAt(spool_, buffer, static_cast<size_t>(available));
    }
    return readAt(fd_, buffer, count);
}

int64_t Input::readAt(int fd, void *buffer, size_t count) {
    // Readers ask for a few bytes at a time as often as for whole rows: small reads are served
    // from a window of the file read in one go.
    if (count >= sizeof window_ / 2) {
        for (;;) {
            const ssize_t got = pread(fd, buffer, count, position_);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) {
                failRead("cannot read: " + reason(errno));
                return -1;
            }
            position_ += got;
            return got;
        }
    }
    // The window is refilled unless it holds the whole request. With bytes 0 to 65535 loaded, a
    // read of 100 at 65500 would need to reach 65600, so the window restarts at 65500. A window
    // cut short by the end of the spool is refilled the same way once the spool has grown.
    if (position_ < windowStart_ || position_ + static_cast<int64_t>(count) >
                                        windowStart_ + static_cast<int64_t>(windowBytes_)) {
        ssize_t got = -1;
        do {
            got = pread(fd, window_, sizeof window_, position_);
        } while (got < 0 && errno == EINTR);
        if (got < 0) {
            failRead("cannot read: " + reason(errno));
            return -1;
        }
        windowStart_ = position_;
        windowBytes_ = static_cast<size_t>(got);
    }
    const size_t offset = static_cast<size_t>(position_ - windowStart_);
    const size_t n = std::min(count, windowBytes_ - std::min(offset, windowBytes_));
    std::memcpy(buffer, window_ + offset, n);
    position_ += static_cast<int64_t>(n);
    return static_cast<int64_t>(n);
}

bool Input::seek(int64_t position) {
    if (position < 0) return false;
    // When the stream fails on the way, the position stays where it was.
    if (stream_ && !pull(position)) return false;
    position_ = position;
    return true;
}

int64_t Input::size() {
    if (stream_) {
        if (!pull(INT64_MAX)) return -1;
        return spooled_;
    }
    struct stat st;
    if (fstat(fd_, &st) != 0) {
        // Sets error_ alone: a failed fstat is no failed read, so readFailed() does not change.
        error_ = reason(errno);
        return -1;
    }
    return st.st_size;
}

bool Input::rewind() {
    // Pointers from an earlier file() are dead after this; the next file() makes a new stream with
    // an empty buffer.
    if (file_) std::fclose(file_);
    file_ = nullptr;
    return seek(0);
}

std::FILE *Input::file() {
    if (!file_) {
        const cookie_io_functions_t io = {cookieRead, nullptr, cookieSeek, cookieClose};
        file_ = fopencookie(this, "rb", io);
    }
    return file_;
}

}  // namespace zedcli
