// The DV module's picture decoder: FFmpeg's DV video decoder at a reduced resolution ("lowres": each 8x8
// DCT block is inverse-transformed straight to 4x4, 2x2 or 1x1 pixels, so a reduced picture costs a
// fraction of a whole one), then libswscale's conversion of its 4:2:0 or 4:1:1 planes to RGB at the same
// size. The loader checks each frame's lead blocks and size before it hands the frame over, and reads its
// system and display shape from the packs; this decoder still takes nothing on trust.
#include "platform/dvaudio/DvAudioModuleAbi.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
#include <libswscale/swscale.h>
}

#include <array>
#include <cstring>

namespace {

constexpr uint32_t kFrameWidth = 720;
constexpr size_t kFrameBytes625 = 144000;
constexpr size_t kFrameBytes525 = 120000;
// The DIF header block says the system in the DSF bit of its fourth byte.
constexpr size_t kDsfByte = 3;
constexpr uint8_t kDsf625 = 0x80;
// The VAUX source pack of the first sequence, in its third VAUX block; STYPE is in its fourth byte.
constexpr size_t kVauxSourcePack = 5 * 80 + 48;
constexpr uint8_t kVauxSourcePackId = 0x60;
// The RGB scratch that libswscale writes into: its vector paths may store a few pixels past a row's end,
// so each row has room beyond the picture's and the scratch has a row more than the picture.
constexpr int kScratchAlign = 64;

int LowresOf(DvPictureScale scale)
{
    switch (scale) {
    case DvPictureScale::Half:
        return 1;
    case DvPictureScale::Quarter:
        return 2;
    case DvPictureScale::Eighth:
        return 3;
    }
    return -1;
}

class CFfmpegDvPictureDecoder final : public IDvPictureDecoder {
public:
    CFfmpegDvPictureDecoder() = default;
    ~CFfmpegDvPictureDecoder() override
    {
        for (AVCodecContext*& codec : m_codecs) avcodec_free_context(&codec);
        av_frame_free(&m_frame);
        av_packet_free(&m_packet);
        sws_freeContext(m_convert);
        av_free(m_scratch);
    }
    CFfmpegDvPictureDecoder(const CFfmpegDvPictureDecoder&) = delete;
    CFfmpegDvPictureDecoder& operator=(const CFfmpegDvPictureDecoder&) = delete;

    bool DecodeFrame(const uint8_t* frame, size_t n, DvPictureScale scale, DvPicture& picture) override
    {
        picture = DvPicture{};
        const int lowres = LowresOf(scale);
        if (frame == nullptr || n <= kVauxSourcePack + 4 || lowres < 0) return false;
        const bool pal = (frame[kDsfByte] & kDsf625) != 0;
        const size_t bytes = pal ? kFrameBytes625 : kFrameBytes525;
        if (n < bytes) return false;
        AVCodecContext* codec = Codec(lowres);
        if (codec == nullptr || !Decode(codec, frame, bytes)) return false;
        // Only a 25 Mbps frame's picture: a header that named another profile of the same size is refused.
        const uint32_t width = kFrameWidth >> lowres;
        const uint32_t height = (pal ? 576u : 480u) >> lowres;
        const bool expected = static_cast<uint32_t>(m_frame->width) == width &&
                              static_cast<uint32_t>(m_frame->height) == height &&
                              (m_frame->format == AV_PIX_FMT_YUV420P || m_frame->format == AV_PIX_FMT_YUV411P);
        const bool converted = expected && Convert(width, height, picture);
        if (converted) picture.system = pal ? DvSystem::Sd625 : DvSystem::Sd525;
        av_frame_unref(m_frame);
        if (!converted) picture = DvPicture{};
        return converted;
    }

private:
    // One codec context for each reduction, opened when first used: the reduction is fixed when a context
    // opens.
    AVCodecContext* Codec(int lowres)
    {
        AVCodecContext*& codec = m_codecs[static_cast<size_t>(lowres - 1)];
        if (codec != nullptr) return codec;
        const AVCodec* dv = avcodec_find_decoder(AV_CODEC_ID_DVVIDEO);
        if (dv == nullptr || dv->max_lowres < lowres) return nullptr;
        if (m_frame == nullptr) m_frame = av_frame_alloc();
        if (m_packet == nullptr) m_packet = av_packet_alloc();
        if (m_frame == nullptr || m_packet == nullptr) return nullptr;
        codec = avcodec_alloc_context3(dv);
        if (codec == nullptr) return nullptr;
        codec->lowres = lowres;
        // The caller's thread does the work: a decoder of its own threads would race the window for cores
        // and could not be stopped between frames.
        codec->thread_count = 1;
        if (avcodec_open2(codec, dv, nullptr) < 0) avcodec_free_context(&codec);
        return codec;
    }

    // The frame's bytes go into a packet of their own, which has the zeroed padding FFmpeg's bit readers
    // may read into; the caller's buffer ends where the frame does.
    bool Decode(AVCodecContext* codec, const uint8_t* frame, size_t bytes)
    {
        if (av_new_packet(m_packet, static_cast<int>(bytes)) < 0) return false;
        std::memcpy(m_packet->data, frame, bytes);
        if (!AsTwentyFiveMbps(m_packet->data)) {
            av_packet_unref(m_packet);
            return false;
        }
        const int sent = avcodec_send_packet(codec, m_packet);
        av_packet_unref(m_packet);
        if (sent >= 0 && avcodec_receive_frame(codec, m_frame) >= 0) return true;
        // Each frame stands alone: whatever the failed one left behind goes before the next.
        avcodec_flush_buffers(codec);
        return false;
    }

    // FFmpeg picks the frame's profile by its DSF and the STYPE of the VAUX source pack, and when no profile
    // has that STYPE (a frame without the pack, whose bytes there are 0xFF, or a damaged one) it takes the
    // profile of the frame it decoded before, so the same frame would decode or not by what came before it.
    // As ClassifyDvFrame has it, a frame is 25 Mbps unless its source pack names 50 Mbps or
    // HD: the copy's STYPE says so, and the DSF alone then picks 525/60 or 625/50.
    static bool AsTwentyFiveMbps(uint8_t* frame)
    {
        uint8_t* const source = frame + kVauxSourcePack;
        const uint8_t stype = source[0] == kVauxSourcePackId ? source[3] & 0x1F : 0;
        if (stype == 0x04 || stype == 0x14 || stype == 0x15 || stype == 0x18) return false;
        source[3] &= 0xE0;
        return true;
    }

    bool Convert(uint32_t width, uint32_t height, DvPicture& picture)
    {
        const auto format = static_cast<AVPixelFormat>(m_frame->format);
        const int w = static_cast<int>(width), h = static_cast<int>(height);
        m_convert = sws_getCachedContext(m_convert, w, h, format, w, h, AV_PIX_FMT_RGB24, SWS_BILINEAR, nullptr,
                                         nullptr, nullptr);
        if (m_convert == nullptr) return false;
        const int scratchStride = FFALIGN(w * 3, kScratchAlign) + kScratchAlign;
        const size_t scratchBytes = static_cast<size_t>(scratchStride) * (height + 1);
        if (scratchBytes > m_scratchBytes) {
            av_free(m_scratch);
            m_scratch = static_cast<uint8_t*>(av_malloc(scratchBytes));
            m_scratchBytes = m_scratch != nullptr ? scratchBytes : 0;
            if (m_scratch == nullptr) return false;
        }
        uint8_t* const planes[4] = {m_scratch, nullptr, nullptr, nullptr};
        const int strides[4] = {scratchStride, 0, 0, 0};
        if (sws_scale(m_convert, m_frame->data, m_frame->linesize, 0, h, planes, strides) != h) return false;

        picture.width = width;
        picture.height = height;
        picture.stride = (static_cast<size_t>(width) * 3 + 3) & ~size_t{3};
        picture.rgb.assign(picture.stride * height, 0);
        for (uint32_t y = 0; y < height; ++y)
            std::memcpy(picture.rgb.data() + y * picture.stride, m_scratch + static_cast<size_t>(y) * scratchStride,
                        static_cast<size_t>(width) * 3);
        return true;
    }

    std::array<AVCodecContext*, 3> m_codecs{};
    AVFrame* m_frame = nullptr;
    AVPacket* m_packet = nullptr;
    SwsContext* m_convert = nullptr;
    uint8_t* m_scratch = nullptr;
    size_t m_scratchBytes = 0;
};

}  // namespace

extern "C" __attribute__((visibility("default"))) IDvPictureDecoder* zelmar_dvpicture_create(uint32_t abi) noexcept
{
    if (abi != kDvAudioModuleAbi) return nullptr;
    // FFmpeg's messages about damaged frames are not the user's: a frame that fails says so by its result.
    static const bool quiet = (av_log_set_level(AV_LOG_QUIET), true);
    (void)quiet;
    try {
        return new CFfmpegDvPictureDecoder();
    } catch (...) {
        return nullptr;
    }
}
// The entry point has the type the loader calls it by.
[[maybe_unused]] static constexpr DvPictureModuleCreate kEntryType = &zelmar_dvpicture_create;
