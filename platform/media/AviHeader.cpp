// Field by field layout of avih, strh, strf, indx and dmlh, in the order and sizes readers expect.
#include "platform/media/AviHeader.h"

#include "platform/media/AviFormat.h"
#include "platform/media/ByteIo.h"

#include <algorithm>
#include <cstdio>

namespace {

using namespace avi;

constexpr uint32_t kDmlhBytes = 248;
constexpr int64_t kMoviAlignment = 2048;
// IDIT (8 + 26) and LIST INFO with ICRD (12 + 8 + 11 + 1 pad): the texts have fixed widths.
constexpr size_t kDigitizingDateBytes = 26;
constexpr size_t kCreationDateBytes = 11;
constexpr int64_t kDateRoom = 8 + kDigitizingDateBytes + 12 + 8 + kCreationDateBytes + 1;

uint32_t Clamp32(uint64_t v) { return static_cast<uint32_t>(std::min<uint64_t>(v, 0xFFFFFFFFu)); }
// Negative sizes become 0: with moviEnd still at its default of 0, the movi size computed below
// would be negative.
uint32_t Size32(int64_t v) { return static_cast<uint32_t>(std::clamp<int64_t>(v, 0, 0xFFFFFFFFLL)); }

// Writes a 24-byte index header, the entries in use and zeros for the rest, so the chunk keeps its
// size while entries are added. superInUse[s] must not exceed superIndexEntries, because the
// unsigned difference in the last Zeros would wrap.
void PutSuperIndex(CRiffBuilder& w, uint32_t chunkId, const AviHeaderFacts& f, size_t s)
{
    w.OpenChunk(kFccIndx);
    w.U16(4);  // wLongsPerEntry
    w.U8(0);
    w.U8(kIndexOfIndexes);
    w.U32(static_cast<uint32_t>(f.superInUse[s]));
    w.U32(chunkId);
    w.Zeros(12);
    for (size_t i = 0; i < f.superInUse[s]; ++i) {
        w.U64(static_cast<uint64_t>(f.superEntries[s][i].offset));
        w.U32(f.superEntries[s][i].size);
        w.U32(f.superEntries[s][i].duration);
    }
    w.Zeros(kSuperEntrySize * (f.superIndexEntries - f.superInUse[s]));
    w.Close();
}

// A text chunk with its terminating NUL, of exactly `bytes` bytes.
void PutText(CRiffBuilder& w, uint32_t id, const std::string& text, size_t bytes)
{
    w.OpenChunk(id);
    // Text longer than bytes - 1 is cut, so at least one NUL always follows it.
    w.Bytes(text.data(), std::min(text.size(), bytes - 1));
    w.Zeros(bytes - std::min(text.size(), bytes - 1));
    w.Close();
}

void PutFormat(CRiffBuilder& w, const std::vector<uint8_t>& format)
{
    w.OpenChunk(kFccStrf);
    w.Bytes(format.data(), format.size());
    w.Close();
}

}  // namespace

void CRiffBuilder::OpenChunk(uint32_t id)
{
    U32(id);
    // Remembers where the size field is, not the id, so Close can patch it without searching.
    m_open.push_back(m_out.size());
    U32(0);
}

void CRiffBuilder::OpenList(uint32_t id, uint32_t type)
{
    OpenChunk(id);
    U32(type);
}

// Closes the innermost open list or chunk; each call needs a matching open. The size leaves out
// the pad byte: 11 bytes of ICRD text give a size of 11 and one zero after it. An enclosing list
// closed later does count that pad.
void CRiffBuilder::Close()
{
    const size_t at = m_open.back();
    m_open.pop_back();
    SetSizeAt(at, static_cast<uint32_t>(m_out.size() - at - 4));
    if ((m_out.size() - at) & 1) U8(0);
}

void CRiffBuilder::SetSizeAt(size_t at, uint32_t size) { WriteLe32(m_out.data() + at, size); }

void CRiffBuilder::U16(uint16_t v)
{
    uint8_t b[2];
    WriteLe16(b, v);
    Bytes(b, 2);
}

void CRiffBuilder::U32(uint32_t v)
{
    uint8_t b[4];
    WriteLe32(b, v);
    Bytes(b, 4);
}

void CRiffBuilder::U64(uint64_t v)
{
    uint8_t b[8];
    WriteLe64(b, v);
    Bytes(b, 8);
}

void CRiffBuilder::Bytes(const void* p, size_t n)
{
    const auto* b = static_cast<const uint8_t*>(p);
    m_out.insert(m_out.end(), b, b + n);
}

// Lays out the whole area from the facts in one pass. The rate must not be 0, and videoFormat and
// each audio format must point to a format block. The per-stream arrays hold kAviMaxStreams
// entries, so f.audio may have at most 8.
AviHeaderArea BuildAviHeader(const AviHeaderFacts& f)
{
    AviHeaderArea area;
    CRiffBuilder w(area.bytes);
    const std::vector<uint8_t>& videoFormat = *f.videoFormat;
    uint32_t largest = f.videoSuggested;
    for (const AviAudioHeaderFacts& a : f.audio) largest = std::max(largest, a.suggested);

    // The RIFF and movi lists stay open past the header area; their sizes come from the counts.
    w.OpenList(kFccRiff, kFccAvi);
    // The RIFF id fills bytes 0 to 3, so its size field is at offset 4.
    const size_t riffSize = 4;
    w.OpenList(kFccList, kFccHdrl);

    w.OpenChunk(kFccAvih);
    // Microseconds per frame, rounded to nearest: 30000/1001 gives 1001015000 / 30000 = 33367.
    w.U32(Clamp32((uint64_t{1000000} * f.scale + f.rate / 2) / f.rate));
    w.U32(f.maxBytesPerSec);
    w.U32(0);  // dwPaddingGranularity
    w.U32(kAvifHasIndex | kAvifIsInterleaved | kAvifTrustCkType);
    // avih counts only the first RIFF's frames; strh and dmlh below carry the count for the whole
    // file.
    w.U32(f.firstRiffFrames);
    w.U32(0);  // dwInitialFrames
    w.U32(static_cast<uint32_t>(1 + f.audio.size()));
    // The largest chunk of any stream plus its 8-byte header, added in 64 bits so that it
    // saturates instead of wrapping.
    w.U32(Clamp32(uint64_t{largest} + 8));
    w.U32(static_cast<uint32_t>(f.width));
    w.U32(static_cast<uint32_t>(f.height));
    w.Zeros(16);
    w.Close();

    w.OpenList(kFccList, kFccStrl);
    w.OpenChunk(kFccStrh);
    w.U32(kFccVids);
    w.U32(f.videoFourcc);
    w.U32(0);  // dwFlags
    w.U16(0);  // wPriority
    w.U16(0);  // wLanguage
    w.U32(0);  // dwInitialFrames
    w.U32(f.scale);
    w.U32(f.rate);
    w.U32(0);  // dwStart
    w.U32(f.frames);
    w.U32(f.videoSuggested);
    w.U32(0xFFFFFFFFu);  // dwQuality: default
    w.U32(0);            // dwSampleSize: chunks vary
    w.U16(0);
    w.U16(0);
    w.U16(static_cast<uint16_t>(f.width));
    w.U16(static_cast<uint16_t>(f.height));
    w.Close();
    PutFormat(w, videoFormat);
    PutSuperIndex(w, StreamChunkId(0, true), f, 0);
    w.Close();

    // Stream 0 is the video, so stream s takes its facts from audio[s - 1] but its index entries
    // from slot s.
    for (size_t s = 1; s <= f.audio.size(); ++s) {
        const AviAudioHeaderFacts& a = f.audio[s - 1];
        w.OpenList(kFccList, kFccStrl);
        w.OpenChunk(kFccStrh);
        w.U32(kFccAuds);
        w.U32(0);  // fccHandler
        w.U32(0);
        w.U16(0);
        w.U16(0);
        w.U32(0);
        // Scale and rate in bytes make one block the unit of time: 4-byte blocks at 192000 bytes
        // per second give 48000 units per second. The length below is counted in the same unit.
        w.U32(a.blockAlign);
        w.U32(a.avgBytesPerSec);
        w.U32(0);
        w.U32(a.sampleFrames);
        w.U32(a.suggested);
        w.U32(0xFFFFFFFFu);
        w.U32(a.blockAlign);
        w.Zeros(8);
        w.Close();
        PutFormat(w, *a.format);
        PutSuperIndex(w, StreamChunkId(s, false), f, s);
        w.Close();
    }

    w.OpenList(kFccList, kFccOdml);
    w.OpenChunk(kFccDmlh);
    w.U32(f.frames);
    w.Zeros(kDmlhBytes - 4);
    w.Close();
    w.Close();
    // The dates come from the first frame, which arrives after the area was first laid out: their room is
    // kept either way.
    const int64_t datesPos = static_cast<int64_t>(w.Size());
    // IDIT belongs inside hdrl and so comes before its Close; LIST INFO follows as a sibling of
    // hdrl.
    if (f.recorded) PutText(w, kFccIdit, AviDigitizingDate(*f.recorded), kDigitizingDateBytes);
    w.Close();  // hdrl
    if (f.recorded) {
        w.OpenList(kFccList, kFccInfo);
        PutText(w, kFccIcrd, AviCreationDate(*f.recorded), kCreationDateBytes);
        w.Close();
    }

    // JUNK up to the boundary where movi starts.
    const int64_t junkPos = static_cast<int64_t>(w.Size());
    // Counted from datesPos, not junkPos, so movi starts at the same place with or without dates.
    // With datesPos 3000, 66 bytes of dates and 8 of JUNK header end at 3074, which rounds up to
    // 4096; JUNK then holds 1022 zeros with dates and 1088 without.
    area.moviListPos = (datesPos + kDateRoom + 8 + kMoviAlignment - 1) / kMoviAlignment * kMoviAlignment;
    w.OpenChunk(kFccJunk);
    w.Zeros(static_cast<size_t>(area.moviListPos - junkPos - 8));
    w.Close();

    // Neither movi nor the RIFF is closed, since Close would size them by the header alone. Both
    // sizes are patched from the facts instead, less the 8 bytes of id and size.
    w.OpenList(kFccList, kFccMovi);
    w.SetSizeAt(static_cast<size_t>(area.moviListPos) + 4, Size32(f.moviEnd - area.moviListPos - 8));
    w.SetSizeAt(riffSize, Size32(f.firstRiffEnd - 8));
    return area;
}

std::string AviDigitizingDate(const DvRecordingTime& t)
{
    static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // 1970-01-01 was a Thursday; the reader's years start in 1975.
    const int64_t days = DvRecordingSeconds(t) / 86400;
    // Day 0 gives index 4, "Thu"; 2004-05-06 is day 12544, and 12548 % 7 is 4 as well. The second
    // remainder keeps the index in range for days before 1970.
    const int64_t weekday = ((days + 4) % 7 + 7) % 7;
    // A month outside 1 to 12 is taken as January, which keeps the table lookup in bounds. The
    // remainders below hold each number to its width, so the text stays at 25 characters.
    const unsigned month = t.month >= 1 && t.month <= 12 ? t.month : 1;
    char text[64];
    std::snprintf(text, sizeof text, "%s %s %02u %02u:%02u:%02u %04u\n", kDays[weekday], kMonths[month - 1],
                  unsigned{t.day} % 100, unsigned{t.hour} % 100, unsigned{t.minute} % 100, unsigned{t.second} % 100,
                  unsigned{t.year} % 10000);
    return text;
}

// Ten characters, which with the NUL fill kCreationDateBytes exactly.
std::string AviCreationDate(const DvRecordingTime& t)
{
    char text[32];
    std::snprintf(text, sizeof text, "%04u-%02u-%02u", unsigned{t.year} % 10000, unsigned{t.month} % 100,
                  unsigned{t.day} % 100);
    return text;
}
