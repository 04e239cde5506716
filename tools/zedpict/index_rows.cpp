#include "index_rows.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <system_error>

#include "survey.h"

namespace zedcli {
namespace {

// A band holds the rows of about this many bytes of the file (at least one row).
constexpr size_t kBandBytes = size_t{256} << 10;
// Bands in the ring for each thread: one being mapped, one mapped and waiting.
constexpr size_t kBandsPerThread = 2;

}  // namespace

struct IndexRows::Band {
    int number = -1;  // the band of the image it holds, once mapped
    bool failed = false;
    const char *reason = nullptr;  // a failed read: "the image ends early" when null
    int err = 0;                   // else the system's error
    std::vector<uint8_t> indices;
};

IndexRows::IndexRows() = default;

IndexRows::~IndexRows() {
    stop();
}

void IndexRows::stop() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    freed_.notify_all();
    for (std::thread &t : threads_) t.join();
    threads_.clear();
}

bool IndexRows::start(const LineSource::StoredRows &rows, const LineLayout &layout,
                      const IndexPlan &plan, int threads) {
    rowBytes_ = layout.rowBytes();
    width_ = static_cast<size_t>(layout.width);
    height_ = layout.height;
    struct stat st;
    if (threads < 2 || !plan.mapsEachRowAlone() || rows.fd < 0 || rowBytes_ == 0 || height_ <= 0 ||
        fstat(rows.fd, &st) != 0)
        return false;
    // Widened first: 32767 rows of 32767 four-byte pixels pass 2^31 bytes.
    const int64_t bytes = static_cast<int64_t>(rowBytes_) * height_;
    if (rows.offset < 0 || st.st_size - rows.offset < bytes) return false;
    fd_ = rows.fd;
    offset_ = rows.offset;
    bandRows_ = static_cast<int>(std::clamp<size_t>(kBandBytes / rowBytes_, 1, height_));
    bands_ = (height_ + bandRows_ - 1) / bandRows_;
    const int count = std::min(threadsWorthStarting(bytes, threads), bands_);
    if (count == 0) return false;
    // Everything the threads use is made here, so that they allocate nothing.
    for (int i = 0; i < count; ++i) {
        plans_.push_back(std::make_unique<IndexPlan>(plan));
        blocks_.emplace_back(static_cast<size_t>(bandRows_) * rowBytes_);
    }
    for (size_t i = 0; i < kBandsPerThread * static_cast<size_t>(count); ++i) {
        ring_.push_back(std::make_unique<Band>());
        ring_.back()->indices.resize(static_cast<size_t>(bandRows_) * width_);
    }
    threads_.reserve(static_cast<size_t>(count));
    try {
        for (size_t i = 0; i < static_cast<size_t>(count); ++i)
            threads_.emplace_back(&IndexRows::work, this, i);
    } catch (const std::system_error &) {
        // The threads that did start map every band between them.
    }
    return !threads_.empty();
}

void IndexRows::work(size_t worker) noexcept {
    IndexPlan &plan = *plans_[worker];
    uint8_t *block = blocks_[worker].data();
    for (;;) {
        int b = 0;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            freed_.wait(lock, [&] {
                return stopping_ || claimed_ >= bands_ ||
                       static_cast<size_t>(claimed_ - consumed_) < ring_.size();
            });
            if (stopping_ || claimed_ >= bands_) return;
            b = claimed_++;
        }
        Band &band = *ring_[static_cast<size_t>(b) % ring_.size()];
        const int first = b * bandRows_;
        const size_t rows = static_cast<size_t>(std::min(bandRows_, height_ - first));
        int err = 0;
        const bool failed = !readStoredRows(fd_, offset_, rowBytes_, first, rows, block, err);
        if (!failed)
            for (size_t r = 0; r < rows; ++r)
                plan.map(block + r * rowBytes_, band.indices.data() + r * width_);
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            band.failed = failed;
            band.err = err;
            band.number = b;
        }
        mapped_.notify_all();
    }
}

const uint8_t *IndexRows::next(std::string &error) {
    if (row_ >= height_) {
        error = "internal: more rows asked for than the image has";
        return nullptr;
    }
    const int b = row_ / bandRows_;
    if (b != currentBand_) {
        Band &band = *ring_[static_cast<size_t>(b) % ring_.size()];
        {
            std::unique_lock<std::mutex> lock(mutex_);
            // The band before is handed out in full: its place in the ring is free.
            consumed_ = b;
            freed_.notify_all();
            mapped_.wait(lock, [&] { return band.number == b; });
        }
        currentBand_ = b;
        current_ = &band;
        if (band.failed) {
            error = band.err ? "cannot read: " + std::string(std::strerror(band.err))
                             : "the image ends early";
            return nullptr;
        }
    }
    const uint8_t *indices =
        current_->indices.data() + static_cast<size_t>(row_ - b * bandRows_) * width_;
    ++row_;
    return indices;
}

bool IndexRows::composited() {
    stop();
    return std::any_of(plans_.begin(), plans_.end(),
                       [](const std::unique_ptr<IndexPlan> &p) { return p->composited(); });
}

}  // namespace zedcli
