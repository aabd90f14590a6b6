// 16-byte GUIDs, FOURCC subtypes and the well-known media GUIDs.
#pragma once

#include <cstdint>
#include <string>

struct Guid {
    uint32_t Data1 = 0;
    uint16_t Data2 = 0;
    uint16_t Data3 = 0;
    uint8_t Data4[8] = {};

    friend constexpr bool operator==(const Guid& a, const Guid& b)
    {
        if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
        for (int i = 0; i < 8; ++i)
            if (a.Data4[i] != b.Data4[i]) return false;
        return true;
    }
    // "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}", for messages and test output.
    std::string ToString() const;
};

// The subtype of a FOURCC: the code as Data1, then 0000-0010-8000-00AA00389B71.
constexpr Guid FourccGuid(uint32_t fourcc)
{
    return Guid{fourcc, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
}
// The FOURCC of a GUID made by FourccGuid; 0 for any other GUID.
uint32_t GuidFourcc(const Guid& g);

constexpr Guid GUID_NULL{};
inline constexpr Guid MEDIATYPE_Video = FourccGuid(0x73646976);  // 'vids'
inline constexpr Guid MEDIATYPE_Audio = FourccGuid(0x73647561);  // 'auds'
inline constexpr Guid MEDIATYPE_Stream{0xE436EB83, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr Guid MEDIASUBTYPE_Avi{0xE436EB88, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr Guid MEDIASUBTYPE_dvsd = FourccGuid(0x64737664);  // 'dvsd'
inline constexpr Guid MEDIASUBTYPE_KDVC = FourccGuid(0x4356444B);  // 'KDVC'
inline constexpr Guid MEDIASUBTYPE_PCM = FourccGuid(0x00000001);
inline constexpr Guid FORMAT_VideoInfo{0x05589F80, 0xC356, 0x11CE, {0xBF, 0x01, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A}};
inline constexpr Guid FORMAT_WaveFormatEx{0x05589F81, 0xC356, 0x11CE, {0xBF, 0x01, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A}};
inline constexpr Guid TIME_FORMAT_MEDIA_TIME{0x7B785574, 0x8C82, 0x11CF, {0xBC, 0x0C, 0x00, 0xAA, 0x00, 0xAC, 0x74, 0xF6}};
inline constexpr Guid TIME_FORMAT_FRAME{0x7B785570, 0x8C82, 0x11CF, {0xBC, 0x0C, 0x00, 0xAA, 0x00, 0xAC, 0x74, 0xF6}};
