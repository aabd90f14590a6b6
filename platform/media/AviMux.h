// AVI multiplexer: one video and any number of audio inputs, up to the writer's limit (a free input pin is
// always offered), one output to a file writer. Writes through CAviWriter: audio received since the
// previous video frame goes out as one chunk per audio stream before each frame, so a source that delivers each frame's audio before the
// frame gets the DV interleave exactly.
#pragma once

#include "platform/media/AviWriter.h"
#include "platform/media/BaseFilter.h"
#include "platform/media/Interfaces.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

class CAviMuxFilter final : public CBaseFilter, public IConfigInterleaving, public IConfigAviMux, public IMediaSeeking {
public:
    CAviMuxFilter();
    ~CAviMuxFilter() override;

    int GetPinCount() override;
    CBasePin* GetPin(int n) override;  // 0: "AVI Out", then "Input 01", "Input 02", ...

    HRESULT Pause() override;
    HRESULT Stop() override;

    // Every mode is written fully interleaved; the mode is kept for callers that ask.
    HRESULT put_Mode(InterleavingMode mode) override;
    HRESULT get_Mode(InterleavingMode* mode) override;
    HRESULT SetOutputCompatibilityIndex(bool on) override;
    HRESULT GetOutputCompatibilityIndex(bool* on) override;

    // Media time written, counted from the run's start: the end time of the last video frame written.
    HRESULT GetCapabilities(uint32_t* caps) override;
    HRESULT IsFormatSupported(const Guid* format) override;
    HRESULT SetTimeFormat(const Guid* format) override;
    HRESULT GetTimeFormat(Guid* format) override;
    HRESULT GetCurrentPosition(int64_t* position) override;

    // Frame rates as the stream header writes them for a frame duration (25/1, 30000/1001, ...).
    static void RateForFrameDuration(int64_t frameDuration, uint32_t* rate, uint32_t* scale);
    void SetWriterOptions(const AviWriterOptions& options) { m_options = options; }

private:
    class CInput;
    class COutput;
    friend class CInput;

    HRESULT ReceiveOn(CInput* pin, CMediaSample* sample);
    HRESULT EndOfStreamOn(CInput* pin);
    void EnsureFreeInput();
    void Fail();
    CInput* Connected(bool video) const;
    std::vector<CInput*> AudioInputs() const;  // connected audio inputs, in pin order

    std::unique_ptr<COutput> m_output;
    std::vector<std::unique_ptr<CInput>> m_inputs;
    InterleavingMode m_mode = INTERLEAVE_FULL;
    bool m_compatibilityIndex = true;
    AviWriterOptions m_options;

    std::mutex m_lock;                    // serialises samples from the inputs
    std::unique_ptr<CAviWriter> m_writer;  // guarded by m_lock; exists between Pause and Stop
    bool m_finished = false;              // guarded by m_lock
    bool m_failed = false;                // guarded by m_lock
    int64_t m_frameDuration = 0;          // of the video connection; set at Pause
    std::atomic<int64_t> m_position{0};
};
