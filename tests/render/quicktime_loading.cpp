// libavcodec is opened by the renderer on the first compressed QuickTime image it draws, not
// when a program starts: this program links the shared renderer alone (no libav* of its
// own), draws pictures without compressed images and sees the library still unloaded, then
// draws a 'BMP ' image (a bitmap made here, byte by byte) through the loaded decoder.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/pict_builder.h"
#include "zedpict_render.h"

extern "C" {
#include <libavcodec/version_major.h>
}

namespace {

using zed::Rect;
using zedtest::Bytes;
using zedtest::PictBuilder;

#define LOADING_STRINGIFY_(x) #x
#define LOADING_STRINGIFY(x) LOADING_STRINGIFY_(x)
constexpr const char *kAvcodec = "libavcodec.so." LOADING_STRINGIFY(LIBAVCODEC_VERSION_MAJOR);

// Whether the process has libavcodec mapped (RTLD_NOLOAD opens only what is there).
bool avcodecLoaded() {
    void *h = dlopen(kAvcodec, RTLD_NOW | RTLD_NOLOAD);
    if (h) dlclose(h);
    return h != nullptr;
}

// The colour of pixel (x, y) of the test images: every pixel differs in every channel.
uint8_t channel(int x, int y, int c) {
    return static_cast<uint8_t>(40 * x + 90 * y + 70 * c + 15);
}
constexpr int kWidth = 5, kHeight = 3;

// A Windows bitmap file: 24-bit, rows bottom to top in blue, green, red, each padded to 4.
Bytes bitmapFile() {
    const uint32_t rowBytes = (kWidth * 3 + 3) / 4 * 4;
    const uint32_t pixels = 14 + 40, size = pixels + rowBytes * kHeight;
    Bytes b;
    auto le = [&b](uint32_t v, int n) {
        for (int k = 0; k < n; ++k) b.push_back(static_cast<uint8_t>(v >> (8 * k)));
    };
    b.push_back('B');
    b.push_back('M');
    le(size, 4);
    le(0, 4);
    le(pixels, 4);
    le(40, 4);
    le(kWidth, 4);
    le(kHeight, 4);
    le(1, 2);   // planes
    le(24, 2);  // bits a pixel
    le(0, 4);   // no compression
    le(rowBytes * kHeight, 4);
    le(2835, 4);
    le(2835, 4);
    le(0, 4);
    le(0, 4);
    for (int y = kHeight - 1; y >= 0; --y) {
        for (int x = 0; x < kWidth; ++x) {
            for (int c = 2; c >= 0; --c) b.push_back(channel(x, y, c));
        }
        for (uint32_t k = kWidth * 3; k < rowBytes; ++k) b.push_back(0);
    }
    return b;
}

// Uncompressed rows of the same image, red, green, blue.
Bytes rawRows() {
    Bytes b;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            for (int c = 0; c < 3; ++c) b.push_back(channel(x, y, c));
        }
    }
    return b;
}

// A version-2 picture of the image's size holding one QuickTime image (opcode 0x8200): the
// identity matrix, no matte or mask, the image description, the data.
Bytes quickTimePicture(const char codec[5], const Bytes &data) {
    const Rect frame{0, 0, kHeight, kWidth};
    PictBuilder desc(2);
    desc.u32(86);
    for (int i = 0; i < 4; ++i) desc.u8(static_cast<uint8_t>(codec[i]));
    desc.u32(0).u16(0).u16(0).u16(0).u16(0).u32(0x6170706C).u32(0).u32(0x200);
    desc.u16(kWidth).u16(kHeight).u32(0x480000).u32(0x480000);
    desc.u32(static_cast<uint32_t>(data.size())).u16(1).zeros(32).u16(24).u16(0xFFFF);
    PictBuilder body(2);
    body.u16(0);
    for (uint32_t m : {0x10000u, 0u, 0u, 0u, 0x10000u, 0u, 0u, 0u, 0x40000000u}) body.u32(m);
    body.u32(0).rect({}).u16(64).rect(frame).u32(0x200).u32(0);
    body.raw(desc.bytes()).raw(data);
    PictBuilder p;
    p.header(frame).version2().headerOp(frame).clip(frame);
    p.op(0x8200).u32(static_cast<uint32_t>(body.size())).raw(body.bytes()).padEven();
    return p.end().bytes();
}

// A picture without QuickTime data: the frame painted with the default black pen.
Bytes plainPicture() {
    const Rect frame{0, 0, kHeight, kWidth};
    PictBuilder p;
    p.header(frame).version2().headerOp(frame).clip(frame);
    p.op(0x0031).rect(frame);  // paintRect
    return p.end().bytes();
}

struct Drawn {
    int status = -1;
    std::string message;
    std::vector<uint8_t> rgb;
};

Drawn draw(const Bytes &picture) {
    Drawn d;
    ZedRender *r = zedRenderNew();
    d.status = zedRenderOpenMemory(r, picture.data(), picture.size());
    ZedRenderInfo info{};
    if (d.status == ZED_RENDER_OK) d.status = zedRenderGetInfo(r, &info);
    if (d.status == ZED_RENDER_OK) {
        d.rgb.resize(static_cast<size_t>(info.width) * info.height * 3);
        d.status = zedRenderReadLines(r, ZED_RENDER_RGB, d.rgb.data(), 0, info.height);
    }
    d.message = zedRenderMessage(r);
    zedRenderFree(r);
    return d;
}

// Set by the test that draws a compressed image: libavcodec stays loaded after it.
bool compressedDrawn = false;

void expectTestImage(const Drawn &d) {
    ASSERT_EQ(d.status, ZED_RENDER_OK) << d.message;
    ASSERT_EQ(d.rgb.size(), size_t{kWidth} * kHeight * 3);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            for (int c = 0; c < 3; ++c) {
                EXPECT_EQ(d.rgb[(size_t(y) * kWidth + x) * 3 + c], channel(x, y, c))
                    << "x " << x << " y " << y << " channel " << c;
            }
        }
    }
}

TEST(QuickTimeLoading, PicturesWithoutCompressedImagesLeaveLibavcodecUnloaded) {
    if (compressedDrawn) GTEST_SKIP() << "an earlier test of this process loaded it";
    EXPECT_FALSE(avcodecLoaded());
    const Drawn plain = draw(plainPicture());
    ASSERT_EQ(plain.status, ZED_RENDER_OK) << plain.message;
    EXPECT_EQ(plain.rgb, std::vector<uint8_t>(plain.rgb.size(), 0));
    EXPECT_FALSE(avcodecLoaded());
    // Uncompressed QuickTime pixels are the renderer's own work.
    expectTestImage(draw(quickTimePicture("raw ", rawRows())));
    EXPECT_FALSE(avcodecLoaded());
}

TEST(QuickTimeLoading, CompressedImageDecodesThroughTheLoadedLibrary) {
    compressedDrawn = true;
    expectTestImage(draw(quickTimePicture("BMP ", bitmapFile())));
    EXPECT_TRUE(avcodecLoaded());
    // Once loaded it serves the next picture as well.
    expectTestImage(draw(quickTimePicture("BMP ", bitmapFile())));
}

}  // namespace
