// The DV audio module: DV audio through FFmpeg's DV demuxer, fed one frame at a time over a custom I/O
// context. The demuxer reads from a context whose only bytes are the current frame: reading takes the
// frame and queues its audio packets (the video packet is discarded), the next reads hand out the audio,
// and the end of the frame reads as end of file, which is cleared before the next frame. Of the frame only
// the blocks the audio needs are handed over (header, subcode, VAUX and audio DIF blocks, 15 of every 150):
// the video blocks would only be copied into the discarded packet, so their place keeps older bytes.
// Built as a shared module, the only code that links FFmpeg; everything but its entry point is hidden.
#include "platform/dvaudio/DvAudioModuleAbi.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/mem.h>
}

#include <algorithm>
#include <cstring>

namespace {

constexpr int kIoBufferBytes = 32 * 1024;
// A DIF sequence: six blocks of header, subcode and VAUX, then nine groups of an audio and 15 video blocks.
constexpr size_t kDifBlock = 80;
constexpr size_t kLeadBytes = 6 * kDifBlock;
constexpr size_t kGroupBytes = 16 * kDifBlock;
constexpr size_t kSequenceBytes = kLeadBytes + 9 * kGroupBytes;
// Packets one frame can give: its video and at most four audio streams; more is not DV.
constexpr int kMaxPacketsPerFrame = 8;

class CFfmpegDvAudioDecoder final : public IDvAudioDecoder {
public:
    CFfmpegDvAudioDecoder() { av_log_set_level(AV_LOG_QUIET); }
    ~CFfmpegDvAudioDecoder() override { Close(); }
    CFfmpegDvAudioDecoder(const CFfmpegDvAudioDecoder&) = delete;
    CFfmpegDvAudioDecoder& operator=(const CFfmpegDvAudioDecoder&) = delete;

    bool DecodeFrame(const uint8_t* frame, size_t n, std::vector<DvAudioBlock>& streams) override
    {
        streams.clear();
        if (frame == nullptr || n == 0) return false;
        m_data = frame;
        m_size = n;
        m_pos = 0;
        if (m_context == nullptr && !Open()) return false;
        m_io->eof_reached = 0;
        m_io->error = 0;

        AVPacket* packet = av_packet_alloc();
        if (packet == nullptr) return false;
        bool ok = true;
        for (int i = 0; i <= kMaxPacketsPerFrame; ++i) {
            const int r = av_read_frame(m_context, packet);
            if (r == AVERROR_EOF) break;
            if (r < 0 || i == kMaxPacketsPerFrame) {
                ok = false;
                break;
            }
            const AVStream* st = packet->stream_index >= 0 && static_cast<unsigned>(packet->stream_index) < m_context->nb_streams
                                     ? m_context->streams[packet->stream_index]
                                     : nullptr;
            if (st && st->codecpar->codec_type == AVMEDIA_TYPE_AUDIO && packet->size > 0) {
                ok = AddAudio(*st, *packet, streams);
            }
            av_packet_unref(packet);
            if (!ok) break;
        }
        av_packet_free(&packet);
        // The demuxer reads exactly one frame's size: all of it must have been taken.
        return ok && m_pos == m_size;
    }

private:
    static int ReadPacket(void* opaque, uint8_t* buf, int size)
    {
        auto* self = static_cast<CFfmpegDvAudioDecoder*>(opaque);
        const size_t left = self->m_size - self->m_pos;
        if (left == 0 || size <= 0) return AVERROR_EOF;
        const size_t n = std::min(left, static_cast<size_t>(size));
        self->CopyAudioBlocks(buf, self->m_pos, n);
        self->m_pos += n;
        return static_cast<int>(n);
    }

    // Bytes [from, from + n) of the frame into to, where they lie in the blocks other than video: each DIF
    // sequence is a header, two subcode and three VAUX blocks, then nine times an audio block and 15 video.
    void CopyAudioBlocks(uint8_t* to, size_t from, size_t n) const
    {
        for (size_t at = from, end = from + n; at < end;) {
            const size_t inSequence = at % kSequenceBytes;
            size_t stretchEnd = kLeadBytes;  // of the header, subcode and VAUX blocks
            bool copy = true;
            if (inSequence >= kLeadBytes) {
                const size_t inGroup = (inSequence - kLeadBytes) % kGroupBytes;
                copy = inGroup < kDifBlock;  // the group's audio block, before its video blocks
                stretchEnd = inSequence - inGroup + (copy ? kDifBlock : kGroupBytes);
            }
            const size_t take = std::min(end - at, stretchEnd - inSequence);
            if (copy) std::memcpy(to + (at - from), m_data + at, take);
            at += take;
        }
    }

    bool Open()
    {
        const AVInputFormat* dv = av_find_input_format("dv");
        auto* buffer = static_cast<uint8_t*>(av_malloc(kIoBufferBytes));
        if (dv == nullptr || buffer == nullptr) {
            av_free(buffer);
            return false;
        }
        m_io = avio_alloc_context(buffer, kIoBufferBytes, 0, this, &ReadPacket, nullptr, nullptr);
        if (m_io == nullptr) {
            av_free(buffer);
            return false;
        }
        m_context = avformat_alloc_context();
        if (m_context == nullptr) {
            Close();
            return false;
        }
        m_context->pb = m_io;
        m_context->flags |= AVFMT_FLAG_CUSTOM_IO;
        if (avformat_open_input(&m_context, nullptr, dv, nullptr) < 0) {
            m_context = nullptr;  // freed by a failed open
            Close();
            return false;
        }
        // The frames themselves are the caller's: the demuxer need not copy them into packets.
        for (unsigned i = 0; i < m_context->nb_streams; ++i)
            if (m_context->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) m_context->streams[i]->discard = AVDISCARD_ALL;
        return true;
    }

    void Close()
    {
        if (m_context) avformat_close_input(&m_context);
        if (m_io) {
            av_freep(&m_io->buffer);
            avio_context_free(&m_io);
        }
    }

    // Audio streams in the order of their stream index; the demuxer adds them as frames announce them.
    bool AddAudio(const AVStream& st, const AVPacket& packet, std::vector<DvAudioBlock>& streams)
    {
        const AVCodecParameters& par = *st.codecpar;
        const int channels = par.ch_layout.nb_channels;
        if (par.codec_id != AV_CODEC_ID_PCM_S16LE || channels <= 0 || channels > 8 || par.sample_rate <= 0) return false;
        size_t slot = 0;
        for (unsigned i = 0; i < m_context->nb_streams && static_cast<int>(i) < st.index; ++i)
            if (m_context->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) ++slot;
        if (streams.size() <= slot) streams.resize(slot + 1);
        DvAudioBlock& block = streams[slot];
        block.sampleRate = static_cast<uint32_t>(par.sample_rate);
        block.channels = static_cast<uint16_t>(channels);
        block.pcm.insert(block.pcm.end(), packet.data, packet.data + packet.size);
        return block.pcm.size() % (2u * block.channels) == 0;
    }

    AVFormatContext* m_context = nullptr;
    AVIOContext* m_io = nullptr;
    const uint8_t* m_data = nullptr;
    size_t m_size = 0;
    size_t m_pos = 0;
};

}  // namespace

extern "C" __attribute__((visibility("default"))) IDvAudioDecoder* zelmar_dvaudio_create(uint32_t abi) noexcept
{
    if (abi != kDvAudioModuleAbi) return nullptr;
    try {
        return new CFfmpegDvAudioDecoder();
    } catch (...) {
        return nullptr;
    }
}
// The entry point has the type the loader calls it by.
[[maybe_unused]] static constexpr DvAudioModuleCreate kEntryType = &zelmar_dvaudio_create;
