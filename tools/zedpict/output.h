// Output files that appear complete or not at all. The file is written unnamed (Linux
// O_TMPFILE) in the target's folder and linked into place when complete, so that no way of
// ending the program, SIGKILL included, leaves a partial file. Where the file system has no
// unnamed files, a short-named temporary beside the target is used instead, removed on
// failure and on the usual termination signals. Standard output, a character device or a FIFO
// receives a copy of the completed file.
#ifndef ZEDPICT_TOOLS_OUTPUT_H
#define ZEDPICT_TOOLS_OUTPUT_H

#include <sys/types.h>

#include <cstdio>
#include <string>
#include <vector>

namespace zedcli {

// Installs the signal handling above; once per process, before any output is made. A file
// size limit (SIGXFSZ) becomes a write error with its reason instead of a silent death.
void prepareOutputSignals();

// The reason a write failed: the system's text for `err`, as in "No space left on device".
[[nodiscard]] std::string systemReason(int err);

class OutputFile {
  public:
    OutputFile() = default;
    OutputFile(const OutputFile &) = delete;
    OutputFile &operator=(const OutputFile &) = delete;
    ~OutputFile();  // whatever was written goes unless commit() succeeded

    // `target` "-" is standard output. False with `error` set when the file cannot be made
    // (a missing or read-only folder).
    [[nodiscard]] bool open(const std::string &target, std::string &error);

    // The descriptor of the file being written, open for reading and writing.
    [[nodiscard]] int descriptor() const { return fd_; }

    // A buffered stream on the file, made on first use; flushed by commit().
    [[nodiscard]] std::FILE *stream();

    // Completes the file: flushes the stream and puts the file in place, replacing a file of
    // that name, or when `keepExisting` failing with `exists` set when there is one.
    [[nodiscard]] bool commit(std::string &error, bool keepExisting = false,
                              bool *exists = nullptr);

  private:
    bool linkInto(const std::string &name, std::string &error, bool &exists);
    bool copyTo(int out, std::string &error);  // the finished file into `out`

    std::string target_;
    std::string directory_;
    std::string named_;  // the named temporary, when unnamed files are not available
    int fd_ = -1;
    std::vector<char> streamBuffer_;  // the stream's buffer: it outlives the stream
    std::FILE *stream_ = nullptr;
    bool toStdout_ = false;
    bool toDevice_ = false;  // a character device or FIFO, written into when complete
    bool committed_ = false;
};

}  // namespace zedcli

#endif
