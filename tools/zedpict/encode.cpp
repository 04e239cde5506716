/*
 * Writes a picture through the zedpict library one row at a time, sending the library's file calls
 * to a descriptor the caller supplies. A row enters at put, which turns it into RGB through a
 * converter or into palette indices through the plan, or at putLine when it is already in the
 * writer's layout. The library then calls the fd functions, which gather bytes in an FdFile and
 * write them at explicit offsets. Calls run start, one put or putLine per row, then finish. An
 * errno noted in the FdFile takes the place of the library's own message when an open, a line or
 * the finish fails.
 */
#include "encode.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <vector>
#include <zedpict.hpp>

#include "output.h"
#include "status.h"

namespace zedcli {
namespace {

// The host IoVector over a file descriptor. The name ZEDOPEN passes is the address of the
// FdFile, whose first member is the IoVector; handles index a small table. Writes are gathered
// into large ones: the writer hands over each line's length and its data apart, a few hundred
// bytes at a time.
struct FdFile {
    static constexpr size_t kGather = 256 * 1024;
    IoVector io;
    int fd = -1;
    // Logical offset of the next read or write; it counts gathered bytes that are not in the file
    // yet.
    int64_t position = 0;
    int lastError = 0;  // errno of the last failed write or read
    // Bytes written but not yet in the file; they belong at pendingAt.
    std::vector<uint8_t> pending;
    int64_t pendingAt = 0;
};
// Shared by the whole process and used without a lock; a null slot is free, and a ninth open at
// once fails.
std::array<FdFile *, 8> openFiles{};

FdFile *fileOf(int16_t handle) {
    if (handle < 0 || static_cast<size_t>(handle) >= openFiles.size()) return nullptr;
    return openFiles[handle];
}

// Carries on after short writes and interruptions. A write that accepts nothing sets no errno, so
// it is recorded as a full disk.
bool writeAt(FdFile *f, const uint8_t *bytes, size_t count, int64_t at) {
    while (count > 0) {
        const ssize_t put = pwrite(f->fd, bytes, count, at);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) {
            f->lastError = put < 0 ? errno : ENOSPC;
            return false;
        }
        bytes += put, count -= static_cast<size_t>(put), at += put;
    }
    return true;
}

// The gathered bytes into the file. False, with lastError set, when they could not be.
bool flushPending(FdFile *f) {
    const bool ok = writeAt(f, f->pending.data(), f->pending.size(), f->pendingAt);
    // Emptied even after a failure, so the lost bytes are not tried again; lastError keeps the
    // reason.
    f->pending.clear();
    return ok;
}

int16_t fdOpen(const void *name, uint16_t, int16_t) {
    for (size_t i = 0; i < openFiles.size(); ++i) {
        if (!openFiles[i]) {
            auto *f = static_cast<FdFile *>(const_cast<void *>(name));
            // The writer empties the file it creates.
            if (ftruncate(f->fd, 0) != 0) return -1;
            f->position = 0;
            f->pending.clear();
            openFiles[i] = f;
            return static_cast<int16_t>(i);
        }
    }
    return -1;
}

// The slot is freed before the flush, so the handle is gone even when the last gathered bytes
// cannot be written and -1 is returned.
int16_t fdClose(int16_t handle) {
    FdFile *f = fileOf(handle);
    if (!f) return -1;
    openFiles[static_cast<size_t>(handle)] = nullptr;
    return flushPending(f) ? 0 : -1;
}

// Flushes first so that the read sees bytes still gathered. End of file and failure both return 0;
// only a failure sets lastError.
uint16_t fdRead(int16_t handle, void *buffer, uint16_t count) {
    FdFile *f = fileOf(handle);
    if (!f || !flushPending(f)) return 0;
    for (;;) {
        const ssize_t got = pread(f->fd, buffer, count, f->position);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            f->lastError = errno;
            return 0;
        }
        f->position += got;
        return static_cast<uint16_t>(got);
    }
}

uint16_t fdWrite(int16_t handle, const void *buffer, uint16_t count) {
    FdFile *f = fileOf(handle);
    if (!f) return 0;
    const auto *bytes = static_cast<const uint8_t *>(buffer);
    // Gathered bytes run on without a gap; anything else, or a full buffer, writes them first.
    const bool follows = f->pendingAt + static_cast<int64_t>(f->pending.size()) == f->position;
    if (!f->pending.empty() && (!follows || f->pending.size() + count > FdFile::kGather) &&
        !flushPending(f))
        return 0;
    // With 262100 bytes pending from offset 0, a write of 100 would pass 262144, so the old bytes
    // go out and a new run starts at 262100.
    if (f->pending.empty()) f->pendingAt = f->position;
    f->pending.insert(f->pending.end(), bytes, bytes + count);
    f->position += count;
    return count;
}

// The flush comes first so that a seek from the end measures a file that includes the gathered
// bytes. Moving the descriptor's own offset does no harm, since reads and writes here name theirs.
int32_t fdSeek(int16_t handle, int32_t offset, int16_t origin) {
    FdFile *f = fileOf(handle);
    if (!f || !flushPending(f)) return -1;
    return hostSeek(f->position, offset, origin,
                    [f] { return int64_t{lseek(f->fd, 0, SEEK_END)}; });
}

}  // namespace

// The writer is declared last and so destroyed first, while the FdFile its callbacks use still
// exists.
struct PictSink::State {
    FdFile file;
    zedpict::Writer writer;
};

int widestLine(int depth) {
    return depth == 32 ? 8191 : 16383;
}

// Picks the smallest depth that holds the palette: 5 entries give 4 bits, 17 give 8. A palette of
// only black and white gives 1 whatever its length, as does an empty one. The bilevel flag matters
// for grey images alone.
int defaultDepth(const LineLayout &layout, bool bilevel) {
    switch (layout.kind) {
        case PixelKind::Indexed: {
            const bool blackAndWhite =
                std::all_of(layout.palette.begin(), layout.palette.end(),
                            [](Rgb c) { return c == kBlack || c == kWhite; });
            if (blackAndWhite) return 1;
            const size_t n = layout.palette.size();
            return n <= 4 ? 2 : n <= 16 ? 4 : 8;
        }
        case PixelKind::Grey:
            return bilevel ? 1 : 8;
        default:
            return 32;
    }
}

// Neither the descriptor nor the plan is owned; both must outlive the sink's use of them. The
// reserve covers the largest run fdWrite gathers, so the buffer does not regrow.
PictSink::PictSink(int fd, int depth, const EncodeOptions &options, IndexPlan *plan)
    : state_(std::make_unique<State>()), depth_(depth), options_(options), plan_(plan) {
    state_->file.io = IoVector{fdOpen, fdClose, fdRead, fdWrite, fdSeek};
    state_->file.fd = fd;
    state_->file.pending.reserve(FdFile::kGather);
}

PictSink::~PictSink() = default;

// The width is checked before it is narrowed to 16 bits. The line mode is set before the line size
// is asked for, because the size is checked against that mode.
bool PictSink::start(const LineLayout &layout, std::string &error) {
    if (layout.width > widestLine(depth_)) {
        error = "image is " + std::to_string(layout.width) +
                " pixels wide; a picture line holds at most 8191 pixels at 32 bits and 16383 "
                "at other depths";
        return false;
    }
    ImageInfo info{};
    info.width = static_cast<int16_t>(layout.width);
    info.height = static_cast<int16_t>(layout.height);
    info.compression = static_cast<int16_t>(options_.compression);
    int lineMode = ZED_LINE_INDEX;
    const bool indexed = depth_ <= 8;
    if (depth_ == 1) {
        info.colorType = 0;
        info.bitsPerSample = 1;
    } else if (indexed) {
        info.colorType = 2;
        info.bitsPerSample = static_cast<int16_t>(depth_);
    } else {
        // Both direct depths take rows of 8-bit RGB; 16 differs only in declaring 5 bits per
        // sample.
        info.colorType = 3;
        info.bitsPerSample = depth_ == 16 ? 5 : 8;
        lineMode = ZED_LINE_SCALED;
        converter_ = std::make_unique<RowConverter>(layout, PixelKind::Rgb, options_.background);
    }
    zedpict::Writer &writer = state_->writer;
    // The callbacks can only return a failure code, so the system's reason is fetched from the
    // FdFile.
    auto writeFailure = [&](zedpict::Status s) {
        error = s.message();
        if (state_->file.lastError) error = "cannot write: " + systemReason(state_->file.lastError);
        return false;
    };
    if (auto s = writer.open(state_->file.io, info); !s.ok()) return writeFailure(s);
    if (failed(writer.setLineMode(lineMode), error)) return false;
    if (indexed && plan_ && !plan_->table().empty() &&
        failed(writer.setPalette(plan_->table()), error))
        return false;
    // A resolution from the options overrides both axes of the image's own. It is written only
    // when both are positive, and capped so that 40000 becomes 32767.
    const int dpiX = options_.dpi ? options_.dpi : layout.dpiX;
    const int dpiY = options_.dpi ? options_.dpi : layout.dpiY;
    if (dpiX > 0 && dpiY > 0) {
        const zedpict::Resolution dpi{static_cast<uint16_t>(std::min(dpiX, 32767)),
                                      static_cast<uint16_t>(std::min(dpiY, 32767))};
        if (failed(writer.setResolution(dpi), error)) return false;
    }
    size_t lineBytes = 0;
    if (failed(writer.lineBytes(lineBytes), error)) return false;
    // A row 640 pixels wide must take 640 bytes as indices or 1920 as RGB; line_ is sized from
    // this, and putLine relies on it.
    const size_t want = static_cast<size_t>(layout.width) * (indexed ? 1 : 3);
    if (lineBytes != want) {
        error = "unexpected line size for the picture being written";
        return false;
    }
    line_.assign(lineBytes, 0);
    return true;
}

// Without a converter the depth is 8 or less, and the plan must be present and already chosen. The
// converter's returned pointer is passed on, not line_ itself.
bool PictSink::put(const uint8_t *row, std::string &error) {
    if (converter_) return putLine(converter_->convert(row, line_.data()), error);
    plan_->map(row, line_.data());
    return putLine(line_.data(), error);
}

// The line must hold line_.size() bytes, a size that start sets.
bool PictSink::putLine(const uint8_t *line, std::string &error) {
    const zedpict::Status s = state_->writer.writeLine({line, line_.size()});
    if (s.ok()) return true;
    error = state_->file.lastError ? "cannot write: " + systemReason(state_->file.lastError)
                                   : s.message();
    return false;
}

// Rows accepted earlier may still be sitting in the gathering buffer, so a full disk can first
// show up here.
bool PictSink::finish(std::string &error) {
    const zedpict::Status s = state_->writer.finish();
    if (s.ok()) return true;
    error = state_->file.lastError ? "cannot write: " + systemReason(state_->file.lastError)
                                   : s.message();
    return false;
}

}  // namespace zedcli
