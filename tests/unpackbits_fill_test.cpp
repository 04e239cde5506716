// Word repeats, which the decoder stores eight bytes at a time, against the pair written
// once per unit: every repeat count, clipped to every capacity around it.
#include <gtest/gtest.h>

#include <vector>

#include "pict/packbits.h"

namespace {

TEST(UnpackBitsFill, WordRepeatsAreThePairOverAndOverUpToTheCapacity) {
    for (uint32_t times = 2; times <= 129; ++times) {
        const uint8_t packed[3] = {static_cast<uint8_t>(1 - int(times)), 0x12, 0x34};
        for (uint32_t capacity = 0; capacity <= 2 * times + 2; ++capacity) {
            std::vector<uint8_t> out(capacity + 1, 0xEE);
            const uint32_t written = zed::unpackBits(out.data(), capacity, packed, 3, 2);
            const uint32_t expected = capacity < 2 * times ? capacity : 2 * times;
            ASSERT_EQ(written, expected) << times << " words into " << capacity << " bytes";
            for (uint32_t k = 0; k < written; ++k)
                ASSERT_EQ(out[k], k % 2 ? 0x34 : 0x12) << times << " words, byte " << k;
            ASSERT_EQ(out[written], 0xEE) << "written past the capacity";
        }
    }
}

}  // namespace
