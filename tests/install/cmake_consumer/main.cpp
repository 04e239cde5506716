// consumer write OUT.pict   writes a small 8-bit indexed picture, prints what a reader sees
// consumer read IN.pict     prints "WIDTHxHEIGHT fnv1a=HASH" over every line read
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <span>
#include <vector>
#include <zedpict.hpp>

namespace {

// Writes a small picture and reads it back through the library's C++ interface, as a program
// outside the library would. write() fills an image from pixel(), hashes it with fnv1a() and hands
// it to a Writer; read() takes the lines from a Reader and hashes them the same way. Both print
// one line of the same shape, so equal output means the pixels survived the round trip.
constexpr int16_t kWidth = 37;
constexpr int16_t kHeight = 11;

// Takes the running hash, so hashing line by line gives the same result as hashing the whole image
// at once.
uint32_t fnv1a(uint32_t hash, std::span<const uint8_t> bytes) {
    for (uint8_t b : bytes) hash = (hash ^ b) * 16777619u;
    return hash;
}

// A run for PackBits to find on the left, distinct values on the right.
uint8_t pixel(int x, int y) {
    // Row 10 is sixteen bytes of 200; further right, x = 36 gives (252 + 130) & 0xFF = 126.
    return static_cast<uint8_t>(x < 16 ? y * 20 : (x * 7 + y * 13) & 0xFF);
}

int fail(const char *what, zedpict::Status s) {
    std::fprintf(stderr, "%s: %s\n", what, s.message());
    return 1;
}

int write(const char *path) {
    ImageInfo info{};
    info.width = kWidth;
    info.height = kHeight;
    info.colorType = 2;
    info.bitsPerSample = 8;
    info.compression = 2;
    zedpict::Writer writer;
    if (auto s = writer.open(path, info); !s) return fail("create", s);
    std::size_t bytes = 0;
    if (auto s = writer.lineBytes(bytes); !s) return fail("line size", s);
    // The line size is the stride of the fill below: a smaller one would run rows into each other,
    // a larger one would leave gaps.
    if (bytes != static_cast<std::size_t>(kWidth)) {
        std::fprintf(stderr, "line size %zu, expected %d\n", bytes, kWidth);
        return 1;
    }
    std::vector<uint8_t> image(bytes * kHeight);
    uint32_t hash = 2166136261u;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            image[static_cast<std::size_t>(y) * bytes + static_cast<std::size_t>(x)] = pixel(x, y);
        }
    }
    hash = fnv1a(hash, image);
    if (auto s = writer.writeLines(image, kHeight); !s) return fail("write", s);
    if (auto s = writer.finish(); !s) return fail("finish", s);
    std::printf("%dx%d fnv1a=%08x\n", kWidth, kHeight, hash);
    return 0;
}

int read(const char *path) {
    zedpict::Reader reader;
    if (auto s = reader.open(path); !s) return fail("open", s);
    std::size_t bytes = 0;
    if (auto s = reader.lineBytes(bytes); !s) return fail("line size", s);
    std::vector<uint8_t> line(bytes);
    uint32_t hash = 2166136261u;
    for (int y = 0; y < reader.info().height; ++y) {
        if (auto s = reader.readLine(line); !s) return fail("read", s);
        hash = fnv1a(hash, line);
    }
    // Copied before close(), so the output does not depend on what info() holds afterwards.
    const int width = reader.info().width, height = reader.info().height;
    if (auto s = reader.close(); !s) return fail("close", s);
    std::printf("%dx%d fnv1a=%08x\n", width, height, hash);
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc == 3 && std::strcmp(argv[1], "write") == 0) return write(argv[2]);
    if (argc == 3 && std::strcmp(argv[1], "read") == 0) return read(argv[2]);
    std::fprintf(stderr, "usage: consumer write|read FILE\n");
    return 2;
}
