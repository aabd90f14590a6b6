// The one thread a source filter delivers on. Joining can pump the caller's pending requests, so a
// stop never deadlocks on a streaming thread that waits for the caller's thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

class CStreamingThread {
public:
    CStreamingThread() = default;
    ~CStreamingThread();
    CStreamingThread(const CStreamingThread&) = delete;
    CStreamingThread& operator=(const CStreamingThread&) = delete;

    // Starts body on a new thread; body polls StopRequested() between samples.
    void Start(std::function<void()> body);
    void RequestStop() { m_stop = true; }
    bool StopRequested() const { return m_stop; }
    // Waits until the thread has ended, calling pump (when set) every few milliseconds meanwhile.
    void Join(const std::function<void()>& pump);
    bool Started() const { return m_thread.joinable(); }

private:
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::mutex m_lock;
    std::condition_variable m_ended;
    bool m_done = false;  // guarded by m_lock
};
