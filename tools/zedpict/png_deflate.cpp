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

// A raw deflate stream, reset for every chunk, and the room a chunk is made in.
struct ChunkedDeflate::Deflater {
    z_stream z{};
    bool ready = false;
    std::vector<uint8_t> made;

    Deflater(int level, int strategy) {
        ready = deflateInit2(&z, level, Z_DEFLATED, -15, 8, strategy) == Z_OK;
    }
    ~Deflater() {
        if (ready) deflateEnd(&z);
    }
    Deflater(const Deflater &) = delete;
    Deflater &operator=(const Deflater &) = delete;

    // The chunk's bytes deflated into its `out`, ended by a sync flush or, for the last, the
    // final block; its checksum beside.
    void run(Slot &slot, size_t window) {
        slot.ok = false;
        const uint8_t *base = slot.in.data();
        size_t before = slot.before, total = slot.in.size();
        if (slot.fill) {
            made.clear();
            before = slot.fill(made);
            base = made.data(), total = made.size();
            slot.fill = nullptr;
        }
        const size_t dictionary = std::min(window, before);
        const uint8_t *data = base + before;
        const size_t length = total - before;
        slot.length = length;
        slot.adler = adler32_z(1, data, length);
        if (!ready || deflateReset(&z) != Z_OK) return;
        if (dictionary &&
            deflateSetDictionary(&z, data - dictionary, static_cast<uInt>(dictionary)) != Z_OK)
            return;
        slot.out.resize(std::max<size_t>(4096, length / 4));
        z.next_in = const_cast<Bytef *>(data);
        z.avail_in = static_cast<uInt>(length);
        const int flush = slot.last ? Z_FINISH : Z_SYNC_FLUSH;
        size_t produced = 0;
        for (;;) {
            if (produced == slot.out.size()) slot.out.resize(slot.out.size() * 2);
            z.next_out = slot.out.data() + produced;
            z.avail_out = static_cast<uInt>(slot.out.size() - produced);
            const int status = deflate(&z, flush);
            produced = slot.out.size() - z.avail_out;
            if (status == Z_STREAM_END) break;
            if (status != Z_OK && status != Z_BUF_ERROR) return;
            // A flush is complete when it left room in the output.
            if (!slot.last && z.avail_out > 0 && z.avail_in == 0) break;
        }
        slot.out.resize(produced);
        slot.ok = true;
    }
};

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

ChunkedDeflate::ChunkedDeflate(int level, int strategy, WorkerThreads *threads)
    : level_(level),
      strategy_(strategy),
      window_(strategy == Z_RLE ? kRunWindow : kWindow),
      threads_(threads) {
    // Two more chunks than threads: one gathered while the others are deflated.
    const size_t slots = threads_ ? threads_->size() + 2 : 1;
    for (size_t i = 0; i < slots; ++i) slots_.push_back(std::make_unique<Slot>());
    deflaters_.resize(threads_ ? threads_->size() : 1);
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
    std::unique_ptr<Deflater> &deflater = deflaters_[thread];
    if (!deflater) deflater = std::make_unique<Deflater>(level_, strategy_);
    deflater->run(slot, window_);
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
