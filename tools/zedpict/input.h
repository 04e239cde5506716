// An input file, opened once. A regular file is read and seeked in place; standard input, a
// FIFO or a device is read as a stream, each byte once, and what has been read is kept in an
// unnamed temporary file so that readers that go back (a second pass, a renderer that draws in
// bands) find it again. A stream that goes on past kStreamLimit bytes fails.
#ifndef ZEDPICT_TOOLS_INPUT_H
#define ZEDPICT_TOOLS_INPUT_H

#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <string>

namespace zedcli {

inline constexpr int64_t kStreamLimit = int64_t{256} << 20;

class Input {
  public:
    Input() = default;
    Input(const Input &) = delete;
    Input &operator=(const Input &) = delete;
    ~Input();

    // `path` "-" is standard input. False with `error` set (the system's reason) when it
    // cannot be opened, or is a folder.
    [[nodiscard]] bool open(const std::string &path, std::string &error);

    // Reads the regular file open on `fd`, which this object closes; `name` is the name
    // messages give. False with `error` set (fd closed) when it is no regular file.
    [[nodiscard]] bool adopt(int fd, const std::string &name, std::string &error);

    // "standard input" for "-", else the path: the name messages give.
    [[nodiscard]] const std::string &name() const { return name_; }
    [[nodiscard]] dev_t device() const { return device_; }
    [[nodiscard]] ino_t inode() const { return inode_; }
    [[nodiscard]] bool isStream() const { return stream_; }
    // The regular file's descriptor, for reads at positions of a caller's own (pread) that
    // leave this object's position alone; -1 for a stream.
    [[nodiscard]] int descriptor() const { return stream_ ? -1 : fd_; }

    // Up to `count` bytes at the current position; the bytes read, 0 at the end, -1 on a
    // failure (error() tells).
    int64_t read(void *buffer, size_t count);
    // Sets the position; false on failure. Positions past what a stream has delivered read
    // the stream up to there.
    bool seek(int64_t position);
    [[nodiscard]] int64_t position() const { return position_; }
    // The whole size; for a stream, reads it to its end first. -1 on a failure.
    int64_t size();

    // A stdio stream over read() and seek(), for libraries that read a FILE; valid while this
    // object lives. Its position is this object's position.
    std::FILE *file();

    // Back to the first byte for another pass; a stream made by file() before is closed.
    bool rewind();

    // The reason of the last failure.
    [[nodiscard]] const std::string &error() const { return error_; }

    // Whether a read of the input failed outright (a failing disk, a stream that broke off):
    // the bytes delivered before it are then not the whole file, whatever a reader made of
    // them, and the conversion fails with this reason ("cannot read: Input/output error").
    [[nodiscard]] bool readFailed() const { return !readFailure_.empty(); }
    [[nodiscard]] const std::string &readFailure() const { return readFailure_; }

  private:
    bool pull(int64_t upTo);
    int64_t readAt(int fd, void *buffer, size_t count);
    void failRead(const std::string &why);

    std::string name_;
    int fd_ = -1;
    bool ownFd_ = false;
    bool stream_ = false;
    int spool_ = -1;  // streams: the bytes read so far
    int64_t spooled_ = 0;
    bool streamEnded_ = false;
    int64_t position_ = 0;
    dev_t device_ = 0;
    ino_t inode_ = 0;
    std::FILE *file_ = nullptr;
    std::string error_;
    std::string readFailure_;  // the first failed read, kept
    // A window of the file (or of the spool) for small reads.
    uint8_t window_[65536];
    int64_t windowStart_ = 0;
    size_t windowBytes_ = 0;
};

// An unnamed temporary file in the system's temporary folder (TMPDIR, else /tmp), open for
// reading and writing; -1 with errno set on failure.
int unnamedTemporary();

}  // namespace zedcli

#endif
