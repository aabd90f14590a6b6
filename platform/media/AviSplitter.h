// AVI splitter: parses the file behind its input into sample tables and delivers, on one streaming
// thread, per video frame k first the audio that plays during it and then the frame itself.
//
// Seeking (video pins): F = the connection's AvgTimePerFrame, N = frames. Media time t lies in frame
// floor(t / F); the duration is N * F. A run over [start, stop] delivers frames floor(start / F) ..
// min(floor(stop / F), N - 1) and the audio [A(k0), A(k1 + 1)), A(k) being the audio unit at frame k's
// start in the file's exact timing (rounded down) and A(N) the end of the audio. Consecutive ranges
// [0, D], [D + F, 2D + F], ... thus cover every frame and audio sample once. Times are counted from start.
#pragma once

#include "platform/media/AviParser.h"
#include "platform/media/Interfaces.h"
#include "platform/media/SplitterFilter.h"
#include "platform/media/SplitterPins.h"

#include <array>
#include <atomic>
#include <deque>
#include <memory>
#include <vector>

// Pins: 0 the input, then one output per usable stream.
class CAviSplitterFilter final : public CSplitterFilter, public ISplitterFrames {
public:
    // Chunks larger than this are damage; no DV frame comes near it.
    static constexpr uint32_t kMaxChunkBytes = 8u * 1024 * 1024;

    CAviSplitterFilter() = default;
    ~CAviSplitterFilter() override;

    const AviFileInfo& FileInfo() const { return m_info; }
    // Audio unit (sample frame for PCM) at the start of video frame k, for the first audio stream.
    int64_t AudioUnitAtFrame(int64_t k) const;

    // What the last run delivered against what its range of the tables holds; read after the run stopped.
    using Tally = SplitterTally;
    Tally Delivered() const override;
    // Chunks lost, a stream with data that no target can carry, or audio inside a gap that frames follow
    // (all of it carried, but what follows the gap no longer plays with its frames).
    bool LostData() const override
    {
        return m_info.lostChunks > 0 || m_uncarriedStreams > 0 || m_info.gapAudioBytes > 0;
    }
    std::vector<DamageNote> DamageReport() const override { return m_info.report; }
    int64_t TargetGrowth() const override { return m_info.targetGrowth; }
    // The chunks of the video stream that sets the grid; none before a source is open.
    const std::vector<AviChunkRef>& FrameChunks() const override;
    int64_t FramesLeftOut() const override { return m_info.gapFrames; }

private:
    class COutput;
    struct Stream;

    HRESULT Open(IAsyncReader* reader) override;
    void DropSource() override;
    void PrepareRun() override;
    void Deliver() override;
    void NoteDamage(DamageNote note, const std::string& what);
    void NoteUncarriedStream(const AviStreamInfo& si, size_t number);
    struct Pending;
    // Take a sample and add the pieces that fill it; false (or -1 units) when no sample can be had.
    bool PrepareVideo(COutput& pin, int64_t k, std::vector<Pending>& pending, std::vector<ReadPiece>& pieces);
    // Audio units [u0, u1) or as many as one sample holds; returns how many.
    int64_t PrepareAudio(COutput& pin, int64_t u0, int64_t u1, std::vector<Pending>& pending,
                         std::vector<ReadPiece>& pieces);
    // false: stop delivering; readFailed tells whether end of stream still goes out (a read failure)
    // or not (a refused sample, a stop request).
    bool ReadAndDeliver(std::vector<Pending>& pending, std::vector<ReadPiece>& pieces, bool& readFailed);
    struct HeaderCheck {
        std::array<uint8_t, 8> header{};
        size_t stream = 0;
        bool video = false;
        AviChunkRef chunk;
        uint8_t* data = nullptr;  // where the chunk's piece goes in its sample
        long length = 0;
    };
    void AddHeaderCheck(const Stream& s, const AviChunkRef& chunk, uint8_t* data, long length,
                        std::vector<ReadPiece>& pieces);
    bool Replace(const HeaderCheck& check);
    void Count(const COutput& pin, CMediaSample& sample);
    void NoteBlockAlign(const AviStreamInfo& si, const Stream& s);
    bool MakeVideoStream(const AviStreamInfo& si, Stream& s, int64_t frameDuration) const;
    bool MakeAudioStream(const AviStreamInfo& si, Stream& s) const;
    int64_t AudioUnitAt(const Stream& s, int64_t k) const;

    AviFileInfo m_info;
    int m_uncarriedStreams = 0;
    // The frame rate of the first video stream, whose frames are the grid (m_frameDuration, m_frameCount).
    uint32_t m_videoRate = 0;
    uint32_t m_videoScale = 0;
    const AviStreamInfo* m_gridStream = nullptr;  // in m_info

    // Streaming thread only, while it runs; a deque so that the read's pieces keep pointing at them.
    std::deque<HeaderCheck> m_headerChecks;
    const COutput* m_countedVideo = nullptr;
    AviChunkRef m_lastGoodFrame;  // of the counted video pin: what a frame whose header is wrong is replaced by
    bool m_haveGoodFrame = false;
    struct {
        int64_t frames = 0;
        int64_t audioBytes = 0;
    } m_expected;  // set by the streaming thread before it delivers; read after it ended
    struct {
        std::atomic<int64_t> frames{0};
        std::atomic<int64_t> audioBytes{0};
    } m_delivered;
    std::atomic<int64_t> m_badChunkOffset{-1};
};
