// The `decode` and `encode` commands, for one file or a batch.
#ifndef ZEDPICT_TOOLS_CONVERT_H
#define ZEDPICT_TOOLS_CONVERT_H

#include <functional>
#include <string>
#include <vector>

#include "encode.h"
#include "formats.h"

namespace zedcli {

// Converts the picture `input` ("-" for standard input) into `output` ("-" for standard
// output) in `format`; `alpha` keeps a fourth component as alpha. True on success; on failure
// a one-line message naming the file has been printed and no output file exists.
[[nodiscard]] bool decodeOne(const std::string &input, const std::string &output,
                             OutputFormat format, bool alpha);

// Converts the PNG or Netpbm image `input` into the picture `output`; as decodeOne.
[[nodiscard]] bool encodeOne(const std::string &input, const std::string &output,
                             const EncodeOptions &options);

// The file a batch writes for `input` in `directory`: the input's name with its extension
// replaced by `extension`.
[[nodiscard]] std::string batchTarget(const std::string &directory, const std::string &input,
                                      const char *extension);

using ConvertFile = std::function<bool(const std::string &input, const std::string &output)>;

// Runs `convert` for every input into `directory` (made when missing), with a progress line
// on standard error when it is a terminal and a summary "N converted, M failed" at the end.
// Returns the exit status: 0, or 1 when any file failed.
[[nodiscard]] int runBatch(const std::vector<std::string> &inputs, const std::string &directory,
                           const char *extension, const ConvertFile &convert);

}  // namespace zedcli

#endif
