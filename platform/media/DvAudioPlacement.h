// Where the DV splitter puts one frame's delivery before the frame is read: a window for each audio stream,
// then the frame's window, taken in that order because that is how the multiplexer lays them out in its
// output (a frame's audio in front of it). The frame is read once, straight into its window, and its audio
// decoded from there, so the audio windows are placed before their sizes are known: at the sizes the frame
// is expected to hold, which a wrong guess corrects by placing them again.
//
// Expected sizes: what the frame one period back held, since locked audio repeats its sample counts over a
// period (Period: PAL 1 frame; NTSC 5 at 48 kHz, 15 at 32 kHz); else the frame's nominal share (the run's
// first frames, a dropped frame, a period longer than kHistory frames).
//
// Contract, for the frames of one run in order, all on the delivering thread:
//   Place(nominal, dropped)  required, first for each frame: takes each stream's window at its expected
//                            size, then the frame's. False: a window could not be had (a stopping or
//                            refusing pin); every window is given back and the run ends.
//   FrameData()              where the frame is to be read: its window, or a scratch without a video pin
//   Audio(a)                 stream a's window, to check the decoded audio against its room
//   Settle(bytes)            required, once the frame is decoded: the sizes its audio has. When they are
//                            the ones placed nothing moves. Otherwise the frame is copied aside, every
//                            window given back (last placed first, so the output is as if they had never
//                            been placed) and placed again at these sizes, and the frame copied into its
//                            new window: the target holds the same bytes either way, a wrong guess costs
//                            a copy of the frame. False: a window could not be had again, or is now too
//                            small; every window is given back and the run ends.
//   Audio(a), Frame()        the windows to fill and deliver, valid until Release
//   Release()                gives every window back, last placed first (the multiplexer then takes each
//                            back whole instead of filling it); after each frame, and on every way out.
#pragma once

#include "platform/media/HResult.h"
#include "platform/media/MediaSample.h"

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

class CDvAudioPlacement {
public:
    // Frames of audio sizes kept for the guesses.
    static constexpr int kHistory = 16;

    // Hands out the next window of one pin (GetDeliveryBuffer); empty for a pin that is not connected,
    // for which nothing is placed.
    using WindowSource = std::function<HRESULT(SamplePtr* window)>;
    struct Stream {
        WindowSource windows;
        uint32_t sampleRate = 0;
    };

    // frameRate / frameScale: the video's frame rate (25/1, 30000/1001); frameBytes: the size of one frame.
    CDvAudioPlacement(std::vector<Stream> audio, WindowSource frameWindows, uint32_t frameRate, uint32_t frameScale,
                      uint32_t frameBytes);
    ~CDvAudioPlacement() { Release(); }
    CDvAudioPlacement(const CDvAudioPlacement&) = delete;
    CDvAudioPlacement& operator=(const CDvAudioPlacement&) = delete;

    // Frames over which locked audio at sampleRate repeats its pattern of sample counts, or 0 when the
    // pattern is longer than kHistory frames (NTSC at 44.1 kHz).
    static int Period(uint32_t frameRate, uint32_t frameScale, uint32_t sampleRate);

    // nominal: per stream, the frame's nominal share of audio in bytes. dropped: the frame is a neighbour
    // repeated, whose audio is its nominal share of silence.
    bool Place(const std::vector<int64_t>& nominal, bool dropped);
    uint8_t* FrameData() const { return m_frameData; }
    CMediaSample& Audio(size_t a) const { return *m_audio[a]; }
    CMediaSample& Frame() const { return *m_frame; }
    // bytes: per stream, the bytes of audio the frame holds.
    bool Settle(const std::vector<int64_t>& bytes);
    void Release();

private:
    bool TakeAudio(size_t a, int64_t n);
    bool TakeFrame();

    std::vector<Stream> m_streams;
    WindowSource m_frameWindows;
    uint32_t m_frameBytes;
    std::vector<int> m_period;                             // per stream with a pin
    std::vector<std::array<int64_t, kHistory>> m_history;  // per stream: its bytes in the last frames settled
    std::vector<int64_t> m_placed;  // per stream: the size its window was placed at; -1 when it did not fit
    std::vector<SamplePtr> m_audio;
    SamplePtr m_frame;
    std::vector<uint8_t> m_scratch;  // the frame without a video pin, and the frame set aside on a wrong guess
    uint8_t* m_frameData = nullptr;
    int64_t m_settled = 0;  // frames of the run settled so far
};
