// The write-behind sink: full buffers queued to the process's one writer thread, which writes them in the
// order they came and hands each back to its sink's free list.
#include "platform/media/WriteBehindSink.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <thread>

namespace {

// Enough for the buffers of a target and of its segment files, so the next part of a split or the next
// conversion starts on buffers already in memory.
constexpr size_t kPooledBuffers = 2 * kWriteBehindBuffers;

// Process-wide store of idle buffers, all of one size at a time. The lock covers both fields, as
// sinks on different threads may share it.
struct BufferPool {
    std::mutex lock;
    size_t size = 0;  // of every pooled buffer
    std::vector<std::unique_ptr<uint8_t[]>> buffers;
};

// Never destroyed: its buffers go back with the rest of the process at exit, not one unmapping at a time.
BufferPool& Pool()
{
    static BufferPool& pool = *new BufferPool;
    return pool;
}

}  // namespace

CWriteBehindSink::Buffer CWriteBehindSink::TakeBuffer(size_t size)
{
    BufferPool& pool = Pool();
    {
        std::lock_guard lock(pool.lock);
        // A size mismatch falls through to a new allocation and leaves the pool alone; the switch
        // to another size happens in GiveBack.
        if (pool.size == size && !pool.buffers.empty()) {
            Buffer b = std::move(pool.buffers.back());
            pool.buffers.pop_back();
            return b;
        }
    }
    // Fresh buffers are not cleared: every byte is written before it goes out.
    return Buffer(new uint8_t[size]);
}

void CWriteBehindSink::GiveBack(Buffer buffer, size_t size)
{
    if (!buffer) return;
    BufferPool& pool = Pool();
    std::lock_guard lock(pool.lock);
    // The size returned last wins: giving back a 512 KiB buffer to a pool of 1 MiB ones frees
    // those first. A buffer beyond kPooledBuffers is freed when the parameter goes out of scope.
    if (pool.size != size) {
        pool.buffers.clear();
        pool.size = size;
    }
    if (pool.buffers.size() < kPooledBuffers) pool.buffers.push_back(std::move(buffer));
}

struct CWriteBehindSink::Writer {
    std::mutex lock;
    std::condition_variable work;
    std::deque<Job> jobs;  // guarded by lock, of every sink, in the order they were handed over
};

CWriteBehindSink::Writer& CWriteBehindSink::TheWriter()
{
    static std::mutex startLock;
    static Writer* writer = nullptr;
    static pid_t owner = 0;
    std::lock_guard lock(startLock);
    const pid_t pid = ::getpid();
    if (writer == nullptr || owner != pid) {
        // Never destroyed, like its thread. A child made by fork() leaves its copy of the parent's writer
        // alone (no thread serves it there) and starts one of its own.
        writer = new Writer;
        owner = pid;
        std::thread([w = writer] { RunWriter(*w); }).detach();
    }
    return *writer;
}

void CWriteBehindSink::RunWriter(Writer& writer)
{
    for (;;) {
        std::unique_lock lock(writer.lock);
        writer.work.wait(lock, [&] { return !writer.jobs.empty(); });
        Job job = std::move(writer.jobs.front());
        writer.jobs.pop_front();
        lock.unlock();
        CWriteBehindSink* sink = job.sink;
        sink->Complete(std::move(job));
    }
}

void CWriteBehindSink::Complete(Job job)
{
    bool ok;
    {
        std::lock_guard lock(m_lock);
        ok = !m_threadFailed;
    }
    ByteSpan spans[2];
    int count = 0;
    int64_t at = 0;
    int64_t end = 0;
    if (m_held.buffer) {
        at = m_held.offset + static_cast<int64_t>(m_held.done);
        end = m_held.offset + static_cast<int64_t>(m_held.bytes);
        spans[count++] = {m_held.buffer.get() + m_held.done, m_held.bytes - m_held.done};
    }
    size_t done = 0;  // of the job's buffer, written now
    if (job.buffer) {
        const int64_t stop = job.offset + static_cast<int64_t>(job.bytes);
        int64_t cut = stop / kWriteBehindAlignBytes * kWriteBehindAlignBytes;
        // Without an aligned offset inside it the buffer goes out whole, and what is held with it.
        if (cut <= job.offset) cut = stop;
        if (count == 0) at = job.offset;
        end = cut;
        done = static_cast<size_t>(cut - job.offset);
        spans[count++] = {job.buffer.get(), done};
    }
    const size_t bytes = static_cast<size_t>(end - at);
    if (ok && bytes > 0) ok = m_sink.WriteGatherAt(at, spans, count);
    // The notice goes out under the lock: once it is released, the sink may be gone.
    std::lock_guard lock(m_lock);
    if (ok) {
        if (bytes > 0) m_durable = end;
    } else if (!m_threadFailed) {
        m_threadFailed = true;
        m_threadFailedOffset = at;
        m_threadFailedBytes = bytes;
    }
    if (m_held.buffer) {
        m_free.push_back(std::move(m_held.buffer));
        --m_queued;
    }
    if (ok && done < job.bytes) {
        // Kept for the next buffer: it counts on as queued until it is written.
        m_held = {std::move(job.buffer), job.offset, job.bytes, done};
    } else {
        if (job.buffer) m_free.push_back(std::move(job.buffer));
        --m_queued;
    }
    m_changed.notify_all();
}

void CWriteBehindSink::Hand(Job job)
{
    {
        std::lock_guard lock(m_writer.lock);
        m_writer.jobs.push_back(std::move(job));
    }
    m_writer.work.notify_one();
}

CWriteBehindSink::CWriteBehindSink(IByteSink& sink, size_t bufferSize, size_t bufferCount, int64_t start)
    : m_sink(sink),
      m_writer(TheWriter()),
      m_bufferSize(std::max<size_t>(bufferSize, 1)),
      m_bufferCount(std::max<size_t>(bufferCount, 2)),
      m_start(start),
      m_bufStart(start),
      m_durable(start)
{
    m_current = TakeBuffer(m_bufferSize);
    m_free.push_back(TakeBuffer(m_bufferSize));
    m_buffers = 2;
}

CWriteBehindSink::~CWriteBehindSink()
{
    WaitForWrites();
    if (m_observer) {
        m_observer->Reusing(m_current.get(), m_bufferSize);
        for (const Buffer& b : m_free) m_observer->Reusing(b.get(), m_bufferSize);
    }
    GiveBack(std::move(m_current), m_bufferSize);
    for (Buffer& b : m_free) GiveBack(std::move(b), m_bufferSize);
}

void CWriteBehindSink::WaitForWrites()
{
    std::unique_lock lock(m_lock);
    if (m_queued == 0) return;
    // The last buffer may be held for an aligned end: a job without a buffer writes it.
    ++m_queued;
    lock.unlock();
    Hand({this, nullptr, 0, 0});
    lock.lock();
    m_changed.wait(lock, [&] { return m_queued == 0; });
}

void CWriteBehindSink::MarkFailed(int64_t offset, size_t n)
{
    // The first failure is kept. Setting m_used to 0 drops the unsent bytes, so End() falls back
    // to m_bufStart.
    if (m_failed) return;
    m_failed = true;
    m_failedOffset = offset;
    m_failedBytes = n;
    m_used = 0;
}

bool CWriteBehindSink::TakeOutcome()
{
    if (m_failed) return false;
    std::lock_guard lock(m_lock);
    if (m_threadFailed) MarkFailed(m_threadFailedOffset, m_threadFailedBytes);
    return !m_failed;
}

uint8_t* CWriteBehindSink::InBuffer(int64_t offset, size_t n)
{
    // With m_bufStart 1000 and m_used 200, offset 1100 gives a pointer for n = 100 but null for n
    // = 101. The pointer holds until the buffer is next flushed.
    if (m_failed || offset < m_bufStart || offset + static_cast<int64_t>(n) > End()) return nullptr;
    return m_current.get() + (offset - m_bufStart);
}

bool CWriteBehindSink::Flush()
{
    if (!TakeOutcome()) return false;
    if (m_used == 0) return true;
    bool grow;
    {
        std::lock_guard lock(m_lock);
        ++m_queued;
        grow = m_free.empty() && m_buffers < m_bufferCount && m_bufStart - m_start >= kWriteBehindGrowAfterBytes;
    }
    if (m_observer) m_observer->HandedOver(m_bufStart, m_current.get(), m_used);
    // Handed over before waiting: the writer may be holding the last buffer's end for this one.
    Hand({this, std::move(m_current), m_bufStart, m_used});
    m_bufStart += static_cast<int64_t>(m_used);
    m_used = 0;
    if (grow) {
        m_current = TakeBuffer(m_bufferSize);
        ++m_buffers;
    } else if (m_observer) {
        TakeObservedBuffer();
    } else {
        // With every buffer queued or being written, wait for the oldest to come back.
        std::unique_lock lock(m_lock);
        m_changed.wait(lock, [&] { return !m_free.empty(); });
        m_current = std::move(m_free.back());
        m_free.pop_back();
    }
    return true;
}

void CWriteBehindSink::TakeObservedBuffer()
{
    std::vector<Buffer> free;
    {
        std::unique_lock lock(m_lock);
        m_changed.wait(lock, [&] { return !m_free.empty(); });
        free.swap(m_free);
    }
    // The oldest buffer the observer is done with; while it reads every one, another buffer when the sink
    // may take more (the observer is behind, not the writer), else the oldest once it is done.
    auto pick = std::find_if(free.begin(), free.end(),
                             [&](const Buffer& b) { return !m_observer->InUse(b.get(), m_bufferSize); });
    const bool fresh = pick == free.end() && m_buffers < m_bufferCount;
    if (pick == free.end()) pick = free.begin();
    if (fresh) {
        m_current = TakeBuffer(m_bufferSize);
        ++m_buffers;
    } else {
        m_current = std::move(*pick);
        free.erase(pick);
    }
    {
        std::lock_guard lock(m_lock);
        for (Buffer& b : free) m_free.push_back(std::move(b));
    }
    if (!fresh) m_observer->Reusing(m_current.get(), m_bufferSize);
}

bool CWriteBehindSink::Append(const void* data, size_t n)
{
    const auto* p = static_cast<const uint8_t*>(data);
    while (n > 0) {
        if (m_failed) return false;
        // A full buffer is handed over when the next byte arrives, not when it fills. With size 4
        // and 3 used, appending 6 takes 1, flushes, takes 4, flushes, and takes 1.
        if (m_used == m_bufferSize && !Flush()) return false;
        const size_t take = std::min(n, m_bufferSize - m_used);
        std::memcpy(m_current.get() + m_used, p, take);
        m_used += take;
        p += take;
        n -= take;
    }
    return !m_failed;
}

bool CWriteBehindSink::Drain()
{
    WaitForWrites();
    return TakeOutcome();
}

// The range must lie below End(), which is not checked here. With m_bufStart 1000, patching 20
// bytes at 990 copies the last 10 into the buffer and writes the first 10 to the sink at 990.
bool CWriteBehindSink::PatchAt(int64_t offset, const void* data, size_t n)
{
    if (m_failed) return false;
    const auto* p = static_cast<const uint8_t*>(data);
    const int64_t end = offset + static_cast<int64_t>(n);
    if (end > m_bufStart) {
        const int64_t from = std::max(offset, m_bufStart);
        std::memcpy(m_current.get() + (from - m_bufStart), p + (from - offset), static_cast<size_t>(end - from));
    }
    if (offset < m_bufStart) {
        // The bytes may still sit in a queued buffer; those writes go first.
        if (!Drain()) return false;
        const size_t m = static_cast<size_t>(std::min(end, m_bufStart) - offset);
        // Called on the caller's thread without m_lock: after Drain the writer is idle, and new
        // jobs come from this same thread.
        if (!m_sink.WriteAt(offset, p, m)) {
            MarkFailed(offset, m);
            return false;
        }
    }
    return true;
}

int64_t CWriteBehindSink::DurableEnd()
{
    std::lock_guard lock(m_lock);
    return m_durable;
}
