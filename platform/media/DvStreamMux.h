// The DV stream multiplexer: one video input of DV frames, any number of audio inputs, one output to a file
// writer. Writes the frames back to back through CDvStreamWriter, nothing around them (a .dv target); the
// video input offers upstream an allocator whose buffers are the frames' places in the writer's output, so
// a frame read into one is written without a copy.
//
// A raw DV stream carries only the audio in the frames. Audio inputs are for a source that holds its audio
// beside the frames: each is compared with the audio its frames carry (CDvAudioMatch, through a decoder
// made at Pause), and the first difference ends the stream with EC_ERRORABORT and AudioFinding() says
// what differs. Without audio inputs nothing is decoded.
//
// Callbacks, in the order the graph gives them: Pause (the writer begins; the decoder is made), Receive on
// the streaming thread (each frame's audio, then the frame), EndOfStream of every input (the writer
// finishes and tells the file writer), Stop (a stopped run keeps what was written).
// With SetCheckOnly the output is not needed and nothing is written: the frames are only compared.
#pragma once

#include "platform/media/BaseFilter.h"
#include "platform/media/ByteStreamOutputPin.h"
#include "platform/media/ChunkObserver.h"
#include "platform/media/DvAudioDecoder.h"
#include "platform/media/DvAudioMatch.h"
#include "platform/media/DvStreamWriter.h"
#include "platform/media/Interfaces.h"
#include "platform/media/MuxCopyCounts.h"
#include "platform/media/MuxPosition.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class CDvStreamMuxFilter final : public CBaseFilter, public CMuxPosition {
public:
    CDvStreamMuxFilter();
    ~CDvStreamMuxFilter() override;

    int GetPinCount() override;
    CBasePin* GetPin(int n) override;  // 0: "DV Out" (none when checking only), then "Input 01", ...

    HRESULT Pause() override;
    HRESULT Stop() override;

    // Media time written, counted from the run's start: the end time of the last frame written.

    // Only while stopped; each outlives the runs from the next on.
    void SetChunkObserver(IChunkObserver* observer) { m_chunkObserver = observer; }
    void SetWriterOptions(const DvStreamWriterOptions& options) { m_options = options; }
    // Makes the decoder the audio inputs are compared through; without one a run with audio inputs fails
    // at Pause, and DecoderUnavailable() says why.
    void SetDvAudioDecoders(DvAudioDecoderFactory factory) { m_decoders = std::move(factory); }
    // Before the filter joins a graph: it then has no output pin.
    void SetCheckOnly(bool on) { m_checkOnly = on; }

    // What the last run found of its audio inputs against the frames: Same when it had none. After Stop.
    CDvAudioMatch::Finding AudioFinding();
    size_t DifferingStream();
    int64_t DifferingFrame();  // from the run's first frame
    const std::string& DecoderUnavailable() const { return m_decoderUnavailable; }

    MuxCopyCounts Copies();

private:
    class CInput;
    class CFrameAllocator;
    class CFrameSample;
    friend class CInput;
    friend class CFrameAllocator;

    HRESULT ReceiveOn(CInput* pin, CMediaSample* sample);
    HRESULT EndOfStreamOn(CInput* pin);
    void EnsureFreeInput();
    bool Reserve(size_t capacity, uint8_t** data, uint64_t* id, uint64_t* run);
    void DropIn(uint64_t run, uint64_t id);
    void Fail(HRESULT hr);
    CInput* Video() const;
    std::vector<CInput*> AudioInputs() const;  // connected, in pin order

    std::unique_ptr<CByteStreamOutputPin> m_output;
    std::vector<std::unique_ptr<CInput>> m_inputs;
    DvStreamWriterOptions m_options;
    IChunkObserver* m_chunkObserver = nullptr;
    DvAudioDecoderFactory m_decoders;
    std::string m_decoderUnavailable;
    bool m_checkOnly = false;

    std::mutex m_lock;                           // serialises samples from the inputs
    std::unique_ptr<CDvStreamWriter> m_writer;   // guarded by m_lock; between Pause and Stop, unless checking only
    std::unique_ptr<IDvAudioDecoder> m_decoder;  // guarded by m_lock
    std::optional<CDvAudioMatch> m_match;        // guarded by m_lock; with audio inputs
    bool m_running = false;                      // guarded by m_lock: between Pause and Stop
    bool m_finished = false;                     // guarded by m_lock
    bool m_failed = false;                       // guarded by m_lock
    int64_t m_frameDuration = 0;                 // of the video connection; set at Pause
    MuxCopyCounts m_copies;  // guarded by m_lock
    uint64_t m_run = 0;      // guarded by m_lock; windows of an earlier run are stale
};
