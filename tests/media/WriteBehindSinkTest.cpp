// The write-behind sinks of a process share one writer thread: each sink's bytes land in order and whole,
// one sink's failure stays its own, and a child made by fork() after the thread started still writes.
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
