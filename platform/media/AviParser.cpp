// Walks an AVI file's RIFF structure through one checked chunk reader and builds the per-stream sample
// tables from the OpenDML indexes, idx1, or a scan of the movi lists, in that order of preference.
#include "platform/media/AviParser.h"

#include "platform/media/AviFormat.h"
#include "platform/media/ByteIo.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

using namespace avi;

constexpr size_t kAvihMinSize = 40;  // through dwHeight
constexpr size_t kStrhMinSize = 48;  // through dwSampleSize; rcFrame is optional
constexpr uint32_t kMaxFormatSize = 64 * 1024;
constexpr int kMaxListDepth = 8;
constexpr size_t kIndexBlockBytes = 1u << 20;  // index chunks are read in blocks of this size
constexpr int kIdx1ProbeEntries = 16;          // entries tried when telling relative from absolute idx1 offsets

struct Chunk {
    uint32_t id = 0;
    uint32_t size = 0;      // as declared
    uint32_t listType = 0;  // RIFF and LIST with room for their type, else 0
    int64_t start = 0;      // the 8-byte header
    int64_t data = 0;       // first byte after the header (after the type for lists)
    int64_t end = 0;        // end of the data, within the parent
    int64_t next = 0;       // where the next sibling starts: padded to even, within the parent
};

enum class ChunkStatus {
    Ok,
    End,     // nothing (or only stray bytes) left in the parent
    Broken,  // the chunk cannot be used and nothing after it in the parent can be trusted
};

struct MoviList {
    int64_t fourccOffset = 0;  // base of relative idx1 offsets
    int64_t begin = 0;
    int64_t end = 0;
    int riff = 0;  // 0 for the first RIFF, 1.. for the AVIX extents
};

struct StreamExtra {
    bool hasStrh = false;
    bool hasStrf = false;
    bool hasIndx = false;
    std::vector<uint8_t> indx;
};

// Two ASCII digits at the start of a chunk id: the stream number, or -1.
int StreamOf(uint32_t id)
{
    const int d0 = static_cast<int>(id & 0xFF) - '0';
    const int d1 = static_cast<int>((id >> 8) & 0xFF) - '0';
    if (d0 < 0 || d0 > 9 || d1 < 0 || d1 > 9) return -1;
    return d0 * 10 + d1;
}

// The two characters after the stream number ("dc", "wb", ...), as a 16-bit value.
uint16_t SuffixOf(uint32_t id) { return static_cast<uint16_t>(id >> 16); }
constexpr uint16_t Suffix(const char (&s)[3])
{
    return static_cast<uint16_t>(static_cast<uint8_t>(s[0]) | (static_cast<uint8_t>(s[1]) << 8));
}

// "__" is the interleaved audio-video chunk of a type-1 DV AVI.
bool IsSampleSuffix(uint16_t s)
{
    return s == Suffix("dc") || s == Suffix("db") || s == Suffix("wb") || s == Suffix("__");
}

class CAviParse {
public:
    CAviParse(IByteSource& source, AviFileInfo& info, const AviParseOptions& options)
        : m_source(source), m_info(info), m_options(options)
    {
    }

    AviParseStatus Run();

private:
    void Damage(const std::string& what);
    bool Read(int64_t offset, void* buf, size_t n);
    bool ReadFourccAt(int64_t offset, uint32_t& fcc);
    ChunkStatus ReadChunk(int64_t pos, int64_t parentEnd, Chunk& c, uint32_t maxSampleSize = UINT32_MAX);
    bool ReadBody(const Chunk& c, size_t maxBytes, std::vector<uint8_t>& out);

    int64_t WalkRiff(const Chunk& riff, int riffIndex);
    void ParseHdrl(const Chunk& hdrl);
    void ParseStrl(const Chunk& strl);
    void ParseOdml(const Chunk& odml);
    void ParseAvih(const Chunk& c);
    void ParseStrh(const Chunk& c, AviStreamInfo& s, StreamExtra& x);

    void BuildTables();
    bool TableFromIndx(size_t s);
    bool ReadStandardIndex(size_t s, uint32_t entry, uint64_t offset, int64_t& prevEnd);
    bool AddStdEntries(size_t s, uint64_t base, const uint8_t* p, size_t n, const std::string& where, uint32_t first);
    const char* CheckEntry(size_t s, uint64_t data, uint32_t size) const;
    bool TablesFromIdx1(const std::vector<bool>& want, std::vector<bool>& ended);
    bool ScanList(int64_t begin, int64_t end, int depth, const std::vector<bool>& want, std::vector<bool>& ended);
    void ScanMovis(int firstRiff, const std::vector<bool>& want, std::vector<bool>& ended);

    IByteSource& m_source;
    AviFileInfo& m_info;
    const AviParseOptions& m_options;
    int64_t m_length = 0;
    bool m_haveHdrl = false;
    bool m_streamsCapped = false;
    std::vector<StreamExtra> m_extra;  // parallel to m_info.streams
    std::vector<MoviList> m_movis;     // in file order
    bool m_haveIdx1 = false;
    Chunk m_idx1;
    uint64_t m_entryBudget = 0;  // index entries the file can physically hold; caps repeated or overlapping indexes
};

void CAviParse::Damage(const std::string& what)
{
    if (!m_info.damaged) m_info.damage = what;
    m_info.damaged = true;
}

bool CAviParse::Read(int64_t offset, void* buf, size_t n)
{
    if (offset < 0 || offset > m_length || n > static_cast<uint64_t>(m_length - offset)) {
        Damage("read outside the file at offset " + std::to_string(offset));
        return false;
    }
    if (!m_source.ReadAt(offset, buf, n)) {
        Damage("read error at offset " + std::to_string(offset));
        return false;
    }
    return true;
}

bool CAviParse::ReadFourccAt(int64_t offset, uint32_t& fcc)
{
    uint8_t b[4];
    if (offset < 0 || offset > m_length - 4 || !m_source.ReadAt(offset, b, 4)) return false;
    fcc = ReadLe32(b);
    return true;
}

// The one checked chunk reader: a whole header or nothing, a size that fits the parent (and, for a stream's
// data chunk, maxSampleSize), odd sizes padded; every chunk it returns ends within the parent and has
// next > pos, so a walk always advances.
ChunkStatus CAviParse::ReadChunk(int64_t pos, int64_t parentEnd, Chunk& c, uint32_t maxSampleSize)
{
    if (pos >= parentEnd) return ChunkStatus::End;
    if (parentEnd - pos < 8) {
        Damage(std::to_string(parentEnd - pos) + " stray bytes at offset " + std::to_string(pos));
        return ChunkStatus::End;
    }
    uint8_t h[12];
    if (!Read(pos, h, 8)) return ChunkStatus::Broken;
    c = Chunk{};
    c.id = ReadLe32(h);
    c.size = ReadLe32(h + 4);
    c.start = pos;
    c.data = pos + 8;
    // Zeros where a chunk header belongs: the unwritten, preallocated tail of a capture. Walking it eight
    // bytes at a time would take minutes on a large file; nothing after it can be trusted either.
    if (c.id == 0 && c.size == 0) {
        Damage("zeros instead of a chunk at offset " + std::to_string(pos));
        return ChunkStatus::End;
    }
    const std::string name = "'" + FourccText(c.id) + "' at " + std::to_string(pos);
    const int64_t room = parentEnd - c.data;
    const int64_t declaredEnd = c.data + static_cast<int64_t>(c.size);

    if (c.id == kFccRiff || c.id == kFccList) {
        uint32_t type = 0;
        if (room >= 4) {
            if (!Read(c.data, h + 8, 4)) return ChunkStatus::Broken;
            type = ReadLe32(h + 8);
        }
        if (c.size == 0 && room >= 4 && (c.id == kFccRiff || type == kFccMovi)) {
            // A capture that stopped before patching its headers leaves a zero size: the data runs on.
            Damage(name + " has a zero size; taken to run to the end of its parent");
            c.listType = type;
            c.end = parentEnd;
        } else if (c.size < 4 || room < 4) {
            Damage(name + " is too small to be a list");
            c.end = std::min(declaredEnd, parentEnd);
        } else if (declaredEnd > parentEnd) {
            Damage(name + " claims " + std::to_string(c.size) + " bytes, its parent holds " + std::to_string(room));
            c.listType = type;
            c.end = parentEnd;
        } else {
            c.listType = type;
            c.end = declaredEnd;
        }
        if (c.listType != 0) c.data += 4;
        c.next = std::min(c.end + static_cast<int64_t>(c.size & 1), parentEnd);
        return ChunkStatus::Ok;
    }

    if (declaredEnd > parentEnd) {
        Damage(name + " runs past the end of " + (declaredEnd > m_length ? "the file" : "its list"));
        return ChunkStatus::Broken;
    }
    if (c.size > maxSampleSize && StreamOf(c.id) >= 0) {
        Damage(name + " is larger than the chunk limit");
        return ChunkStatus::Broken;
    }
    c.end = declaredEnd;
    c.next = std::min(c.end + static_cast<int64_t>(c.size & 1), parentEnd);
    return ChunkStatus::Ok;
}

bool CAviParse::ReadBody(const Chunk& c, size_t maxBytes, std::vector<uint8_t>& out)
{
    const size_t n = static_cast<size_t>(std::min<int64_t>(c.end - c.data, static_cast<int64_t>(maxBytes)));
    out.assign(n, 0);
    return n == 0 || Read(c.data, out.data(), n);
}

AviParseStatus CAviParse::Run()
{
    m_info = AviFileInfo{};
    m_length = m_source.Length();
    if (m_length < 0) return AviParseStatus::ReadFailed;
    if (m_length < 12) return AviParseStatus::NotAvi;
    uint8_t head[12];
    if (!m_source.ReadAt(0, head, sizeof head)) return AviParseStatus::ReadFailed;
    if (ReadLe32(head) != kFccRiff || ReadLe32(head + 8) != kFccAvi) return AviParseStatus::NotAvi;
    m_entryBudget = static_cast<uint64_t>(m_length) / 8;

    int64_t pos = 0;
    while (true) {
        Chunk c;
        if (ReadChunk(pos, m_length, c) != ChunkStatus::Ok) break;
        if (c.id == kFccRiff && (pos == 0 ? c.listType == kFccAvi : c.listType == kFccAvix)) {
            const int64_t next = WalkRiff(c, m_info.riffCount);
            ++m_info.riffCount;
            pos = next;
            continue;
        }
        pos = c.next;
    }

    if (!m_haveHdrl) {
        Damage("no LIST 'hdrl'");
        return AviParseStatus::BadHeader;
    }
    bool usable = false;
    for (size_t s = 0; s < m_info.streams.size(); ++s) {
        if (m_extra[s].hasStrh && m_extra[s].hasStrf) usable = true;
    }
    if (!usable) {
        Damage("no stream with both strh and strf");
        return AviParseStatus::BadHeader;
    }

    BuildTables();
    if (m_options.strict && m_info.damaged) return AviParseStatus::Damaged;
    return AviParseStatus::Ok;
}

// Returns where the walk of the file goes on: after this RIFF, or at a RIFF found inside it (a RIFF whose
// size was clamped to the file swallows the extents after it).
int64_t CAviParse::WalkRiff(const Chunk& riff, int riffIndex)
{
    Chunk c;
    for (int64_t pos = riff.data; ReadChunk(pos, riff.end, c) == ChunkStatus::Ok; pos = c.next) {
        if (c.id == kFccRiff) {
            Damage("'RIFF' inside a RIFF at " + std::to_string(c.start));
            return c.start;
        }
        if (c.id == kFccList && c.listType == kFccMovi) {
            m_movis.push_back({c.start + 8, c.data, c.end, riffIndex});
        } else if (riffIndex == 0 && c.id == kFccList && c.listType == kFccHdrl && !m_haveHdrl) {
            m_haveHdrl = true;
            ParseHdrl(c);
        } else if (riffIndex == 0 && c.id == kFccList && c.listType == kFccOdml) {
            ParseOdml(c);  // some writers put it beside hdrl instead of inside
        } else if (riffIndex == 0 && c.id == kFccIdx1 && !m_haveIdx1 && !m_movis.empty()) {
            m_haveIdx1 = true;
            m_info.hasIdx1 = true;
            m_idx1 = c;
        }
    }
    return riff.next;
}

void CAviParse::ParseHdrl(const Chunk& hdrl)
{
    Chunk c;
    for (int64_t pos = hdrl.data; ReadChunk(pos, hdrl.end, c) == ChunkStatus::Ok; pos = c.next) {
        if (c.id == kFccAvih) {
            ParseAvih(c);
        } else if (c.id == kFccList && c.listType == kFccStrl) {
            ParseStrl(c);
        } else if (c.id == kFccList && c.listType == kFccOdml) {
            ParseOdml(c);
        }
    }
}

void CAviParse::ParseAvih(const Chunk& c)
{
    std::vector<uint8_t> b;
    if (!ReadBody(c, 64, b)) return;
    if (b.size() < kAvihMinSize) {
        Damage("avih is too short");
        return;
    }
    ByteReader r(b);
    uint32_t unused = 0;
    r.U32(m_info.microSecPerFrame);
    r.U32(unused);  // dwMaxBytesPerSec
    r.U32(unused);  // dwPaddingGranularity
    r.U32(m_info.avihFlags);
    r.U32(m_info.avihTotalFrames);
    r.U32(unused);  // dwInitialFrames
    r.U32(unused);  // dwStreams: the strl lists are what count
    r.U32(unused);  // dwSuggestedBufferSize
    r.U32(m_info.width);
    r.U32(m_info.height);
}

void CAviParse::ParseStrl(const Chunk& strl)
{
    if (m_info.streams.size() >= m_options.maxStreams) {
        if (!m_streamsCapped) Damage("streams beyond " + std::to_string(m_options.maxStreams) + " ignored");
        m_streamsCapped = true;
        return;
    }
    const size_t index = m_info.streams.size();
    m_info.streams.emplace_back();
    m_extra.emplace_back();
    AviStreamInfo& s = m_info.streams.back();
    StreamExtra& x = m_extra.back();
    const std::string name = "stream " + std::to_string(index);

    Chunk c;
    for (int64_t pos = strl.data; ReadChunk(pos, strl.end, c) == ChunkStatus::Ok; pos = c.next) {
        if (c.id == kFccStrh && !x.hasStrh) {
            ParseStrh(c, s, x);
        } else if (c.id == kFccStrf && !x.hasStrf) {
            if (c.size > kMaxFormatSize) {
                Damage(name + " strf is larger than " + std::to_string(kMaxFormatSize) + " bytes");
            } else if (ReadBody(c, kMaxFormatSize, s.format)) {
                x.hasStrf = true;
            }
        } else if (c.id == kFccIndx && !x.hasIndx) {
            if (c.size > m_options.maxChunkSize) {
                Damage(name + " indx is larger than the chunk limit");
            } else if (ReadBody(c, m_options.maxChunkSize, x.indx)) {
                x.hasIndx = true;
            }
        }
    }
    if (!x.hasStrh) Damage(name + " has no usable strh");
    if (!x.hasStrf) Damage(name + " has no usable strf");
}

void CAviParse::ParseStrh(const Chunk& c, AviStreamInfo& s, StreamExtra& x)
{
    std::vector<uint8_t> b;
    if (!ReadBody(c, 64, b)) return;
    if (b.size() < kStrhMinSize) return;
    ByteReader r(b);
    uint16_t unused16 = 0;
    r.U32(s.fccType);
    r.U32(s.fccHandler);
    r.U32(s.flags);
    r.U16(unused16);  // wPriority
    r.U16(unused16);  // wLanguage
    r.U32(s.initialFrames);
    r.U32(s.scale);
    r.U32(s.rate);
    r.U32(s.start);
    r.U32(s.length);
    r.U32(s.suggestedBufferSize);
    r.U32(s.quality);
    r.U32(s.sampleSize);
    x.hasStrh = true;
    // Kept as read: a consumer checks for zero before dividing.
    if (s.rate == 0 || s.scale == 0)
        Damage("stream " + std::to_string(m_info.streams.size() - 1) + " has a zero rate or scale");
}

void CAviParse::ParseOdml(const Chunk& odml)
{
    Chunk c;
    for (int64_t pos = odml.data; ReadChunk(pos, odml.end, c) == ChunkStatus::Ok; pos = c.next) {
        if (c.id != kFccDmlh) continue;
        std::vector<uint8_t> b;
        if (ReadBody(c, 4, b) && b.size() == 4) m_info.odmlTotalFrames = ReadLe32(b.data());
        return;
    }
}

// The damage of one index entry, or nullptr when the entry can be used.
const char* CAviParse::CheckEntry(size_t s, uint64_t data, uint32_t size) const
{
    const auto length = static_cast<uint64_t>(m_length);
    if (data < 8 || data > length) return "points outside the file";
    if (size > m_options.maxChunkSize) return "is larger than the chunk limit";
    if (size > length - data) return "runs past the end of the file";
    if (size == 0 && m_info.streams[s].fccType == kFccVids) return "is an empty video frame";
    return nullptr;
}

void CAviParse::BuildTables()
{
    const size_t n = m_info.streams.size();
    std::vector<bool> want(n, false);
    bool anyIndx = false;
    bool allIndx = true;
    for (size_t s = 0; s < n; ++s) {
        const StreamExtra& x = m_extra[s];
        want[s] = x.hasStrh && x.hasStrf;
        // An index with no entries in use is a reservation that was never filled: not an index.
        if (!want[s] || !x.hasIndx || x.indx.size() < kIndexHeaderSize || ReadLe32(x.indx.data() + 4) == 0) continue;
        anyIndx = true;
        want[s] = false;
        if (!TableFromIndx(s)) allIndx = false;
    }
    if (anyIndx && allIndx) {
        m_info.indexSource = AviIndexSource::OpenDml;
    } else {
        for (size_t s = 0; s < n; ++s) {
            m_info.streams[s].chunks.clear();
            want[s] = m_extra[s].hasStrh && m_extra[s].hasStrf;
        }
    }
    if (std::none_of(want.begin(), want.end(), [](bool w) { return w; })) return;

    // Streams not covered by an OpenDML index (all of them, unless some had one) come from idx1 or a scan.
    const bool primary = m_info.indexSource != AviIndexSource::OpenDml;
    std::vector<bool> ended(n, false);
    if (TablesFromIdx1(want, ended)) {
        if (primary) m_info.indexSource = AviIndexSource::Idx1;
        // idx1 covers the first RIFF only; the AVIX extents of an OpenDML file whose own indexes are
        // unusable are completed by scanning their movi lists and appending to each table not cut short.
        ScanMovis(1, want, ended);
        return;
    }
    for (size_t s = 0; s < n; ++s) {
        if (want[s]) m_info.streams[s].chunks.clear();
    }
    std::fill(ended.begin(), ended.end(), false);
    if (primary) m_info.indexSource = AviIndexSource::Scan;
    ScanMovis(0, want, ended);
}

bool CAviParse::TableFromIndx(size_t s)
{
    const std::vector<uint8_t>& b = m_extra[s].indx;
    const std::string name = "stream " + std::to_string(s) + " indx";
    const uint16_t longsPerEntry = ReadLe16(b.data());
    const uint8_t type = b[3];
    const uint32_t inUse = ReadLe32(b.data() + 4);
    const size_t room = b.size() - kIndexHeaderSize;

    if (type == kIndexOfIndexes && longsPerEntry == 4) {
        const size_t count = std::min<size_t>(inUse, room / kSuperEntrySize);
        if (count < inUse) {
            Damage(name + " claims " + std::to_string(inUse) + " entries, holds " + std::to_string(count));
        }
        int64_t prevEnd = 0;
        for (size_t i = 0; i < count; ++i) {
            const uint64_t offset = ReadLe64(b.data() + kIndexHeaderSize + i * kSuperEntrySize);
            if (!ReadStandardIndex(s, static_cast<uint32_t>(i), offset, prevEnd)) break;
        }
    } else if (type == kIndexOfChunks && longsPerEntry == 2) {
        const size_t count = std::min<size_t>(inUse, room / kStdEntrySize);
        if (count < inUse) {
            Damage(name + " claims " + std::to_string(inUse) + " entries, holds " + std::to_string(count));
        }
        AddStdEntries(s, ReadLe64(b.data() + 12), b.data() + kIndexHeaderSize, count, name, 0);
    } else {
        Damage(name + " is of an unknown kind");
        return false;
    }
    return !m_info.streams[s].chunks.empty();
}

// One standard index chunk named by a super index entry. False ends the stream's table.
bool CAviParse::ReadStandardIndex(size_t s, uint32_t entry, uint64_t offset, int64_t& prevEnd)
{
    const std::string name = "stream " + std::to_string(s) + " indx entry " + std::to_string(entry);
    const auto length = static_cast<uint64_t>(m_length);
    if (length < 8 + kIndexHeaderSize || offset > length - 8 - kIndexHeaderSize) {
        Damage(name + " points outside the file");
        return false;
    }
    const auto pos = static_cast<int64_t>(offset);
    // Index chunks of a stream follow each other in the file; one that goes back would repeat or loop.
    if (pos < prevEnd) {
        Damage(name + " overlaps the previous index chunk");
        return false;
    }
    uint8_t h[8 + kIndexHeaderSize];
    if (!Read(pos, h, sizeof h)) return false;
    const uint32_t size = ReadLe32(h + 4);
    const uint16_t longsPerEntry = ReadLe16(h + 8);
    const uint8_t type = h[11];
    const uint32_t inUse = ReadLe32(h + 12);
    const uint64_t base = ReadLe64(h + 20);
    if (type != kIndexOfChunks || longsPerEntry != 2 || size < kIndexHeaderSize) {
        Damage(name + " is not a standard index");
        return false;
    }
    const uint64_t available = std::min<uint64_t>(size, length - offset - 8);
    const uint64_t count = std::min<uint64_t>(inUse, (available - kIndexHeaderSize) / kStdEntrySize);
    bool whole = true;
    if (count < inUse) {
        Damage(name + " claims " + std::to_string(inUse) + " entries, holds " + std::to_string(count));
        whole = false;
    }
    prevEnd = pos + 8 + static_cast<int64_t>(size);

    const std::string chunkName = "stream " + std::to_string(s) + " index chunk " + std::to_string(entry);
    std::vector<uint8_t> block;
    int64_t at = pos + static_cast<int64_t>(sizeof h);
    for (uint64_t done = 0; done < count;) {
        const uint64_t n = std::min<uint64_t>(count - done, kIndexBlockBytes / kStdEntrySize);
        block.resize(static_cast<size_t>(n * kStdEntrySize));
        if (!Read(at, block.data(), block.size())) return false;
        if (!AddStdEntries(s, base, block.data(), static_cast<size_t>(n), chunkName, static_cast<uint32_t>(done)))
            return false;
        at += static_cast<int64_t>(block.size());
        done += n;
    }
    return whole;
}

bool CAviParse::AddStdEntries(size_t s, uint64_t base, const uint8_t* p, size_t n, const std::string& where,
                              uint32_t first)
{
    std::vector<AviChunkRef>& chunks = m_info.streams[s].chunks;
    for (size_t i = 0; i < n; ++i, p += kStdEntrySize) {
        const uint32_t rawSize = ReadLe32(p + 4);
        const uint32_t size = rawSize & ~kNonKeyFrameBit;
        // base is checked first so that the sum cannot wrap.
        const uint64_t data = base > static_cast<uint64_t>(m_length) ? UINT64_MAX : base + ReadLe32(p);
        const char* problem = CheckEntry(s, data, size);
        if (!problem && m_entryBudget == 0) problem = "is more than the file can hold";
        if (problem) {
            Damage(where + " entry " + std::to_string(first + i) + " " + problem);
            return false;
        }
        --m_entryBudget;
        chunks.push_back({static_cast<int64_t>(data), size, (rawSize & kNonKeyFrameBit) == 0});
    }
    return true;
}

bool CAviParse::TablesFromIdx1(const std::vector<bool>& want, std::vector<bool>& ended)
{
    if (!m_haveIdx1 || m_movis.empty() || m_movis.front().riff != 0) return false;
    const int64_t count = (m_idx1.end - m_idx1.data) / static_cast<int64_t>(kIdx1EntrySize);
    if (count == 0) return false;
    const int64_t blockEntries = static_cast<int64_t>(kIndexBlockBytes / kIdx1EntrySize);
    const size_t streams = m_info.streams.size();
    auto isSampleEntry = [](uint32_t id) {
        return StreamOf(id) >= 0 && SuffixOf(id) != Suffix("ix") && SuffixOf(id) != Suffix("pc");
    };

    std::vector<uint8_t> block(static_cast<size_t>(std::min(count, blockEntries)) * kIdx1EntrySize);
    if (!Read(m_idx1.data, block.data(), block.size())) return false;

    // Offsets are relative to the 'movi' fourcc in most files and absolute in some: the first entries
    // whose chunk id is found at one of the two positions decide for the whole file.
    const int64_t moviBase = m_movis.front().fourccOffset;
    int64_t base = -1;
    int probed = 0;
    for (size_t i = 0; i < block.size() && base < 0 && probed < kIdx1ProbeEntries; i += kIdx1EntrySize) {
        const uint32_t id = ReadLe32(&block[i]);
        if (!isSampleEntry(id)) continue;
        const uint32_t offset = ReadLe32(&block[i + 8]);
        uint32_t at = 0;
        if (ReadFourccAt(moviBase + offset, at) && at == id) {
            base = moviBase;
        } else if (ReadFourccAt(offset, at) && at == id) {
            base = 0;
        }
        ++probed;
    }
    if (base < 0) {
        if (probed > 0) Damage("idx1 offsets match no chunk");
        return false;
    }

    bool found = false;
    for (int64_t done = 0; done < count;) {
        const int64_t n = std::min(count - done, blockEntries);
        if (done > 0) {
            block.resize(static_cast<size_t>(n) * kIdx1EntrySize);
            if (!Read(m_idx1.data + done * static_cast<int64_t>(kIdx1EntrySize), block.data(), block.size())) break;
        }
        const uint8_t* e = block.data();
        for (int64_t i = 0; i < n; ++i, e += kIdx1EntrySize) {
            const uint32_t id = ReadLe32(e);
            if (!isSampleEntry(id)) continue;  // 'rec ' lists, ix## and ##ix, palette changes
            const auto s = static_cast<size_t>(StreamOf(id));
            if (s >= streams || !want[s] || ended[s]) continue;
            const uint32_t size = ReadLe32(e + 12);
            const uint64_t data = static_cast<uint64_t>(base) + ReadLe32(e + 8) + 8;
            if (const char* problem = CheckEntry(s, data, size)) {
                Damage("idx1 entry " + std::to_string(done + i) + " " + problem);
                ended[s] = true;
                continue;
            }
            m_info.streams[s].chunks.push_back(
                {static_cast<int64_t>(data), size, (ReadLe32(e + 4) & kAviifKeyframe) != 0});
            found = true;
        }
        done += n;
    }
    return found;
}

// Walks one movi list (or a 'rec ' list inside it) reading only chunk headers. False stops the scan:
// what follows a chunk that runs past its list cannot be trusted.
bool CAviParse::ScanList(int64_t begin, int64_t end, int depth, const std::vector<bool>& want,
                         std::vector<bool>& ended)
{
    Chunk c;
    for (int64_t pos = begin;; pos = c.next) {
        const ChunkStatus status = ReadChunk(pos, end, c, m_options.maxChunkSize);
        if (status == ChunkStatus::End) return true;
        if (status == ChunkStatus::Broken) return false;
        if (c.id == kFccList) {
            if (c.listType != kFccRec) continue;
            if (depth >= kMaxListDepth) {
                Damage("'rec ' lists nested too deep at " + std::to_string(c.start));
                continue;
            }
            if (!ScanList(c.data, c.end, depth + 1, want, ended)) return false;
            continue;
        }
        const int stream = StreamOf(c.id);
        if (stream < 0 || !IsSampleSuffix(SuffixOf(c.id))) continue;
        const auto s = static_cast<size_t>(stream);
        if (s >= want.size() || !want[s] || ended[s]) continue;
        if (c.size == 0 && m_info.streams[s].fccType == kFccVids) {
            Damage("movi chunk at " + std::to_string(c.start) + " is an empty video frame");
            ended[s] = true;
            continue;
        }
        m_info.streams[s].chunks.push_back({c.data, c.size, true});
    }
}

void CAviParse::ScanMovis(int firstRiff, const std::vector<bool>& want, std::vector<bool>& ended)
{
    for (const MoviList& movi : m_movis) {
        if (movi.riff < firstRiff) continue;
        if (!ScanList(movi.begin, movi.end, 0, want, ended)) return;
    }
}

}  // namespace

AviParseStatus ParseAvi(IByteSource& source, AviFileInfo& info, const AviParseOptions& options)
{
    return CAviParse(source, info, options).Run();
}

const char* AviParseStatusText(AviParseStatus status)
{
    switch (status) {
        case AviParseStatus::Ok: return "ok";
        case AviParseStatus::ReadFailed: return "the file could not be read";
        case AviParseStatus::NotAvi: return "not an AVI file";
        case AviParseStatus::BadHeader: return "the AVI header is missing or unusable";
        case AviParseStatus::Damaged: return "the AVI file is damaged";
    }
    return "unknown status";
}
