/*
 * Declares the function ZEDCONTROL calls once handle and data are checked.
 */
#pragma once

#include "api/context.h"

namespace zed {

[[nodiscard]] ErrorCode control(FileContext &ctx, uint16_t request, int16_t flags, void *data);

}  // namespace zed
