// The pins of the splitters (see SplitterFilter.h, their base), reading the source through the file
// reader's pin, and what the engine asks a splitter after a run.
//
// Seeking (video pins only) is the owner's frame grid and range (CSplitterFilter); audio pins answer
// E_NOTIMPL or report no capability.
#pragma once

#include "platform/media/AviParser.h"
#include "platform/media/BaseFilter.h"
#include "platform/media/DamageNote.h"
#include "platform/media/Interfaces.h"
#include "platform/system/ByteStream.h"

#include <string>
#include <vector>

class CSplitterFilter;

// The source's bytes through the upstream pin's IAsyncReader.
class CAsyncReaderSource final : public IByteSource {
public:
    explicit CAsyncReaderSource(IAsyncReader* reader) : m_reader(reader) {}
    int64_t Length() const override;
    bool ReadAt(int64_t offset, void* buf, size_t n) override;
    bool ConcurrentReads() const override { return m_reader->ConcurrentReads(); }

private:
    IAsyncReader* m_reader;
};

inline int64_t FloorDiv(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

// What a splitter's last run delivered against what its range of the source holds; read after the run
// stopped. The engine calls a run whole only when every frame and audio byte went out.
struct SplitterTally {
    int64_t frames = 0;
    int64_t audioBytes = 0;
    int64_t expectedFrames = 0;
    int64_t expectedAudioBytes = 0;
    int64_t badChunkOffset = -1;  // a chunk that did not hold what its table said ended or changed the run here
};

// Implemented by both splitters, for the engine's completeness check and the damage line.
class ISplitterReport {
public:
    virtual ~ISplitterReport() = default;
    virtual SplitterTally Delivered() const = 0;
    // Chunks of the source that could not be recovered (each replaced by a repeated frame or silence).
    virtual bool LostData() const = 0;
    // What the reader had to recover, the findings of one damage line; empty for a sound file.
    virtual std::vector<DamageNote> DamageReport() const = 0;
    // Bytes a whole conversion writes beyond those the source file holds: repeated frames add theirs,
    // chunks the tables leave out (a gap of empty chunks) take theirs off. 0 when not known.
    virtual int64_t TargetGrowth() const { return 0; }
};

// Implemented by both splitters: where each frame of the video stream lies in the source file, for those
// that read what the frames say (the converter's tape log, a look at the source that converts nothing).
// Read on the graph's thread while the graph is stopped, or on the streaming thread during a run; the
// table stays as it is until the source is dropped.
class ISplitterFrames {
public:
    virtual ~ISplitterFrames() = default;
    // Frame k of the grid is entry k. A repeated entry is a frame the source lost: it points at the frame
    // read in its place. A reference's entries are its records.
    virtual const std::vector<AviChunkRef>& FrameChunks() const = 0;
    // Frames the source lost that the table leaves out: gaps of more than a second of empty chunks, frames
    // a raw stream holds cut short or only in part.
    virtual int64_t FramesLeftOut() const = 0;
};

// A source filter's TargetGrowth, 0 for a filter that is no splitter: with the source's length, what a
// target of the whole source needs.
int64_t TargetGrowthOf(const CBaseFilter* filter);

// Implemented by CSplitterFilter: what its input pin does as the file reader connects and disconnects.
class ISplitterSource {
public:
    virtual ~ISplitterSource() = default;
    virtual HRESULT OpenSource(IAsyncReader* reader) = 0;
    virtual void DropOutputs() = 0;
};

class CSplitterInputPin final : public CBasePin {
public:
    CSplitterInputPin(CBaseFilter* filter, ISplitterSource* source)
        : CBasePin(filter, "input pin", PINDIR_INPUT), m_source(source)
    {
    }
    HRESULT CheckMediaType(const CMediaType* mt) override;
    HRESULT CompleteConnect(CBasePin* peer) override;
    HRESULT BreakConnect() override;

private:
    ISplitterSource* m_source;
};

class CSplitterOutputPin : public CBaseOutputPin, public IMediaSeeking {
public:
    CSplitterOutputPin(CSplitterFilter* owner, std::string name, CMediaType mt, long bufferSize, bool video);
    bool IsVideo() const { return m_video; }
    // A run starts: its range goes downstream as a new segment, and its first sample carries the
    // discontinuity flag (TakeFirst is true once). Streaming thread only.
    void BeginRun();
    bool TakeFirst();

    HRESULT GetMediaType(int position, CMediaType* mt) override;
    HRESULT CheckMediaType(const CMediaType* mt) override;
    // One buffer: delivery is synchronous, so a sample is back before the next is needed, and the one
    // buffer stays in the cache the way a reader's single buffer does.
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;

    HRESULT GetCapabilities(uint32_t* caps) override;
    HRESULT IsFormatSupported(const Guid* format) override;
    HRESULT SetTimeFormat(const Guid* format) override;
    HRESULT GetTimeFormat(Guid* format) override;
    HRESULT GetDuration(int64_t* duration) override;
    HRESULT GetCurrentPosition(int64_t* position) override;
    HRESULT GetStopPosition(int64_t* position) override;
    HRESULT SetPositions(int64_t* current, uint32_t currentFlags, int64_t* stop, uint32_t stopFlags) override;

private:
    HRESULT Answer(int64_t* out, int64_t value) const;

    CSplitterFilter* m_owner;
    CMediaType m_type;
    long m_bufferSize;
    bool m_video;
    bool m_first = true;  // streaming thread only
};
