// The hash pool's workers: take the oldest job, run it, until the pool ends with nothing queued.
#include "platform/media/HashPool.h"

#include <algorithm>

CHashPool::CHashPool(Md5Maker make, unsigned threads) : m_make(make)
{
    threads = std::max(threads, 1u);
    m_threads.reserve(threads);
    for (unsigned i = 0; i < threads; ++i) m_threads.emplace_back([this] { Run(); });
}

CHashPool::~CHashPool()
{
    {
        std::lock_guard lock(m_lock);
        // Set under the lock, or a worker about to sleep could miss the wake-up and the join would
        // hang.
        m_ending = true;
    }
    m_work.notify_all();
    for (std::thread& t : m_threads) t.join();
}

// 0 (count unknown) or 1 gives 1; 16 halves to 8, cut to 6.
unsigned CHashPool::DefaultThreads() { return std::clamp(std::thread::hardware_concurrency() / 2, 1u, 6u); }

void CHashPool::Submit(std::function<void()> job)
{
    {
        std::lock_guard lock(m_lock);
        m_jobs.push_back(std::move(job));
    }
    m_work.notify_one();
}

void CHashPool::Run()
{
    for (;;) {
        std::unique_lock lock(m_lock);
        m_work.wait(lock, [this] { return m_ending || !m_jobs.empty(); });
        // Empty here means the pool is ending; while jobs remain, workers keep taking them.
        if (m_jobs.empty()) return;
        std::function<void()> job = std::move(m_jobs.front());
        m_jobs.pop_front();
        // Released first so that jobs run side by side and may call Submit themselves.
        lock.unlock();
        job();
    }
}
