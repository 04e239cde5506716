// The renderer's context behind its C entry points, shared by api.cpp (options, opening,
// documents) and api_lines.cpp (lines handed out, drawn a strip at a time or streamed).
#pragma once

#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "read/band.h"
#include "render/canvas.h"
#include "render/interp.h"
#include "render/source.h"
#include "zedpict_render.h"

namespace zed::render {

// Pixels of one canvas strip: 4 Mi pixels (16 MiB) at most.
constexpr int64_t kStripPixels = int64_t{4} << 20;

// The picture's source, watched: a read or seek that fails is counted, so that a drawing made
// from what the source gave is never reported as whole.
class WatchedSource final : public ByteSource {
  public:
    explicit WatchedSource(std::unique_ptr<ByteSource> inner) : inner_(std::move(inner)) {}
    int64_t readAt(int64_t pos, void *buffer, size_t n) override {
        const int64_t got = inner_->readAt(pos, buffer, n);
        if (got < 0) {
            if (failures_ == 0) firstFailure_ = pos;
            ++failures_;
        }
        return got;
    }
    [[nodiscard]] int64_t failures() const { return failures_; }
    [[nodiscard]] std::string failureText() const {
        return "the picture could not be read at byte " + std::to_string(firstFailure_);
    }

  private:
    std::unique_ptr<ByteSource> inner_;
    int64_t failures_ = 0;
    int64_t firstFailure_ = 0;
};

}  // namespace zed::render

struct ZedRender {
    double dpi = 0;
    unsigned flags = 0;
    int64_t maxPixels = 0;
    int64_t workLimit = 0;
    int64_t workPerPixel = 0;
    int32_t fitWidth = 0, fitHeight = 0;
    bool opened = false;
    std::string message;
    bool warning = false;

    std::unique_ptr<zed::render::WatchedSource> source;
    // A status that ends every later call: the source failed while lines were drawn.
    int broken = ZED_RENDER_OK;
    zed::render::PictureHeader header;
    zed::render::DrawReport report;
    ZedRenderInfo info{};
    zed::render::DrawOptions options;
    zed::render::QuickTimeMemo quickTimeMemo;
    int32_t nextLine = 0;

    // Streaming the one band through the line module's band reader.
    bool streaming = false;
    std::unique_ptr<zed::BandRows> band;
    int16_t lineMode = 0;   // of the band's lines: ZED_LINE_INDEX or ZED_LINE_SCALED
    int bytesPerPixel = 0;  // of the line module's lines: 1 (an index) or 3, 4
    std::vector<uint8_t> line;
    uint8_t palette[768] = {};
    uint8_t pixelTable[1024] = {};  // the palette as 4-byte pixels (alpha 255), for lines

    // Drawing on a canvas.
    std::unique_ptr<zed::render::Canvas> canvas;
    int32_t stripRows = 0;

    int failWith(int status, std::string text) {
        message = std::move(text);
        warning = false;
        return status;
    }
};

namespace zed::render {

// Runs f for the context: a null context is refused, and memory that cannot be had (or any
// other exception) fails the call instead of leaving the library.
template <typename F>
int guarded(ZedRender *r, F f) {
    if (!r) return ZED_RENDER_ERR_ARGUMENT;
    try {
        return f();
    } catch (const std::bad_alloc &) {
        return r->failWith(ZED_RENDER_ERR_NO_MEMORY, "memory could not be had");
    } catch (...) {
        return r->failWith(ZED_RENDER_ERR_NO_MEMORY, "an internal failure");
    }
}

// Draws the strip of rows from `top` on the context's canvas.
DrawReport drawStrip(ZedRender &r, int32_t top);

// The status of lines drawn from a strip's run, or read through the band reader: a source that
// failed, or a QuickTime image that could not be decoded and has no fallback, end the picture.
int lineStatus(ZedRender &r, const DrawReport *d);

}  // namespace zed::render
