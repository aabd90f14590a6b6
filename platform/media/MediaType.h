// Media types (major type, subtype, flags, format block as bytes) and the three format structures the
// graph uses, read and written field by field in their little-endian layouts.
#pragma once

#include "platform/media/Guid.h"

#include <cstddef>
#include <cstdint>
#include <vector>

struct Rect {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
};

struct BitmapInfoHeader {
    static constexpr size_t kSize = 40;
    uint32_t biSize = kSize;
    int32_t biWidth = 0;
    int32_t biHeight = 0;
    uint16_t biPlanes = 1;
    uint16_t biBitCount = 0;
    uint32_t biCompression = 0;
    uint32_t biSizeImage = 0;
    int32_t biXPelsPerMeter = 0;
    int32_t biYPelsPerMeter = 0;
    uint32_t biClrUsed = 0;
    uint32_t biClrImportant = 0;

    // False when fewer than kSize bytes are given.
    static bool Read(const uint8_t* p, size_t n, BitmapInfoHeader& out);
    void Write(uint8_t* p) const;  // kSize bytes
};

struct VideoInfoHeader {
    static constexpr size_t kSize = 88;
    static constexpr size_t kBmiOffset = 48;
    static constexpr size_t kAvgTimePerFrameOffset = 40;
    Rect rcSource;
    Rect rcTarget;
    uint32_t dwBitRate = 0;
    uint32_t dwBitErrorRate = 0;
    int64_t AvgTimePerFrame = 0;
    BitmapInfoHeader bmiHeader;

    static bool Read(const uint8_t* p, size_t n, VideoInfoHeader& out);
    void Write(uint8_t* p) const;  // kSize bytes
};

struct WaveFormatEx {
    static constexpr size_t kSize = 18;
    static constexpr uint16_t kTagPcm = 1;
    uint16_t wFormatTag = kTagPcm;
    uint16_t nChannels = 0;
    uint32_t nSamplesPerSec = 0;
    uint32_t nAvgBytesPerSec = 0;
    uint16_t nBlockAlign = 0;
    uint16_t wBitsPerSample = 0;
    uint16_t cbSize = 0;

    // Accepts a 16-byte WAVEFORMAT too (cbSize 0).
    static bool Read(const uint8_t* p, size_t n, WaveFormatEx& out);
    void Write(uint8_t* p) const;  // kSize bytes
};

class CMediaType {
public:
    Guid majortype;
    Guid subtype;
    bool bFixedSizeSamples = true;
    bool bTemporalCompression = false;
    uint32_t lSampleSize = 1;
    Guid formattype;

    CMediaType() = default;

    const uint8_t* Format() const { return m_format.empty() ? nullptr : m_format.data(); }
    uint8_t* Format() { return m_format.empty() ? nullptr : m_format.data(); }
    uint32_t FormatLength() const { return static_cast<uint32_t>(m_format.size()); }
    const std::vector<uint8_t>& FormatBytes() const { return m_format; }

    void SetFormat(const uint8_t* p, size_t n) { m_format.assign(p, p + n); }
    void SetFormat(std::vector<uint8_t> bytes) { m_format = std::move(bytes); }
    uint8_t* AllocFormatBuffer(size_t n)
    {
        m_format.assign(n, 0);
        return Format();
    }
    // Frees the format block; the GUIDs and flags stay.
    void ResetFormatBuffer() { m_format.clear(); m_format.shrink_to_fit(); }

    void SetType(const Guid* g) { majortype = *g; }
    void SetSubtype(const Guid* g) { subtype = *g; }
    void SetFormatType(const Guid* g) { formattype = *g; }
    bool IsValid() const { return !(majortype == GUID_NULL); }

    friend bool operator==(const CMediaType& a, const CMediaType& b)
    {
        return a.majortype == b.majortype && a.subtype == b.subtype && a.formattype == b.formattype &&
               a.m_format == b.m_format;
    }

    // The VIDEOINFOHEADER of a FORMAT_VideoInfo type; false when the block is too short.
    bool GetVideoInfo(VideoInfoHeader& out) const;
    bool GetWaveFormat(WaveFormatEx& out) const;

private:
    std::vector<uint8_t> m_format;
};

// Frees a media type handed out by CMediaSample::GetMediaType.
void DeleteMediaType(CMediaType* mt);
