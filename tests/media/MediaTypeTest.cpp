// Byte layouts of the format structures and the GUID patterns.
#include "platform/media/ByteIo.h"
#include "platform/media/Guid.h"
#include "platform/media/MediaType.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

// Fixes the in-memory form of media types: GUID text, the 88-byte VideoInfoHeader and the 18-byte
// WaveFormatEx. The layout tests fill a structure, write it to bytes, compare with a hand-written
// golden array and read it back, then try a length one byte too short. Hex prints a mismatch as
// rows of 16 bytes, which makes the offset of a wrong field easy to find.
std::string Hex(const std::vector<uint8_t>& v)
{
    std::string s;
    char b[4];
    for (size_t i = 0; i < v.size(); ++i) {
        std::snprintf(b, sizeof b, "%02x", v[i]);
        s += b;
        s += (i % 16 == 15) ? "\n" : " ";
    }
    return s;
}

TEST(Guid, FourccSubtypesAndWellKnownValues)
{
    // The four characters are stored low byte first, so 'd' 'v' 's' 'd' (64 76 73 64) reads as the
    // number 64737664 in the first GUID group.
    EXPECT_EQ(MEDIASUBTYPE_dvsd.ToString(), "{64737664-0000-0010-8000-00AA00389B71}");
    EXPECT_EQ(MEDIASUBTYPE_KDVC.ToString(), "{4356444B-0000-0010-8000-00AA00389B71}");
    EXPECT_EQ(MEDIATYPE_Video.ToString(), "{73646976-0000-0010-8000-00AA00389B71}");
    EXPECT_EQ(MEDIATYPE_Audio.ToString(), "{73647561-0000-0010-8000-00AA00389B71}");
    EXPECT_EQ(FORMAT_VideoInfo.ToString(), "{05589F80-C356-11CE-BF01-00AA0055595A}");
    EXPECT_EQ(FORMAT_WaveFormatEx.ToString(), "{05589F81-C356-11CE-BF01-00AA0055595A}");
    EXPECT_EQ(FourccGuid(MakeFourcc("KDVC")), MEDIASUBTYPE_KDVC);
    EXPECT_EQ(GuidFourcc(MEDIASUBTYPE_dvsd), MakeFourcc("dvsd"));
    // This GUID does not carry the tail shared by the FOURCC GUIDs above, so there is no code to
    // extract and the answer is 0.
    EXPECT_EQ(GuidFourcc(FORMAT_VideoInfo), 0u);
}

TEST(MediaType, VideoInfoHeaderLayoutIsByteExact)
{
    VideoInfoHeader v;
    v.rcSource = {1, 2, 720, 576};
    v.rcTarget = {0, 0, 720, 576};
    v.dwBitRate = 28800000;
    v.dwBitErrorRate = 7;
    v.AvgTimePerFrame = 0x0000000100061A80;  // upper half set, so both halves must land
    v.bmiHeader.biWidth = 720;
    v.bmiHeader.biHeight = 576;
    v.bmiHeader.biBitCount = 24;
    v.bmiHeader.biCompression = MakeFourcc("dvsd");
    v.bmiHeader.biSizeImage = 144000;
    std::vector<uint8_t> bytes(VideoInfoHeader::kSize);
    v.Write(bytes.data());

    // Integers are little-endian: the bit rate 28800000 is 0x01B77400 and is stored as 00 74 B7
    // 01. The fields add up to 16 + 16 + 8 + 8 + 40 = 88 bytes.
    const std::vector<uint8_t> golden = {
        0x01, 0, 0, 0, 0x02, 0, 0, 0, 0xD0, 0x02, 0, 0, 0x40, 0x02, 0, 0,        // rcSource
        0, 0, 0, 0, 0, 0, 0, 0, 0xD0, 0x02, 0, 0, 0x40, 0x02, 0, 0,              // rcTarget
        0x00, 0x74, 0xB7, 0x01, 0x07, 0, 0, 0,                                   // bit rate, error rate
        0x80, 0x1A, 0x06, 0x00, 0x01, 0x00, 0x00, 0x00,                          // AvgTimePerFrame
        0x28, 0, 0, 0, 0xD0, 0x02, 0, 0, 0x40, 0x02, 0, 0, 0x01, 0x00, 0x18, 0x00,  // biSize .. biBitCount
        'd', 'v', 's', 'd', 0x80, 0x32, 0x02, 0x00,                              // compression, size image
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    ASSERT_EQ(bytes, golden) << Hex(bytes);

    VideoInfoHeader back;
    ASSERT_TRUE(VideoInfoHeader::Read(bytes.data(), bytes.size(), back));
    EXPECT_EQ(back.AvgTimePerFrame, v.AvgTimePerFrame);
    EXPECT_EQ(back.bmiHeader.biCompression, v.bmiHeader.biCompression);
    EXPECT_EQ(back.rcSource.left, 1);
    // 87 is one byte short of the full header, so Read must refuse it.
    EXPECT_FALSE(VideoInfoHeader::Read(bytes.data(), 87, back));
}

TEST(MediaType, WaveFormatReadsBothSizes)
{
    WaveFormatEx w;
    w.nChannels = 2;
    w.nSamplesPerSec = 48000;
    w.nAvgBytesPerSec = 192000;
    w.nBlockAlign = 4;
    w.wBitsPerSample = 16;
    std::vector<uint8_t> bytes(WaveFormatEx::kSize);
    w.Write(bytes.data());
    // The leading 01 00 comes from a field the test never sets, so the default is checked too.
    // 48000 is 0xBB80 and 192000 is 0x2EE00, both low byte first.
    const std::vector<uint8_t> golden = {0x01, 0, 0x02, 0, 0x80, 0xBB, 0, 0, 0x00, 0xEE, 0x02, 0, 0x04, 0, 0x10, 0, 0, 0};
    ASSERT_EQ(bytes, golden) << Hex(bytes);
    WaveFormatEx back;
    ASSERT_TRUE(WaveFormatEx::Read(bytes.data(), 16, back));  // WAVEFORMAT without cbSize
    EXPECT_EQ(back.nSamplesPerSec, 48000u);
    // The 16 bytes end before cbSize, which must then read as 0.
    EXPECT_EQ(back.cbSize, 0);
    EXPECT_FALSE(WaveFormatEx::Read(bytes.data(), 15, back));
}

TEST(MediaType, ResetFormatBufferKeepsTheGuids)
{
    CMediaType mt;
    mt.majortype = MEDIATYPE_Video;
    mt.subtype = MEDIASUBTYPE_dvsd;
    mt.formattype = FORMAT_VideoInfo;
    // Nothing is written into the block afterwards, yet GetVideoInfo has to succeed on it.
    mt.AllocFormatBuffer(VideoInfoHeader::kSize);
    VideoInfoHeader v;
    EXPECT_TRUE(mt.GetVideoInfo(v));
    mt.ResetFormatBuffer();
    EXPECT_EQ(mt.FormatLength(), 0u);
    EXPECT_EQ(mt.Format(), nullptr);
    EXPECT_EQ(mt.subtype, MEDIASUBTYPE_dvsd);
    // With the format block gone there is nothing to parse, even though the type still has its
    // GUIDs. Callers therefore need to check this result before using the header.
    EXPECT_FALSE(mt.GetVideoInfo(v));
}

}  // namespace
