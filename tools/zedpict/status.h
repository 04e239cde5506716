// The line module's status as the CLI's messages take it.
#ifndef ZEDPICT_TOOLS_STATUS_H
#define ZEDPICT_TOOLS_STATUS_H

#include <string>
#include <zedpict.hpp>

namespace zedcli {

// True when `status` is a failure, with `error` set to its message.
[[nodiscard]] inline bool failed(zedpict::Status status, std::string &error) {
    if (status.ok()) return false;
    error = status.message();
    return true;
}

}  // namespace zedcli

#endif
