// Shared by the tests of written pictures: the ImageInfo a creating open takes, big-endian
// fields of the file as written, and a fixture that finds every picture closed and freed.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>

#include "support/pict_builder.h"
#include "zedpict.h"

namespace zedtest {

// The fields a creating open reads; everything else zero.
ImageInfo infoFor(int16_t colorType, int16_t bits, int16_t compression, int16_t width,
                  int16_t height);

uint16_t be16(const Bytes &b, size_t at);
uint32_t be32(const Bytes &b, size_t at);

// After each test: allocation failures off, no slot in use and no block held.
class WriterTest : public ::testing::Test {
  protected:
    void TearDown() override;
};

}  // namespace zedtest
