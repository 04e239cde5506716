// The PNG writer's chunked deflate stream: whatever the chunks and the threads, the stream
// inflates (by zlib) to the input, and its bytes depend on where the chunks end only. Run under
// ThreadSanitizer too.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <memory>
#include <string>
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
