// Walks an AVI file's RIFF structure through one checked chunk reader and builds the per-stream sample
// tables from the OpenDML indexes, idx1, or a scan of the movi lists, in that order of preference; the
// stretches of movi an index does not describe are walked by the scan and merged in.
#include "platform/media/AviParser.h"

#include "platform/media/AviChunkReader.h"
#include "platform/media/AviChunkTable.h"
#include "platform/media/AviFormat.h"
#include "platform/media/ByteIo.h"
#include "platform/media/MoviScan.h"
#include "platform/media/MoviWalk.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <iterator>
#include <numeric>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace avi;

constexpr size_t kAvihMinSize = 40;  // through dwHeight
constexpr size_t kStrhMinSize = 48;  // through dwSampleSize; rcFrame is optional
constexpr uint32_t kMaxFormatSize = 64 * 1024;
constexpr size_t kIndexBlockBytes = 1u << 20;  // index chunks are read in blocks of this size
constexpr int kIdx1ProbeEntries = 16;          // entries tried when telling relative from absolute idx1 offsets
constexpr size_t kMaxBadEntries = 4096;        // wrong entries after which the rest of an index is not read
constexpr uint32_t kSmallestDvFrame = 100000;
constexpr uint32_t kDvFrameBytes625 = 144000;  // PAL
constexpr uint32_t kDvFrameBytes525 = 120000;  // NTSC
constexpr size_t kMaxStreamNumber = 100;       // two digits in a chunk id

struct MoviList {
    int64_t fourccOffset = 0;  // base of relative idx1 offsets
    int64_t begin = 0;
    int64_t end = 0;
    int riff = 0;  // 0 for the first RIFF, 1.. for the AVIX extents
    int64_t shortEnd = -1;  // where its RIFF's size ended it, when its chunks go on after zeros there
};

struct StreamExtra {
    bool hasStrh = false;
    bool hasStrf = false;
    bool hasIndx = false;
    std::vector<uint8_t> indx;
    // The stream's list was found under another id (its 'strl' or its 'LIST' damaged): that id, else 0.
    uint32_t misnamedAs = 0;
    bool Usable() const { return hasStrh && hasStrf; }
};

// Walks a table one chunk at a time, a run of empty chunks as the chunks it stands for.
class CChunkCursor {
public:
    explicit CChunkCursor(const std::vector<AviChunkRef>& table) : m_table(table) {}
    bool Done() const { return m_entry >= m_table.size(); }
    AviChunkRef Get() const
    {
        AviChunkRef r = m_table[m_entry];
        r.offset += 8 * int64_t{m_within};
        r.emptyRun = 1;
        return r;
    }
    void Next()
    {
        if (++m_within >= m_table[m_entry].emptyRun) {
            ++m_entry;
            m_within = 0;
        }
    }

private:
    const std::vector<AviChunkRef>& m_table;
    size_t m_entry = 0;
    uint16_t m_within = 0;
};

class CAviParse {
public:
    CAviParse(IByteSource& source, AviFileInfo& info, const AviParseOptions& options)
        : m_source(source), m_info(info), m_options(options), m_reader(source, info.damaged, info.damage)
    {
    }

    AviParseStatus Run();

private:
    void Damage(const std::string& what) { m_reader.Damage(what); }
    bool Read(int64_t offset, void* buf, size_t n) { return m_reader.Read(offset, buf, n); }
    bool ReadFourccAt(int64_t offset, uint32_t& fcc);
    ChunkStatus ReadChunk(int64_t pos, int64_t parentEnd, Chunk& c) { return m_reader.ReadChunk(pos, parentEnd, c); }
    bool ReadBody(const Chunk& c, size_t maxBytes, std::vector<uint8_t>& out);

    int64_t WalkRiff(const Chunk& riff, int riffIndex);
    void RepairMoviSize(Chunk& movi, int64_t riffEnd);
    bool MoviGoesOnAfter(const Chunk& riff, int riffIndex);
    void ParseHdrl(const Chunk& hdrl);
    bool HoldsStreamHeader(const Chunk& list);
    void ParseStrl(const Chunk& strl, uint32_t misnamedAs = 0);
    void ParseOdml(const Chunk& odml);
    void ParseAvih(const Chunk& c);
    void ParseStrh(const Chunk& c, AviStreamInfo& s, StreamExtra& x);

    void BuildTables();
    bool TableFromIndx(size_t s);
    bool ReadStandardIndex(size_t s, uint32_t entry, uint64_t offset, int64_t& prevEnd);
    bool AddStdEntries(size_t s, uint64_t base, const uint8_t* p, size_t n, const std::string& where, uint32_t first);
    const char* CheckEntry(size_t s, uint64_t data, uint32_t size) const;
    const MoviList* MoviAt(int64_t header) const;
    void IndexDamage(const std::function<std::string()>& what);
    enum class EntryUse { Added, Skipped, Bad };
    EntryUse AddEntry(size_t s, uint64_t data, uint32_t size, bool keyframe, const std::function<std::string()>& where);
    bool HeaderMatches(size_t s, const AviChunkRef& r);
    // Where a table stood before an index block was read: its entries and the run of its last one.
    struct TableMark {
        size_t entries = 0;
        uint16_t lastRun = 0;
    };
    bool KeepBlock(const std::vector<TableMark>& before, const std::function<std::string()>& where);
    bool Tolerable(EntryUse use, size_t& count, const std::function<std::string()>& where);
    std::vector<TableMark> TableSizes() const;
    void ClearTable(size_t s);
    bool TablesFromIdx1(const std::vector<bool>& want);
    std::vector<MoviStretch> SuspectStretches(const std::vector<bool>& usable);
    std::vector<MoviStretch> WholeMovis() const;
    void ScanStretches(const std::vector<MoviStretch>& stretches, const std::vector<bool>& want);
    void Merge(size_t s);
    void GuessDamagedTypes();
    void RecoverHeaders();
    // Each gives the note of what it rebuilt, or of why it could not (without the chunks lost).
    bool RecoverVideo(size_t s, DamageNote& note);
    bool RecoverAudio(size_t s, DamageNote& note);
    void NoteStrayStreams();
    uint32_t FramesPerSecond(const AviStreamInfo& st) const;
    void ResolveDroppedFrames();
    int64_t AudioInside(int64_t from, int64_t to, int64_t& milliseconds) const;
    void WriteReport(bool indexed, int64_t indexFrames);

    IByteSource& m_source;
    AviFileInfo& m_info;
    const AviParseOptions& m_options;
    CChunkReader m_reader;  // of the headers and indexes; the scan's walks have their own
    int64_t m_length = 0;
    bool m_haveHdrl = false;
    bool m_streamsCapped = false;
    std::vector<StreamExtra> m_extra;  // parallel to m_info.streams
    std::vector<MoviList> m_movis;     // in file order
    bool m_haveIdx1 = false;
    Chunk m_idx1;
    uint64_t m_entryBudget = 0;  // index entries the file can physically hold; caps repeated or overlapping indexes
    uint64_t m_emptyRun = 0;         // empty index entries in a row
    std::vector<int64_t> m_lastEnd;  // per stream: end of the last chunk its table holds; entries go forward only
    size_t m_videoStream = SIZE_MAX;  // the stream of the frames: the first usable video stream, else "iavs"
    bool m_indexDamaged = false;
    int64_t m_indexDamageFrame = 0;  // video frames in the table when the index's first damage was found
    bool m_sizesRepaired = false;    // the RIFF and movi sizes fell short of the data (a size that wrapped)
    int64_t m_riffShortAt = -1;      // where a RIFF ended that the chunks of its movi list go on after
    MoviScanResult m_scan;           // the movi scan's tables, per stream, and the stretches of movi it saw whole
    // Chunks of stream numbers without a header, as idx1, the index cross-check and the movi scan
    // (m_scan.stray) saw them (each sees some of the same chunks: the largest count is taken).
    StrayCounts m_strayIndex;
    StrayCounts m_strayGaps;
    int64_t m_unreadableChunks = 0;          // of lostChunks: those that could not be read
    std::vector<DamageNote> m_headerNotes;   // per damaged stream header: what was recovered, or lost
    std::vector<DamageNote> m_frameNotes;    // gaps and frames of the other TV system
};

bool CAviParse::ReadFourccAt(int64_t offset, uint32_t& fcc)
{
    uint8_t b[4];
    if (offset < 0 || offset > m_length - 4 || !m_source.ReadAt(offset, b, 4)) return false;
    fcc = ReadLe32(b);
    return true;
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
    m_reader.SetLength(m_length);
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
            // A first RIFF that ends short of the file with no AVIX extent after it has a size that wrapped
            // (an AVI 1 writer past 4 GiB) or was never right: the data runs on to the end, as readers take it.
            // Zeros after it are a preallocated tail, unless no 32-bit size could have described the file.
            uint8_t after[8] = {};
            const bool tooLarge = m_length - c.data > int64_t{UINT32_MAX};
            if (pos == 0 && m_length - c.next >= 8 && m_source.ReadAt(c.next, after, 8) &&
                ReadLe32(after) != kFccRiff && (tooLarge || ReadLe32(after) != 0 || ReadLe32(after + 4) != 0)) {
                Damage("'RIFF' at 0 ends at " + std::to_string(c.end) + ", short of the file's " +
                       std::to_string(m_length) + " bytes");
                m_sizesRepaired = true;
                c.end = c.next = m_length;
            }
            const int64_t next = WalkRiff(c, m_info.riffCount);
            ++m_info.riffCount;
            pos = next == c.next && MoviGoesOnAfter(c, m_info.riffCount - 1) ? m_length : next;
            continue;
        }
        pos = c.next;
    }

    if (!m_haveHdrl) {
        Damage("no LIST 'hdrl'");
        return AviParseStatus::BadHeader;
    }
    // A stream whose header is damaged may be recovered from its chunks, so the tables are built whenever
    // there are chunks to build them from; a file that leaves no stream to convert has no usable header.
    const auto anyUsable = [&] {
        return std::any_of(m_extra.begin(), m_extra.end(), [](const StreamExtra& x) { return x.Usable(); });
    };
    if (!anyUsable() && m_movis.empty()) {
        Damage("no stream with both strh and strf");
        return AviParseStatus::BadHeader;
    }

    BuildTables();
    if (!anyUsable()) {
        Damage("no stream with both strh and strf");
        return AviParseStatus::BadHeader;
    }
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
            if (m_sizesRepaired && riffIndex == 0) RepairMoviSize(c, riff.end);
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

// A RIFF whose size fell short of its chunks: its last movi list reaches its end, zeros follow it, and after
// them chunks go on (a writer that patched the sizes before its last writes, a block of the file lost). The
// movi list runs on to the end of the file, and the scan reads it as any damaged one, past the zeros.
bool CAviParse::MoviGoesOnAfter(const Chunk& riff, int riffIndex)
{
    if (m_movis.empty() || m_movis.back().riff != riffIndex || m_movis.back().end + 1 < riff.end ||
        m_length - riff.next < 8)
        return false;
    uint8_t after[8];
    if (!m_source.ReadAt(riff.next, after, sizeof after) || ReadLe32(after) != 0 || ReadLe32(after + 4) != 0)
        return false;
    const ScanPlan plan{m_source, m_length, m_options.maxChunkSize, std::vector<bool>(kMaxStreamNumber, true), {}};
    if (FindChunk(plan, riff.next, m_length) < 0) return false;
    Damage("'RIFF' at " + std::to_string(riff.start) + " ends at " + std::to_string(riff.end) +
           ", and its chunks go on after the zeros there");
    m_movis.back().end = m_length;
    m_movis.back().shortEnd = riff.next;
    m_riffShortAt = riff.next;
    return true;
}

// The movi list of a RIFF whose size wrapped has wrapped too: it ends where idx1 begins, a multiple of
// 4 GiB after its declared end, or else runs to the end of the RIFF (the scan then reads it chunk by chunk).
void CAviParse::RepairMoviSize(Chunk& movi, int64_t riffEnd)
{
    uint32_t at = 0;
    if (ReadFourccAt(movi.next, at) && (at == kFccIdx1 || at == kFccJunk)) return;
    constexpr int64_t kWrap = int64_t{1} << 32;
    int64_t end = riffEnd;
    for (int64_t candidate = movi.end + kWrap; candidate + 8 <= riffEnd; candidate += kWrap)
        if (ReadFourccAt(candidate, at) && at == kFccIdx1) end = candidate;
    movi.end = movi.next = end;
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
        } else if (c.id == kFccList && c.listType != 0 && HoldsStreamHeader(c)) {
            // A stream list whose 'strl' is damaged: skipping it would give every later stream the wrong number.
            Damage("'" + FourccText(c.listType) + "' list at " + std::to_string(c.start) + " read as a stream list");
            ParseStrl(c, c.listType);
        } else if (c.id != kFccList && c.end - c.data >= 4) {
            // A stream list whose 'LIST' is damaged: the chunk's data begins with 'strl'.
            uint32_t type = 0;
            Chunk list = c;
            list.data += 4;
            list.listType = kFccStrl;
            if (ReadFourccAt(c.data, type) && type == kFccStrl && HoldsStreamHeader(list)) {
                Damage("'" + FourccText(c.id) + "' chunk at " + std::to_string(c.start) + " read as a stream list");
                ParseStrl(list, c.id);
            }
        }
    }
}

// Whether a list holds a stream's strh or strf among its first chunks, which tells a stream list whose own
// id is damaged. A few are looked at: a stream list opens with them, and a list of millions is no stream's.
bool CAviParse::HoldsStreamHeader(const Chunk& list)
{
    constexpr int kLooked = 8;
    bool damaged = m_info.damaged;
    std::string damage;
    CChunkReader quiet(m_source, damaged, damage);  // what this look finds is found again when the list is read
    quiet.SetLength(m_length);
    Chunk c;
    int64_t pos = list.data;
    for (int k = 0; k < kLooked && quiet.ReadChunk(pos, list.end, c) == ChunkStatus::Ok; ++k, pos = c.next)
        if (c.id == kFccStrh || c.id == kFccStrf) return true;
    return false;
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

void CAviParse::ParseStrl(const Chunk& strl, uint32_t misnamedAs)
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
    x.misnamedAs = misnamedAs;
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
    const MoviList* movi = MoviAt(static_cast<int64_t>(data) - 8);
    if (movi == nullptr || static_cast<int64_t>(data + size) > movi->end) return "points outside the movi lists";
    if (static_cast<int64_t>(data) - 8 < m_lastEnd[s]) return "overlaps or repeats the chunk before it";
    return nullptr;
}

const MoviList* CAviParse::MoviAt(int64_t header) const
{
    auto it = std::upper_bound(m_movis.begin(), m_movis.end(), header,
                               [](int64_t pos, const MoviList& m) { return pos < m.begin; });
    if (it == m_movis.begin()) return nullptr;
    --it;
    return header + 8 <= it->end ? &*it : nullptr;
}

void CAviParse::IndexDamage(const std::function<std::string()>& what)
{
    if (!m_info.damaged) Damage(what());
    m_info.damaged = true;
    if (m_indexDamaged) return;
    m_indexDamaged = true;
    m_indexDamageFrame = m_videoStream < m_info.streams.size() ? ChunkCount(m_info.streams[m_videoStream].chunks) : 0;
}

CAviParse::EntryUse CAviParse::AddEntry(size_t s, uint64_t data, uint32_t size, bool keyframe,
                                        const std::function<std::string()>& where)
{
    if (const char* problem = CheckEntry(s, data, size)) {
        IndexDamage([&] { return where() + " " + problem; });
        return EntryUse::Bad;
    }
    if (m_entryBudget == 0) {
        IndexDamage([&] { return where() + " is more than the file can hold"; });
        return EntryUse::Bad;
    }
    --m_entryBudget;
    m_lastEnd[s] = static_cast<int64_t>(data + size + (size & 1));
    // An empty audio chunk carries nothing; an empty video chunk is a dropped frame and keeps its place.
    if (size == 0 && !IsFrameStream(m_info.streams[s].fccType)) return EntryUse::Skipped;
    Append(m_info.streams[s].chunks, {static_cast<int64_t>(data), size, keyframe});
    return EntryUse::Added;
}

// Whether the chunk header in front of a table entry is the stream's chunk of that size. Index blocks are
// spot-checked this way (their first and last entries) before they are kept, so an index that points at
// nothing real never fills memory; every entry's header is checked again as its data is read.
bool CAviParse::HeaderMatches(size_t s, const AviChunkRef& r)
{
    uint8_t h[8];
    if (r.offset < 8 || !m_source.ReadAt(r.offset - 8, h, 8)) return false;
    const uint32_t id = ReadLe32(h);
    return StreamOf(id) == static_cast<int>(s) && IsSampleSuffix(SuffixOf(id)) && ReadLe32(h + 4) == r.size;
}

// Counts wrong entries, and empty ones in a row (which carry nothing, so a run of them is no index but filler);
// false when there were too many to read on.
bool CAviParse::Tolerable(EntryUse use, size_t& count, const std::function<std::string()>& where)
{
    if (use == EntryUse::Added) {
        m_emptyRun = 0;
        return true;
    }
    if (use == EntryUse::Skipped && ++m_emptyRun > kMaxBadEntries) {
        IndexDamage([&] { return where() + " ends a run of " + std::to_string(m_emptyRun) + " empty entries"; });
        return false;
    }
    return use != EntryUse::Bad || ++count <= kMaxBadEntries;
}

bool CAviParse::KeepBlock(const std::vector<TableMark>& before, const std::function<std::string()>& where)
{
    for (size_t s = 0; s < before.size(); ++s) {
        std::vector<AviChunkRef>& chunks = m_info.streams[s].chunks;
        const TableMark& mark = before[s];
        const bool extended = mark.entries > 0 && chunks[mark.entries - 1].emptyRun != mark.lastRun;
        if (chunks.size() == mark.entries && !extended) continue;
        // The block's first chunk: a new entry, or the first chunk it added to the run of the last one.
        AviChunkRef first = extended ? chunks[mark.entries - 1] : chunks[mark.entries];
        if (extended) first.offset += 8 * int64_t{mark.lastRun};
        AviChunkRef last = chunks.back();
        last.offset = LastOffset(last);
        if (HeaderMatches(s, first) && HeaderMatches(s, last)) continue;
        IndexDamage([&] { return where() + " does not match the chunk headers at its offsets"; });
        for (size_t t = 0; t < before.size(); ++t) {
            std::vector<AviChunkRef>& table = m_info.streams[t].chunks;
            table.resize(before[t].entries);
            if (!table.empty()) {
                table.back().emptyRun = before[t].lastRun;
                const AviChunkRef& back = table.back();
                m_lastEnd[t] = LastOffset(back) + back.size + (back.size & 1);
            }
        }
        return false;
    }
    return true;
}

std::vector<CAviParse::TableMark> CAviParse::TableSizes() const
{
    std::vector<TableMark> sizes;
    for (const AviStreamInfo& st : m_info.streams)
        sizes.push_back({st.chunks.size(), st.chunks.empty() ? uint16_t{0} : st.chunks.back().emptyRun});
    return sizes;
}

void CAviParse::ClearTable(size_t s)
{
    m_info.streams[s].chunks.clear();
    m_lastEnd[s] = 0;
}

void CAviParse::BuildTables()
{
    const size_t n = m_info.streams.size();
    m_lastEnd.assign(n, 0);
    GuessDamagedTypes();
    // Every stream's chunks are collected, also those of a stream whose header is damaged: they are what
    // its header is recovered from, or what the report counts as lost.
    const std::vector<bool> collect(n, true);
    size_t interleaved = n;
    size_t damagedVideo = n;
    for (size_t s = 0; s < n; ++s) {
        const bool sound = m_extra[s].Usable();
        const uint32_t type = m_info.streams[s].fccType;
        if (sound && m_videoStream >= n && type == kFccVids) m_videoStream = s;
        if (sound && interleaved >= n && IsInterleavedDvStream(type)) interleaved = s;
        if (!sound && damagedVideo >= n && type == kFccVids) damagedVideo = s;
    }
    // A type-1 DV AVI's frames are its interleaved stream's chunks: its damage is counted in them.
    if (m_videoStream >= n) m_videoStream = interleaved < n ? interleaved : damagedVideo;
    std::vector<bool> want = collect;
    bool anyIndx = false;
    bool allIndx = true;
    for (size_t s = 0; s < n; ++s) {
        const StreamExtra& x = m_extra[s];
        // An index with no entries in use is a reservation that was never filled: not an index.
        if (!want[s] || !x.hasIndx || x.indx.size() < kIndexHeaderSize || ReadLe32(x.indx.data() + 4) == 0) continue;
        anyIndx = true;
        want[s] = false;
        if (!TableFromIndx(s)) allIndx = false;
    }
    bool indexed = false;
    if (anyIndx && allIndx) {
        m_info.indexSource = AviIndexSource::OpenDml;
        indexed = true;
    } else {
        for (size_t s = 0; s < n; ++s) ClearTable(s);
        want = collect;
    }
    // Streams not covered by an OpenDML index (all of them, unless some had one) come from idx1; idx1
    // covers the first RIFF only, so the AVIX extents of such a file come from the movi scan below.
    if (std::any_of(want.begin(), want.end(), [](bool w) { return w; })) {
        if (TablesFromIdx1(want)) {
            if (!indexed) m_info.indexSource = AviIndexSource::Idx1;
            indexed = true;
        } else {
            for (size_t s = 0; s < n; ++s)
                if (want[s]) ClearTable(s);
            if (!indexed) m_info.indexSource = AviIndexSource::Scan;
        }
    }

    const int64_t indexFrames = indexed && m_videoStream < n ? ChunkCount(m_info.streams[m_videoStream].chunks) : 0;
    const std::vector<MoviStretch> stretches = indexed ? SuspectStretches(collect) : WholeMovis();
    if (!stretches.empty()) {
        // The first frame where the index and the recovered table part is where the index went wrong
        // (a bad entry is often seen only at the entry after it).
        std::vector<AviChunkRef> indexVideo;
        if (m_videoStream < n) indexVideo = m_info.streams[m_videoStream].chunks;
        ScanStretches(stretches, collect);
        for (size_t s = 0; s < n; ++s) Merge(s);
        if (m_videoStream < n && indexed) {
            CChunkCursor a(indexVideo), b(m_info.streams[m_videoStream].chunks);
            int64_t k = 0;
            for (; !a.Done() && !b.Done(); a.Next(), b.Next(), ++k) {
                const AviChunkRef x = a.Get(), y = b.Get();
                if (x.offset != y.offset || x.size != y.size) break;
            }
            // An index that parts from the movi lists before its own end is damaged there, found or not
            // while it was read; one that is whole up to its end was only cut short.
            if (m_indexDamaged || !a.Done()) {
                m_indexDamageFrame = m_indexDamaged ? std::min(m_indexDamageFrame, k) : k;
                m_indexDamaged = true;
            }
        }
    }
    m_unreadableChunks = m_info.lostChunks;
    RecoverHeaders();
    NoteStrayStreams();
    ResolveDroppedFrames();
    WriteReport(indexed, indexFrames);
}

// The cross-check of an index with the movi lists, without a pass of its own: the tables' chunks, in
// file order, must tile each movi list, and what lies between two of them must not be a stream's chunk the
// index left out (nor a header that does not fit there, which is what a wrong size leaves). One header read
// per gap; a dense movi has none. Where the tiling fails, the stretch from the last chunk before the fault
// to the next chunk that fits again is walked by the scan; a movi list the tables miss is walked whole.
std::vector<MoviStretch> CAviParse::SuspectStretches(const std::vector<bool>& usable)
{
    const size_t n = m_info.streams.size();
    std::vector<size_t> next(n, 0);
    auto gapHoldsData = [&](int64_t from, int64_t to) {
        if (to - from < 8) return false;
        uint8_t h[8];
        if (!m_source.ReadAt(from, h, 8)) return true;
        const uint32_t id = ReadLe32(h);
        const uint32_t size = ReadLe32(h + 4);
        const int stream = StreamOf(id);
        if (stream >= 0 && IsSampleSuffix(SuffixOf(id)) && static_cast<size_t>(stream) < n &&
            usable[static_cast<size_t>(stream)])
            return !(size == 0 && !IsFrameStream(m_info.streams[static_cast<size_t>(stream)].fccType));
        if (stream >= 0 && IsSampleSuffix(SuffixOf(id)) && static_cast<size_t>(stream) >= n && size != 0 &&
            static_cast<int64_t>(size) <= to - from - 8)
            AddStray(m_strayGaps, static_cast<size_t>(stream));
        if (id == kFccList || id == kFccRiff) return to - from < 12;
        return static_cast<int64_t>(size) > to - from - 8;
    };
    std::vector<MoviStretch> stretches;
    for (const MoviList& movi : m_movis) {
        int64_t pos = movi.begin;         // end of the chunks so far
        int64_t trusted = movi.begin;     // header of the last chunk that fitted
        int64_t open = -1;                // start of the stretch being collected
        while (true) {
            // The table chunk that comes first in the file among the streams' next ones.
            size_t best = n;
            for (size_t s = 0; s < n; ++s) {
                const auto& chunks = m_info.streams[s].chunks;
                if (next[s] < chunks.size() && chunks[next[s]].offset < movi.end &&
                    (best == n || chunks[next[s]].offset < m_info.streams[best].chunks[next[best]].offset))
                    best = s;
            }
            if (best == n) break;
            const AviChunkRef& c = m_info.streams[best].chunks[next[best]++];
            const int64_t header = c.offset - 8;
            const bool fits = header >= pos && (header == pos || !gapHoldsData(pos, header));
            if (!fits && open < 0) open = trusted;
            if (fits && open >= 0) {
                stretches.push_back({open, header, movi.end});
                open = -1;
            }
            // A run of empty chunks tiles the movi list from its first header to its last.
            if (fits) trusted = LastOffset(c) - 8;
            pos = std::max(pos, LastOffset(c) + c.size + (c.size & 1));
        }
        // Past the end of a RIFF that ended short the chunks go on, and no index of it knows them.
        if (open < 0 && pos < movi.end && (movi.shortEnd >= pos || gapHoldsData(pos, movi.end))) open = trusted;
        if (open >= 0) stretches.push_back({open, movi.end, movi.end});
    }
    return stretches;
}

// The stream's table from its index and from the scan, in file order: every chunk the scan found, and the
// index's chunks where the scan could not go (after a broken chunk). An index entry where the scan saw
// every chunk and found none at that offset is wrong, and is dropped.
void CAviParse::Merge(size_t s)
{
    std::vector<AviChunkRef>& index = m_info.streams[s].chunks;
    std::vector<AviChunkRef>& scan = m_scan.chunks[s];
    auto covered = [&](const AviChunkRef& c) {
        auto it = std::upper_bound(m_scan.covered.begin(), m_scan.covered.end(), c.offset - 8,
                                   [](int64_t pos, const std::pair<int64_t, int64_t>& r) { return pos < r.first; });
        return it != m_scan.covered.begin() && c.offset - 8 < std::prev(it)->second;
    };
    std::vector<AviChunkRef> merged;
    merged.reserve(std::max(index.size(), scan.size()));
    // Chunk by chunk: the two tables may cut the same run of empty chunks into entries differently.
    CChunkCursor i(index), j(scan);
    int64_t dropped = 0;
    while (!i.Done() || !j.Done()) {
        const AviChunkRef a = i.Done() ? AviChunkRef{} : i.Get();
        if (!j.Done() && (i.Done() || j.Get().offset <= a.offset)) {
            const AviChunkRef b = j.Get();
            // The index's key-frame flag is kept where it had the chunk right; the scan knows none.
            if (!i.Done() && a.offset == b.offset && a.size == b.size) {
                Append(merged, a);
                i.Next();
            } else {
                if (!i.Done() && a.offset == b.offset) {
                    ++dropped;
                    i.Next();
                }
                ++m_info.recoveredChunks;
                Append(merged, b);
            }
            j.Next();
        } else if (covered(a)) {
            ++dropped;
            i.Next();
        } else {
            Append(merged, a);
            i.Next();
        }
    }
    if (dropped > 0) {
        IndexDamage([&] {
            return "stream " + std::to_string(s) + " index has " + std::to_string(dropped) +
                   " entries that match no chunk in movi";
        });
    }
    index = std::move(merged);
    std::vector<AviChunkRef>().swap(scan);
}

// The kind of a stream whose strh is lost, so that its empty chunks are kept as dropped frames (video) or
// skipped (audio) while the tables are built: from the shape of its strf, else from the ids of its first
// chunks in the first movi list.
void CAviParse::GuessDamagedTypes()
{
    bool untyped = false;
    for (size_t s = 0; s < m_info.streams.size(); ++s) {
        AviStreamInfo& st = m_info.streams[s];
        if (m_extra[s].hasStrh) continue;
        st.fccType = 0;
        const std::vector<uint8_t>& f = st.format;
        if (m_extra[s].hasStrf && f.size() >= 40 && ReadLe32(f.data()) >= 40 && ReadLe32(f.data()) <= f.size()) {
            st.fccType = kFccVids;
        } else if (m_extra[s].hasStrf && f.size() >= 16 && ReadLe16(f.data()) != 0 && ReadLe16(f.data() + 2) != 0 &&
                   ReadLe16(f.data() + 2) <= 8) {
            st.fccType = kFccAuds;
        }
        untyped = untyped || st.fccType == 0;
    }
    if (!untyped || m_movis.empty()) return;
    bool damaged = false;
    std::string damage;
    CChunkReader quiet(m_source, damaged, damage);  // the scan reports what this look could find
    quiet.SetLength(m_length);
    const MoviList& movi = m_movis.front();
    Chunk c;
    int64_t pos = movi.begin;
    for (int k = 0; k < 256 && quiet.ReadChunk(pos, movi.end, c) == ChunkStatus::Ok; ++k) {
        // Into a 'rec ' list: its chunks are the next ones in the file.
        pos = c.id == kFccList && c.listType == kFccRec ? c.data : c.next;
        const int stream = StreamOf(c.id);
        if (stream < 0 || static_cast<size_t>(stream) >= m_info.streams.size()) continue;
        AviStreamInfo& st = m_info.streams[static_cast<size_t>(stream)];
        if (st.fccType != 0 || m_extra[static_cast<size_t>(stream)].hasStrh) continue;
        const uint16_t suffix = SuffixOf(c.id);
        if (suffix == Suffix("dc") || suffix == Suffix("db")) st.fccType = kFccVids;
        if (suffix == Suffix("wb")) st.fccType = kFccAuds;
    }
}

// A stream whose strh or strf could not be read is rebuilt from what its chunks make plain: DV frames tell
// their system by their DIF header, PCM audio its format by its bytes against the video's frames. What
// cannot be recovered is said, and its chunks are counted as lost. Video goes first: audio is timed by it.
void CAviParse::RecoverHeaders()
{
    const size_t n = m_info.streams.size();
    // A stream whose kind neither its headers nor the first chunks of the file told: its first chunk's id.
    for (size_t s = 0; s < n; ++s) {
        AviStreamInfo& st = m_info.streams[s];
        uint8_t h[8];
        if (st.fccType != 0 || st.chunks.empty() || !m_source.ReadAt(st.chunks.front().offset - 8, h, sizeof h))
            continue;
        const uint16_t suffix = SuffixOf(ReadLe32(h));
        if (suffix == Suffix("dc") || suffix == Suffix("db")) st.fccType = kFccVids;
        if (suffix == Suffix("wb")) st.fccType = kFccAuds;
    }
    for (const bool videoPass : {true, false}) {
        for (size_t s = 0; s < n; ++s) {
            AviStreamInfo& st = m_info.streams[s];
            StreamExtra& x = m_extra[s];
            const bool video = st.fccType == kFccVids || IsInterleavedDvStream(st.fccType);
            if (video != videoPass) continue;
            const DamageStream role = video                    ? DamageStream::Video
                                      : st.fccType == kFccAuds ? DamageStream::Audio
                                                               : DamageStream::Other;
            const auto number = static_cast<int64_t>(s);
            if (x.Usable()) {
                if (x.misnamedAs != 0)
                    m_headerNotes.push_back(
                        {DamageKind::ListMisnamed, {static_cast<int64_t>(role), number}, FourccText(x.misnamedAs)});
                continue;
            }
            if (st.chunks.empty()) continue;  // nothing of it is in the file to recover or to lose
            DamageNote note{DamageKind::StreamUntold, {static_cast<int64_t>(role), number}, {}};
            const bool recovered = st.fccType == kFccVids   ? RecoverVideo(s, note)
                                   : st.fccType == kFccAuds ? RecoverAudio(s, note)
                                                            : false;
            if (recovered) {
                x.hasStrh = x.hasStrf = true;
                st.headerRecovered = true;
                m_headerNotes.push_back(note);
                continue;
            }
            const int64_t lost = ChunkCount(st.chunks);
            m_info.lostChunks += lost;
            note.values.push_back(lost);
            m_headerNotes.push_back(note);
            Damage("stream " + std::to_string(s) + ": header damaged and not recovered; its " + std::to_string(lost) +
                   " chunks are lost");
            ClearTable(s);
        }
    }
    if (m_videoStream < n && m_extra[m_videoStream].Usable()) return;
    m_videoStream = n;
    for (size_t s = 0; s < n && m_videoStream >= n; ++s)
        if (m_extra[s].Usable() && IsFrameStream(m_info.streams[s].fccType)) m_videoStream = s;
}

bool CAviParse::RecoverVideo(size_t s, DamageNote& note)
{
    AviStreamInfo& st = m_info.streams[s];
    const StreamExtra& x = m_extra[s];
    const auto frame = std::find_if(st.chunks.begin(), st.chunks.end(),
                                    [](const AviChunkRef& c) { return c.size >= kSmallestDvFrame; });
    uint8_t h[4] = {};
    // The header block of DIF sequence 0 opens a DV frame; bit 7 of its fourth byte tells 625/50 from 525/60.
    if (frame == st.chunks.end() || !m_source.ReadAt(frame->offset, h, sizeof h) || (h[0] >> 5) != 0 ||
        (h[1] >> 4) != 0 || h[2] != 0) {
        note = {DamageKind::VideoNotDv, {static_cast<int64_t>(s)}, {}};
        return false;
    }
    const bool pal = (h[3] & 0x80) != 0;
    const uint32_t bytes = pal ? kDvFrameBytes625 : kDvFrameBytes525;
    if (frame->size != bytes) {
        note = {DamageKind::VideoNotDv, {static_cast<int64_t>(s)}, {}};
        return false;
    }
    uint32_t handler = MakeFourcc("dvsd");
    if (x.hasStrh && st.fccHandler != 0) handler = st.fccHandler;
    if (x.hasStrf && st.format.size() >= 20) handler = ReadLe32(st.format.data() + 16);
    if (!x.hasStrh || st.rate == 0 || st.scale == 0) {
        st.fccType = kFccVids;
        st.fccHandler = handler;
        st.rate = pal ? 25 : 30000;
        st.scale = pal ? 1 : 1001;
        st.length = static_cast<uint32_t>(std::min<int64_t>(ChunkCount(st.chunks), UINT32_MAX));
        st.suggestedBufferSize = bytes;
    }
    if (!x.hasStrf) {
        st.format.clear();
        ByteWriter w(st.format);
        w.U32(40);
        w.I32(720);
        w.I32(pal ? 576 : 480);
        w.U16(1);
        w.U16(24);
        w.Fourcc(handler);
        w.U32(bytes);
        w.Zeros(16);
    }
    note = {DamageKind::VideoRecovered, {static_cast<int64_t>(s), pal ? 625 : 525}, {}};
    return true;
}

// PCM audio at one of the DV rates, 16-bit, one, two or four channels: the one whose bytes per second the
// chunks hold against the video's frames (within 2 %), made of whole sample frames. The nearest two
// (44.1 and 48 kHz) lie 8 % apart. A strf that is still there is taken as it is when it describes PCM.
bool CAviParse::RecoverAudio(size_t s, DamageNote& note)
{
    AviStreamInfo& st = m_info.streams[s];
    const StreamExtra& x = m_extra[s];
    uint64_t common = 0;
    int64_t total = 0;
    uint32_t largest = 0;
    for (const AviChunkRef& c : st.chunks) {
        common = std::gcd(common, uint64_t{c.size});
        total += c.size;
        largest = std::max(largest, c.size);
    }
    uint32_t rate = 0, channels = 0, bits = 16;
    bool fromFormat = false;
    if (x.hasStrf && st.format.size() >= 16) {
        const uint8_t* f = st.format.data();
        const uint32_t tag = ReadLe16(f), ch = ReadLe16(f + 2), hz = ReadLe32(f + 4), align = ReadLe16(f + 12),
                       depth = ReadLe16(f + 14);
        if (tag == 1 && ch >= 1 && ch <= 8 && hz >= 8000 && hz <= 192000 &&
            (depth == 8 || depth == 16 || depth == 24) && align == ch * depth / 8 && common % align == 0) {
            rate = hz;
            channels = ch;
            bits = depth;
            fromFormat = true;
        }
    }
    const AviStreamInfo* video = m_videoStream < m_info.streams.size() && m_extra[m_videoStream].Usable()
                                     ? &m_info.streams[m_videoStream]
                                     : nullptr;
    if (rate == 0) {
        if (video == nullptr || video->rate == 0 || video->scale == 0 || video->chunks.empty() || total == 0) {
            note = {DamageKind::AudioUntimed, {static_cast<int64_t>(s)}, {}};
            return false;
        }
        const double seconds = static_cast<double>(ChunkCount(video->chunks)) * video->scale / video->rate;
        const double measured = static_cast<double>(total) / seconds;
        double best = 0.02;
        for (const uint32_t hz : {48000u, 44100u, 32000u}) {
            for (const uint32_t ch : {2u, 1u, 4u}) {
                const double bytesPerSecond = 2.0 * hz * ch;
                const double error = std::abs(measured - bytesPerSecond) / bytesPerSecond;
                if (common % (2 * ch) == 0 && error <= best) {
                    best = error;
                    rate = hz;
                    channels = ch;
                }
            }
        }
        if (rate == 0) {
            note = {DamageKind::AudioRateUnknown, {static_cast<int64_t>(s), static_cast<int64_t>(measured)}, {}};
            return false;
        }
    }
    const uint32_t block = channels * bits / 8;
    if (!fromFormat) {
        st.format.clear();
        ByteWriter w(st.format);
        w.U16(1);
        w.U16(static_cast<uint16_t>(channels));
        w.U32(rate);
        w.U32(rate * block);
        w.U16(static_cast<uint16_t>(block));
        w.U16(static_cast<uint16_t>(bits));
        w.U16(0);
    }
    st.fccType = kFccAuds;
    st.fccHandler = 0;
    st.scale = block;
    st.rate = rate * block;
    st.sampleSize = block;
    st.length = static_cast<uint32_t>(std::min<int64_t>(total / block, UINT32_MAX));
    st.suggestedBufferSize = largest;
    note = {fromFormat ? DamageKind::AudioFromFormat : DamageKind::AudioFromChunks,
            {static_cast<int64_t>(s), rate, bits, channels},
            {}};
    return true;
}

// Chunks of stream numbers that no stream list describes (its list unreadable, swallowed by the list
// before it, or past the stream limit) carry data no conversion has: they are counted as lost and named.
void CAviParse::NoteStrayStreams()
{
    const size_t most = std::max({m_strayIndex.size(), m_strayGaps.size(), m_scan.stray.size()});
    for (size_t s = 0; s < most && s < kMaxStreamNumber; ++s) {
        const auto at = [s](const StrayCounts& c) { return s < c.size() ? c[s] : 0; };
        const int64_t lost = std::max({at(m_strayIndex), at(m_strayGaps), at(m_scan.stray)});
        if (lost == 0) continue;
        m_info.lostChunks += lost;
        m_headerNotes.push_back({DamageKind::StreamWithoutHeader, {static_cast<int64_t>(s), lost}, {}});
        Damage("stream " + std::to_string(s) + " has no stream header that could be read; its " + std::to_string(lost) +
               " chunks are lost");
    }
}

// Whole frames per second, rounded (25 PAL, 30 NTSC): how many dropped frames in a row still repeat a frame.
uint32_t CAviParse::FramesPerSecond(const AviStreamInfo& st) const
{
    uint64_t fps = 0;
    if (st.rate != 0 && st.scale != 0) {
        fps = (uint64_t{st.rate} + st.scale / 2) / st.scale;
    } else if (m_info.microSecPerFrame != 0) {
        fps = (1000000u + m_info.microSecPerFrame / 2) / m_info.microSecPerFrame;
    }
    // No DV system runs faster than 30 frames a second; a header that claims more buys no longer repeats.
    return static_cast<uint32_t>(std::clamp<uint64_t>(fps == 0 ? 30 : fps, 1, 60));
}

// Audio bytes of the audio streams whose chunks lie in [from, to) of the file, and what they last.
int64_t CAviParse::AudioInside(int64_t from, int64_t to, int64_t& milliseconds) const
{
    int64_t bytes = 0;
    milliseconds = 0;
    for (size_t s = 0; s < m_info.streams.size(); ++s) {
        const AviStreamInfo& st = m_info.streams[s];
        if (st.fccType != kFccAuds || !m_extra[s].Usable()) continue;
        const auto first = std::lower_bound(st.chunks.begin(), st.chunks.end(), from,
                                            [](const AviChunkRef& c, int64_t at) { return c.offset < at; });
        int64_t inside = 0;
        for (auto it = first; it != st.chunks.end() && it->offset < to; ++it) inside += it->size;
        bytes += inside;
        const uint32_t perSecond = st.format.size() >= 12 ? ReadLe32(st.format.data() + 8) : 0;
        if (milliseconds == 0 && perSecond != 0) milliseconds = inside * 1000 / perSecond;
    }
    return bytes;
}

// A dropped frame keeps its place in time: an empty video chunk, or in a DV stream one shorter than its
// frames, becomes the nearest good frame before it read again (after it, for dropped frames at the start),
// which every editing application accepts as a still frame. Reference records vary in size, so in a
// stream of small chunks only an empty chunk is a dropped frame.
//
// More than a second of dropped frames in a row is a gap, not a frame to repeat: it is left out, so a file
// of a few frames and millions of empty chunks is a few frames long. The audio stays whole; audio that lies
// inside a gap with frames after it would play under the frames after it, so the report says so and no
// conversion of the file is complete. In a DV stream a frame of the other TV system (120000 bytes in a
// 625/50 stream, 144000 in a 525/60 one) cannot be converted: it is repeated over like a dropped frame,
// counted as lost and named.
void CAviParse::ResolveDroppedFrames()
{
    const auto count = [](int64_t k, const char* one, const char* many) {
        return std::to_string(k) + " " + (k == 1 ? one : many);
    };
    for (size_t index = 0; index < m_info.streams.size(); ++index) {
        AviStreamInfo& st = m_info.streams[index];
        if (!IsFrameStream(st.fccType) || st.chunks.empty()) continue;
        uint32_t largest = 0;
        int64_t n625 = 0, n525 = 0, firstDv = -1;
        for (const AviChunkRef& c : st.chunks) {
            largest = std::max(largest, c.size);
            n625 += c.size == kDvFrameBytes625;
            n525 += c.size == kDvFrameBytes525;
            if (firstDv < 0 && (c.size == kDvFrameBytes625 || c.size == kDvFrameBytes525)) firstDv = c.size;
        }
        uint32_t whole = largest >= kSmallestDvFrame ? largest : 1;
        uint32_t other = 0;
        bool pal = false;
        if (n625 + n525 > 0) {
            // The system most of its frames have is the stream's; a tie goes to its first frame.
            pal = n625 != n525 ? n625 > n525 : firstDv == kDvFrameBytes625;
            whole = pal ? kDvFrameBytes625 : kDvFrameBytes525;
            if ((pal ? n525 : n625) > 0) other = pal ? kDvFrameBytes525 : kDvFrameBytes625;
        }
        const int64_t fps = FramesPerSecond(st);
        const bool counted = index == m_videoStream;

        std::vector<AviChunkRef> out;
        out.reserve(st.chunks.size());
        size_t good = SIZE_MAX;   // in out: the last good frame
        size_t leading = 0;       // entries at the start of out that wait for the first good frame
        int64_t frame = 0;        // the file's frame number of the entry at hand
        int64_t previousEnd = 0;  // where the video chunk before the one at hand ends
        int64_t growth = 0;
        struct Run {
            int64_t first = 0, count = 0, bytes = 0;
            uint32_t firstSize = 0;
            bool empty = true;
            // Its stretch of the file: from the end of the video chunk before it, since a frame's audio goes
            // in front of the frame, to the end of its last chunk.
            int64_t from = 0, to = 0;
        } run;
        int64_t gaps = 0, gapFrames = 0, firstGap = -1, firstGapCount = 0, gapAudio = 0, gapMs = 0;
        bool gapsEmpty = true;
        int64_t foreign = 0, firstForeign = -1;
        const auto standIn = [&] {
            if (good == SIZE_MAX) ++leading;
            const AviChunkRef g = good == SIZE_MAX ? AviChunkRef{} : out[good];
            out.push_back({g.offset, g.size, g.keyframe, true});
            growth += good == SIZE_MAX ? whole : g.size;
        };
        const auto endRun = [&](bool atEnd) {
            if (run.count == 0) return;
            if (run.count > fps) {
                ++gaps;
                gapFrames += run.count;
                gapsEmpty = gapsEmpty && run.empty;
                if (firstGap < 0) {
                    firstGap = run.first;
                    firstGapCount = run.count;
                }
                growth -= run.bytes + 8 * run.count;
                if (!atEnd) {
                    int64_t ms = 0;
                    gapAudio += AudioInside(run.from, run.to, ms);
                    gapMs += ms;
                }
                if (!m_info.damaged)
                    Damage(count(run.count, "empty chunk", "empty chunks") + " from frame " +
                           std::to_string(run.first) + ": a gap");
            } else {
                if (m_info.repeatedFrames == 0)
                    Damage("video frame " + std::to_string(run.first) + " holds " + std::to_string(run.firstSize) +
                           " bytes of " + std::to_string(largest) + ": a dropped frame");
                m_info.repeatedFrames += run.count;
                growth -= run.bytes;
                for (int64_t k = 0; k < run.count; ++k) standIn();
            }
            run = Run{};
        };
        for (const AviChunkRef& c : st.chunks) {
            const int64_t chunks = std::max<uint16_t>(c.emptyRun, 1);
            const bool isForeign = other != 0 && c.size == other;
            if (isForeign || c.size >= whole) endRun(false);
            if (isForeign) {
                if (firstForeign < 0) firstForeign = frame;
                ++foreign;
                growth -= c.size;
                standIn();
            } else if (c.size >= whole) {
                if (good == SIZE_MAX)
                    for (size_t k = 0; k < leading; ++k) out[k] = {c.offset, c.size, c.keyframe, true};
                out.push_back(c);
                out.back().emptyRun = 1;
                good = out.size() - 1;
            } else {
                if (run.count == 0) {
                    run.first = frame;
                    run.firstSize = c.size;
                    run.from = previousEnd;
                }
                run.count += chunks;
                run.bytes += c.size;
                run.empty = run.empty && c.size == 0;
                run.to = LastOffset(c) + c.size;
            }
            frame += chunks;
            previousEnd = LastOffset(c) + c.size;
        }
        endRun(true);
        if (good == SIZE_MAX) out.clear();  // nothing but dropped frames: nothing to show
        st.chunks = std::move(out);
        if (counted) m_info.targetGrowth += growth;
        m_info.gapFrames += gapFrames;

        if (gaps > 0) {
            m_frameNotes.push_back(
                {gapsEmpty ? DamageKind::EmptyGap : DamageKind::ShortGap, {firstGapCount, firstGap}, {}});
            if (gaps > 1) m_frameNotes.push_back({DamageKind::MoreGaps, {gaps - 1, gapFrames - firstGapCount}, {}});
            if (gapAudio > 0) {
                m_info.gapAudioBytes += gapAudio;
                m_frameNotes.push_back({gaps == 1 ? DamageKind::GapAudio : DamageKind::GapsAudio, {gapMs}, {}});
            }
        }
        if (foreign > 0) {
            m_info.otherSystemFrames += foreign;
            m_info.lostChunks += foreign;
            m_frameNotes.push_back({DamageKind::OtherSystemFrames, {foreign, firstForeign, pal ? 525 : 625}, {}});
            Damage(std::to_string(foreign) + " frames of the other TV system (" + (pal ? "NTSC" : "PAL") +
                   ") from frame " + std::to_string(firstForeign) + " are not converted");
        }
    }
}

void CAviParse::WriteReport(bool indexed, int64_t indexFrames)
{
    std::vector<DamageNote>& notes = m_info.report;
    notes = m_headerNotes;
    if (m_videoStream < m_info.streams.size()) {
        const auto frames = static_cast<int64_t>(m_info.streams[m_videoStream].chunks.size());
        if (m_sizesRepaired) notes.push_back({DamageKind::RiffWrapped, {}, {}});
        if (m_riffShortAt >= 0) notes.push_back({DamageKind::RiffShort, {m_riffShortAt}, {}});
        if (!indexed) {
            notes.push_back({DamageKind::NoIndex, {frames}, {}});
        } else if (m_indexDamaged) {
            notes.push_back({DamageKind::IndexDamaged, {m_indexDamageFrame, frames}, {}});
        } else if (m_info.recoveredChunks > 0) {
            notes.push_back({DamageKind::IndexEnds, {indexFrames, frames}, {}});
        }
        // The zeros after a RIFF that ended short are said with it.
        if (m_scan.zeroBlocks == 1 && m_scan.firstZeros != m_riffShortAt)
            notes.push_back({DamageKind::ZerosSkipped, {m_scan.zeroBytes, m_scan.firstZeros}, {}});
        if (m_scan.zeroBlocks > 1)
            notes.push_back(
                {DamageKind::ZeroBlocksSkipped, {m_scan.zeroBlocks, m_scan.zeroBytes, m_scan.firstZeros}, {}});
        notes.insert(notes.end(), m_frameNotes.begin(), m_frameNotes.end());
        if (m_info.repeatedFrames > 0) notes.push_back({DamageKind::RepeatedFrames, {m_info.repeatedFrames}, {}});
        if (m_unreadableChunks > 0) notes.push_back({DamageKind::UnreadableChunks, {m_unreadableChunks}, {}});
    }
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
            IndexDamage([&] { return name + " claims " + std::to_string(inUse) + " entries, holds " + std::to_string(count); });
        }
        int64_t prevEnd = 0;
        // An unusable index chunk loses only its own entries; the scan fills them in.
        for (size_t i = 0; i < count; ++i) {
            const uint64_t offset = ReadLe64(b.data() + kIndexHeaderSize + i * kSuperEntrySize);
            ReadStandardIndex(s, static_cast<uint32_t>(i), offset, prevEnd);
        }
    } else if (type == kIndexOfChunks && longsPerEntry == 2) {
        const size_t count = std::min<size_t>(inUse, room / kStdEntrySize);
        if (count < inUse) {
            IndexDamage([&] { return name + " claims " + std::to_string(inUse) + " entries, holds " + std::to_string(count); });
        }
        const std::vector<TableMark> before = TableSizes();
        if (AddStdEntries(s, ReadLe64(b.data() + 12), b.data() + kIndexHeaderSize, count, name, 0))
            KeepBlock(before, [&] { return name; });
    } else {
        Damage(name + " is of an unknown kind");
        return false;
    }
    return !m_info.streams[s].chunks.empty();
}

// One standard index chunk named by a super index entry. False: the chunk was unusable or cut short.
bool CAviParse::ReadStandardIndex(size_t s, uint32_t entry, uint64_t offset, int64_t& prevEnd)
{
    const std::string name = "stream " + std::to_string(s) + " indx entry " + std::to_string(entry);
    const auto length = static_cast<uint64_t>(m_length);
    if (length < 8 + kIndexHeaderSize || offset > length - 8 - kIndexHeaderSize) {
        IndexDamage([&] { return name + " points outside the file"; });
        return false;
    }
    const auto pos = static_cast<int64_t>(offset);
    // Index chunks of a stream follow each other in the file; one that goes back would repeat or loop.
    if (pos < prevEnd) {
        IndexDamage([&] { return name + " overlaps the previous index chunk"; });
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
        IndexDamage([&] { return name + " is not a standard index"; });
        return false;
    }
    const uint64_t available = std::min<uint64_t>(size, length - offset - 8);
    const uint64_t count = std::min<uint64_t>(inUse, (available - kIndexHeaderSize) / kStdEntrySize);
    bool whole = true;
    if (count < inUse) {
        IndexDamage([&] { return name + " claims " + std::to_string(inUse) + " entries, holds " + std::to_string(count); });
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
        const std::vector<TableMark> before = TableSizes();
        if (!AddStdEntries(s, base, block.data(), static_cast<size_t>(n), chunkName, static_cast<uint32_t>(done)) ||
            !KeepBlock(before, [&] { return chunkName; }))
            return false;
        at += static_cast<int64_t>(block.size());
        done += n;
    }
    return whole;
}

// False: so many entries were wrong that the rest of this index cannot be worth reading.
bool CAviParse::AddStdEntries(size_t s, uint64_t base, const uint8_t* p, size_t n, const std::string& where,
                              uint32_t first)
{
    size_t bad = 0;
    for (size_t i = 0; i < n; ++i, p += kStdEntrySize) {
        const uint32_t rawSize = ReadLe32(p + 4);
        const uint32_t size = rawSize & ~kNonKeyFrameBit;
        // base is checked first so that the sum cannot wrap.
        const uint64_t data = base > static_cast<uint64_t>(m_length) ? UINT64_MAX : base + ReadLe32(p);
        const EntryUse use = AddEntry(s, data, size, (rawSize & kNonKeyFrameBit) == 0,
                                      [&] { return where + " entry " + std::to_string(first + i); });
        if (!Tolerable(use, bad, [&] { return where + " entry " + std::to_string(first + i); })) return false;
    }
    return true;
}

bool CAviParse::TablesFromIdx1(const std::vector<bool>& want)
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
        if (probed > 0) IndexDamage([] { return std::string("idx1 offsets match no chunk"); });
        return false;
    }

    // 32-bit offsets wrap in an AVI 1 file past 4 GiB; entries are in file order, so an offset that falls
    // back by more than 2 GiB has wrapped.
    uint64_t high = 0;
    uint64_t lastOffset = 0;
    size_t bad = 0;
    for (int64_t done = 0; done < count && bad <= kMaxBadEntries;) {
        const int64_t n = std::min(count - done, blockEntries);
        if (done > 0) {
            block.resize(static_cast<size_t>(n) * kIdx1EntrySize);
            if (!Read(m_idx1.data + done * static_cast<int64_t>(kIdx1EntrySize), block.data(), block.size())) break;
        }
        const std::vector<TableMark> before = TableSizes();
        const uint8_t* e = block.data();
        for (int64_t i = 0; i < n; ++i, e += kIdx1EntrySize) {
            const uint32_t id = ReadLe32(e);
            if (!isSampleEntry(id)) continue;  // 'rec ' lists, ix## and ##ix, palette changes
            const auto s = static_cast<size_t>(StreamOf(id));
            if (s >= streams) {
                // A stream number no header describes: its data is lost, which the report must say. Such an
                // entry is only counted; it takes no part in following the offsets past 4 GiB.
                const uint64_t data = static_cast<uint64_t>(base) + high + ReadLe32(e + 8) + 8;
                const uint32_t size = ReadLe32(e + 12);
                const MoviList* movi =
                    data <= static_cast<uint64_t>(m_length) ? MoviAt(static_cast<int64_t>(data) - 8) : nullptr;
                if (IsSampleSuffix(SuffixOf(id)) && size != 0 && movi != nullptr &&
                    static_cast<int64_t>(data + size) <= movi->end)
                    AddStray(m_strayIndex, s);
                continue;
            }
            if (!want[s]) continue;
            uint64_t offset = high + ReadLe32(e + 8);
            if (offset + 0x80000000u < lastOffset) {
                high += uint64_t{1} << 32;
                offset += uint64_t{1} << 32;
            }
            lastOffset = offset;
            const uint64_t data = static_cast<uint64_t>(base) + offset + 8;
            const EntryUse use = AddEntry(s, data, ReadLe32(e + 12), (ReadLe32(e + 4) & kAviifKeyframe) != 0,
                                          [&] { return "idx1 entry " + std::to_string(done + i); });
            if (!Tolerable(use, bad, [&] { return "idx1 entry " + std::to_string(done + i); })) {
                bad = kMaxBadEntries + 1;
                break;
            }
        }
        if (!KeepBlock(before, [&] { return "idx1 block at entry " + std::to_string(done); })) break;
        done += n;
    }
    return std::any_of(m_info.streams.begin(), m_info.streams.end(),
                       [](const AviStreamInfo& st) { return !st.chunks.empty(); });
}

// Walks the stretches with the movi scan into m_scan, which keeps the stretches whose every chunk was seen.
void CAviParse::ScanStretches(const std::vector<MoviStretch>& stretches, const std::vector<bool>& want)
{
    ScanPlan plan{m_source, m_length, m_options.maxChunkSize, want, {}};
    for (const AviStreamInfo& st : m_info.streams) plan.types.push_back(st.fccType);
    m_scan = ScanMovi(plan, stretches, {m_options.scanThreads, m_options.scanRegionBytes});
    m_info.lostChunks += m_scan.lostChunks;
    if (m_scan.damaged) Damage(m_scan.damage);
}

std::vector<MoviStretch> CAviParse::WholeMovis() const
{
    std::vector<MoviStretch> all;
    for (const MoviList& movi : m_movis) all.push_back({movi.begin, movi.end, movi.end});
    return all;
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
