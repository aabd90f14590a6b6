// The framemd5 report: packets from the chunk digests, in ffmpeg's order, and their lines.
#include "engine/FrameMd5Report.h"

#include "platform/media/MediaType.h"
#include "platform/system/Int128.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <numeric>

namespace {

// Seconds per unit as a fraction; a den of 0 means that the stream has no time base.
struct TimeBase {
    int64_t num = 0;
    int64_t den = 0;
};

TimeBase BaseOf(const ChunkStream& s)
{
    if (s.scale == 0 || s.rate == 0) return {};
    // A scale of 4 and a rate of 192000 become 1/48000.
    const uint32_t g = std::gcd(s.scale, s.rate);
    return {s.scale / g, s.rate / g};
}

// What a stream's audio packets last: their samples at the format's rate, in the stream's time base.
struct AudioClock {
    uint64_t bits = 0;  // bits of one sample frame: bits per sample times channels
    uint64_t sampleRate = 0;
};

// Stays all zero for a video stream or a format that cannot be read; Duration then answers 0
// instead of dividing by it.
AudioClock ClockOf(const ChunkStream& s)
{
    WaveFormatEx wfx;
    if (s.video || !WaveFormatEx::Read(s.format.data(), s.format.size(), wfx)) return {};
    return {uint64_t{wfx.wBitsPerSample} * wfx.nChannels, wfx.nSamplesPerSec};
}

// Rounds down twice, first to whole samples and then to units of the time base. 1920 bytes of
// 16-bit stereo are 15360 / 32 = 480 samples, which at 48000 Hz last 480 units of 1/48000. The
// caller must have ruled out an empty time base, as its num is a divisor.
int64_t Duration(const AudioClock& clock, const TimeBase& tb, uint64_t bytes)
{
    if (clock.bits == 0 || clock.sampleRate == 0) return 0;
    const Int128 samples = Int128{bytes} * 8 / clock.bits;
    return static_cast<int64_t>(samples * tb.den / (Int128{clock.sampleRate} * tb.num));
}

// PCM in a WAVEFORMATEX is unsigned at 8 bits and signed little-endian above. Other tags and
// widths give "none".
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

// Where a stream's next packet comes from, and ffmpeg's count of what came before it.
struct Cursor {
    // A position in one stream: chunk and part say which digest is next, and offset moves on with
    // them. A null chunks marks a stream that is described but has no digests; it counts as done
    // from the start.
    const ChunkStream* stream = nullptr;
    const CStreamDigests* chunks = nullptr;
    TimeBase tb;
    AudioClock clock;
    uint64_t partBytes = 0;
    size_t chunk = 0;
    size_t part = 0;
    uint64_t offset = 0;  // ffmpeg's frame_offset: bytes, or packets of a stream without a sample size
    bool Done() const { return chunks == nullptr || chunk >= chunks->Size(); }
    // With a sampleSize of 4, an offset of 7680 bytes is dts 1920.
    int64_t Dts() const { return static_cast<int64_t>(stream->sampleSize != 0 ? offset / stream->sampleSize : offset); }
};

// The parts a chunk of bytes is cut into for the stream.
uint64_t PartsOf(uint64_t partBytes, uint64_t bytes)
{
    // Rounds up, so 10000 bytes in parts of 4000 make 3. At least one part results, so an empty
    // chunk still yields a packet.
    return partBytes == 0 ? 1 : std::max<uint64_t>((bytes + partBytes - 1) / partBytes, 1);
}

}  // namespace

// Works in two passes: every stream and chunk is checked before the first call of each, so a false
// result never follows a partly delivered report. The second pass merges the streams through their
// cursors.
bool EachFrameMd5Packet(const FileDigests& digests, const std::function<void(const FrameMd5Packet&)>& each)
{
    // More chunk lists than descriptions is refused; fewer is allowed, and the streams left over
    // contribute no packets.
    if (!digests.whole || digests.streams.size() < digests.chunks.size()) return false;
    std::vector<Cursor> cursors(digests.streams.size());
    for (size_t s = 0; s < cursors.size(); ++s) {
        Cursor& c = cursors[s];
        c.stream = &digests.streams[s];
        c.tb = BaseOf(*c.stream);
        if (c.tb.den == 0) return false;
        c.clock = ClockOf(*c.stream);
        c.partBytes = DigestPartBytes(*c.stream);
        if (s >= digests.chunks.size()) continue;
        c.chunks = &digests.chunks[s];
        for (size_t i = 0; i < c.chunks->Size(); ++i) {
            size_t parts = 0;
            c.chunks->Parts(i, &parts);
            // The merge relies on this match: it works out a packet's size from its part number,
            // and with a surplus part the unsigned subtraction there would wrap.
            if (parts != PartsOf(c.partBytes, c.chunks->Bytes(i))) return false;
        }
    }
    // Each stream's packets are in order; the interleaver merges them by time, lower streams first.
    for (;;) {
        Cursor* next = nullptr;
        for (Cursor& c : cursors) {
            if (c.Done()) continue;
            if (next == nullptr) {
                next = &c;
                continue;
            }
            // Compares the two times by cross-multiplying, so nothing is rounded. Audio dts 1600
            // at 1/48000 against video dts 1 at 1001/30000 gives 48,000,000 against 48,048,000, so
            // the audio goes first. The products are taken in 128 bits because they can outgrow
            // 64.
            const Int128 x = Int128{c.Dts()} * c.tb.num * next->tb.den;
            const Int128 y = Int128{next->Dts()} * next->tb.num * c.tb.den;
            // Strictly less, so at equal times the stream met first, the lower one, keeps its
            // turn.
            if (x < y) next = &c;
        }
        if (next == nullptr) return true;
        Cursor& c = *next;
        size_t count = 0;
        const Md5Digest* parts = c.chunks->Parts(c.chunk, &count);
        const uint64_t bytes = c.chunks->Bytes(c.chunk);
        FrameMd5Packet p;
        p.stream = static_cast<uint32_t>(&c - cursors.data());
        // The last part takes what remains: 10000 bytes in parts of 4000 go out as 4000, 4000 and
        // 2000.
        p.bytes = c.partBytes == 0 ? bytes : std::min(c.partBytes, bytes - c.part * c.partBytes);
        p.dts = c.Dts();
        p.duration = c.stream->video ? 1 : Duration(c.clock, c.tb, p.bytes);
        p.md5 = parts[c.part];
        each(p);
        // Moves on only after dts was taken, since a packet's dts counts what lies before it.
        // Without a sample size each packet counts as one.
        c.offset += c.stream->sampleSize != 0 ? p.bytes : 1;
        if (++c.part == count) {
            c.part = 0;
            ++c.chunk;
        }
    }
}

// Describes every stream, also one without packets, numbered by its place in digests.streams as
// the packets are.
std::string FrameMd5Header(const FileDigests& digests, const std::string& software)
{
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
    return text + "#stream#, dts,        pts, duration,     size, hash\n";
}

std::string FrameMd5Line(const FrameMd5Packet& p)
{
    char line[128];
    // The dts is printed twice because the second column is the pts, which is the same for these
    // packets.
    std::snprintf(line, sizeof line, "%u, %10" PRId64 ", %10" PRId64 ", %8" PRId64 ", %8" PRIu64 ", %s\n", p.stream,
                  p.dts, p.dts, p.duration, p.bytes, Md5Hex(p.md5).c_str());
    return line;
}

std::string FrameMd5Text(const FileDigests& digests, const std::string& software)
{
    std::string lines;
    // The packets are gathered before the header is written, so a failure returns an empty text
    // and not a header without lines. All lines are held in memory; for a large file call
    // EachFrameMd5Packet and write each line as it comes.
    if (!EachFrameMd5Packet(digests, [&](const FrameMd5Packet& p) { lines += FrameMd5Line(p); })) return {};
    return FrameMd5Header(digests, software) + lines;
}
