// The renderer's entry point into an archive: an entry's picture opened in a renderer context.
#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "archive/context.h"
#include "render/open_source.h"
#include "zedpict_archive.h"

namespace {

using namespace zed::archive;

constexpr uint64_t kFileHeaderBytes = 512;

// A picture's view shown as a picture file: 512 zero bytes, then the picture. The renderer
// finds the picture where a picture file has it, whatever its first bytes look like. Small
// reads (the line module's, a row at a time) are served from a window read ahead, so that a
// file is not asked once a row.
class EntrySource final : public zed::render::ByteSource {
  public:
    explicit EntrySource(const View &view) : view_(view) {}
    int64_t readAt(int64_t pos, void *buffer, size_t n) override {
        if (pos < 0) return -1;
        auto *p = static_cast<uint8_t *>(buffer);
        size_t done = 0;
        if (static_cast<uint64_t>(pos) < kFileHeaderBytes) {
            done = static_cast<size_t>(std::min<uint64_t>(n, kFileHeaderBytes - pos));
            std::memset(p, 0, done);
        }
        if (done == n) return static_cast<int64_t>(done);
        const uint64_t at = static_cast<uint64_t>(pos) + done - kFileHeaderBytes;
        const size_t want = n - done;
        if (want >= kSmallRead) {
            const int64_t got = view_.readSome(at, p + done, want);
            return got < 0 ? -1 : static_cast<int64_t>(done) + got;
        }
        if (at < windowStart_ || at + want > windowStart_ + window_.size()) {
            window_.resize(kWindowBytes);
            const int64_t got = view_.readSome(at, window_.data(), window_.size());
            if (got < 0) {
                window_.clear();
                return -1;
            }
            window_.resize(static_cast<size_t>(got));
            windowStart_ = at;
        }
        // Here windowStart_ <= at <= the window's end.
        const size_t have =
            static_cast<size_t>(std::min<uint64_t>(want, windowStart_ + window_.size() - at));
        if (have > 0) std::memcpy(p + done, window_.data() + (at - windowStart_), have);
        return static_cast<int64_t>(done + have);
    }

  private:
    static constexpr size_t kSmallRead = 4096, kWindowBytes = 64 * 1024;
    View view_;
    std::vector<uint8_t> window_;
    uint64_t windowStart_ = 0;
};

}  // namespace

extern "C" {

int zedRenderOpenArchiveEntry(ZedRender *r, ZedArchive *a, size_t index) {
    if (!r || !a || index >= a->scan.entries.size()) return ZED_RENDER_ERR_ARGUMENT;
    const Entry &e = a->scan.entries[index];
    try {
        if (e.compressed) {
            const std::string text = "resource 'PICT' " + std::to_string(e.resourceId) +
                                     " is compressed; compressed resources are not drawn";
            return zed::render::refuseRenderOpen(r, ZED_RENDER_ERR_UNSUPPORTED, text.c_str());
        }
        return zed::render::openRenderSource(r, std::make_unique<EntrySource>(e.picture));
    } catch (const std::bad_alloc &) {
        return ZED_RENDER_ERR_NO_MEMORY;
    }
}

}  // extern "C"
