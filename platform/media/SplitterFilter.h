// Base of the two source splitters (CAviSplitterFilter, CDvSplitterFilter): the input pin the file reader
// connects to, the output pins, the frame grid of the video stream and the range of a run that the video
// pins seek on, and the one streaming thread of a run. Pin 0 is the input, then the outputs in order.
//
// Callbacks a splitter provides, in the order they come:
//   Open(reader)   required: the file reader connected (or connects again). Reads the source, sets the
//                  grid (m_frameDuration, m_frameCount) and adds the outputs (m_outputs); S_OK, or the
//                  failure the connection ends with. The base has dropped the last source before it, and
//                  on S_OK keeps the reader (m_reader) and sets the range to the whole source.
//   DropSource()   required: forget what Open found. Called when the input disconnects and before each
//                  Open (and by a splitter itself after a failed one), after the base has disconnected and
//                  removed the outputs and cleared the reader, the grid and the range.
//   PrepareRun()   required: a run starts: reset what it counts. Under the filter lock, before Deliver.
//   Deliver()      required: the body of the streaming thread, which delivers frames FirstFrame() ..
//                  LastFrame() and polls m_thread.StopRequested() between samples.
// Open, DropSource and PrepareRun run on the graph's thread while the streaming thread is not running; a
// derived destructor calls EndStreaming() first, since the streaming thread runs the derived Deliver.
//
// Seeking (video pins only): media time in 100 ns; F = m_frameDuration, N = m_frameCount; the duration is
// N * F and a run over [start, stop] is frames floor(start / F) .. min(floor(stop / F), N - 1).
// SetPositions takes absolute positions, only while the filter is stopped.
#pragma once

#include "platform/media/BaseFilter.h"
#include "platform/media/Interfaces.h"
#include "platform/media/SplitterPins.h"
#include "platform/media/StreamingThread.h"

#include <cstdint>
#include <memory>
#include <vector>

class CSplitterFilter : public CBaseFilter, public ISplitterReport, private ISplitterSource {
public:
    int GetPinCount() override;
    CBasePin* GetPin(int n) override;  // 0: input, then the outputs

    HRESULT Run(REFERENCE_TIME start) override;
    // Ends the streaming thread, pumping the graph's stop-wait hook meanwhile, then stops the filter.
    HRESULT Stop() override;

    int64_t FrameDuration() const { return m_frameDuration; }
    int64_t FrameCount() const { return m_frameCount; }
    int64_t Duration() const { return m_frameCount * m_frameDuration; }
    REFERENCE_TIME RangeStart() const { return m_start; }
    REFERENCE_TIME RangeStop() const { return m_stop; }
    // IMediaSeeking::SetPositions of the video pins: S_OK, VFW_E_NOT_STOPPED, E_INVALIDARG or E_POINTER.
    HRESULT SetPositions(int64_t* current, uint32_t currentFlags, int64_t* stop, uint32_t stopFlags);

protected:
    CSplitterFilter();

    virtual HRESULT Open(IAsyncReader* reader) = 0;
    virtual void DropSource() = 0;
    virtual void PrepareRun() = 0;
    virtual void Deliver() = 0;

    // Disconnects and removes the outputs, clears the reader, the grid and the range, then DropSource.
    void DropOutputs() override;
    void EndStreaming();
    // The frames of the run: floor(start / F) clamped to [0, N], and min(floor(stop / F), N - 1).
    int64_t FirstFrame() const;
    int64_t LastFrame() const;

    std::vector<std::unique_ptr<CSplitterOutputPin>> m_outputs;
    IAsyncReader* m_reader = nullptr;  // the input's peer, valid while connected
    // The grid and the range; written only while stopped.
    int64_t m_frameDuration = 0;
    int64_t m_frameCount = 0;
    REFERENCE_TIME m_start = 0;
    REFERENCE_TIME m_stop = 0;
    CStreamingThread m_thread;

private:
    HRESULT OpenSource(IAsyncReader* reader) final;

    std::unique_ptr<CSplitterInputPin> m_input;
};
