// The PNG writer's chunked deflate stream: whatever the chunks and the threads, the stream
// inflates (by zlib) to the input, and its bytes depend on where the chunks end only. Run under
// ThreadSanitizer too.
#include <gtest/gtest.h>
#include <sched.h>
#include <zlib.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "png_deflate.h"

namespace {

using zedcli::ChunkedDeflate;
using zedcli::WorkerThreads;

// Bytes that deflate well but not trivially: runs, noise, and stretches repeated from far back
// (further than one chunk, within the window), so that a chunk needs its dictionary.
std::vector<uint8_t> sample(size_t size) {
    std::vector<uint8_t> bytes(size);
    uint32_t h = 12345;
    for (size_t i = 0; i < size; ++i) {
        h = h * 1103515245u + 12345u;
        if (i >= 20000 && (i / 5000) % 3 == 0)
            bytes[i] = bytes[i - 20000];
        else
            bytes[i] = static_cast<uint8_t>((h >> 16) % 7 == 0 ? h >> 24 : i / 64);
    }
    return bytes;
}

std::vector<uint8_t> inflated(const std::vector<uint8_t> &stream, size_t size) {
    std::vector<uint8_t> out(size + 1);
    uLongf length = static_cast<uLongf>(out.size());
    if (uncompress(out.data(), &length, stream.data(), static_cast<uLong>(stream.size())) != Z_OK)
        return {};
    out.resize(length);
    return out;
}

// The stream of `data` cut every `chunk` bytes, gathered by add() or made by fills; with
// `lastHolds`, the last chunk is the stream's last (else an empty one follows).
std::vector<uint8_t> deflated(const std::vector<uint8_t> &data, size_t chunk, unsigned threads,
                              bool fills, int strategy = Z_DEFAULT_STRATEGY,
                              bool lastHolds = false) {
    std::unique_ptr<WorkerThreads> pool;
    if (threads > 1) pool = std::make_unique<WorkerThreads>(threads);
    ChunkedDeflate deflate(6, strategy, pool.get());
    std::vector<uint8_t> stream;
    for (size_t at = 0; at < data.size(); at += chunk) {
        const size_t end = std::min(data.size(), at + chunk);
        const bool last = lastHolds && end == data.size();
        if (fills) {
            const size_t window = deflate.window();
            EXPECT_TRUE(deflate.addChunk(
                [&data, at, end, window](std::vector<uint8_t> &in) {
                    const size_t from = at > window ? at - window : 0;
                    in.insert(in.end(), data.begin() + from, data.begin() + end);
                    return at - from;
                },
                last));
        } else {
            deflate.add(data.data() + at, end - at);
            if (!last) {
                EXPECT_TRUE(deflate.endChunk());
            }
        }
        // The caller takes the bytes as they come.
        stream.insert(stream.end(), deflate.output().begin(), deflate.output().end());
        deflate.output().clear();
    }
    EXPECT_TRUE(deflate.finish());
    stream.insert(stream.end(), deflate.output().begin(), deflate.output().end());
    return stream;
}

TEST(ThreadChunkedDeflate, InflatesToTheInputWhateverTheChunksAndThreads) {
    struct Case {
        const char *name;
        size_t size, chunk;
    };
    const Case cases[] = {
        {"empty", 0, 1000},
        {"one byte", 1, 1000},
        {"one chunk", 50000, 100000},
        {"chunks smaller than the window", 300000, 7000},
        {"chunks larger than the window", 700000, 100000},
        {"a short last chunk", 333333, 65536},
        {"many tiny chunks", 20000, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> data = sample(c.size);
        const std::vector<uint8_t> one = deflated(data, c.chunk, 1, false);
        EXPECT_EQ(inflated(one, c.size), data);
        for (unsigned threads : {2u, 3u, 8u}) {
            SCOPED_TRACE(threads);
            EXPECT_EQ(deflated(data, c.chunk, threads, false), one);
            EXPECT_EQ(deflated(data, c.chunk, threads, true), one);
        }
        EXPECT_EQ(deflated(data, c.chunk, 1, true), one);
        // The last chunk with data as the stream's last: as valid, and a little shorter.
        const std::vector<uint8_t> ended =
            deflated(data, c.chunk, 1, false, Z_DEFAULT_STRATEGY, true);
        EXPECT_EQ(inflated(ended, c.size), data);
        if (c.size) {
            EXPECT_LT(ended.size(), one.size());
        }
        for (unsigned threads : {1u, 4u}) {
            SCOPED_TRACE(threads);
            EXPECT_EQ(deflated(data, c.chunk, threads, true, Z_DEFAULT_STRATEGY, true), ended);
            EXPECT_EQ(deflated(data, c.chunk, threads, false, Z_DEFAULT_STRATEGY, true), ended);
        }
    }
}

TEST(ThreadChunkedDeflate, TheDictionaryCarriesMatchesAcrossChunks) {
    // A stretch repeated after less than the window deflates to almost nothing in the second
    // chunk only when that chunk sees the first through its dictionary.
    std::vector<uint8_t> data = sample(20000);
    data.insert(data.end(), data.begin(), data.end());
    const std::vector<uint8_t> joined = deflated(data, 20000, 4, true);
    const std::vector<uint8_t> half =
        deflated(std::vector<uint8_t>(data.begin(), data.begin() + 20000), 20000, 4, true);
    EXPECT_EQ(inflated(joined, data.size()), data);
    EXPECT_LT(joined.size(), half.size() + half.size() / 10);
}

TEST(ThreadChunkedDeflate, EveryStrategyTheWriterUses) {
    const std::vector<uint8_t> data = sample(400000);
    for (int strategy : {Z_DEFAULT_STRATEGY, Z_FILTERED, Z_RLE}) {
        SCOPED_TRACE(strategy);
        const std::vector<uint8_t> stream = deflated(data, 131072, 4, false, strategy);
        EXPECT_EQ(inflated(stream, data.size()), data);
        EXPECT_EQ(deflated(data, 131072, 1, true, strategy), stream);
    }
}

TEST(ThreadChunkedDeflate, EveryTaskRunsOnceWhoeverWaits) {
    std::vector<int> runs(200, 0);
    std::unique_ptr<bool[]> done(new bool[runs.size()]);
    WorkerThreads pool(5);
    for (size_t i = 0; i < runs.size(); ++i)
        pool.post([&runs, i](unsigned thread) { runs[i] += thread < 5 ? 1 : 100; }, done[i]);
    for (size_t i = runs.size(); i-- > 0;) pool.waitFor(done[i]);
    EXPECT_EQ(runs, std::vector<int>(runs.size(), 1));
}

TEST(ThreadChunkedDeflate, UnfinishedStreamsEndCleanly) {
    // Chunks in flight when the stream is dropped are waited for.
    const std::vector<uint8_t> data = sample(1 << 20);
    for (int k = 0; k < 4; ++k) {
        WorkerThreads pool(4);
        ChunkedDeflate deflate(6, Z_DEFAULT_STRATEGY, &pool);
        for (size_t at = 0; at < data.size(); at += 65536) {
            deflate.add(data.data() + at, 65536);
            ASSERT_TRUE(deflate.endChunk());
        }
    }
}

}  // namespace

namespace {

using zedcli::DeflateStreams;

// The zlib stream of `data` at a level and strategy, made by zlib alone.
std::vector<uint8_t> zlibStream(const std::vector<uint8_t> &data, int level, int strategy) {
    z_stream z{};
    if (deflateInit2(&z, level, Z_DEFLATED, 15, 8, strategy) != Z_OK) return {};
    std::vector<uint8_t> out(deflateBound(&z, static_cast<uLong>(data.size())));
    z.next_in = const_cast<Bytef *>(data.data());
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    const int status = deflate(&z, Z_FINISH);
    out.resize(status == Z_STREAM_END ? z.total_out : 0);
    deflateEnd(&z);
    return out;
}

struct Way {
    int level, strategy;
};
constexpr Way kWays[] = {{6, Z_FILTERED},         {6, Z_RLE},
                         {3, Z_DEFAULT_STRATEGY}, {4, Z_FILTERED},
                         {6, Z_DEFAULT_STRATEGY}, {6, Z_RLE}};

}  // namespace

TEST(ThreadDeflateStreams, AReusedStreamDeflatesAsANewOneOfItsWay) {
    // One thread's stream, reset from way to way (and made ahead by another thread), counts
    // what zlib's own stream of each way holds, and deflates chunks to the bytes of a stream
    // of its own.
    const std::vector<uint8_t> data = sample(150000);
    for (bool prepared : {false, true}) {
        SCOPED_TRACE(prepared);
        DeflateStreams streams(2);
        if (prepared) {
            std::thread other([&streams] { streams.prepare(1, 100000); });
            other.join();
        }
        for (const Way &way : kWays) {
            SCOPED_TRACE(way.level * 10 + way.strategy);
            EXPECT_EQ(streams.zlibSize(1, way.level, way.strategy, data.data(), data.size()),
                      zlibStream(data, way.level, way.strategy).size());
            ChunkedDeflate shared(way.level, way.strategy, nullptr, &streams);
            ChunkedDeflate own(way.level, way.strategy, nullptr);
            for (ChunkedDeflate *deflate : {&shared, &own})
                for (size_t at = 0; at < data.size(); at += 40000) {
                    deflate->add(data.data() + at, std::min<size_t>(40000, data.size() - at));
                    ASSERT_TRUE(deflate->endChunk());
                }
            ASSERT_TRUE(shared.finish());
            ASSERT_TRUE(own.finish());
            EXPECT_EQ(shared.output(), own.output());
            EXPECT_EQ(inflated(shared.output(), data.size()), data);
        }
    }
}

TEST(ThreadDeflateStreams, AnAbandonedStreamSkipsTheChunksNotBegunAndEndsCleanly) {
    // The one worker is held by a task while three chunks wait behind it; dropped, the stream
    // fills none of them, refuses more, and is destroyed with them still queued.
    WorkerThreads pool(2);
    DeflateStreams streams(pool.size());
    std::mutex gate;
    gate.lock();
    bool held = false;
    std::atomic<bool> holding{false};
    pool.post(
        [&gate, &holding](unsigned) {
            holding = true;
            std::lock_guard<std::mutex> wait(gate);
        },
        held);
    while (!holding) std::this_thread::yield();
    int filled = 0;
    {
        ChunkedDeflate deflate(6, Z_DEFAULT_STRATEGY, &pool, &streams);
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE(deflate.addChunk([&filled](std::vector<uint8_t> &in) {
                ++filled;
                in.assign(1000, 7);
                return size_t{0};
            }));
        deflate.abandon();
        EXPECT_FALSE(deflate.addChunk([](std::vector<uint8_t> &) { return size_t{0}; }));
        EXPECT_FALSE(deflate.finish());
    }
    gate.unlock();
    pool.waitFor(held);
    EXPECT_EQ(filled, 0);
}

TEST(ThreadWorkerThreads, EachThreadStartsAndStopsOnceAndMayRunAnywhere) {
    // The threads are started away from the caller's processor; once running, each may run on
    // every processor the process may.
    cpu_set_t process;
    ASSERT_EQ(sched_getaffinity(0, sizeof process, &process), 0);
    constexpr unsigned kThreads = 5;
    std::vector<int> starts(kThreads, 0), stops(kThreads, 0), wide(kThreads, -1);
    std::mutex mutex;
    {
        WorkerThreads pool(
            kThreads,
            [&](unsigned thread) {
                std::lock_guard<std::mutex> lock(mutex);
                ++starts[thread];
            },
            [&](unsigned thread) {
                cpu_set_t mine;
                const bool same =
                    sched_getaffinity(0, sizeof mine, &mine) == 0 && CPU_EQUAL(&mine, &process);
                std::lock_guard<std::mutex> lock(mutex);
                ++stops[thread];
                wide[thread] = same;
            });
        std::unique_ptr<bool[]> done(new bool[64]);
        for (int i = 0; i < 64; ++i) pool.post([](unsigned) {}, done[i]);
        for (int i = 0; i < 64; ++i) pool.waitFor(done[i]);
        pool.stop();
    }
    std::vector<int> once(kThreads, 1);
    once[0] = 0;
    EXPECT_EQ(stops, once);
    std::vector<int> allWide(kThreads, 1);
    allWide[0] = -1;
    EXPECT_EQ(wide, allWide);
    // A thread that found a task waiting from its start on may end before it started its own;
    // none starts twice, and the caller's never.
    for (unsigned t = 0; t < kThreads; ++t) EXPECT_LE(starts[t], t ? 1 : 0);
}
