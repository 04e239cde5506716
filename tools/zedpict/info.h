// The `info` command: what the library reports about each picture.
#ifndef ZEDPICT_TOOLS_INFO_H
#define ZEDPICT_TOOLS_INFO_H

#include <string>
#include <vector>

namespace zedcli {

// Prints one line (or one JSON object) per file to standard output and a one-line message per
// failing file to standard error. Returns the exit status: 0, or 1 when any file failed.
[[nodiscard]] int runInfo(const std::vector<std::string> &files, bool json);

}  // namespace zedcli

#endif
