/*
 * Supplies the small pieces that writer tests share, and checks after each test that the library
 * has let go of everything.
 */
#include "support/write_fixture.h"

#include "api/context.h"

namespace zedtest {

ImageInfo infoFor(int16_t colorType, int16_t bits, int16_t compression, int16_t width,
                  int16_t height) {
    ImageInfo info{};
    info.width = width;
    info.height = height;
    info.colorType = colorType;
    info.bitsPerSample = bits;
    info.compression = compression;
    return info;
}

// at() makes a field beyond the end throw instead of reading stray memory.
uint16_t be16(const Bytes &b, size_t at) {
    return static_cast<uint16_t>(b.at(at) << 8 | b.at(at + 1));
}

uint32_t be32(const Bytes &b, size_t at) {
    return static_cast<uint32_t>(be16(b, at)) << 16 | be16(b, at + 2);
}

void WriterTest::TearDown() {
    // Comes first, so that a failure armed by one test cannot reach the next.
    zed::testhooks::failAllocation(0);
    for (int16_t h = 0; h < zed::kSlotCount; ++h) {
        EXPECT_EQ(zed::getContext(h), nullptr) << "slot " << h;
    }
    EXPECT_EQ(zed::testhooks::liveAllocations(), 0);
}

}  // namespace zedtest
