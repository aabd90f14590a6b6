// The write-behind sinks of a process share one writer thread: each sink's bytes land in order and whole,
// one sink's failure stays its own, writes end on aligned offsets, and a child made by fork() after the
// thread started still writes.
#include "platform/media/WriteBehindSink.h"
#include "tests/support/MemoryByteStream.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <vector>

namespace {

std::vector<uint8_t> Pattern(size_t n, uint8_t seed)
{
    std::vector<uint8_t> bytes(n);
    for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 7 + (i >> 9));
    return bytes;
}

// Feeds `bytes` to a sink in uneven pieces; false as soon as the sink refuses.
bool Feed(CWriteBehindSink& out, const std::vector<uint8_t>& bytes, size_t from, size_t to)
{
    for (size_t at = from, step = 1000; at < to; at += step, step = step * 3 % 70001 + 1)
        if (!out.Append(bytes.data() + at, std::min(step, to - at))) return false;
    return true;
}

constexpr size_t kBuffer = 4096;

TEST(WriteBehindSink, SinksSharingTheWriterEachLandInOrderAndAFailureStaysWithItsSink)
{
    // Long enough that a sink whose writer falls behind takes more than its first two buffers.
    const size_t n = static_cast<size_t>(kWriteBehindGrowAfterBytes) + 40 * kBuffer;
    std::vector<uint8_t> a = Pattern(n, 1);
    const std::vector<uint8_t> b = Pattern(n, 2), c = Pattern(n, 3);
    CMemoryByteSink sinkA, sinkB, full(static_cast<int64_t>(n / 2));
    {
        CWriteBehindSink outA(sinkA, kBuffer, 6), outB(sinkB, kBuffer, 3), outFull(full, kBuffer, 4);
        // Interleaved, as a reference target and its segment file are written.
        bool fullOk = true;
        for (size_t part = 0; part < 8; ++part) {
            const size_t from = n * part / 8, to = n * (part + 1) / 8;
            ASSERT_TRUE(Feed(outA, a, from, to));
            ASSERT_TRUE(Feed(outB, b, from, to));
            fullOk = Feed(outFull, c, from, to) && fullOk;
        }
        // Rewrites of bytes already handed over land in place.
        const uint8_t mark[4] = {0xde, 0xad, 0xbe, 0xef};
        ASSERT_TRUE(outA.PatchAt(10, mark, sizeof mark));
        std::copy(std::begin(mark), std::end(mark), a.begin() + 10);
        EXPECT_TRUE(outA.Flush() && outA.Drain());
        EXPECT_TRUE(outB.Flush() && outB.Drain());
        EXPECT_EQ(outA.DurableEnd(), static_cast<int64_t>(n));

        fullOk = outFull.Flush() && outFull.Drain() && fullOk;
        EXPECT_FALSE(fullOk);
        EXPECT_TRUE(outFull.Failed());
        // Every byte below the durable end landed, and the first failed write lies beyond it.
        EXPECT_LE(outFull.DurableEnd(), static_cast<int64_t>(n / 2));
        EXPECT_GE(outFull.FailedOffset(), outFull.DurableEnd());
        EXPECT_GT(outFull.FailedOffset() + static_cast<int64_t>(outFull.FailedBytes()), static_cast<int64_t>(n / 2));
        const std::vector<uint8_t>& landed = full.Bytes();
        ASSERT_GE(landed.size(), static_cast<size_t>(outFull.DurableEnd()));
        EXPECT_TRUE(std::equal(landed.begin(), landed.begin() + outFull.DurableEnd(), c.begin()));
    }
    EXPECT_EQ(sinkA.Bytes(), a);
    EXPECT_EQ(sinkB.Bytes(), b);
}

// Keeps every write as it came, and refuses those that would reach past its limit.
class CWriteLog final : public IByteSink {
public:
    explicit CWriteLog(int64_t limit) : m_bytes(limit) {}
    bool WriteAt(int64_t offset, const void* data, size_t n) override
    {
        const ByteSpan span{data, n};
        return WriteGatherAt(offset, &span, 1);
    }
    bool WriteGatherAt(int64_t offset, const ByteSpan* spans, int count) override
    {
        int64_t end = offset;
        for (int i = 0; i < count; ++i) end += static_cast<int64_t>(spans[i].size);
        writes.push_back({offset, end});
        for (int i = 0; i < count; ++i) {
            if (!m_bytes.WriteAt(offset, spans[i].data, spans[i].size)) return false;
            offset += static_cast<int64_t>(spans[i].size);
        }
        return true;
    }
    const std::vector<uint8_t>& Bytes() { return m_bytes.Bytes(); }
    struct Write {
        int64_t from, to;
    };
    std::vector<Write> writes;

private:
    CMemoryByteSink m_bytes;
};

TEST(WriteBehindSink, WritesEndOnAlignedOffsetsAndWhatIsHeldBackLandsOnADrain)
{
    // Frame-sized chunks in buffers that end wherever the last whole chunk ends, from an unaligned start,
    // as a multiplexer lays them out behind its headers.
    constexpr size_t kChunk = 144008, kBufferBytes = 3 * kChunk + 1000;
    constexpr int64_t kStart = 12345;
    const std::vector<uint8_t> bytes = Pattern(48 * kChunk, 9);
    const int64_t end = kStart + static_cast<int64_t>(bytes.size());
    for (const int64_t limit : {int64_t{-1}, end / 2}) {
        SCOPED_TRACE(limit);
        CWriteLog log(limit);
        {
            CWriteBehindSink out(log, kBufferBytes, 3, kStart);
            bool ok = true;
            for (size_t at = 0; ok && at < bytes.size(); at += kChunk) {
                if (out.Room() < kChunk) ok = out.Flush();
                ok = ok && out.Append(bytes.data() + at, kChunk);
                // Halfway, a rewrite of the first bytes drains the writer, held bytes and all.
                if (ok && at == 24 * kChunk) ok = out.PatchAt(kStart, bytes.data(), 16);
            }
            ok = ok && out.Flush() && out.Drain();
            EXPECT_EQ(ok, limit < 0);
            const int64_t durable = out.DurableEnd();
            EXPECT_EQ(durable == end, limit < 0);
            ASSERT_GE(static_cast<int64_t>(log.Bytes().size()), std::min(durable, end));
            EXPECT_TRUE(std::equal(log.Bytes().begin() + kStart, log.Bytes().begin() + durable, bytes.begin()));
            if (limit >= 0) {
                EXPECT_LE(durable, limit);
            }
        }
        // Writes follow one another from the start, and all but those that end a drain (the rewrite's own,
        // the one before it, the last) end on an aligned offset.
        ASSERT_GE(log.writes.size(), 4u);
        int64_t next = kStart;
        size_t unaligned = 0;
        for (const CWriteLog::Write& w : log.writes) {
            if (w.from == kStart && w.to == kStart + 16) continue;
            EXPECT_EQ(w.from, next);
            next = w.to;
            if (w.to % kWriteBehindAlignBytes != 0) ++unaligned;
        }
        EXPECT_LE(unaligned, 2u);
        if (limit < 0) {
            EXPECT_EQ(next, end);
        }
    }
}

TEST(WriteBehindSink, AChildMadeByForkAfterTheWriterStartedStillWrites)
{
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "ThreadSanitizer cannot start threads in a child forked from a process with threads";
#endif
    const std::vector<uint8_t> bytes = Pattern(64 * kBuffer, 5);
    {
        CMemoryByteSink sink;
        CWriteBehindSink out(sink, kBuffer, 2);
        ASSERT_TRUE(Feed(out, bytes, 0, bytes.size()) && out.Flush() && out.Drain());
    }
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // A child whose writes wait on a thread that is not there would hang: the alarm ends it instead.
        ::alarm(30);
        CMemoryByteSink sink;
        bool ok;
        {
            CWriteBehindSink out(sink, kBuffer, 2);
            ok = Feed(out, bytes, 0, bytes.size()) && out.Flush() && out.Drain();
        }
        ::_exit(ok && sink.Bytes() == bytes ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the child was ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
