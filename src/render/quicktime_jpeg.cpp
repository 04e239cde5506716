// Photo - JPEG images decoded by libjpeg, when the build has it.
#include "render/quicktime_jpeg.h"

#include <cstddef>
#include <cstdint>

#if defined(ZEDPICT_HAVE_LIBJPEG)
#include <csetjmp>
#include <cstdio>

extern "C" {
#include <jpeglib.h>
// After jpeglib.h, which it needs.
#include <jerror.h>
}
#endif

namespace zed::render {

#if defined(ZEDPICT_HAVE_LIBJPEG)

namespace {

struct JpegErrorJump {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
};

[[noreturn]] void jpegError(j_common_ptr c) {
    std::longjmp(reinterpret_cast<JpegErrorJump *>(c->err)->jump, 1);
}
// Warnings (a stream that ends early, a damaged marker) keep what was decoded; libjpeg fills
// the rest.
void jpegMessage(j_common_ptr, int) {}

// Progressive streams may hold any number of scans; one that keeps going is hostile.
constexpr int kMaxJpegScans = 400;
void jpegProgress(j_common_ptr c) {
    auto *d = reinterpret_cast<j_decompress_ptr>(c);
    if (d->input_scan_number > kMaxJpegScans) {
        d->err->msg_code = JERR_NOTIMPL;
        d->err->error_exit(c);
    }
}

// Everything libjpeg touches between setjmp and longjmp is plain data: no destructor is
// skipped by the jump.
struct JpegState {
    jpeg_decompress_struct dec;
    JpegErrorJump err;
    jpeg_progress_mgr progress;
};

bool runLibjpeg(JpegState &s, const QuickTimeImage &img, uint8_t *rgba) {
    if (setjmp(s.err.jump)) {
        jpeg_destroy_decompress(&s.dec);
        return false;
    }
    jpeg_create_decompress(&s.dec);
    s.dec.progress = &s.progress;
    jpeg_mem_src(&s.dec, img.data, img.dataBytes);
    if (jpeg_read_header(&s.dec, TRUE) != JPEG_HEADER_OK || s.dec.image_width != img.width ||
        s.dec.image_height != img.height || s.dec.jpeg_color_space == JCS_CMYK ||
        s.dec.jpeg_color_space == JCS_YCCK) {
        jpeg_destroy_decompress(&s.dec);
        return false;
    }
    s.dec.out_color_space = JCS_EXT_RGBA;
    s.dec.dct_method = JDCT_ISLOW;
    s.dec.do_fancy_upsampling = TRUE;
    jpeg_start_decompress(&s.dec);
    const size_t stride = size_t{img.width} * 4;
    while (s.dec.output_scanline < s.dec.output_height) {
        JSAMPROW row = rgba + size_t{s.dec.output_scanline} * stride;
        if (jpeg_read_scanlines(&s.dec, &row, 1) != 1) break;
    }
    // A stream that ends early still finishes: libjpeg has filled the rows it lacked.
    jpeg_abort_decompress(&s.dec);
    jpeg_destroy_decompress(&s.dec);
    return true;
}

}  // namespace

bool decodeWithLibjpeg(const QuickTimeImage &img, std::vector<uint8_t> &rgba) {
    rgba.assign(size_t{img.width} * img.height * 4, 0);
    JpegState s{};
    s.dec.err = jpeg_std_error(&s.err.mgr);
    s.err.mgr.error_exit = jpegError;
    s.err.mgr.emit_message = jpegMessage;
    s.progress.progress_monitor = jpegProgress;
    if (runLibjpeg(s, img, rgba.data())) return true;
    rgba.clear();
    return false;
}

#else

bool decodeWithLibjpeg(const QuickTimeImage &, std::vector<uint8_t> &) {
    return false;
}

#endif

}  // namespace zed::render
