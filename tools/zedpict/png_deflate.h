// One zlib stream deflated in chunks, by worker threads when it is given more than one: each
// chunk is deflated on its own with the 32 KiB before it as its preset dictionary and ends on a
// byte boundary (a sync flush), so that the chunks joined are one valid stream, and its
// checksum is joined with the others'. The bytes depend on where the chunks end only, never on
// the number of threads.
#ifndef ZEDPICT_TOOLS_PNG_DEFLATE_H
#define ZEDPICT_TOOLS_PNG_DEFLATE_H

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace zedcli {

// The processors this process may run on (its affinity mask), at least one.
[[nodiscard]] unsigned usableProcessors();

// Threads one conversion may use: usableProcessors() unless set (a batch of several
// conversions at once gives each one thread).
[[nodiscard]] unsigned conversionThreads();
void setConversionThreads(unsigned threads);

class ChunkedDeflate {
  public:
    // Makes a chunk's input on the thread that deflates it: appends to `in` the bytes before
    // the chunk (at least the last kWindow of them, or all there are) and then the chunk's
    // own, and returns the count of the bytes before.
    using Fill = std::function<size_t(std::vector<uint8_t> &in)>;

    // At most `threads` deflate at once (one: every chunk in the caller's thread), with a
    // bounded number of chunks in flight.
    ChunkedDeflate(int level, int strategy, unsigned threads);
    ~ChunkedDeflate();
    ChunkedDeflate(const ChunkedDeflate &) = delete;
    ChunkedDeflate &operator=(const ChunkedDeflate &) = delete;

    // Appends input to the chunk being gathered; endChunk() hands it on to be deflated.
    void add(const uint8_t *data, size_t bytes);
    [[nodiscard]] bool endChunk();
    // A chunk made by `fill` where it is deflated, after the chunks before (none may be being
    // gathered). `fill` is called once, maybe in another thread, before finish() returns.
    [[nodiscard]] bool addChunk(Fill fill);
    // Ends the stream: an empty final block, then the checksum. False when zlib failed.
    [[nodiscard]] bool finish();
    // The stream's bytes completed so far, in order; the caller takes them away.
    [[nodiscard]] std::vector<uint8_t> &output() { return out_; }

    static constexpr size_t kWindow = 32 * 1024;

  private:
    struct Slot;
    struct Deflater;

    [[nodiscard]] bool submit(Slot &slot);
    [[nodiscard]] bool drainOldest();
    void work(Deflater &deflater);

    unsigned threads_;
    std::vector<std::unique_ptr<Slot>> slots_;  // a ring: filling, then in flight oldest first
    size_t filling_ = 0;
    size_t oldest_ = 0;
    size_t inFlight_ = 0;
    std::vector<std::unique_ptr<Deflater>> deflaters_;  // the caller's first, then the workers'
    std::vector<uint8_t> out_;
    std::vector<uint8_t> tail_;  // the last kWindow bytes of the chunk last gathered
    unsigned long adler_ = 1;
    bool failed_ = false;

    std::mutex mutex_;
    std::condition_variable queued_, done_;
    std::deque<Slot *> queue_;
    bool stopping_ = false;
    std::vector<std::thread> workers_;
};

}  // namespace zedcli

#endif
