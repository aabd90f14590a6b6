// The framemd5 report: packets from the chunk digests, in ffmpeg's order, and their lines.
#include "engine/FrameMd5Report.h"

#include "platform/media/MediaType.h"
#include "platform/system/Int128.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <numeric>

namespace {

struct TimeBase {
    int64_t num = 0;
    int64_t den = 0;
};

TimeBase BaseOf(const ChunkStream& s)
{
    if (s.scale == 0 || s.rate == 0) return {};
    const uint32_t g = std::gcd(s.scale, s.rate);
    return {s.scale / g, s.rate / g};
}

// What a stream's audio packets last: their samples at the format's rate, in the stream's time base.
struct AudioClock {
    uint64_t bits = 0;  // bits of one sample frame: bits per sample times channels
    uint64_t sampleRate = 0;
};

AudioClock ClockOf(const ChunkStream& s)
{
    WaveFormatEx wfx;
    if (s.video || !WaveFormatEx::Read(s.format.data(), s.format.size(), wfx)) return {};
    return {uint64_t{wfx.wBitsPerSample} * wfx.nChannels, wfx.nSamplesPerSec};
}

int64_t Duration(const AudioClock& clock, const TimeBase& tb, uint64_t bytes)
{
    if (clock.bits == 0 || clock.sampleRate == 0) return 0;
    const Int128 samples = Int128{bytes} * 8 / clock.bits;
    return static_cast<int64_t>(samples * tb.den / (Int128{clock.sampleRate} * tb.num));
}

std::string CodecName(const ChunkStream& s)
{
    if (s.video) return "dvvideo";
    WaveFormatEx wfx;
    if (!WaveFormatEx::Read(s.format.data(), s.format.size(), wfx) || wfx.wFormatTag != WaveFormatEx::kTagPcm)
        return "none";
    switch (wfx.wBitsPerSample) {
    case 8:
        return "pcm_u8";
    case 16:
        return "pcm_s16le";
    case 24:
        return "pcm_s24le";
    case 32:
        return "pcm_s32le";
    default:
        return "none";
    }
}

std::string LayoutName(const ChunkStream& s)
{
    WaveFormatEx wfx;
    if (!WaveFormatEx::Read(s.format.data(), s.format.size(), wfx)) return "unknown";
    if (wfx.nChannels == 1) return "mono";
    if (wfx.nChannels == 2) return "stereo";
    return std::to_string(wfx.nChannels) + " channels";
}

}  // namespace

bool FrameMd5Packets(const FileDigests& digests, std::vector<FrameMd5Packet>* packets)
{
    packets->clear();
    if (!digests.whole || digests.streams.size() < digests.chunks.size()) return false;
    std::vector<TimeBase> bases;
    for (uint32_t s = 0; s < digests.streams.size(); ++s) {
        const ChunkStream& stream = digests.streams[s];
        const TimeBase tb = BaseOf(stream);
        if (tb.den == 0) return false;
        bases.push_back(tb);
        if (s >= digests.chunks.size()) continue;
        const uint64_t part = DigestPartBytes(stream);
        const AudioClock clock = ClockOf(stream);
        uint64_t offset = 0;  // ffmpeg's frame_offset: bytes, or packets of a stream without a sample size
        for (const ChunkDigest& chunk : digests.chunks[s]) {
            const uint64_t expected = part == 0 ? 1 : std::max<uint64_t>((chunk.bytes + part - 1) / part, 1);
            if (chunk.parts.size() != expected) return false;
            for (uint64_t k = 0; k < expected; ++k) {
                FrameMd5Packet p;
                p.stream = s;
                p.bytes = part == 0 ? chunk.bytes : std::min(part, chunk.bytes - k * part);
                p.dts = static_cast<int64_t>(stream.sampleSize != 0 ? offset / stream.sampleSize : offset);
                p.duration = stream.video ? 1 : Duration(clock, tb, p.bytes);
                p.md5 = &chunk.parts[k];
                offset += stream.sampleSize != 0 ? p.bytes : 1;
                packets->push_back(p);
            }
        }
    }
    // Each stream's packets are in order already; the interleaver merges them by time, lower streams first.
    std::stable_sort(packets->begin(), packets->end(), [&](const FrameMd5Packet& a, const FrameMd5Packet& b) {
        const TimeBase& ta = bases[a.stream];
        const TimeBase& tb = bases[b.stream];
        const Int128 x = Int128{a.dts} * ta.num * tb.den;
        const Int128 y = Int128{b.dts} * tb.num * ta.den;
        return x != y ? x < y : a.stream < b.stream;
    });
    return true;
}

std::string FrameMd5Text(const FileDigests& digests, const std::string& software)
{
    std::vector<FrameMd5Packet> packets;
    if (!FrameMd5Packets(digests, &packets)) return {};
    std::string text = "#format: frame checksums\n#version: 2\n#hash: MD5\n#software: " + software + "\n";
    for (size_t s = 0; s < digests.streams.size(); ++s) {
        const ChunkStream& stream = digests.streams[s];
        const TimeBase tb = BaseOf(stream);
        const std::string n = std::to_string(s);
        text += "#tb " + n + ": " + std::to_string(tb.num) + "/" + std::to_string(tb.den) + "\n";
        text += "#media_type " + n + ": " + (stream.video ? "video" : "audio") + "\n";
        text += "#codec_id " + n + ": " + CodecName(stream) + "\n";
        if (stream.video) {
            text +=
                "#dimensions " + n + ": " + std::to_string(stream.width) + "x" + std::to_string(stream.height) + "\n";
        } else {
            text += "#sample_rate " + n + ": " + std::to_string(ClockOf(stream).sampleRate) + "\n";
            text += "#channel_layout_name " + n + ": " + LayoutName(stream) + "\n";
        }
    }
    text += "#stream#, dts,        pts, duration,     size, hash\n";
    char line[128];
    for (const FrameMd5Packet& p : packets) {
        std::snprintf(line, sizeof line, "%u, %10" PRId64 ", %10" PRId64 ", %8" PRId64 ", %8" PRIu64 ", ", p.stream,
                      p.dts, p.dts, p.duration, p.bytes);
        text += line;
        text += Md5Hex(*p.md5);
        text += '\n';
    }
    return text;
}
