// Sequential output through a few reusable buffers that one persistent thread writes, so filling the next
// buffer overlaps writing the last. Keeps the first failed write; bytes already handed over can be patched.
// Every sink of the process hands its full buffers to the same writer thread, which starts with the first
// sink and stays, and the buffers go back to a small pool when the sink ends: the next file of a run (a
// part of a split, a segment file) starts on a running thread and on memory already touched.
#pragma once

#include "platform/system/ByteStream.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

// The writes of a target and of its segment files: six buffers of 512 KiB in turn measured fastest on
// 10 minutes of PAL DV, against two of 2 MiB, three of 2 MiB, four of 1 MiB, four of 512 KiB, eight of
// 256 KiB and sixteen of 128 KiB: the frames are still in the cache when they go out.
inline constexpr size_t kWriteBehindBufferBytes = 512u * 1024;
inline constexpr size_t kWriteBehindBuffers = 6;
// A sink starts on two buffers and takes more (up to its count) only once this much has gone out and the
// writer is behind: a short file then touches a third of the memory, and first touches of fresh pages
// were most of a one-second conversion's cost over cp.
inline constexpr int64_t kWriteBehindGrowAfterBytes = 8 << 20;
// Writes end on multiples of this file offset where they can: a buffer's last bytes past such a multiple
// go out with the next buffer, in one gather write. The page cache then keeps whole large pages, and a
// 10-minute conversion wrote about 15% faster than with writes ending wherever a frame ended.
inline constexpr int64_t kWriteBehindAlignBytes = 256 << 10;

// Sees each buffer as it is handed to the writer thread, and each buffer before it is filled again, so that
// the bytes handed over can be read where they are (hashed) until then. Both on the caller's thread.
class IHandOverObserver {
public:
    virtual ~IHandOverObserver() = default;
    // The n bytes at data go out at offset; they stay as they are until Reusing covers them.
    virtual void HandedOver(int64_t offset, const uint8_t* data, size_t n) = 0;
    // The buffer is about to be written again, or to leave the sink: returns once it may.
    virtual void Reusing(const uint8_t* data, size_t n) = 0;
    // Whether Reusing would wait now.
    virtual bool InUse(const uint8_t* data, size_t n) = 0;
};

class CWriteBehindSink {
public:
    // bufferSize: bytes per write (at least 1); bufferCount: the most buffers in turn (at least 2), of
    // which two are taken at once and the rest as the output grows; start: the file offset of the first
    // byte (what lies before it is written already).
    CWriteBehindSink(IByteSink& sink, size_t bufferSize, size_t bufferCount = 2, int64_t start = 0);
    // Lets the queued writes finish.
    ~CWriteBehindSink();
    CWriteBehindSink(const CWriteBehindSink&) = delete;
    CWriteBehindSink& operator=(const CWriteBehindSink&) = delete;

    // File offset of the next byte; everything below it has been handed to the sink or lies in the buffer.
    int64_t End() const { return m_bufStart + static_cast<int64_t>(m_used); }
    size_t BufferSize() const { return m_bufferSize; }
    // Free bytes after End() in the current buffer, and where they start; Advance(n) makes n of them output
    // as they are (the caller fills them in place, before or after), Retract(n) gives the last n back.
    size_t Room() const { return m_failed ? 0 : m_bufferSize - m_used; }
    uint8_t* Tail() { return m_current ? m_current.get() + m_used : nullptr; }
    void Advance(size_t n) { m_used += n; }
    void Retract(size_t n) { m_used -= n; }
    // Bytes of the current buffer that have not been handed over yet, else null.
    uint8_t* InBuffer(int64_t offset, size_t n);

    // Copies n bytes to the end, handing full buffers to the thread.
    bool Append(const void* data, size_t n);
    // Hands the current buffer (when it holds anything) to the thread and starts an empty one.
    bool Flush();
    // Rewrites bytes already laid out: in the buffer when they are still there, else in place once the
    // queued writes are done.
    bool PatchAt(int64_t offset, const void* data, size_t n);
    // Waits until every queued write is done; false after any failure.
    bool Drain();
    // Null: none. Set before the first hand-over; it outlives the sink.
    void SetHandOverObserver(IHandOverObserver* observer) { m_observer = observer; }

    bool Failed() const { return m_failed; }
    // Every byte below this offset reached the sink (the end of the last of the leading successful writes).
    int64_t DurableEnd();
    // The write that failed first.
    int64_t FailedOffset() const { return m_failedOffset; }
    size_t FailedBytes() const { return m_failedBytes; }

private:
    using Buffer = std::unique_ptr<uint8_t[]>;
    struct Job {
        CWriteBehindSink* sink;
        Buffer buffer;
        int64_t offset;
        size_t bytes;
    };
    // A job whose buffer ends past the last aligned offset it reaches: the bytes from done on wait for the
    // next buffer of the sink (or for a drain), and the buffer with them.
    struct Held {
        Buffer buffer;
        int64_t offset = 0;
        size_t bytes = 0;
        size_t done = 0;
    };
    struct Writer;
    // The process's writer thread, started on first use (again in a child made by fork(), which has none).
    static Writer& TheWriter();
    static void RunWriter(Writer& writer);
    // On the writer thread: writes what is held and the job's buffer up to its last aligned offset, and
    // gives back every buffer that is then written. A job without a buffer writes everything held.
    void Complete(Job job);
    void Hand(Job job);  // queues a job to the writer thread
    // Buffers outlive their sink in a small process-wide pool, so the parts of a split reuse them.
    static Buffer TakeBuffer(size_t size);
    static void GiveBack(Buffer buffer, size_t size);
    bool TakeOutcome();  // folds a failure of the thread into m_failed; caller thread only
    // With an observer: the next buffer to fill, one the observer no longer reads when there is one.
    void TakeObservedBuffer();
    void MarkFailed(int64_t offset, size_t n);
    void WaitForWrites();

    IByteSink& m_sink;
    Writer& m_writer;
    IHandOverObserver* m_observer = nullptr;
    const size_t m_bufferSize;
    const size_t m_bufferCount;
    size_t m_buffers = 0;  // taken so far, caller's side
    const int64_t m_start;

    // Caller's side.
    Buffer m_current;
    size_t m_used = 0;
    int64_t m_bufStart = 0;
    bool m_failed = false;
    int64_t m_failedOffset = 0;
    size_t m_failedBytes = 0;

    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<Buffer> m_free;      // guarded by m_lock
    size_t m_queued = 0;             // guarded by m_lock: buffers handed to the writer and not yet back
    bool m_threadFailed = false;     // guarded by m_lock
    int64_t m_threadFailedOffset = 0;  // guarded by m_lock
    size_t m_threadFailedBytes = 0;  // guarded by m_lock
    int64_t m_durable = 0;           // guarded by m_lock

    Held m_held;  // writer thread only; counted in m_queued until it is written
};
