// The main dialog's tape line, read in the background: the frames of the probed source are read on a
// thread of its own (ReadSourceTape), and the line goes to the dialog on the user-interface thread
// through a posted call, so the window stays responsive however long the source.
//
// Threads: Start and Stop run on the user-interface thread, which also runs each done function; the
// reading thread touches only its own copy of the source and the stop flag, and never waits for the
// user-interface thread, so Stop can join it there.
#pragma once

#include "engine/SourceTape.h"
#include "platform/window/UiThreadCalls.h"
#include "resources/LocalText.h"

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

class CTapeLineReader {
public:
    // The calls outlive the reader.
    explicit CTapeLineReader(CUiThreadCalls& calls) : m_calls(calls) {}
    ~CTapeLineReader() { Stop(); }
    CTapeLineReader(const CTapeLineReader&) = delete;
    CTapeLineReader& operator=(const CTapeLineReader&) = delete;

    // Stops the read under way, then reads source (which the caller may go on reading, unchanged); done
    // gets its tape line (engine/TapeText.h) and the tape itself (never null) on the user-interface thread
    // once the frames are read, unless Stop or Start came first.
    using Done = std::function<void(const LocalText&, std::shared_ptr<const SourceTape>)>;
    void Start(std::shared_ptr<const TapeSource> source, Done done);
    // Stops the read under way and waits for its thread; its line never reaches its done function.
    void Stop();
    // A read was started and its line has not reached its done function yet.
    bool Reading() const { return m_current && !m_current->delivered; }

private:
    // One read: its stop flag for the thread, and for the user-interface thread whether it still counts.
    struct Read {
        std::atomic<bool> stop{false};
        bool delivered = false;  // user-interface thread only
    };

    CUiThreadCalls& m_calls;
    std::shared_ptr<Read> m_current;
    std::thread m_thread;
};
