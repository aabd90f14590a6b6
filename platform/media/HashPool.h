// A few worker threads that hash chunks beside the streaming thread: jobs run in the order they were
// submitted, each on one worker. The threads start with the pool and end with it, after the jobs queued.
// The pool carries the maker of the digests its jobs take (platform/system/Digest.h).
#pragma once

#include "platform/system/Digest.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class CHashPool {
public:
    // threads: at least 1. make: null makes no digest, and every digest taken fails.
    explicit CHashPool(Md5Maker make, unsigned threads = DefaultThreads());
    ~CHashPool();
    CHashPool(const CHashPool&) = delete;
    CHashPool& operator=(const CHashPool&) = delete;

    void Submit(std::function<void()> job);
    unsigned Threads() const { return static_cast<unsigned>(m_threads.size()); }
    Md5Maker Maker() const { return m_make; }
    // A new digest; null when none can be made.
    std::unique_ptr<IMd5> NewDigest() const { return m_make ? m_make() : nullptr; }

    // Half the processors, 1 to 6: MD5 hashes about 0.9 GB/s on one, a conversion from the page cache
    // runs at 4 to 5 GB/s, and on 15 processors six kept up with it (four added 40 % to its time); more
    // took processors from the reader, the writer thread and the kernel's copies, and were slower.
    static unsigned DefaultThreads();

private:
    void Run();

    const Md5Maker m_make;
    std::mutex m_lock;
    std::condition_variable m_work;
    std::deque<std::function<void()>> m_jobs;  // guarded by m_lock
    bool m_ending = false;                     // guarded by m_lock
    std::vector<std::thread> m_threads;
};
