// The header area of a DV AVI written by CAviWriter: RIFF 'AVI ', LIST hdrl (avih, one strl per stream with
// its reserved indx, odml/dmlh, and IDIT when the recording date is known), LIST INFO with ICRD beside it,
// JUNK up to a 2 KiB boundary and the head of LIST movi. Lists and chunks are opened and closed, and each
// size is patched once when its list closes.
#pragma once

#include "platform/media/DvFrameMetadata.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Places a RIFF tree into bytes: Open* reserves a size that Close() fills in from what was put in between.
class CRiffBuilder {
public:
    explicit CRiffBuilder(std::vector<uint8_t>& out) : m_out(out) {}
    void OpenChunk(uint32_t id);
    void OpenList(uint32_t id, uint32_t type);  // LIST or RIFF with its form type
    void Close();                              // pads an odd chunk to an even length
    void U8(uint8_t v) { m_out.push_back(v); }
    void U16(uint16_t v);
    void U32(uint32_t v);
    void U64(uint64_t v);
    void Bytes(const void* p, size_t n);
    void Zeros(size_t n) { m_out.insert(m_out.end(), n, 0); }
    size_t Size() const { return m_out.size(); }
    // Overwrites the size field of the list or chunk opened at 'at' (for a list left open on purpose).
    void SetSizeAt(size_t at, uint32_t size);

private:
    std::vector<uint8_t>& m_out;
    std::vector<size_t> m_open;  // offsets of the size fields of open lists and chunks
};

struct AviSuperEntry {
    int64_t offset;  // the ix## chunk header
    uint32_t size;   // the whole ix## chunk with its header
    uint32_t duration;
};

// The video stream and at most this many audio streams.
constexpr size_t kAviMaxStreams = 9;

// One audio stream's strl, as far as the writer has taken the file.
struct AviAudioHeaderFacts {
    const std::vector<uint8_t>* format = nullptr;  // WAVEFORMATEX
    uint32_t blockAlign = 0;
    uint32_t avgBytesPerSec = 0;
    uint32_t sampleFrames = 0;
    uint32_t suggested = 1;
};

// What the header says; every count describes the file as far as the writer has taken it.
struct AviHeaderFacts {
    // Streams.
    uint32_t videoFourcc = 0;
    uint32_t rate = 0;
    uint32_t scale = 0;
    int32_t width = 0;
    int32_t height = 0;
    const std::vector<uint8_t>* videoFormat = nullptr;  // BITMAPINFOHEADER (+ DVINFO), biCompression set
    std::vector<AviAudioHeaderFacts> audio;              // streams 1, 2, ...; empty: video only
    uint32_t superIndexEntries = 0;  // reserved per stream
    // Counts.
    int64_t firstRiffEnd = 0;  // end of the first RIFF
    int64_t moviEnd = 0;       // end of the first RIFF's movi list
    uint32_t firstRiffFrames = 0;
    uint32_t frames = 0;
    uint32_t videoSuggested = 1;
    uint32_t maxBytesPerSec = 1;
    // By stream: the video, then each audio stream.
    const AviSuperEntry* superEntries[kAviMaxStreams] = {};
    size_t superInUse[kAviMaxStreams] = {};
    // The recording date and time of the file's first frame: IDIT and ICRD. Without it the room they take
    // is JUNK, so the area has the same size either way.
    std::optional<DvRecordingTime> recorded;
};

struct AviHeaderArea {
    std::vector<uint8_t> bytes;  // everything before the first chunk of movi
    int64_t moviListPos = 0;     // the first RIFF's 'LIST' of movi
};

// The layout depends only on the streams, so every build of one file has the same size.
AviHeaderArea BuildAviHeader(const AviHeaderFacts& facts);

// IDIT's text as DV capture programs wrote it, C's asctime form with a two-digit day ("Thu May 06
// 07:08:09 2004\n"), which ffmpeg's AVI reader takes as creation_time and mediainfo as the mastered date
// (a blank-padded day reaches it as "2004-05- 6"); always 25 characters (the chunk adds a NUL).
std::string AviDigitizingDate(const DvRecordingTime& time);
// ICRD's text: "YYYY-MM-DD".
std::string AviCreationDate(const DvRecordingTime& time);
