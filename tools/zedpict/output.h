// Output files that appear complete or not at all: everything is written to a temporary file
// beside the target, which is renamed over the target only when the whole file is written.
#ifndef ZEDPICT_TOOLS_OUTPUT_H
#define ZEDPICT_TOOLS_OUTPUT_H

#include <cstdio>
#include <string>

namespace zedcli {

// Makes an interrupt or termination signal remove the temporary file of the output being
// written before the program ends. Once per process.
void removeOutputOnSignals();

class OutputFile {
  public:
    OutputFile() = default;
    OutputFile(const OutputFile &) = delete;
    OutputFile &operator=(const OutputFile &) = delete;
    ~OutputFile();  // removes the temporary file unless commit() succeeded

    // `target` "-" is standard output, written directly. False with `error` set when the
    // temporary file cannot be made (for instance in a missing or read-only directory).
    [[nodiscard]] bool open(const std::string &target, std::string &error);

    // The stream to write; null after closeStream().
    [[nodiscard]] std::FILE *stream() const { return stream_; }

    // The temporary file's name, for writers that open the file themselves by name.
    [[nodiscard]] const std::string &temporaryPath() const { return temporary_; }

    // Closes the stream without committing, so another writer may open the file by name.
    [[nodiscard]] bool closeStream(std::string &error);

    // Flushes, closes and renames the temporary file to the target.
    [[nodiscard]] bool commit(std::string &error);

  private:
    std::string target_;
    std::string temporary_;
    std::FILE *stream_ = nullptr;
    bool toStdout_ = false;
    bool committed_ = false;
};

}  // namespace zedcli

#endif
