// DV splitter: reads a type-1 DV AVI (one "iavs" stream of whole DV frames) or a raw DV stream (.dv,
// .dif: frames back to back) and offers a dvsd video pin and one PCM audio pin per audio stream, the
// audio taken out of each frame by an IDvAudioDecoder. Per frame k it delivers first that frame's audio
// on every audio pin, then the frame, so the multiplexer interleaves frame for frame. The frame is read
// once, into the video pin's buffer (a multiplexer's window, which lies behind the audio's in its
// output), and the audio decoded from there into buffers taken before it at the sizes expected
// (CDvAudioPlacement).
//
// Damage: a raw stream gives every whole frame it holds: it resynchronises at the next frame start after
// bytes that are no frame or a frame cut short, and what it skipped and a part frame at its end are
// reported (LostData). A dropped frame of a type-1 AVI (an empty or short "00__" chunk) is the frame
// before it repeated, with silence for its audio, as the AVI parser's tables give it; a chunk larger than a
// frame is such a dropped frame too, but lost (LostData); a frame without audio packs gives its share of
// silence.
//
// Seeking (video pin) keeps the AVI splitter's grid: F = AvgTimePerFrame, N frames, duration N * F, a run
// over [start, stop] delivers frames floor(start / F) .. min(floor(stop / F), N - 1) with their own audio.
#pragma once

#include "platform/media/AviParser.h"
#include "platform/media/DvAudioDecoder.h"
#include "platform/media/DvFormat.h"
#include "platform/media/Interfaces.h"
#include "platform/media/SplitterFilter.h"
#include "platform/media/SplitterPins.h"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

// Pins: 0 the input, 1 the video, then one per audio stream.
class CDvSplitterFilter final : public CSplitterFilter, public ISplitterFrames {
public:
    // Frames the probe decodes, from the first, to find the audio of a capture whose first frames have none.
    static constexpr int64_t kAudioProbeFrames = 100;

    // The tables of a type-1 DV AVI as this splitter reads them: no chunk of its DV stream is larger than a
    // frame of the stream's system. The DV stream of such tables, nullptr when they have none.
    static AviParseStatus ParseType1(IByteSource& source, AviFileInfo& info);
    static const AviStreamInfo* Type1Stream(const AviFileInfo& info);

    explicit CDvSplitterFilter(DvAudioDecoderFactory decoders);
    ~CDvSplitterFilter() override;

    enum class Container { None, Type1Avi, RawDv };
    Container Kind() const { return m_container; }
    DvSystem System() const { return m_system; }

    // Frames and audio bytes of the last run against what its range holds: the decoded audio of every
    // frame reached, the nominal share of every frame not reached. Read after the run stopped.
    SplitterTally Delivered() const override;
    bool LostData() const override { return m_lostChunks > 0; }
    // Why the last open found no decoder for the source's audio; "" when it had one or never asked.
    const std::string& DecoderUnavailable() const { return m_decoderUnavailable; }
    std::vector<DamageNote> DamageReport() const override { return m_report; }
    const std::vector<AviChunkRef>& FrameChunks() const override { return m_frames; }
    int64_t FramesLeftOut() const override { return m_framesLeftOut; }

private:
    HRESULT Open(IAsyncReader* reader) override;
    void DropSource() override;
    void PrepareRun() override;
    void Deliver() override;
    HRESULT OpenFrames(IAsyncReader* reader);
    HRESULT OpenRawFrames(IByteSource& source, int64_t length);
    bool ProbeAudio(IAsyncReader* reader);
    // Nominal sample frames of audio stream a during frame k, for a frame whose audio is missing.
    int64_t NominalSamples(uint32_t rate, int64_t k) const;

    DvAudioDecoderFactory m_decoderFactory;
    std::unique_ptr<IDvAudioDecoder> m_decoder;  // streaming thread while running; else the caller's
    std::vector<AviChunkRef> m_frames;
    std::vector<uint8_t> m_dvinfo;  // the type-1 stream's DVINFO, carried into the video format
    std::vector<DvAudioBlock> m_audioFormats;  // per audio stream: rate and channels (pcm unused)
    std::vector<DamageNote> m_report;          // a type-1 AVI's recovered index, as the parser said it
    std::string m_decoderUnavailable;
    int64_t m_lostChunks = 0;
    int64_t m_framesLeftOut = 0;
    Container m_container = Container::None;
    DvSystem m_system = DvSystem::None;
    // The system's frame rate, whose frames are the grid (m_frameDuration, m_frameCount).
    uint32_t m_rate = 0;
    uint32_t m_scale = 0;

    // Set by the streaming thread as it delivers; read after it ended.
    struct {
        std::atomic<int64_t> frames{0};
        std::atomic<int64_t> audioBytes{0};
        std::atomic<int64_t> expectedFrames{0};
        std::atomic<int64_t> expectedAudioBytes{0};
    } m_tally;
};
