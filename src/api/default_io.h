// The IoVector used when the host supplies none: POSIX files.
#pragma once

#include "zedpict.h"

namespace zed {

// Maps the open flags the module passes: ZED_O_RDWR selects read-write, with ZED_O_CREAT a file
// created when missing and with ZED_O_TRUNC one emptied when present; without ZED_O_RDWR the
// file is opened read-only whatever else is set. pmode is the permission of a created file.
[[nodiscard]] int posixOpenFlags(uint16_t oflag);

extern const IoVector kDefaultIoVector;

}  // namespace zed
