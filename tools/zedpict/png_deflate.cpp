#include "png_deflate.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <system_error>

namespace zedcli {
// A chunk's input (the bytes before it first) and, once deflated, its output.
struct ChunkedDeflate::Slot {
    std::vector<uint8_t> in;
    size_t before = 0;  // leading bytes of `in` that only prime the window
    Fill fill;          // when set, makes the input where the chunk is deflated
    std::vector<uint8_t> out;
    unsigned long adler = 1;
    size_t length = 0;
    bool last = false;
    bool done = true;
    bool ok = true;
};

// A raw deflate stream, reset for every task.
struct DeflateStreams::Stream {
    z_stream z{};
    bool ready = false;
    int level = -1, strategy = -1;

    Stream(int level_, int strategy_) {
        ready = deflateInit2(&z, level_, Z_DEFLATED, -15, 8, strategy_) == Z_OK;
        level = level_, strategy = strategy_;
    }
    ~Stream() {
        if (ready) deflateEnd(&z);
    }
    Stream(const Stream &) = delete;
    Stream &operator=(const Stream &) = delete;

    // A reset stream with new parameters deflates as a new one made with them: nothing is
    // flushed before the first input.
    [[nodiscard]] bool reset(int level_, int strategy_) {
        if (!ready || deflateReset(&z) != Z_OK) return false;
        if (level_ != level || strategy_ != strategy) {
            if (deflateParams(&z, level_, strategy_) != Z_OK) return false;
            level = level_, strategy = strategy_;
        }
        return true;
    }
};

DeflateStreams::DeflateStreams(unsigned threads) : streams_(threads), rooms_(threads) {}

DeflateStreams::~DeflateStreams() = default;

DeflateStreams::Stream *DeflateStreams::reset(unsigned thread, int level, int strategy) {
    std::unique_ptr<Stream> &stream = streams_[thread];
    if (!stream) {
        stream = std::make_unique<Stream>(level, strategy);
        return stream->ready ? stream.get() : nullptr;
    }
    return stream->reset(level, strategy) ? stream.get() : nullptr;
}

std::vector<uint8_t> &DeflateStreams::room(unsigned thread) {
    return rooms_[thread];
}

size_t DeflateStreams::zlibSize(unsigned thread, int level, int strategy, const uint8_t *data,
                                size_t size) {
    Stream *stream = reset(thread, level, strategy);
    if (!stream) return SIZE_MAX;
    z_stream &z = stream->z;
    // Only the count is wanted: the output goes round one small buffer.
    uint8_t sink[16 * 1024];
    z.next_in = const_cast<Bytef *>(data);
    z.avail_in = static_cast<uInt>(size);
    for (;;) {
        z.next_out = sink;
        z.avail_out = sizeof sink;
        const int status = deflate(&z, Z_FINISH);
        if (status == Z_STREAM_END) break;
        if (status != Z_OK && status != Z_BUF_ERROR) return SIZE_MAX;
    }
    // The zlib header's two bytes and the checksum's four around the raw stream.
    return static_cast<size_t>(z.total_out) + 6;
}

namespace {

// The chunk's bytes, `before` of them priming the window, deflated by `z` into `out`, ended by
// a sync flush or, for the last, the final block.
bool deflateChunk(z_stream &z, const uint8_t *base, size_t before, size_t total, size_t window,
                  bool last, std::vector<uint8_t> &out) {
    const size_t dictionary = std::min(window, before);
    const uint8_t *data = base + before;
    const size_t length = total - before;
    if (dictionary &&
        deflateSetDictionary(&z, data - dictionary, static_cast<uInt>(dictionary)) != Z_OK)
        return false;
    out.resize(std::max<size_t>(4096, length / 4));
    z.next_in = const_cast<Bytef *>(data);
    z.avail_in = static_cast<uInt>(length);
    const int flush = last ? Z_FINISH : Z_SYNC_FLUSH;
    size_t produced = 0;
    for (;;) {
        if (produced == out.size()) out.resize(out.size() * 2);
        z.next_out = out.data() + produced;
        z.avail_out = static_cast<uInt>(out.size() - produced);
        const int status = deflate(&z, flush);
        produced = out.size() - z.avail_out;
        if (status == Z_STREAM_END) break;
        if (status != Z_OK && status != Z_BUF_ERROR) return false;
        // A flush is complete when it left room in the output.
        if (!last && z.avail_out > 0 && z.avail_in == 0) break;
    }
    out.resize(produced);
    return true;
}

}  // namespace

WorkerThreads::WorkerThreads(unsigned threads) : threads_(std::max(2u, threads)) {
    // A thread that cannot be started leaves its tasks to the others, and all of them to the
    // caller's, which runs queued tasks while it waits.
    try {
        first_ = std::thread([this] {
            for (unsigned i = 2; i < threads_; ++i) {
                try {
                    std::thread worker([this, i] { work(i); });
                    std::lock_guard<std::mutex> lock(mutex_);
                    workers_.push_back(std::move(worker));
                } catch (const std::system_error &) {
                    break;
                }
            }
            work(1);
        });
    } catch (const std::system_error &) {
    }
}

WorkerThreads::~WorkerThreads() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    queued_.notify_all();
    // The first thread has started all the others once it ends.
    if (first_.joinable()) first_.join();
    for (std::thread &t : workers_) t.join();
}

void WorkerThreads::post(std::function<void(unsigned)> task, bool &done) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        done = false;
        tasks_.push_back({std::move(task), &done});
    }
    queued_.notify_one();
}

void WorkerThreads::waitFor(const bool &done) {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!done) {
        if (tasks_.empty()) {
            finished_.wait(lock);
            continue;
        }
        Task task = std::move(tasks_.front());
        tasks_.pop_front();
        lock.unlock();
        task.run(0);
        lock.lock();
        *task.done = true;
    }
}

bool WorkerThreads::isDone(const bool &done) {
    std::lock_guard<std::mutex> lock(mutex_);
    return done;
}

void WorkerThreads::work(unsigned thread) {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        queued_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
        if (stopping_) return;
        Task task = std::move(tasks_.front());
        tasks_.pop_front();
        lock.unlock();
        task.run(thread);
        lock.lock();
        *task.done = true;
        finished_.notify_all();
    }
}

ChunkedDeflate::ChunkedDeflate(int level, int strategy, WorkerThreads *threads,
                               DeflateStreams *streams)
    : level_(level),
      strategy_(strategy),
      window_(strategy == Z_RLE ? kRunWindow : kWindow),
      threads_(threads),
      streams_(streams) {
    // Two more chunks than threads: one gathered while the others are deflated.
    const size_t slots = threads_ ? threads_->size() + 2 : 1;
    for (size_t i = 0; i < slots; ++i) slots_.push_back(std::make_unique<Slot>());
    if (!streams_) {
        ownStreams_ = std::make_unique<DeflateStreams>(threads_ ? threads_->size() : 1);
        streams_ = ownStreams_.get();
    }
    // The zlib header: deflate, a 32 KiB window, and the level's class as zlib states it.
    const int levelClass = strategy >= Z_HUFFMAN_ONLY || level < 2 ? 0
                           : level < 6                             ? 1
                           : level == 6                            ? 2
                                                                   : 3;
    const unsigned header = 0x7800u | static_cast<unsigned>(levelClass) << 6;
    out_.push_back(0x78);
    out_.push_back(static_cast<uint8_t>((header + 31 - header % 31) & 0xff));
}

// Chunks still in flight are waited for (or deflated here).
ChunkedDeflate::~ChunkedDeflate() {
    if (threads_)
        for (const std::unique_ptr<Slot> &slot : slots_) threads_->waitFor(slot->done);
}

void ChunkedDeflate::run(Slot &slot, unsigned thread) {
    slot.ok = false;
    if (abandoned_.load(std::memory_order_relaxed)) return;
    const uint8_t *base = slot.in.data();
    size_t before = slot.before, total = slot.in.size();
    if (slot.fill) {
        std::vector<uint8_t> &made = streams_->room(thread);
        made.clear();
        before = slot.fill(made);
        base = made.data(), total = made.size();
        slot.fill = nullptr;
    }
    slot.length = total - before;
    slot.adler = adler32_z(1, base + before, slot.length);
    DeflateStreams::Stream *stream = streams_->reset(thread, level_, strategy_);
    slot.ok = stream && deflateChunk(stream->z, base, before, total, window_, slot.last, slot.out);
}

void ChunkedDeflate::abandon() {
    abandoned_.store(true, std::memory_order_relaxed);
    failed_ = true;
}

void ChunkedDeflate::add(const uint8_t *data, size_t bytes) {
    Slot &slot = *slots_[filling_];
    slot.in.insert(slot.in.end(), data, data + bytes);
}

bool ChunkedDeflate::endChunk() {
    Slot &slot = *slots_[filling_];
    const size_t window = std::min(window_, slot.in.size());
    tail_.assign(slot.in.end() - static_cast<std::ptrdiff_t>(window), slot.in.end());
    if (!submit(slot)) return false;
    Slot &next = *slots_[filling_];
    next.in.assign(tail_.begin(), tail_.end());
    next.before = tail_.size();
    return true;
}

bool ChunkedDeflate::addChunk(Fill fill, bool last) {
    Slot &slot = *slots_[filling_];
    slot.in.clear();
    slot.before = 0;
    slot.fill = std::move(fill);
    slot.last = last;
    return submit(slot);
}

bool ChunkedDeflate::finish() {
    if (failed_) return false;
    if (!ended_) {
        Slot &slot = *slots_[filling_];
        // With nothing gathered, the last chunk is empty, and needs no dictionary.
        if (slot.in.size() == slot.before) slot.in.clear(), slot.before = 0;
        slot.last = true;
        if (!submit(slot)) return false;
    }
    while (inFlight_)
        if (!drainOldest()) failed_ = true;
    if (failed_) return false;
    for (int shift = 24; shift >= 0; shift -= 8)
        out_.push_back(static_cast<uint8_t>(adler_ >> shift));
    return true;
}

// Hands the filling slot on to be deflated (at once with one thread), and makes the next slot
// the filling one once its previous chunk's output is taken.
bool ChunkedDeflate::submit(Slot &slot) {
    if (failed_ || ended_) return false;
    ended_ = slot.last;
    ++inFlight_;
    if (threads_) {
        threads_->post([this, &slot](unsigned thread) { run(slot, thread); }, slot.done);
    } else {
        run(slot, 0);
        slot.done = true;
    }
    if (slot.last) return true;
    filling_ = (filling_ + 1) % slots_.size();
    while (inFlight_ == slots_.size() && !failed_)
        if (!drainOldest()) failed_ = true;
    return !failed_;
}

// Waits for the oldest chunk in flight (running queued tasks meanwhile) and appends its output.
bool ChunkedDeflate::drainOldest() {
    Slot &slot = *slots_[oldest_];
    if (threads_) threads_->waitFor(slot.done);
    --inFlight_;
    oldest_ = (oldest_ + 1) % slots_.size();
    if (!slot.ok) return false;
    out_.insert(out_.end(), slot.out.begin(), slot.out.end());
    adler_ = adler32_combine(adler_, slot.adler, static_cast<z_off_t>(slot.length));
    slot.out.clear();
    slot.in.clear();
    slot.before = 0;
    return true;
}

}  // namespace zedcli
