// Field-by-field reading and writing of BITMAPINFOHEADER, VIDEOINFOHEADER and WAVEFORMATEX.
#include "platform/media/MediaType.h"

#include "platform/media/ByteIo.h"

// Converts the three format structures to and from little-endian byte blocks one field at a time,
// so struct padding plays no part. Each Read tests the length before it touches its output, which
// therefore stays unchanged on failure; field values are not checked. Each Write takes no length,
// so the caller must supply kSize bytes. CMediaType's getters hand their stored block to these
// readers once formattype matches.
bool BitmapInfoHeader::Read(const uint8_t* p, size_t n, BitmapInfoHeader& o)
{
    if (p == nullptr || n < kSize) return false;
    o.biSize = ReadLe32(p);
    o.biWidth = static_cast<int32_t>(ReadLe32(p + 4));
    // The cast restores the sign: a stored 0xFFFFFF10 becomes -240, the form a top-down bitmap
    // uses.
    o.biHeight = static_cast<int32_t>(ReadLe32(p + 8));
    o.biPlanes = ReadLe16(p + 12);
    o.biBitCount = ReadLe16(p + 14);
    o.biCompression = ReadLe32(p + 16);
    o.biSizeImage = ReadLe32(p + 20);
    o.biXPelsPerMeter = static_cast<int32_t>(ReadLe32(p + 24));
    o.biYPelsPerMeter = static_cast<int32_t>(ReadLe32(p + 28));
    o.biClrUsed = ReadLe32(p + 32);
    o.biClrImportant = ReadLe32(p + 36);
    return true;
}

void BitmapInfoHeader::Write(uint8_t* p) const
{
    WriteLe32(p, biSize);
    WriteLe32(p + 4, static_cast<uint32_t>(biWidth));
    WriteLe32(p + 8, static_cast<uint32_t>(biHeight));
    WriteLe16(p + 12, biPlanes);
    WriteLe16(p + 14, biBitCount);
    WriteLe32(p + 16, biCompression);
    WriteLe32(p + 20, biSizeImage);
    WriteLe32(p + 24, static_cast<uint32_t>(biXPelsPerMeter));
    WriteLe32(p + 28, static_cast<uint32_t>(biYPelsPerMeter));
    WriteLe32(p + 32, biClrUsed);
    WriteLe32(p + 36, biClrImportant);
}

static void ReadRect(const uint8_t* p, Rect& r)
{
    r.left = static_cast<int32_t>(ReadLe32(p));
    r.top = static_cast<int32_t>(ReadLe32(p + 4));
    r.right = static_cast<int32_t>(ReadLe32(p + 8));
    r.bottom = static_cast<int32_t>(ReadLe32(p + 12));
}

static void WriteRect(uint8_t* p, const Rect& r)
{
    WriteLe32(p, static_cast<uint32_t>(r.left));
    WriteLe32(p + 4, static_cast<uint32_t>(r.top));
    WriteLe32(p + 8, static_cast<uint32_t>(r.right));
    WriteLe32(p + 12, static_cast<uint32_t>(r.bottom));
}

bool VideoInfoHeader::Read(const uint8_t* p, size_t n, VideoInfoHeader& o)
{
    if (p == nullptr || n < kSize) return false;
    ReadRect(p, o.rcSource);
    ReadRect(p + 16, o.rcTarget);
    o.dwBitRate = ReadLe32(p + 32);
    o.dwBitErrorRate = ReadLe32(p + 36);
    o.AvgTimePerFrame = static_cast<int64_t>(ReadLe64(p + kAvgTimePerFrameOffset));
    // The length test above leaves at least 88 - 48 = 40 bytes here, exactly what BitmapInfoHeader
    // needs, so this last step cannot fail with the other fields already filled.
    return BitmapInfoHeader::Read(p + kBmiOffset, n - kBmiOffset, o.bmiHeader);
}

void VideoInfoHeader::Write(uint8_t* p) const
{
    WriteRect(p, rcSource);
    WriteRect(p + 16, rcTarget);
    WriteLe32(p + 32, dwBitRate);
    WriteLe32(p + 36, dwBitErrorRate);
    WriteLe64(p + kAvgTimePerFrameOffset, static_cast<uint64_t>(AvgTimePerFrame));
    bmiHeader.Write(p + kBmiOffset);
}

bool WaveFormatEx::Read(const uint8_t* p, size_t n, WaveFormatEx& o)
{
    if (p == nullptr || n < 16) return false;
    o.wFormatTag = ReadLe16(p);
    o.nChannels = ReadLe16(p + 2);
    o.nSamplesPerSec = ReadLe32(p + 4);
    o.nAvgBytesPerSec = ReadLe32(p + 8);
    o.nBlockAlign = ReadLe16(p + 12);
    o.wBitsPerSample = ReadLe16(p + 14);
    // A block of 16 or 17 bytes has no complete cbSize, so it is set to 0 explicitly; o may still
    // hold a value from earlier use.
    o.cbSize = n >= kSize ? ReadLe16(p + 16) : 0;
    return true;
}

void WaveFormatEx::Write(uint8_t* p) const
{
    WriteLe16(p, wFormatTag);
    WriteLe16(p + 2, nChannels);
    WriteLe32(p + 4, nSamplesPerSec);
    WriteLe32(p + 8, nAvgBytesPerSec);
    WriteLe16(p + 12, nBlockAlign);
    WriteLe16(p + 14, wBitsPerSample);
    // Written even for a structure that was read from a 16-byte block, so the buffer must always
    // hold 18 bytes.
    WriteLe16(p + 16, cbSize);
}

bool CMediaType::GetVideoInfo(VideoInfoHeader& out) const
{
    // Testing formattype first keeps another structure's bytes from being read as a video header.
    // An empty block makes Format() null, which Read refuses.
    return formattype == FORMAT_VideoInfo && VideoInfoHeader::Read(Format(), m_format.size(), out);
}

bool CMediaType::GetWaveFormat(WaveFormatEx& out) const
{
    return formattype == FORMAT_WaveFormatEx && WaveFormatEx::Read(Format(), m_format.size(), out);
}

void DeleteMediaType(CMediaType* mt) { delete mt; }
