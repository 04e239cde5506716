// The index rows of an image whose rows lie as they are in a regular file, mapped by threads
// of their own a band of rows at a time, each with a copy of the plan, and handed out in
// order: the writer of the picture only packs and writes.
#ifndef ZEDPICT_TOOLS_INDEX_ROWS_H
#define ZEDPICT_TOOLS_INDEX_ROWS_H

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "lines.h"
#include "palette.h"

namespace zedcli {

class IndexRows {
  public:
    IndexRows();
    IndexRows(const IndexRows &) = delete;
    IndexRows &operator=(const IndexRows &) = delete;
    ~IndexRows();

    // Starts `threads` threads mapping the layout.height rows stored at `rows` through copies
    // of `plan`. False, with nothing started, when they cannot be mapped so: the plan carries
    // something from row to row (dithering), the file does not hold every row, or the image
    // is too small for two threads to pay (threadsWorthStarting); the caller then maps the
    // rows of the source itself.
    [[nodiscard]] bool start(const LineSource::StoredRows &rows, const LineLayout &layout,
                             const IndexPlan &plan, int threads);

    // The indices of the next row, width bytes, valid until the next call. Null with `error`
    // set when the row could not be read.
    const uint8_t *next(std::string &error);

    // Whether pixels less than opaque were composited over the background in the rows
    // mapped so far.
    [[nodiscard]] bool composited();

  private:
    struct Band;
    void work(size_t worker) noexcept;
    void stop();

    int fd_ = -1;
    int64_t offset_ = 0;
    size_t rowBytes_ = 0;
    size_t width_ = 0;
    int height_ = 0;
    int bandRows_ = 0;
    int bands_ = 0;
    std::vector<std::unique_ptr<IndexPlan>> plans_;  // one a thread
    std::vector<std::vector<uint8_t>> blocks_;       // one a thread: the band's rows as read
    std::vector<std::unique_ptr<Band>> ring_;        // band b is mapped into ring_[b % size]
    std::vector<std::thread> threads_;

    std::mutex mutex_;
    std::condition_variable mapped_;  // a band was mapped (or failed)
    std::condition_variable freed_;   // a slot of the ring was given back, or stopping
    int claimed_ = 0;                 // bands a thread has taken
    int consumed_ = 0;                // bands handed out in full and given back
    bool stopping_ = false;

    // The reader's side, touched by the calling thread alone.
    Band *current_ = nullptr;
    int currentBand_ = -1;
    int row_ = 0;  // of the image, next to hand out
};

}  // namespace zedcli

#endif
