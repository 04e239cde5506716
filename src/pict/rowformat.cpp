#include "pict/rowformat.h"

namespace zed {

void invertBytes(uint8_t *buffer, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) buffer[i] = static_cast<uint8_t>(~buffer[i]);
}

}  // namespace zed
