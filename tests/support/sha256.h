// SHA-256 of a byte stream, for comparing rasters with the hashes the corpus lists.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace zedtest {

class Sha256 {
  public:
    Sha256();
    void update(const uint8_t *data, size_t n);
    // Lower-case hex of the digest; the object is spent afterwards.
    std::string hexDigest();

  private:
    void block(const uint8_t *p);
    uint32_t h_[8];
    uint8_t buf_[64];
    size_t used_ = 0;
    uint64_t total_ = 0;
};

std::string sha256Hex(const uint8_t *data, size_t n);

}  // namespace zedtest
