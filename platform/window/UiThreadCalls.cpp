// The cross-thread call queue: requests live on the caller's stack until the user-interface thread has
// run them, so nothing is allocated per call beyond the queue slot.
#include "platform/window/UiThreadCalls.h"

// Hands functions from other threads to the user-interface thread through two queues under one
// lock: waiting calls in m_queue and posted ones in m_posted. Call and Post add an entry, signal
// m_arrived and run the wake-up hook; ServePending, directly or through WaitAndServe, takes
// entries out and runs them. A waiting caller sleeps on m_done until its request is marked done,
// by being served or by Close.
CUiThreadCalls::CUiThreadCalls() : m_uiThread(std::this_thread::get_id()) {}

CUiThreadCalls::~CUiThreadCalls() { Close(); }

bool CUiThreadCalls::Call(const std::function<void()>& fn)
{
    if (OnUiThread()) {
        {
            std::lock_guard lock(m_lock);
            if (m_closed) return false;
        }
        fn();
        return true;
    }
    Request request{&fn};
    std::function<void()> wakeUp;
    {
        std::lock_guard lock(m_lock);
        if (m_closed) return false;
        m_queue.push_back(&request);
        // Copied under the lock but called after it is released, so the hook may itself use this
        // object without deadlock.
        wakeUp = m_wakeUp;
    }
    m_arrived.notify_all();
    if (wakeUp) wakeUp();
    std::unique_lock lock(m_lock);
    m_done.wait(lock, [&] { return request.done; });
    return request.ran;
}

bool CUiThreadCalls::Post(std::function<void()> fn)
{
    std::function<void()> wakeUp;
    {
        std::lock_guard lock(m_lock);
        if (m_closed) return false;
        m_posted.push_back(std::move(fn));
        wakeUp = m_wakeUp;
    }
    m_arrived.notify_all();
    if (wakeUp) wakeUp();
    return true;
}

int CUiThreadCalls::ServePending()
{
    int served = 0;
    for (;;) {
        Request* request = nullptr;
        std::function<void()> posted;
        {
            std::lock_guard lock(m_lock);
            if (m_closed || (m_queue.empty() && m_posted.empty())) break;
            // Waiting calls go before posted ones, whatever order they arrived in, since a thread
            // is blocked on each of them.
            if (!m_queue.empty()) {
                request = m_queue.front();
                m_queue.pop_front();
            } else {
                posted = std::move(m_posted.front());
                m_posted.pop_front();
            }
        }
        if (request == nullptr) {
            posted();
            ++served;
            continue;
        }
        (*request->fn)();
        {
            // Once the lock is released with done set, the caller may return and its Request is
            // gone, so nothing reads request after this block.
            std::lock_guard lock(m_lock);
            request->ran = true;
            request->done = true;
        }
        m_done.notify_all();
        ++served;
    }
    return served;
}

int CUiThreadCalls::WaitAndServe(std::chrono::milliseconds timeout)
{
    {
        std::unique_lock lock(m_lock);
        m_arrived.wait_for(lock, timeout, [&] { return !m_queue.empty() || !m_posted.empty() || m_closed; });
    }
    return ServePending();
}

void CUiThreadCalls::Close()
{
    {
        std::lock_guard lock(m_lock);
        m_closed = true;
        // ran stays false, so the woken Call returns false. A request already taken out by
        // ServePending is not here and still finishes as run.
        for (Request* request : m_queue) request->done = true;
        m_queue.clear();
        m_posted.clear();
    }
    m_arrived.notify_all();
    m_done.notify_all();
}

void CUiThreadCalls::SetWakeUp(std::function<void()> wakeUp)
{
    std::lock_guard lock(m_lock);
    m_wakeUp = std::move(wakeUp);
}
