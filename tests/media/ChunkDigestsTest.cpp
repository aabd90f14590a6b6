// The chunk digests a writer's observer takes where the bytes are final: they equal the digests of the
// chunks read back from the file, whichever way the chunks went in (copied across buffers, read into
// windows, several audio streams, audio after the last frame); a buffer is not reused while a worker still
// reads it; and a piece that never came makes the digests not whole.
#include "platform/media/ChunkDigests.h"
#include "platform/media/AviParser.h"
#include "platform/media/AviWriter.h"
#include "platform/media/ByteIo.h"
#include "platform/media/HashPool.h"
#include "platform/system/Md5.h"
#include "tests/support/MemoryByteStream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <vector>

// How a digest is shown when a comparison fails.
inline void PrintTo(const ChunkDigest& d, std::ostream* os)
{
    *os << d.bytes << " bytes:";
    for (const Md5Digest& part : d.parts) *os << " " << Md5Hex(part).substr(0, 8);
}

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Format(const char* hex)
{
    Bytes out;
    for (const char* p = hex; p[0] && p[1]; p += 2) {
        while (*p == ' ') ++p;
        out.push_back(static_cast<uint8_t>(std::stoi(std::string(p, 2), nullptr, 16)));
    }
    return out;
}

AviVideoStreamDesc Video()
{
    AviVideoStreamDesc v;
    v.fourcc = MakeFourcc("dvsd");
    v.rate = 25;
    v.scale = 1;
    v.width = 720;
    v.height = 576;
    v.format = Format("28000000d002000040020000010018006473766480320200000000000000000000000000000000000");
    v.format.resize(40);
    return v;
}

// 48 kHz 16-bit stereo PCM.
AviAudioStreamDesc Audio() { return {Format("01000200 80bb0000 00ee0200 04001000 0000")}; }

Bytes Payload(size_t n, uint32_t seed)
{
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(seed * 131 + i * 7 + (i >> 8));
    return b;
}

struct Case {
    const char* name;
    size_t bufferSize;
    bool windows;      // frames and their audio read into windows, as the graph hands them out
    int audioStreams;  // each with a chunk before every frame
    size_t videoBytes;
    size_t audioBytes;  // per frame and stream
    size_t tailBytes;   // audio added after the last frame
};

// The digests of each chunk of the file as the parser finds it, in the parts the stream's chunks are
// digested in.
std::vector<CStreamDigests> ReadBackDigests(const Bytes& file, const std::vector<ChunkStream>& streams)
{
    CMemoryByteSource source(file);
    AviFileInfo info;
    AviParseOptions options;
    options.strict = true;
    EXPECT_EQ(ParseAvi(source, info, options), AviParseStatus::Ok);
    std::vector<CStreamDigests> out;
    for (size_t s = 0; s < info.streams.size(); ++s) {
        const uint64_t part = s < streams.size() ? DigestPartBytes(streams[s]) : 0;
        out.emplace_back();
        for (const AviChunkRef& c : info.streams[s].chunks) {
            ChunkDigest d;
            d.bytes = c.size;
            for (uint64_t at = 0; at == 0 || at < c.size; at += part == 0 ? c.size : part) {
                const uint64_t n = part == 0 ? c.size : std::min<uint64_t>(part, c.size - at);
                Md5Digest md5;
                EXPECT_TRUE(Md5Of(&MakeMd5, file.data() + c.offset + at, n, &md5));
                d.parts.push_back(md5);
                if (c.size == 0) break;
            }
            out.back().Append(d.bytes, d.parts);
        }
    }
    return out;
}

void Write(const Case& c, CAviWriter& w)
{
    std::vector<AviAudioStreamDesc> audio(static_cast<size_t>(c.audioStreams), Audio());
    ASSERT_TRUE(w.Begin(Video(), audio));
    for (int k = 0; k < 12; ++k) {
        std::vector<AviWindow> placed;
        for (size_t a = 0; a < audio.size(); ++a) {
            const Bytes bytes = Payload(c.audioBytes, static_cast<uint32_t>(k * 10 + a));
            AviWindow win;
            if (c.windows && w.ReserveAudio(a, c.audioBytes, c.videoBytes, &win)) {
                std::copy(bytes.begin(), bytes.end(), win.data);
                placed.push_back(win);
            } else {
                ASSERT_TRUE(w.AddAudio(a, bytes.data(), bytes.size()));
            }
        }
        const Bytes frame = Payload(c.videoBytes, static_cast<uint32_t>(1000 + k));
        AviWindow win;
        const bool windowed = c.windows && w.ReserveVideo(c.videoBytes, &win);
        if (windowed) std::copy(frame.begin(), frame.end(), win.data);
        for (const AviWindow& a : placed) ASSERT_TRUE(w.CommitWindow(a.id, c.audioBytes));
        ASSERT_TRUE(windowed ? w.CommitWindow(win.id, frame.size()) : w.AddVideo(frame.data(), frame.size()));
    }
    for (size_t a = 0; a < audio.size() && c.tailBytes > 0; ++a) {
        const Bytes tail = Payload(c.tailBytes, static_cast<uint32_t>(500 + a));
        ASSERT_TRUE(w.AddAudio(a, tail.data(), tail.size()));
    }
    ASSERT_TRUE(w.Finish());
}

TEST(ChunkDigests, EqualTheDigestsOfTheChunksReadBack)
{
    const Case cases[] = {
        {"copies across small buffers", 1000, false, 1, 5000, 1920 * 4, 20000},
        {"windows", 512 * 1024, true, 1, 144000, 1920 * 4, 0},
        {"windows and a tail", 512 * 1024, true, 1, 144000, 1602 * 4, 9000},
        {"two audio streams, copied", 3000, false, 2, 7000, 1601 * 4, 4100},
        {"two audio streams in windows", 64 * 1024, true, 2, 20000, 1920 * 4, 0},
        {"no audio", 700, false, 0, 3001, 0, 0},
    };
    CHashPool pool(&MakeMd5, 3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CMemoryByteSink sink;
        CChunkDigests digests(pool);
        {
            AviWriterOptions options;
            options.bufferSize = c.bufferSize;
            options.bufferCount = 2;
            options.chunkObserver = &digests;
            CAviWriter w(sink, options);
            Write(c, w);
        }
        const FileDigests got = digests.Collect();
        EXPECT_TRUE(got.whole);
        ASSERT_EQ(got.streams.size(), static_cast<size_t>(1 + c.audioStreams));
        EXPECT_TRUE(got.streams[0].video);
        const auto want = ReadBackDigests(sink.Bytes(), got.streams);
        ASSERT_EQ(got.chunks.size(), want.size());
        for (size_t s = 0; s < want.size(); ++s) {
            ASSERT_EQ(got.chunks[s].Size(), want[s].Size()) << "stream " << s;
            for (size_t i = 0; i < want[s].Size(); ++i)
                EXPECT_EQ(got.chunks[s].At(i), want[s].At(i)) << "stream " << s << ", chunk " << i;
        }
    }
}

// A piece is read where it lies: the memory it is in is not given back while a worker still reads it.
TEST(ChunkDigests, ReclaimWaitsForThePiecesInTheMemory)
{
    CHashPool pool(&MakeMd5, 1);
    std::mutex lock;
    std::condition_variable changed;
    bool released = false;
    // The one worker is held, so the piece below waits in the queue.
    pool.Submit([&] {
        std::unique_lock l(lock);
        changed.wait(l, [&] { return released; });
    });
    CChunkDigests digests(pool);
    Bytes buffer = Payload(4096, 7);
    digests.Piece(1, 0, buffer.data() + 100, 1000);
    digests.Placed(1, 0, 0, 1000);
    std::atomic<bool> reclaimed{false};
    auto reclaim = std::async(std::launch::async, [&] {
        digests.Reclaim(buffer.data(), buffer.size());
        reclaimed = true;
    });
    // Memory elsewhere is given back at once.
    Bytes other(64);
    digests.Reclaim(other.data(), other.size());
    EXPECT_EQ(reclaim.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    EXPECT_FALSE(reclaimed);
    {
        std::lock_guard l(lock);
        released = true;
    }
    changed.notify_all();
    ASSERT_EQ(reclaim.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    const FileDigests got = digests.Collect();
    EXPECT_TRUE(got.whole);
    Md5Digest want;
    ASSERT_TRUE(Md5Of(&MakeMd5, buffer.data() + 100, 1000, &want));
    ASSERT_EQ(got.chunks.size(), 1u);
    ASSERT_EQ(got.chunks[0].Size(), 1u);
    EXPECT_EQ(got.chunks[0].At(0), (ChunkDigest{1000, {want}}));
}

// A chunk placed without all its bytes, or a stream with a gap in its indexes, is no whole file.
TEST(ChunkDigests, MissingBytesOrChunksAreNotWhole)
{
    CHashPool pool(&MakeMd5, 2);
    const Bytes bytes = Payload(3000, 3);
    {
        CChunkDigests digests(pool);
        digests.Piece(8, 0, bytes.data(), 1000);
        digests.Placed(8, 0, 0, 3000);
        EXPECT_FALSE(digests.Collect().whole);
    }
    {
        CChunkDigests digests(pool);
        digests.Piece(8, 0, bytes.data(), 1000);
        digests.Placed(8, 0, 1, 1000);
        EXPECT_FALSE(digests.Collect().whole);
    }
    {
        CChunkDigests digests(pool);
        digests.Piece(8, 0, bytes.data(), 1000);
        digests.Piece(8, 0, bytes.data() + 1000, 2000);
        digests.Placed(8, 0, 0, 3000);
        EXPECT_TRUE(digests.Collect().whole);
    }
}

}  // namespace
