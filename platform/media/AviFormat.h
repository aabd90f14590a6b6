// The RIFF/AVI/OpenDML identifiers and layout constants that the parser and the writer share.
#pragma once

#include "platform/media/ByteIo.h"

#include <cstddef>
#include <cstdint>

namespace avi {

constexpr uint32_t kFccRiff = MakeFourcc("RIFF");
constexpr uint32_t kFccList = MakeFourcc("LIST");
constexpr uint32_t kFccAvi = MakeFourcc("AVI ");
constexpr uint32_t kFccAvix = MakeFourcc("AVIX");
constexpr uint32_t kFccHdrl = MakeFourcc("hdrl");
constexpr uint32_t kFccAvih = MakeFourcc("avih");
constexpr uint32_t kFccStrl = MakeFourcc("strl");
constexpr uint32_t kFccStrh = MakeFourcc("strh");
constexpr uint32_t kFccStrf = MakeFourcc("strf");
constexpr uint32_t kFccIndx = MakeFourcc("indx");
constexpr uint32_t kFccOdml = MakeFourcc("odml");
constexpr uint32_t kFccDmlh = MakeFourcc("dmlh");
constexpr uint32_t kFccJunk = MakeFourcc("JUNK");
constexpr uint32_t kFccIdit = MakeFourcc("IDIT");  // digitizing date, in hdrl
constexpr uint32_t kFccInfo = MakeFourcc("INFO");
constexpr uint32_t kFccIcrd = MakeFourcc("ICRD");  // creation date, in LIST INFO
constexpr uint32_t kFccMovi = MakeFourcc("movi");
constexpr uint32_t kFccIdx1 = MakeFourcc("idx1");
constexpr uint32_t kFccRec = MakeFourcc("rec ");
constexpr uint32_t kFccVids = MakeFourcc("vids");
constexpr uint32_t kFccAuds = MakeFourcc("auds");
constexpr uint32_t kFccIavs = MakeFourcc("iavs");  // a type-1 DV AVI's one interleaved stream

constexpr uint32_t kAvifHasIndex = 0x10;
constexpr uint32_t kAvifIsInterleaved = 0x100;
constexpr uint32_t kAvifTrustCkType = 0x800;
constexpr uint32_t kAviifKeyframe = 0x10;

// OpenDML index chunks: a 24-byte header, then entries of 16 bytes (super index) or 8 (standard index).
constexpr uint8_t kIndexOfIndexes = 0x00;
constexpr uint8_t kIndexOfChunks = 0x01;
constexpr size_t kIndexHeaderSize = 24;
constexpr size_t kSuperEntrySize = 16;
constexpr size_t kStdEntrySize = 8;
constexpr size_t kIdx1EntrySize = 16;
constexpr uint32_t kNonKeyFrameBit = 0x80000000u;

// The two digits of a stream's number as they lead a chunk id ("01wb") or end an index id ("ix01").
constexpr uint32_t StreamDigits(size_t stream)
{
    return static_cast<uint32_t>('0' + stream / 10 % 10) | (static_cast<uint32_t>('0' + stream % 10) << 8);
}
// The data chunk id of stream s: "00dc" for the video, "01wb", "02wb", ... for audio.
constexpr uint32_t StreamChunkId(size_t stream, bool video)
{
    return StreamDigits(stream) | (video ? MakeFourcc("\0\0dc") : MakeFourcc("\0\0wb"));
}
// The chunk ids of DV frames in segment files and in reference AVIs: compressed ("00dc") and raw ("00db").
constexpr uint32_t kFcc00dc = StreamChunkId(0, true);
constexpr uint32_t kFcc00db = MakeFourcc("00db");
constexpr uint32_t StreamIndexId(size_t stream) { return MakeFourcc("ix\0\0") | (StreamDigits(stream) << 16); }

// Reading chunk ids, for the parser and its movi scan. The stream number of a chunk id, the inverse of
// StreamDigits: two ASCII digits at its start, or -1.
constexpr int StreamOf(uint32_t id)
{
    const int d0 = static_cast<int>(id & 0xFF) - '0';
    const int d1 = static_cast<int>((id >> 8) & 0xFF) - '0';
    if (d0 < 0 || d0 > 9 || d1 < 0 || d1 > 9) return -1;
    return d0 * 10 + d1;
}

// The two characters after the stream number ("dc", "wb", ...), as a 16-bit value.
constexpr uint16_t SuffixOf(uint32_t id) { return static_cast<uint16_t>(id >> 16); }
constexpr uint16_t Suffix(const char (&s)[3])
{
    return static_cast<uint16_t>(static_cast<uint8_t>(s[0]) | (static_cast<uint8_t>(s[1]) << 8));
}

// "__" is the interleaved audio-video chunk of a type-1 DV AVI.
constexpr bool IsSampleSuffix(uint16_t s)
{
    return s == Suffix("dc") || s == Suffix("db") || s == Suffix("wb") || s == Suffix("__");
}

// A type-1 DV AVI's one stream of whole DV frames ("iavs", also seen as "ivas").
constexpr bool IsInterleavedDvStream(uint32_t fccType) { return fccType == kFccIavs || fccType == MakeFourcc("ivas"); }

// A stream whose chunks are frames: video, or a type-1 DV stream. An empty chunk of such a stream is a
// dropped frame that keeps its place in time.
constexpr bool IsFrameStream(uint32_t fccType) { return fccType == kFccVids || IsInterleavedDvStream(fccType); }

}  // namespace avi
