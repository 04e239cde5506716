// The raster digests in the corpus checks rest on this SHA-256; test it on the published
// FIPS 180-2 vectors, fed whole and in pieces that straddle the 64-byte blocks.
#include "support/sha256.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

struct Vector {
    const char *name;
    std::string message;
    const char *digest;
};

const Vector kVectors[] = {
    {"empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    {"abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {"twoBlocks", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
     "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    {"millionA", std::string(1000000, 'a'),
     "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
};

TEST(Sha256, PublishedVectorsWholeAndInPieces) {
    for (const Vector &v : kVectors) {
        SCOPED_TRACE(v.name);
        const auto *bytes = reinterpret_cast<const uint8_t *>(v.message.data());
        zedtest::Sha256 whole;
        whole.update(bytes, v.message.size());
        EXPECT_EQ(whole.hexDigest(), v.digest);

        zedtest::Sha256 pieces;
        size_t at = 0;
        for (size_t step = 1; at < v.message.size(); step = step % 67 + 1) {
            const size_t n = std::min(step, v.message.size() - at);
            pieces.update(bytes + at, n);
            at += n;
        }
        EXPECT_EQ(pieces.hexDigest(), v.digest);
    }
}

}  // namespace
