// Helpers for tests over files of several GiB: streams checked piece by piece as our reader delivers
// them (only counts and the first mismatch are kept), and an independent walk of a target's RIFF layout.
#pragma once

#include "platform/media/AviParser.h"
#include "platform/media/AviSplitter.h"
#include "platform/media/ByteIo.h"
#include "platform/media/FilterGraph.h"
#include "platform/system/File.h"
#include "tests/fixtures/FixtureBuilder.h"
#include "tests/interop/InteropSupport.h"
#include "tests/media/TestGraph.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

// What a stream must hold, compared sample by sample. The same object can follow a stream across
// the part files of a split target, so joined parts are checked for order, gaps and repeats.
class CExpectedStream {
public:
    virtual ~CExpectedStream() = default;

    void Take(const uint8_t* data, size_t n)
    {
        std::lock_guard lock(m_lock);
        std::string problem = Compare(data, n);
        if (!problem.empty() && m_firstError.empty())
            m_firstError = "sample " + std::to_string(m_samples) + ": " + problem;
        ++m_samples;
        m_bytes += static_cast<int64_t>(n);
    }
    int64_t Samples()
    {
        std::lock_guard lock(m_lock);
        return m_samples;
    }
    int64_t Bytes()
    {
        std::lock_guard lock(m_lock);
        return m_bytes;
    }
    // Empty while every sample so far was the expected one.
    std::string FirstError()
    {
        std::lock_guard lock(m_lock);
        return m_firstError;
    }

protected:
    // Empty when data is the stream's next piece; otherwise what differs.
    virtual std::string Compare(const uint8_t* data, size_t n) = 0;

private:
    std::mutex m_lock;
    int64_t m_samples = 0;       // guarded by m_lock
    int64_t m_bytes = 0;         // guarded by m_lock
    std::string m_firstError;    // guarded by m_lock
};

// Video frames 0, 1, 2, ... each exactly the given frame function's bytes.
class CExpectedFrames final : public CExpectedStream {
public:
    CExpectedFrames(int64_t frames, std::function<std::vector<uint8_t>(int64_t)> frame)
        : m_frames(frames), m_frame(std::move(frame))
    {
    }

protected:
    std::string Compare(const uint8_t* data, size_t n) override
    {
        const int64_t k = m_next++;
        if (k >= m_frames) return "frame " + std::to_string(k) + " is past the last one";
        const std::vector<uint8_t> want = m_frame(k);
        if (n != want.size())
            return "frame " + std::to_string(k) + " has " + std::to_string(n) + " bytes, not " + std::to_string(want.size());
        if (std::memcmp(data, want.data(), n) != 0) return "frame " + std::to_string(k) + " differs";
        return {};
    }

private:
    int64_t m_frames;
    std::function<std::vector<uint8_t>(int64_t)> m_frame;
    int64_t m_next = 0;
};

// A byte stream of a known length whose bytes at any offset a function can produce.
class CExpectedBytes final : public CExpectedStream {
public:
    CExpectedBytes(int64_t total, std::function<void(int64_t offset, uint8_t* out, size_t n)> fill)
        : m_total(total), m_fill(std::move(fill))
    {
    }

protected:
    std::string Compare(const uint8_t* data, size_t n) override
    {
        const int64_t at = m_offset;
        m_offset += static_cast<int64_t>(n);
        if (m_offset > m_total)
            return "bytes up to " + std::to_string(m_offset) + " pass the stream's end at " + std::to_string(m_total);
        m_want.resize(n);
        m_fill(at, m_want.data(), n);
        const auto diff = std::mismatch(data, data + n, m_want.begin());
        if (diff.first != data + n)
            return "stream byte " + std::to_string(at + (diff.first - data)) + " differs";
        return {};
    }

private:
    int64_t m_total;
    std::function<void(int64_t, uint8_t*, size_t)> m_fill;
    int64_t m_offset = 0;
    std::vector<uint8_t> m_want;
};

// The audio of a fixture, held once (a few hundred MiB at most) and handed out by offset.
inline std::unique_ptr<CExpectedBytes> ExpectedFixtureAudio(const fixture::Recipe& desc)
{
    auto bytes = std::make_shared<const std::vector<uint8_t>>(fixture::AudioBytes(desc));
    return std::make_unique<CExpectedBytes>(static_cast<int64_t>(bytes->size()),
                                            [bytes](int64_t at, uint8_t* out, size_t n) {
                                                std::copy_n(bytes->data() + at, n, out);
                                            });
}

inline std::unique_ptr<CExpectedFrames> ExpectedFixtureFrames(const fixture::Recipe& desc)
{
    const fixture::Tv tv = desc.tv;
    return std::make_unique<CExpectedFrames>(desc.frames,
                                             [tv](int64_t k) { return fixture::DifFrame(tv, static_cast<int>(k)); });
}

// A renderer that hands every sample to an expectation and keeps nothing.
class CCheckingSink final : public CBaseFilter {
public:
    explicit CCheckingSink(CExpectedStream& expect) : m_input(this, expect) {}
    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override { return n == 0 ? &m_input : nullptr; }

private:
    class CInput final : public CBaseInputPin {
    public:
        CInput(CCheckingSink* owner, CExpectedStream& expect) : CBaseInputPin(owner, "In"), m_owner(owner), m_expect(expect)
        {
        }
        HRESULT CheckMediaType(const CMediaType* mt) override { return mt ? S_OK : E_POINTER; }
        HRESULT Receive(CMediaSample* sample) override
        {
            uint8_t* p = nullptr;
            if (sample->GetPointer(&p) != S_OK) return E_POINTER;
            m_expect.Take(p, static_cast<size_t>(sample->GetActualDataLength()));
            return S_OK;
        }
        HRESULT EndOfStream() override
        {
            m_owner->NotifyEvent(EC_COMPLETE);
            return S_OK;
        }

    private:
        CCheckingSink* m_owner;
        CExpectedStream& m_expect;
    };
    CInput m_input;
};

struct CheckedRead {
    long event = -1;  // EC_COMPLETE when the whole file was delivered
    AviFileInfo info;
};

// Plays a file through our reader and splitter into checking sinks.
inline CheckedRead ReadChecked(const std::string& path, CExpectedStream& video, CExpectedStream& audio)
{
    CheckedRead r;
    CFilterGraph graph;
    if (graph.RenderFile(path) != S_OK) return r;
    CAviSplitterFilter* splitter = FindSplitter(graph);
    r.info = splitter->FileInfo();
    for (const FilterPtr& f : graph.Filters())
        if (f.get() != splitter && f->GetPinCount() == 1 && f->GetPin(0)->Direction() == PINDIR_INPUT)
            graph.RemoveFilter(f.get());
    for (CBasePin* out : splitter->EnumPins()) {
        if (out->Direction() != PINDIR_OUTPUT) continue;
        const bool isVideo = out->EnumMediaTypes().front().majortype == MEDIATYPE_Video;
        auto sink = std::make_shared<CCheckingSink>(isVideo ? video : audio);
        graph.AddFilter(sink, isVideo ? "video check" : "audio check");
        if (graph.ConnectDirect(out, sink->GetPin(0), nullptr) != S_OK) return r;
    }
    if (graph.Run() != S_OK) return r;
    long event = 0;
    if (WaitForGraph(graph, &event, 600000) == S_OK) r.event = event;
    graph.Stop();
    return r;
}

// A target and the names its parts may get, removed when the test ends however it ends.
class CRemovedFiles {
public:
    explicit CRemovedFiles(std::vector<std::string> paths) : m_paths(std::move(paths)) {}
    ~CRemovedFiles()
    {
        for (const std::string& p : m_paths) std::remove(p.c_str());
    }
    CRemovedFiles(const CRemovedFiles&) = delete;
    CRemovedFiles& operator=(const CRemovedFiles&) = delete;

private:
    std::vector<std::string> m_paths;
};

inline bool Exists(const std::string& path) { return FileSize(path) >= 0; }

// ---- The RIFF layout of a target, walked without our reader ----

struct IndexedChunk {
    int64_t offset = 0;  // of the chunk's data
    uint32_t size = 0;
};

struct StreamLayout {
    uint32_t strhLength = 0;
    uint32_t superEntriesInUse = 0;
    uint32_t superEntriesReserved = 0;
    std::vector<uint32_t> blockEntries;  // per standard index block, in super index order
    std::vector<IndexedChunk> chunks;    // every chunk the standard indexes list, in order
    int64_t durationSum = 0;             // of the super index entries
};

struct RiffLayout {
    std::vector<std::pair<int64_t, int64_t>> riffs;  // [start, end) of each RIFF
    uint32_t avihTotalFrames = 0;
    uint32_t dmlhTotalFrames = 0;
    bool hasIdx1 = false;
    std::vector<StreamLayout> streams;
};

// Reads a file's RIFF chain and its OpenDML indexes, checking each link as it goes: RIFF 'AVI ' then
// RIFF 'AVIX' extents end to end, each super index entry on an ix## chunk inside a movi list of the
// chunk id, size and duration it claims, each standard index entry on a chunk of its stream's id
// and size. Returns the first inconsistency; the layout is filled as far as it went.
inline std::string WalkRiffLayout(const std::string& path, RiffLayout& out)
{
    CFile file;
    if (!file.OpenRead(path)) return "cannot open " + path;
    const int64_t length = file.Length();
    auto read = [&](int64_t at, size_t n, std::vector<uint8_t>& buf) {
        buf.resize(n);
        return at >= 0 && at <= length && static_cast<int64_t>(n) <= length - at && file.ReadAt(at, buf.data(), n);
    };
    std::vector<uint8_t> b;
    std::vector<std::pair<int64_t, int64_t>> movis;  // data extents of the movi lists
    for (int64_t at = 0; at < length;) {
        if (!read(at, 24, b)) return "RIFF header cut at " + std::to_string(at);
        const uint32_t size = ReadLe32(b.data() + 4);
        const uint32_t form = ReadLe32(b.data() + 8);
        const uint32_t want = out.riffs.empty() ? MakeFourcc("AVI ") : MakeFourcc("AVIX");
        if (ReadLe32(b.data()) != MakeFourcc("RIFF") || form != want)
            return "no RIFF " + FourccText(want) + " at " + std::to_string(at);
        const int64_t end = at + 8 + size + (size & 1);
        if (end > length) return "RIFF at " + std::to_string(at) + " passes the end of the file";
        out.riffs.emplace_back(at, end);
        if (out.riffs.size() > 1) {
            if (ReadLe32(b.data() + 12) != MakeFourcc("LIST") || ReadLe32(b.data() + 20) != MakeFourcc("movi"))
                return "RIFF AVIX at " + std::to_string(at) + " does not open with LIST movi";
            movis.emplace_back(at + 24, at + 20 + ReadLe32(b.data() + 16));
        }
        at = end;
    }
    if (out.riffs.empty()) return "empty file";

    // The first RIFF's top-level chunks: hdrl, movi, idx1.
    int64_t hdrl = -1, hdrlEnd = -1;
    for (int64_t at = 12; at + 8 <= out.riffs[0].second;) {
        if (!read(at, 12, b)) return "chunk header cut at " + std::to_string(at);
        const uint32_t id = ReadLe32(b.data()), size = ReadLe32(b.data() + 4);
        if (id == MakeFourcc("LIST") && ReadLe32(b.data() + 8) == MakeFourcc("hdrl")) hdrl = at + 12, hdrlEnd = at + 8 + size;
        if (id == MakeFourcc("LIST") && ReadLe32(b.data() + 8) == MakeFourcc("movi"))
            movis.insert(movis.begin(), {at + 12, at + 8 + size});
        if (id == MakeFourcc("idx1")) out.hasIdx1 = true;
        at += 8 + size + (size & 1);
    }
    if (hdrl < 0 || movis.empty()) return "first RIFF lacks hdrl or movi";

    std::vector<std::pair<int64_t, uint32_t>> superIndexes;  // data offset and size of each indx
    std::vector<uint32_t> dataIds;
    std::vector<uint32_t> sampleSizes;  // strh.dwSampleSize: the bytes of one audio unit
    for (int64_t at = hdrl; at + 8 <= hdrlEnd;) {
        if (!read(at, 12, b)) return "hdrl cut";
        const uint32_t id = ReadLe32(b.data()), size = ReadLe32(b.data() + 4);
        if (id == MakeFourcc("avih") && read(at + 8, 20, b)) out.avihTotalFrames = ReadLe32(b.data() + 16);
        if (id == MakeFourcc("LIST") && (ReadLe32(b.data() + 8) == MakeFourcc("strl") || ReadLe32(b.data() + 8) == MakeFourcc("odml"))) {
            at += 12;  // descend
            continue;
        }
        if (id == MakeFourcc("strh") && read(at + 8, 48, b)) {
            out.streams.emplace_back();
            out.streams.back().strhLength = ReadLe32(b.data() + 32);
            const bool video = ReadLe32(b.data()) == MakeFourcc("vids");
            dataIds.push_back(video ? MakeFourcc("00dc") : MakeFourcc("01wb"));
            sampleSizes.push_back(video ? 0 : ReadLe32(b.data() + 44));
            if (!video && sampleSizes.back() == 0) return "audio strh has no sample size";
        }
        if (id == MakeFourcc("indx")) superIndexes.emplace_back(at + 8, size);
        if (id == MakeFourcc("dmlh") && read(at + 8, 4, b)) out.dmlhTotalFrames = ReadLe32(b.data());
        at += 8 + size + (size & 1);
    }
    if (superIndexes.size() != out.streams.size()) return "not every stream has an indx super index";

    auto insideMovi = [&](int64_t from, int64_t to) {
        return std::any_of(movis.begin(), movis.end(), [&](auto& m) { return from >= m.first && to <= m.second; });
    };
    for (size_t s = 0; s < superIndexes.size(); ++s) {
        StreamLayout& st = out.streams[s];
        const std::string where = "stream " + std::to_string(s) + ": ";
        if (superIndexes[s].second < 24 || !read(superIndexes[s].first, superIndexes[s].second, b)) return where + "indx cut";
        const std::vector<uint8_t> indx = b;
        if (ReadLe16(indx.data()) != 4 || indx[2] != 0 || indx[3] != 0) return where + "indx is not an index of indexes";
        if (ReadLe32(indx.data() + 8) != dataIds[s]) return where + "indx names the wrong chunk id";
        st.superEntriesInUse = ReadLe32(indx.data() + 4);
        st.superEntriesReserved = (superIndexes[s].second - 24) / 16;
        if (st.superEntriesInUse == 0 || st.superEntriesInUse > st.superEntriesReserved)
            return where + "indx uses " + std::to_string(st.superEntriesInUse) + " of " +
                   std::to_string(st.superEntriesReserved) + " entries";
        for (uint32_t e = 0; e < st.superEntriesInUse; ++e) {
            const uint8_t* entry = indx.data() + 24 + 16 * e;
            const auto ixAt = static_cast<int64_t>(ReadLe64(entry));
            const uint32_t ixBytes = ReadLe32(entry + 8), duration = ReadLe32(entry + 12);
            const std::string block = where + "block " + std::to_string(e) + ": ";
            if (ixBytes < 32 || !read(ixAt, ixBytes, b)) return block + "ix chunk outside the file";
            const uint32_t ixId = s == 0 ? MakeFourcc("ix00") : MakeFourcc("ix01");
            if (ReadLe32(b.data()) != ixId || ReadLe32(b.data() + 4) + 8 != ixBytes)
                return block + "no " + FourccText(ixId) + " of " + std::to_string(ixBytes) + " bytes at " + std::to_string(ixAt);
            if (!insideMovi(ixAt, ixAt + ixBytes)) return block + "ix chunk is not inside a movi list";
            const uint32_t n = ReadLe32(b.data() + 12);
            if (ReadLe16(b.data() + 8) != 2 || b[11] != 1 || ReadLe32(b.data() + 16) != dataIds[s] || 32 + 8 * int64_t{n} > ixBytes)
                return block + "malformed standard index header";
            const uint64_t base = ReadLe64(b.data() + 20);
            const std::vector<uint8_t> ix = b;
            int64_t units = 0;
            for (uint32_t i = 0; i < n; ++i) {
                const uint32_t rel = ReadLe32(ix.data() + 32 + 8 * i), size = ReadLe32(ix.data() + 36 + 8 * i);
                const auto data = static_cast<int64_t>(base + rel);
                if (size & 0x80000000u) return block + "entry " + std::to_string(i) + " is not a key frame";
                if (!st.chunks.empty() && data <= st.chunks.back().offset) return block + "entries out of order";
                if (!read(data - 8, 8, b) || ReadLe32(b.data()) != dataIds[s] || ReadLe32(b.data() + 4) != size ||
                    !insideMovi(data - 8, data + size))
                    return block + "entry " + std::to_string(i) + " does not point at a " + FourccText(dataIds[s]) +
                           " chunk of its size";
                st.chunks.push_back({data, size});
                units += sampleSizes[s] == 0 ? 1 : size / sampleSizes[s];  // video counts frames, audio units
            }
            if (units != duration) return block + "duration " + std::to_string(duration) + ", entries hold " + std::to_string(units);
            st.durationSum += duration;
            st.blockEntries.push_back(n);
        }
        const uint32_t full = st.blockEntries.front();
        for (size_t i = 0; i < st.blockEntries.size(); ++i)
            if (i + 1 < st.blockEntries.size() ? st.blockEntries[i] != full : st.blockEntries[i] > full)
                return where + "standard index blocks are not all the same size but the last";
    }
    return {};
}
