// The pictures of a scene list, decoded in the background: each scene's first frame is read from the
// source (engine/SourceFrameReader.h), decoded small by a picture decoder of the thread's own and sized to
// square pixels, and handed to the list on the user-interface thread through a posted call, one picture
// at a time, so the window stays responsive and the list fills in as they come.
//
// Threads: Start, RequestStop and Stop run on the user-interface thread, which also runs each done
// function; the decoding thread touches only its own inputs, its decoder and the stop flag, and never
// waits for the user-interface thread, so Stop can join it there. It looks at the stop flag before each
// frame, so Stop waits for one frame's read and decode at most.
#pragma once

#include "platform/media/AviParser.h"
#include "platform/media/DvPictureDecoder.h"
#include "platform/window/RowList.h"
#include "platform/window/UiThreadCalls.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

class CSceneThumbnails {
public:
    // Where the frames are: the source, the size of a frame a reference's record points at, and each row's
    // frame as its entry in the source's frame table.
    struct Frames {
        std::string path;
        int32_t frameBytes = 0;
        std::vector<AviChunkRef> rows;
    };
    // The row and its picture, at square pixels.
    using Done = std::function<void(size_t row, const RowPicture& picture)>;

    // The calls outlive the thumbnails.
    explicit CSceneThumbnails(CUiThreadCalls& calls) : m_calls(calls) {}
    ~CSceneThumbnails() { Stop(); }
    CSceneThumbnails(const CSceneThumbnails&) = delete;
    CSceneThumbnails& operator=(const CSceneThumbnails&) = delete;

    // Stops the pictures under way, then decodes the rows' frames in order with a decoder from decoders;
    // done gets each picture that decodes, unless Stop or Start came first. A factory that is empty or
    // gives no decoder, a frame that cannot be read and one that does not decode leave their rows as they
    // are: blank, never an error.
    void Start(Frames frames, DvPictureDecoderFactory decoders, Done done);
    // Asks the thread to stop after the frame it is at; returns at once. No picture reaches done after it.
    void RequestStop();
    // Stops the thread and waits for it.
    void Stop();
    // The thread has been started and not yet joined.
    bool Running() const { return m_thread.joinable(); }

private:
    struct Run {
        std::atomic<bool> stop{false};
    };

    CUiThreadCalls& m_calls;
    std::shared_ptr<Run> m_current;
    std::thread m_thread;
};
