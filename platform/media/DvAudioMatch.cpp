// The comparison of a source's separate audio with its frames' audio: aligned once, then sample by sample.
#include "platform/media/DvAudioMatch.h"

#include "platform/media/HResult.h"

#include <algorithm>
#include <cstring>

void CDvAudioMatch::Samples::DropBefore(int64_t sample, size_t block)
{
    if (sample <= base) return;
    const size_t n = std::min(bytes.size(), static_cast<size_t>(sample - base) * block);
    // Compacted in large steps, so a long run moves each byte about once.
    if (n >= bytes.size() / 2 || n >= (1u << 20)) {
        bytes.erase(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(n));
        base += static_cast<int64_t>(n / block);
    }
}

CDvAudioMatch::CDvAudioMatch(const std::vector<WaveFormatEx>& streams, int64_t frameDuration, IDvAudioDecoder& decoder)
    : m_frameDuration(frameDuration), m_decoder(decoder)
{
    for (const WaveFormatEx& format : streams) {
        Stream s;
        s.format = format;
        // DV carries 16-bit PCM at its own rates; a stream in any other form is not the frames' audio.
        const bool pcm16 = format.wFormatTag == WaveFormatEx::kTagPcm && format.wBitsPerSample == 16 &&
                           format.nChannels > 0 && format.nSamplesPerSec > 0 &&
                           format.nBlockAlign == 2 * format.nChannels;
        s.block = pcm16 ? format.nBlockAlign : 0;
        m_streams.push_back(std::move(s));
    }
}

int64_t CDvAudioMatch::SilentShare(const Stream& s) const
{
    const int64_t k = m_frames - 1;
    const auto at = [&](int64_t frame) {
        return frame * m_frameDuration * static_cast<int64_t>(s.format.nSamplesPerSec) / kUnitsPerSecond;
    };
    return std::max<int64_t>(at(k + 1) - at(k), 0);
}

void CDvAudioMatch::AddAudio(size_t stream, const uint8_t* data, size_t n)
{
    if (m_finding != Finding::Same || stream >= m_streams.size() || data == nullptr) return;
    Stream& s = m_streams[stream];
    if (s.block == 0) {
        if (n > 0) Differ(stream, m_frames);
        return;
    }
    s.separate.bytes.insert(s.separate.bytes.end(), data, data + n);
    Compare(s, stream);
}

void CDvAudioMatch::AddFrame(const uint8_t* frame, size_t n)
{
    if (m_finding != Finding::Same) return;
    ++m_frames;
    // A frame that cannot be read as DV carries no audio anyone could take from it.
    if (!m_decoder.DecodeFrame(frame, n, m_decoded)) m_decoded.clear();
    if (!m_decoded.empty()) ++m_framesWithAudio;
    for (size_t i = 0; i < m_streams.size() && m_finding == Finding::Same; ++i) {
        Stream& s = m_streams[i];
        if (s.block == 0) continue;
        if (i < m_decoded.size()) {
            const DvAudioBlock& b = m_decoded[i];
            if (b.sampleRate != s.format.nSamplesPerSec || b.channels != s.format.nChannels) {
                Differ(i, m_frames - 1);
                return;
            }
            s.frames.bytes.insert(s.frames.bytes.end(), b.pcm.begin(), b.pcm.end());
        } else {
            s.frames.bytes.resize(s.frames.bytes.size() + static_cast<size_t>(SilentShare(s)) * s.block, 0);
        }
        s.frameEnds.push_back(s.frames.End(s.block));
        Compare(s, i);
    }
}

void CDvAudioMatch::Finish()
{
    if (m_finished) return;
    m_finished = true;
    // Frames none of which carries audio hold none of the source's, silent or not.
    if (m_frames > 0 && m_framesWithAudio == 0)
        for (size_t i = 0; i < m_streams.size(); ++i)
            if (m_streams[i].separate.End(std::max<size_t>(m_streams[i].block, 1)) > 0) {
                Differ(i, 0);
                return;
            }
    for (size_t i = 0; i < m_streams.size() && m_finding == Finding::Same; ++i) {
        Stream& s = m_streams[i];
        if (s.block == 0) continue;
        if (!s.aligned) Align(s, i, true);
        if (m_finding != Finding::Same) return;
        Compare(s, i);
        if (m_finding != Finding::Same) return;
        // Separate audio past what the frames carry is lost with them, beyond what the neighbours hold.
        const int64_t carried = s.aligned ? s.compared + s.offset : 0;
        if (s.separate.End(s.block) - std::max<int64_t>(carried, 0) > static_cast<int64_t>(s.format.nSamplesPerSec))
            Differ(i, std::max<int64_t>(m_frames - 1, 0));
    }
}

void CDvAudioMatch::Differ(size_t stream, int64_t frame)
{
    if (m_finding != Finding::Same) return;
    m_finding = m_frames > 0 && m_framesWithAudio == 0 ? Finding::NoFrameAudio : Finding::Differs;
    m_differingStream = stream;
    m_differingFrame = frame;
    for (Stream& s : m_streams) {
        s.separate.bytes.clear();
        s.frames.bytes.clear();
        s.frameEnds.clear();
    }
}

int64_t CDvAudioMatch::FrameOf(const Stream& s, int64_t sample) const
{
    int64_t frame = s.firstFrame;
    for (const int64_t end : s.frameEnds) {
        if (sample < end) return frame;
        ++frame;
    }
    return std::max<int64_t>(frame - 1, 0);
}

void CDvAudioMatch::Align(Stream& s, size_t index, bool last)
{
    const size_t block = s.block;
    const int64_t window = s.format.nSamplesPerSec;  // a second either way
    const int64_t share =
        std::max<int64_t>(static_cast<int64_t>(s.format.nSamplesPerSec) * m_frameDuration / kUnitsPerSecond, 1);
    const int64_t frameEnd = s.frames.End(block);
    const int64_t separateEnd = s.separate.End(block);
    if (!last && (separateEnd < 2 * window + share || frameEnd < window + share)) return;
    if (frameEnd == 0 || separateEnd == 0) {
        // Nothing to hold against each other: all of it belongs to the neighbours, or is past the frames.
        s.aligned = true;
        return;
    }
    // The first change in the frames' audio anchors each try, so a wrong offset fails at once even
    // after a stretch of silence. Nothing is dropped before the alignment, so the scan goes on from where
    // the last call left it.
    int64_t anchor = s.unchangedTo;
    while (anchor + 1 < frameEnd && std::memcmp(s.frames.At(anchor, block), s.frames.At(anchor + 1, block), block) == 0)
        ++anchor;
    s.unchangedTo = anchor;
    const bool changed = anchor + 1 < frameEnd;
    if (!changed) anchor = 0;
    // Silence agrees at any offset: the alignment waits for the sound to begin, and for a second of the
    // separate audio past it, holding at most kSilenceHeld seconds; after that it is judged on the silence.
    constexpr int64_t kSilenceHeld = 20;
    if (!last && frameEnd < kSilenceHeld * window && (!changed || separateEnd < anchor + 2 * window + share)) return;
    // Two stretches agree only over a frame's worth of samples (or all of the shorter), never by chance.
    const int64_t needed = std::max<int64_t>(std::min({share, frameEnd, separateEnd}), 1);
    // Where the offset that agreed longest parts from the separate audio: the frame a difference names.
    int64_t partsAt = anchor;
    int64_t longest = 0;
    for (int64_t step = 0; step <= 2 * window; ++step) {
        const int64_t d = step % 2 == 0 ? step / 2 : -(step + 1) / 2;
        const int64_t from = std::max<int64_t>(0, -d);
        const int64_t q = std::max(anchor, from);
        const int64_t n = std::min(frameEnd - q, separateEnd - (q + d));
        if (n < needed) continue;
        const int64_t same = SameSamples(s.frames.At(q, block), s.separate.At(q + d, block), n, block);
        if (same < n || std::memcmp(s.frames.At(from, block), s.separate.At(from + d, block),
                                    static_cast<size_t>(q - from) * block) != 0) {
            if (same > longest) {
                longest = same;
                partsAt = q + same;
            }
            continue;
        }
        s.aligned = true;
        s.offset = d;
        s.compared = from;
        return;
    }
    Differ(index, FrameOf(s, partsAt));
}

int64_t CDvAudioMatch::SameSamples(const uint8_t* a, const uint8_t* b, int64_t n, size_t block)
{
    // Whole stretches first: most offsets part at once, the right one not at all.
    constexpr int64_t kStretch = 256;
    int64_t same = 0;
    while (same < n) {
        const int64_t take = std::min(kStretch, n - same);
        const size_t at = static_cast<size_t>(same) * block;
        if (std::memcmp(a + at, b + at, static_cast<size_t>(take) * block) != 0) {
            while (std::memcmp(a + static_cast<size_t>(same) * block, b + static_cast<size_t>(same) * block, block) ==
                   0)
                ++same;
            return same;
        }
        same += take;
    }
    return n;
}

void CDvAudioMatch::Compare(Stream& s, size_t index)
{
    if (m_finding != Finding::Same || s.block == 0) return;
    if (!s.aligned) Align(s, index, false);
    if (m_finding != Finding::Same || !s.aligned) return;
    const size_t block = s.block;
    const int64_t limit = std::min(s.frames.End(block), s.separate.End(block) - s.offset);
    if (s.compared < limit) {
        const uint8_t* a = s.frames.At(s.compared, block);
        const uint8_t* b = s.separate.At(s.compared + s.offset, block);
        const size_t n = static_cast<size_t>(limit - s.compared) * block;
        if (std::memcmp(a, b, n) != 0) {
            size_t at = 0;
            while (at < n && a[at] == b[at]) ++at;
            Differ(index, FrameOf(s, s.compared + static_cast<int64_t>(at / block)));
            return;
        }
        s.compared = limit;
    }
    while (!s.frameEnds.empty() && s.frameEnds.front() <= s.compared) {
        s.frameEnds.pop_front();
        ++s.firstFrame;
    }
    s.frames.DropBefore(s.compared, block);
    s.separate.DropBefore(s.compared + s.offset, block);
}
