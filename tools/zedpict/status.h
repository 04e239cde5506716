// The line module's status as the CLI's messages take it.
#ifndef ZEDPICT_TOOLS_STATUS_H
#define ZEDPICT_TOOLS_STATUS_H

#include <cstdint>
#include <string>
#include <zedpict.hpp>

namespace zedcli {

// True when `status` is a failure, with `error` set to its message.
[[nodiscard]] inline bool failed(zedpict::Status status, std::string &error) {
    if (status.ok()) return false;
    error = status.message();
    return true;
}

// The position an IoVector seek asks for: `offset` from the start, the current `position` or
// the end (`size()` bytes, asked only then). Sets `position` and answers it, or -1 when the
// origin is unknown, the size cannot be had or the position falls outside 0 .. INT32_MAX.
template <typename Size>
[[nodiscard]] int32_t hostSeek(int64_t &position, int32_t offset, int16_t origin, Size size) {
    int64_t base = 0;
    if (origin == ZED_SEEK_CUR) {
        base = position;
    } else if (origin == ZED_SEEK_END) {
        base = size();
        if (base < 0) return -1;
    } else if (origin != ZED_SEEK_SET) {
        return -1;
    }
    const int64_t target = base + offset;
    if (target < 0 || target > INT32_MAX) return -1;
    position = target;
    return static_cast<int32_t>(target);
}

}  // namespace zedcli

#endif
