// Writes DV frames back to back into an IByteSink, with nothing around them: a raw DV stream (.dv). The
// bytes go out through a write-behind sink, as an AVI target's do.
//
// Frames arrive in one of two ways. AddFrame copies the bytes given. ReserveFrame/CommitFrame hand out the
// frame's final place in the output buffer so that the caller reads the frame straight there; one window
// is out at a time, and a window that cannot be placed now (one is out, or the frame is larger than a
// buffer) is refused: the bytes then go through AddFrame and nothing is lost.
//
// With a chunk observer each frame is a chunk of the one video stream (ChunkStream::rawDv), its key the
// frame's offset in the file, so the digests of a .dv target are those of its frames.
#pragma once

#include "platform/media/ChunkObserver.h"
#include "platform/media/WriteBehindSink.h"
#include "platform/system/ByteStream.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <string>

struct DvStreamWriterOptions {
    size_t bufferSize = kWriteBehindBufferBytes;
    size_t bufferCount = kWriteBehindBuffers;
    IChunkObserver* chunkObserver = nullptr;  // null: nobody; it outlives the writer
};

// The frames as a reader of the file sees them, for the observer: a video stream of frames.
struct DvStreamDesc {
    uint32_t fourcc = 0;  // the frames' codec as the source named it; raw DV names none
    int32_t width = 0;
    int32_t height = 0;
    uint32_t rate = 0;  // frames per second as a fraction
    uint32_t scale = 0;
};

class CDvStreamWriter final : private IHandOverObserver {
public:
    CDvStreamWriter(IByteSink& sink, DvStreamWriterOptions options = {});
    ~CDvStreamWriter() override;
    CDvStreamWriter(const CDvStreamWriter&) = delete;
    CDvStreamWriter& operator=(const CDvStreamWriter&) = delete;

    bool Begin(const DvStreamDesc& stream);
    bool AddFrame(const uint8_t* data, size_t n);

    // Room for the next frame; false when it cannot be placed now.
    bool ReserveFrame(size_t capacity, uint8_t** data, uint64_t* id);
    // The window's n bytes (at most its capacity) are in place; the frame becomes part of the file.
    bool CommitFrame(uint64_t id, size_t n);
    // The window is given back unfilled.
    void DropFrame(uint64_t id);

    // Writes out what is held and waits for it. Idempotent.
    bool Finish();

    bool Failed() const { return m_failed; }
    const std::string& Error() const { return m_error; }
    uint64_t Frames() const { return m_frames; }
    int64_t BytesWritten() const { return m_out ? m_out->End() : 0; }

private:
    // A frame whose bytes the observer has not been handed whole: [pos, end), handed over up to fed.
    struct Mark {
        int64_t pos;
        int64_t end;
        int64_t fed;
    };

    void Fail(const std::string& message);
    bool CheckIo();
    bool Contiguous(size_t n);
    bool Flush();
    void Placed(int64_t pos, size_t n);

    void HandedOver(int64_t offset, const uint8_t* data, size_t n) override;
    void Reusing(const uint8_t* data, size_t n) override;
    bool InUse(const uint8_t* data, size_t n) override;

    IByteSink& m_target;
    DvStreamWriterOptions m_options;
    std::unique_ptr<CWriteBehindSink> m_out;  // from Begin
    bool m_begun = false;
    bool m_finished = false;
    bool m_failed = false;
    std::string m_error;
    uint64_t m_frames = 0;
    uint64_t m_window = 0;  // the id of the window out, 0: none
    size_t m_windowCapacity = 0;
    uint64_t m_nextWindow = 1;
    std::deque<Mark> m_marks;  // in file order; only with an observer
};
