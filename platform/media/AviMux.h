// AVI multiplexer: one video and any number of audio inputs, up to the writer's limit (a free input pin is
// always offered), one output to a file writer. Writes through CAviWriter: audio received since the
// previous video frame goes out as one chunk per audio stream before each frame, so a source that
// delivers each frame's audio before the frame gets the DV interleave exactly.
// Each input offers upstream an allocator whose buffers are the chunks' places in the writer's output
// (windows): a sample read into one is written without a copy. Samples from elsewhere are copied.
#pragma once

#include "platform/media/AviWriter.h"
#include "platform/media/BaseFilter.h"
#include "platform/media/ByteStreamOutputPin.h"
#include "platform/media/Interfaces.h"
#include "platform/media/MuxCopyCounts.h"
#include "platform/media/MuxPosition.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

class CAviMuxFilter final : public CBaseFilter, public IConfigInterleaving, public IConfigAviMux, public CMuxPosition {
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

    // Frame rates as the stream header writes them for a frame duration (25/1, 30000/1001, ...).
    static void RateForFrameDuration(int64_t frameDuration, uint32_t* rate, uint32_t* scale);
    void SetWriterOptions(const AviWriterOptions& options) { m_options = options; }
    // Told each chunk of the runs from the next on (AviWriterOptions::chunkObserver); null: nobody. Only
    // while stopped; it outlives those runs.
    void SetChunkObserver(IChunkObserver* observer) { m_chunkObserver = observer; }

    // How the chunks of the last run reached the output: in the place they were read into, or copied.
    using CopyCounts = MuxCopyCounts;
    CopyCounts Copies();

private:
    class CInput;
    class CWindowAllocator;
    class CWindowSample;
    friend class CInput;
    friend class CWindowAllocator;
    friend class CWindowSample;

    HRESULT ReceiveOn(CInput* pin, CMediaSample* sample);
    HRESULT EndOfStreamOn(CInput* pin);
    HRESULT CutOn(CInput* pin, uint64_t frames);
    HRESULT RecordingTimeOn(CInput* pin, const DvRecordingTime& time);
    void EnsureFreeInput();
    // Window operations of the allocators, under m_lock.
    bool Reserve(CInput* pin, size_t capacity, AviWindow* window, uint64_t* run);
    void ResizeIn(uint64_t run, uint64_t id, size_t n);
    void DropIn(uint64_t run, uint64_t id);
    void Fail();
    CInput* Connected(bool video) const;
    std::vector<CInput*> AudioInputs() const;  // connected audio inputs, in pin order

    std::unique_ptr<CByteStreamOutputPin> m_output;
    std::vector<std::unique_ptr<CInput>> m_inputs;
    InterleavingMode m_mode = INTERLEAVE_FULL;
    bool m_compatibilityIndex = true;
    AviWriterOptions m_options;
    IChunkObserver* m_chunkObserver = nullptr;

    std::mutex m_lock;                    // serialises samples from the inputs
    std::unique_ptr<CAviWriter> m_writer;  // guarded by m_lock; exists between Pause and Stop
    bool m_finished = false;              // guarded by m_lock
    bool m_failed = false;                // guarded by m_lock
    int64_t m_frameDuration = 0;          // of the video connection; set at Pause
    CopyCounts m_copies;                  // guarded by m_lock
    uint64_t m_run = 0;                   // guarded by m_lock; windows of an earlier run are stale
};
