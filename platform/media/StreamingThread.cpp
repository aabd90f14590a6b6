// Streaming thread with a pumping join.
#include "platform/media/StreamingThread.h"

#include <chrono>

// Runs one body at a time on its own thread; stopping is cooperative, so Join lasts until the body
// returns.
CStreamingThread::~CStreamingThread()
{
    RequestStop();
    Join({});
}

void CStreamingThread::Start(std::function<void()> body)
{
    // Assigning to a joinable std::thread would terminate the process.
    Join({});
    m_stop = false;
    {
        std::lock_guard lock(m_lock);
        m_done = false;
    }
    m_thread = std::thread([this, body = std::move(body)] {
        body();
        std::lock_guard lock(m_lock);
        m_done = true;
        m_ended.notify_all();
    });
}

void CStreamingThread::Join(const std::function<void()>& pump)
{
    if (!m_thread.joinable()) return;
    if (pump) {
        std::unique_lock lock(m_lock);
        while (!m_ended.wait_for(lock, std::chrono::milliseconds(5), [&] { return m_done; })) {
            // Released during pump so the ending thread can set m_done.
            lock.unlock();
            pump();
            lock.lock();
        }
    }
    m_thread.join();
}
