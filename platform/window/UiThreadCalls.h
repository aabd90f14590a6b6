// Lets another thread run a function on the user-interface thread and wait for it: the way a streaming
// thread asks the user a question. The user-interface thread serves calls whenever it pumps events.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

class CUiThreadCalls {
public:
    // The constructing thread is the user-interface thread.
    CUiThreadCalls();
    ~CUiThreadCalls();
    CUiThreadCalls(const CUiThreadCalls&) = delete;
    CUiThreadCalls& operator=(const CUiThreadCalls&) = delete;

    // Runs fn on the user-interface thread and returns once it has run: true. Called on that thread
    // itself, fn runs at once. False, with fn not run, when the calls are closed before it was served.
    bool Call(const std::function<void()>& fn);
    // Queues fn to run on the user-interface thread the next time it serves calls, and returns at once:
    // for a thread that must not wait for the user-interface thread (a background read that is stopped
    // and joined from it). False, with fn dropped, when the calls are closed.
    bool Post(std::function<void()> fn);

    // User-interface thread: runs queued calls until none is left; never waits for one. Returns how many ran.
    int ServePending();
    // User-interface thread: waits up to timeout for a call to arrive, then serves what is queued.
    int WaitAndServe(std::chrono::milliseconds timeout);

    // Ends service: queued and later calls return false without running. Used at shut-down.
    void Close();

    // Called (on the calling thread, outside the lock) after a call is queued, so an event loop that
    // sleeps in its toolkit can be woken to serve it.
    void SetWakeUp(std::function<void()> wakeUp);

    bool OnUiThread() const { return std::this_thread::get_id() == m_uiThread; }

private:
    struct Request {
        const std::function<void()>* fn;
        bool done = false;
        bool ran = false;
    };

    std::thread::id m_uiThread;
    std::mutex m_lock;
    std::condition_variable m_arrived;  // a request was queued
    std::condition_variable m_done;     // a request was served or dropped
    std::deque<Request*> m_queue;       // guarded by m_lock
    std::deque<std::function<void()>> m_posted;  // guarded by m_lock
    bool m_closed = false;              // guarded by m_lock
    std::function<void()> m_wakeUp;     // guarded by m_lock
};
