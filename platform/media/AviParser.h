// Reads the structure of an AVI file into per-stream sample tables, without delivering anything.
// Sources of the tables, in order of preference: OpenDML indexes (indx -> ix## / ##ix across RIFF AVIX
// extents), idx1, or a scan of the movi lists. Every size, count and offset is checked against the
// file's length and against the movi lists; an index that is damaged, cut short or disagrees with the
// movi lists is cross-checked by a scan of them, and the tables hold every chunk either of the two found.
// Damage is reported; it never reads outside the file or loops, and tables hold only chunks that are there.
#pragma once

#include "platform/media/DamageNote.h"
#include "platform/system/ByteStream.h"

#include <cstdint>
#include <string>
#include <vector>

struct AviChunkRef {
    int64_t offset = 0;  // absolute file offset of the chunk's data (not its 8-byte header)
    uint32_t size = 0;   // bytes of data
    bool keyframe = true;
    // A dropped frame (an empty or short video chunk): offset and size are those of the nearest good frame
    // before it (after it, at the start), so that frame is read again and time keeps its place.
    bool repeated = false;
    // While the parser builds its tables an empty video entry stands for this many empty chunks in a row,
    // each header 8 bytes after the one before, so a flood of them costs one entry; 1 in finished tables.
    uint16_t emptyRun = 1;
};

struct AviStreamInfo {
    // From strh.
    uint32_t fccType = 0;  // 'vids', 'auds', ...
    uint32_t fccHandler = 0;
    uint32_t flags = 0;
    uint32_t initialFrames = 0;
    uint32_t scale = 0;
    uint32_t rate = 0;
    uint32_t start = 0;
    uint32_t length = 0;
    uint32_t suggestedBufferSize = 0;
    uint32_t quality = 0;
    uint32_t sampleSize = 0;
    // The whole strf chunk: BITMAPINFOHEADER (+ extra such as DVINFO) for video, WAVEFORMATEX for audio.
    std::vector<uint8_t> format;
    // Every data chunk of the stream, in stream order.
    std::vector<AviChunkRef> chunks;
    // strh or strf could not be read and the fields above were rebuilt from the stream's chunks (DV frames,
    // PCM audio at a DV rate) or from the part of the header that was left.
    bool headerRecovered = false;
};

enum class AviIndexSource { OpenDml, Idx1, Scan };

enum class AviParseStatus {
    Ok,           // tables built (possibly cut short by damage: see damaged / damage)
    ReadFailed,   // the source could not be read at all
    NotAvi,       // not a RIFF 'AVI ' file
    BadHeader,    // hdrl missing, truncated or inconsistent beyond use (no stream with a usable format)
    Damaged,      // strict mode only: damage that would otherwise be tolerated (see AviFileInfo::damage)
};

struct AviParseOptions {
    // Strict: tolerated damage (an index entry out of range, a truncated movi, a list that overruns
    // its parent) becomes a failure instead of a shortened table. For tests and fuzzing.
    bool strict = false;
    // Upper bound for one chunk's size; larger entries are damage.
    uint32_t maxChunkSize = 64u * 1024 * 1024;
    // Upper bound for streams in a file.
    uint32_t maxStreams = 16;
    // The movi scan walks regions of at least scanRegionBytes side by side on up to scanThreads threads when
    // the source allows reads from several threads; the tables are those of one walk. 1: one walk.
    unsigned scanThreads = 8;
    int64_t scanRegionBytes = 32 << 20;
};

struct AviFileInfo {
    // From avih.
    uint32_t microSecPerFrame = 0;
    uint32_t avihFlags = 0;
    uint32_t avihTotalFrames = 0;  // first RIFF only in an OpenDML file
    uint32_t width = 0;
    uint32_t height = 0;
    // From dmlh, 0 when absent.
    uint32_t odmlTotalFrames = 0;

    std::vector<AviStreamInfo> streams;
    AviIndexSource indexSource = AviIndexSource::Scan;
    int riffCount = 0;  // RIFF AVI plus RIFF AVIX extents seen
    bool hasIdx1 = false;  // an idx1 chunk follows the first movi (whether or not the tables came from it)

    bool damaged = false;  // something was cut short or ignored
    std::string damage;    // what, for the first damage found (empty when none)

    // What the tables had to recover, the findings of the user's damage line in order ("index damaged at
    // frame 100; 200 frames recovered from the movi list"); empty when the tables hold the file as its index
    // describes it.
    std::vector<DamageNote> report;
    int64_t recoveredChunks = 0;  // chunks the index lacked or had wrong, taken from the movi scan
    int64_t repeatedFrames = 0;   // dropped frames that repeat a neighbour
    // Chunks the file holds whose data no conversion carries, so no conversion of the file is complete:
    // chunks that could not be read (a size past the end or over the limit; the chunks after them are still
    // in the tables), frames of the other TV system, and the chunks of a stream whose header is lost.
    int64_t lostChunks = 0;
    int64_t otherSystemFrames = 0;  // frames of the other TV system (NTSC in PAL, PAL in NTSC); in lostChunks
    // Runs of more than a second of empty (or short) video chunks are gaps: left out of the tables instead
    // of a second or more of one frame repeated, so a flood of empty chunks never becomes a huge target.
    int64_t gapFrames = 0;
    // Audio that lies inside gaps that frames follow: every byte is still in the tables, but the sound after
    // such a gap runs late by its length, so no conversion of the file is complete either.
    int64_t gapAudioBytes = 0;
    // Bytes a whole conversion of the tables writes beyond the chunks the file holds: a repeated frame adds
    // its size; what a dropped chunk, a gap or a frame of the other system held is taken off.
    int64_t targetGrowth = 0;
};

AviParseStatus ParseAvi(IByteSource& source, AviFileInfo& info, const AviParseOptions& options = {});
const char* AviParseStatusText(AviParseStatus status);
