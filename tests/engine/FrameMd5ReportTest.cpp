// The framemd5 report from chunk digests, against lines written out by hand: how each stream's chunks
// become packets (a video chunk one packet; PCM cut at 1024 samples, samples of 32 bytes or more one
// each, a sample size of 1 or less whole chunks), their dts and durations in the stream's time base,
// and the interleave by time with ties in stream order. That these are ffmpeg's own lines for our files
// is checked against ffmpeg in tests/cli/FixityInteropTest.cpp.
#include "engine/FrameMd5Report.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// WAVEFORMATEX of PCM.
std::vector<uint8_t> Pcm(uint16_t channels, uint32_t rate, uint16_t bits)
{
    const uint16_t block = static_cast<uint16_t>(channels * bits / 8);
    const uint32_t bytesPerSecond = rate * block;
    std::vector<uint8_t> f(18, 0);
    const auto put16 = [&](size_t at, uint16_t v) { f[at] = v & 0xFF, f[at + 1] = static_cast<uint8_t>(v >> 8); };
    const auto put32 = [&](size_t at, uint32_t v) {
        put16(at, v & 0xFFFF), put16(at + 2, static_cast<uint16_t>(v >> 16));
    };
    put16(0, 1);
    put16(2, channels);
    put32(4, rate);
    put32(8, bytesPerSecond);
    put16(12, block);
    put16(14, bits);
    return f;
}

ChunkStream Audio(uint16_t channels, uint32_t rate, uint16_t bits)
{
    const uint32_t block = channels * bits / 8u;
    return {false, 0, 0, 0, block, rate * block, block, Pcm(channels, rate, bits)};
}

// A digest that says which chunk and part it stands for: its first two bytes.
Md5Digest Tag(uint8_t chunk, uint8_t part)
{
    Md5Digest d{};
    d[0] = chunk;
    d[1] = part;
    return d;
}

std::string Hash(uint8_t chunk, uint8_t part)
{
    static const char kDigits[] = "0123456789abcdef";
    return std::string{kDigits[chunk >> 4], kDigits[chunk & 15], kDigits[part >> 4], kDigits[part & 15]} +
           std::string(28, '0');
}

// Each chunk's parts as the digests would hold them for the stream's cut.
void Add(FileDigests& d, size_t stream, std::initializer_list<uint64_t> chunks)
{
    if (d.chunks.size() <= stream) d.chunks.resize(stream + 1);
    const uint64_t part = DigestPartBytes(d.streams[stream]);
    uint8_t c = 0;
    for (uint64_t bytes : chunks) {
        std::vector<Md5Digest> parts;
        for (uint64_t at = 0; at == 0 || at < bytes; at += part == 0 ? bytes : part)
            parts.push_back(Tag(static_cast<uint8_t>(16 * stream + c), static_cast<uint8_t>(parts.size())));
        d.chunks[stream].Append(bytes, parts);
        ++c;
    }
}

TEST(FrameMd5Report, PacketsTimesAndOrderAreThoseOfFfmpegsAviDemuxer)
{
    FileDigests d;
    // NTSC video; 48 kHz stereo 16-bit (4-byte samples: packets of 1024); 8 kHz of 20 channels (40-byte
    // samples: one packet each); 8-bit mono at 11025 Hz (1-byte samples: whole chunks).
    d.streams.push_back({true, 0, 720, 480, 1001, 30000, 0, {}});
    d.streams.push_back(Audio(2, 48000, 16));
    d.streams.push_back(Audio(20, 8000, 16));
    d.streams.push_back(Audio(1, 11025, 8));
    Add(d, 0, {120000, 120000});
    Add(d, 1, {6404, 6408});  // 1601 and 1602 samples: 1024 + 577, 1024 + 578
    Add(d, 2, {80, 40});      // two samples, then one
    Add(d, 3, {367, 368});    // whole chunks; dts counts bytes
    const std::string want = "#format: frame checksums\n#version: 2\n#hash: MD5\n#software: test\n"
                             "#tb 0: 1001/30000\n#media_type 0: video\n#codec_id 0: dvvideo\n#dimensions 0: 720x480\n"
                             "#tb 1: 1/48000\n#media_type 1: audio\n#codec_id 1: pcm_s16le\n#sample_rate 1: 48000\n"
                             "#channel_layout_name 1: stereo\n"
                             "#tb 2: 1/8000\n#media_type 2: audio\n#codec_id 2: pcm_s16le\n#sample_rate 2: 8000\n"
                             "#channel_layout_name 2: 20 channels\n"
                             "#tb 3: 1/11025\n#media_type 3: audio\n#codec_id 3: pcm_u8\n#sample_rate 3: 11025\n"
                             "#channel_layout_name 3: mono\n"
                             "#stream#, dts,        pts, duration,     size, hash\n"
                             // At 0 every stream has a packet: stream order.
                             "0,          0,          0,        1,   120000, " +
                             Hash(0, 0) +
                             "\n"
                             "1,          0,          0,     1024,     4096, " +
                             Hash(16, 0) +
                             "\n"
                             "2,          0,          0,        1,       40, " +
                             Hash(32, 0) +
                             "\n"
                             "3,          0,          0,      367,      367, " +
                             Hash(48, 0) +
                             "\n"
                             // 1/8000 s before 1024/48000 s.
                             "2,          1,          1,        1,       40, " +
                             Hash(32, 1) +
                             "\n"
                             "2,          2,          2,        1,       40, " +
                             Hash(33, 0) +
                             "\n"
                             "1,       1024,       1024,      577,     2308, " +
                             Hash(16, 1) +
                             "\n"
                             // 367 / 11025 s is 0.03329 s, before 1601 / 48000 s (0.03335 s); 1001 / 30000 s is 1601.6
                             // samples at 48 kHz: the video goes after the audio packet that starts at 1601.
                             "3,        367,        367,      368,      368, " +
                             Hash(49, 0) +
                             "\n"
                             "1,       1601,       1601,     1024,     4096, " +
                             Hash(17, 0) +
                             "\n"
                             "0,          1,          1,        1,   120000, " +
                             Hash(1, 0) +
                             "\n"
                             "1,       2625,       2625,      578,     2312, " +
                             Hash(17, 1) + "\n";
    EXPECT_EQ(FrameMd5Text(d, "test"), want);
}

TEST(FrameMd5Report, DigestsThatCannotTellThePacketsGiveNoReport)
{
    FileDigests d;
    d.streams.push_back({true, 0, 720, 576, 1, 25, 0, {}});
    d.streams.push_back(Audio(2, 48000, 16));
    Add(d, 0, {144000});
    Add(d, 1, {7680});
    EXPECT_FALSE(FrameMd5Text(d, "test").empty());
    FileDigests notWhole = d;
    notWhole.whole = false;
    EXPECT_EQ(FrameMd5Text(notWhole, "test"), "");
    FileDigests untimed = d;
    untimed.streams[0].rate = 0;
    EXPECT_EQ(FrameMd5Text(untimed, "test"), "");
    // A chunk digested whole where its stream is cut into packets.
    FileDigests uncut = d;
    uncut.chunks[1] = {};
    uncut.chunks[1].Append(7680, {Tag(1, 0)});
    EXPECT_EQ(FrameMd5Text(uncut, "test"), "");
}

}  // namespace
