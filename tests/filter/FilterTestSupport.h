// Doubles for converter tests: DV media types, samples with scripted property answers, a push source and
// a recording sink around one converter, reference records as bytes, and scratch directories.
#pragma once

#include "filter/ConverterFilter.h"
#include "filter/ReferenceRecord.h"
#include "platform/media/ByteIo.h"
#include "platform/media/FilterGraph.h"
#include "tests/media/TestFilters.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace filtertest {

// A FORMAT_VideoInfo type as a DV splitter offers it; extra bytes (a DVINFO) follow the header.
inline CMediaType DvType(const Guid& subtype, int32_t width = 720, int32_t height = 576, size_t extra = 0)
{
    CMediaType mt;
    mt.majortype = MEDIATYPE_Video;
    mt.subtype = subtype;
    mt.formattype = FORMAT_VideoInfo;
    // Only a height of exactly 480 gives 120000. A height of -480 gives 144000, and the width
    // plays no part, so 704x480 gives 120000.
    mt.lSampleSize = height == 480 ? 120000 : 144000;
    VideoInfoHeader v;
    v.rcSource = {0, 0, width, height};
    v.rcTarget = v.rcSource;
    v.dwBitRate = 28800000;
    // Times are in units of 100 ns: 400000 is 40 ms, or 25 frames a second, and 333667 is about
    // 29.97 frames a second.
    v.AvgTimePerFrame = height == 480 ? 333667 : 400000;
    v.bmiHeader.biWidth = width;
    v.bmiHeader.biHeight = height;
    v.bmiHeader.biBitCount = 24;
    // The first field of such a subtype GUID holds the FOURCC, so the header and the subtype agree
    // without a separate parameter.
    v.bmiHeader.biCompression = static_cast<uint32_t>(subtype.Data1);
    v.bmiHeader.biSizeImage = mt.lSampleSize;
    uint8_t* p = mt.AllocFormatBuffer(VideoInfoHeader::kSize + extra);
    v.Write(p);
    // Recognisable filler: 32 extra bytes run from 0xA0 to 0xBF, so a test can tell whether they
    // were carried along.
    for (size_t i = 0; i < extra; ++i) p[VideoInfoHeader::kSize + i] = static_cast<uint8_t>(0xA0 + i);
    return mt;
}

// Parses the header, lets edit change it and writes it back in place. Bytes that follow the header
// are not touched.
inline void EditVideoInfo(CMediaType& mt, const std::function<void(VideoInfoHeader&)>& edit)
{
    VideoInfoHeader v;
    // ASSERT_TRUE returns from this helper alone. On a format block that cannot be read the test
    // is marked failed, but it goes on with the type unedited.
    ASSERT_TRUE(VideoInfoHeader::Read(mt.Format(), mt.FormatLength(), v));
    edit(v);
    v.Write(mt.Format());
}

// A sample over its own buffer of exactly size bytes; the flag and media-time getters can be made to answer
// anything.
class CTestSample final : public CMediaSample {
public:
    // Sets the buffer's size and contents but no actual data length; the constructor that takes
    // data does that.
    explicit CTestSample(long size, uint8_t fill = 0) : CTestSample(std::make_unique<uint8_t[]>(size_t(size)), size, fill) {}
    CTestSample(const std::vector<uint8_t>& data, long size) : CTestSample(size)
    {
        // The data must fit into size bytes, since std::copy does not check. When it is shorter,
        // the rest of the buffer stays zero.
        std::copy(data.begin(), data.end(), Data());
        SetActualDataLength(static_cast<long>(data.size()));
    }
    explicit CTestSample(const std::vector<uint8_t>& data) : CTestSample(data, static_cast<long>(data.size())) {}

    uint8_t* Data() { return m_bytes.get(); }
    // Counts from the start of the buffer and ignores the actual data length; n must not exceed
    // the buffer's size.
    std::vector<uint8_t> Bytes(size_t n) const { return std::vector<uint8_t>(m_bytes.get(), m_bytes.get() + n); }
    std::vector<uint8_t> Actual() const { return Bytes(static_cast<size_t>(GetActualDataLength())); }

    // While one of these is empty, the base class answers from the flag that was set. A value
    // replaces the answer but leaves the stored flag as it is.
    std::optional<HRESULT> syncAnswer, prerollAnswer, discontinuityAnswer;
    std::optional<HRESULT> mediaTimeAnswer;  // answered with media times 9 and 10
    HRESULT GetMediaTime(int64_t* start, int64_t* stop) override
    {
        // A scripted answer comes with both times filled in, even if it is a failure code, so a
        // caller that uses them without checking gives itself away.
        if (!mediaTimeAnswer) return CMediaSample::GetMediaTime(start, stop);
        *start = 9;
        *stop = 10;
        return *mediaTimeAnswer;
    }
    HRESULT IsSyncPoint() override { return syncAnswer ? *syncAnswer : CMediaSample::IsSyncPoint(); }
    HRESULT IsPreroll() override { return prerollAnswer ? *prerollAnswer : CMediaSample::IsPreroll(); }
    HRESULT IsDiscontinuity() override
    {
        return discontinuityAnswer ? *discontinuityAnswer : CMediaSample::IsDiscontinuity();
    }

private:
    // The base class is initialised before the members, so bytes still owns the buffer when
    // bytes.get() is passed on; the move into m_bytes comes after.
    CTestSample(std::unique_ptr<uint8_t[]> bytes, long size, uint8_t fill)
        : CMediaSample(bytes.get(), size), m_bytes(std::move(bytes))
    {
        std::fill(m_bytes.get(), m_bytes.get() + size, fill);
    }
    std::unique_ptr<uint8_t[]> m_bytes;
};

// What a sink saw of one sample.
struct SeenSample {
    std::vector<uint8_t> data;
    // The results of the getters are kept next to the values, because a time without a stop or a
    // missing one can be told from a real zero only by its code.
    HRESULT timeResult = S_OK;
    REFERENCE_TIME start = 0, stop = 0;
    HRESULT mediaTimeResult = S_OK;
    int64_t mediaStart = 0, mediaStop = 0;
    bool sync = false, preroll = false, discontinuity = false;
    // Empty when the sample carried no type of its own.
    std::optional<CMediaType> type;
};

// Takes any type and records every property of what it receives.
class CRecordingSink final : public CBaseFilter {
public:
    CRecordingSink() : m_in(this) {}
    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override { return n == 0 ? &m_in : nullptr; }
    // Returns a copy made under the lock, so the result stays valid and unchanged while further
    // samples arrive or after the sink is gone.
    std::vector<SeenSample> Seen()
    {
        std::lock_guard lock(m_lock);
        return m_seen;
    }

private:
    class CIn final : public CBaseInputPin {
    public:
        explicit CIn(CRecordingSink* owner) : CBaseInputPin(owner, "In"), m_owner(owner) {}
        HRESULT CheckMediaType(const CMediaType* mt) override { return mt ? S_OK : E_POINTER; }
        HRESULT Receive(CMediaSample* s) override
        {
            SeenSample c;
            uint8_t* p = nullptr;
            s->GetPointer(&p);
            // Copies the actual data, not the whole buffer, since the buffer may be reused once
            // Receive returns.
            c.data.assign(p, p + s->GetActualDataLength());
            c.timeResult = s->GetTime(&c.start, &c.stop);
            c.mediaTimeResult = s->GetMediaTime(&c.mediaStart, &c.mediaStop);
            c.sync = s->IsSyncPoint() == S_OK;
            c.preroll = s->IsPreroll() == S_OK;
            c.discontinuity = s->IsDiscontinuity() == S_OK;
            CMediaType* type = nullptr;
            // The type is copied into the record and the one handed out is freed right away.
            if (s->GetMediaType(&type) == S_OK) {
                c.type = *type;
                DeleteMediaType(type);
            }
            // Taken late, so that copying a frame does not hold up a test calling Seen.
            std::lock_guard lock(m_owner->m_lock);
            m_owner->m_seen.push_back(std::move(c));
            return S_OK;
        }

    private:
        // A plain pointer will do: the pin is a member of the sink and cannot outlive it.
        CRecordingSink* m_owner;
    };
    CIn m_in;
    std::mutex m_lock;
    std::vector<SeenSample> m_seen;  // guarded by m_lock
};

// push source -> converter -> recording sink, connected on request.
struct ConverterGraph {
    CFilterGraph graph;
    std::shared_ptr<CPushSource> source;
    std::shared_ptr<CConverterFilter> converter = std::make_shared<CConverterFilter>();
    std::shared_ptr<CRecordingSink> sink = std::make_shared<CRecordingSink>();

    // The converter's run settings; WriteReferences changes them.
    ConverterRunSettings settings;

    explicit ConverterGraph(const CMediaType& input, const Guid& output = MEDIASUBTYPE_KDVC)
        : source(std::make_shared<CPushSource>(input))
    {
        converter->SetSourceVideo(input.subtype, DvSystem::None);
        settings.outputSubtype = output;
        settings.outputFourcc = static_cast<uint32_t>(output.Data1);
        converter->SetRunSettings(settings);
        graph.AddFilter(source, "source");
        graph.AddFilter(converter, "Korvast DV Converter");
        graph.AddFilter(sink, "sink");
    }
    // The next run writes a reference target whose segment files are named from baseName.
    void WriteReferences(const std::string& baseName)
    {
        settings.writeReferences = true;
        settings.baseName = baseName;
        converter->SetRunSettings(settings);
    }
    HRESULT ConnectInput() { return graph.ConnectDirect(source->GetPin(0), converter->GetPin(0), nullptr); }
    HRESULT ConnectOutput() { return graph.ConnectDirect(converter->GetPin(1), sink->GetPin(0), nullptr); }
    // Removes the sink (disconnecting the output, as the engine does after a run) and adds a fresh one.
    void ReplaceSink()
    {
        graph.RemoveFilter(sink.get());
        sink = std::make_shared<CRecordingSink>();
        graph.AddFilter(sink, "sink");
    }
};

// The bytes of a record naming name, as this program writes them.
inline std::vector<uint8_t> RecordBytes(const std::string& name, uint32_t chunkOffset, uint32_t frameIndex = 0)
{
    ReferenceRecord r;
    r.chunkOffset = chunkOffset;
    r.frameIndex = frameIndex;
    EXPECT_TRUE(r.SetName(name));
    // Length is asked for after the name has been set, so the buffer fits the record that Write
    // fills in.
    std::vector<uint8_t> bytes(r.Length());
    r.Write(bytes.data());
    return bytes;
}

// A segment file of chunks (id, payload), one after another from offset 0.
struct Chunk {
    // Has to have at least four characters, since SegmentBytes reads exactly four.
    std::string id;
    std::vector<uint8_t> payload;
};
inline std::vector<uint8_t> SegmentBytes(const std::vector<Chunk>& chunks)
{
    std::vector<uint8_t> out;
    ByteWriter w(out);
    for (const Chunk& c : chunks) {
        w.Bytes(c.id.data(), 4);
        // Four bytes of id and four of size make an 8-byte header, so after a payload of 144000
        // bytes the next chunk starts at 144008. No padding is added after a payload of odd
        // length.
        w.U32(static_cast<uint32_t>(c.payload.size()));
        w.Bytes(c.payload.data(), c.payload.size());
    }
    return out;
}

inline std::vector<uint8_t> Pattern(size_t n, uint8_t seed)
{
    std::vector<uint8_t> v(n);
    // Seed 3 gives 3, 10, 17 and so on, wrapping at 256. Two patterns with different seeds differ
    // at every position, so mixed-up frames are noticed at the first byte.
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(seed + i * 7);
    return v;
}

inline void Save(const std::string& path, const std::vector<uint8_t>& bytes)
{
    // The stream is a temporary and closes at the end of the statement, so the file is complete
    // when Save returns. An existing file is replaced.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline std::vector<uint8_t> Load(const std::string& path)
{
    // A file that cannot be opened reads as an empty vector, and a comparison then reports 0
    // bytes.
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A directory of its own for one test, removed with everything in it.
struct CScratchDir {
    std::string path;
    // The process id keeps test programs running side by side apart. Within one process, tests
    // need different names.
    explicit CScratchDir(const std::string& name)
        : path(testing::TempDir() + "zelmar_filter_" + std::to_string(::getpid()) + "_" + name)
    {
        // Clears what an interrupted earlier run with the same process id may have left behind.
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path);
    }
    ~CScratchDir()
    {
        // With an error code the removal reports failure instead of throwing, which a destructor
        // must not do.
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    // A copy would remove the directory while the original still uses it.
    CScratchDir(const CScratchDir&) = delete;
    CScratchDir& operator=(const CScratchDir&) = delete;
    // Joins strings without creating anything, so a name may also lead into a directory that does
    // not exist.
    std::string operator/(const std::string& name) const { return path + "/" + name; }
};

// Runs the rest of a scope in another working directory, and goes back to the one before.
struct CWorkingDirectory {
    std::filesystem::path previous = std::filesystem::current_path();
    explicit CWorkingDirectory(const std::string& path) { std::filesystem::current_path(path); }
    ~CWorkingDirectory()
    {
        std::error_code ignored;
        std::filesystem::current_path(previous, ignored);
    }
    CWorkingDirectory(const CWorkingDirectory&) = delete;
    CWorkingDirectory& operator=(const CWorkingDirectory&) = delete;
};

// Byte vectors compared without printing frames: the lengths and the first difference.
inline testing::AssertionResult SameBytes(const std::vector<uint8_t>& got, const std::vector<uint8_t>& expected)
{
    if (got == expected) return testing::AssertionSuccess();
    // If one vector is the beginning of the other, this ends at the shorter length: 1000 bytes
    // against 144000 report a difference at 1000.
    size_t at = 0;
    while (at < got.size() && at < expected.size() && got[at] == expected[at]) ++at;
    return testing::AssertionFailure() << got.size() << " bytes where " << expected.size()
                                       << " were expected; first difference at " << at;
}

inline std::string Hex(const std::vector<uint8_t>& bytes)
{
    std::string s;
    char b[4];
    for (size_t i = 0; i < bytes.size(); ++i) {
        std::snprintf(b, sizeof b, "%02X", bytes[i]);
        s += b;
        // Sixteen bytes to a line.
        s += (i % 16 == 15) ? "\n" : " ";
    }
    return s;
}

}  // namespace filtertest
