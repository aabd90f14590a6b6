// A file descriptor owned by one object: opened with O_CLOEXEC, closed on every path.
#pragma once

#include "platform/system/ByteStream.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

class CFile final : public IByteSource, public IByteSink {
public:
    enum class Hint { None, Sequential, Random };

    CFile() = default;
    ~CFile() override;
    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;
    CFile(CFile&& other) noexcept;
    CFile& operator=(CFile&& other) noexcept;

    // Opens an existing regular file for reading. Directories and devices are refused.
    bool OpenRead(const std::string& path, Hint hint = Hint::None);
    // Creates or truncates a file for writing (and reading back), under an exclusive advisory lock held
    // until it is closed; fails with kErrBeingWritten, the file untouched, while another descriptor holds the lock.
    bool CreateAlways(const std::string& path, Hint hint = Hint::None);
    // Creates a file that must not exist yet.
    bool CreateNew(const std::string& path);
    // Creates a file that must not exist yet, never through a symbolic link, under an exclusive advisory
    // lock held until it is closed (where the file system has locks), and watched: a write that finds the
    // file shorter than what was written to it fails (ESTALE), since someone else cut or emptied it.
    bool CreateExclusive(const std::string& path, Hint hint = Hint::None);
    void Close();

    bool IsOpen() const { return m_fd >= 0; }
    int Descriptor() const { return m_fd; }
    // errno of the last failed operation (0 when none).
    int LastError() const { return m_lastError; }

    int64_t Length() const override;
    bool ReadAt(int64_t offset, void* buf, size_t n) override;
    bool ConcurrentReads() const override { return true; }  // pread; LastError then tells one of the failures
    // Reads up to n bytes; returns the count read (0 at end of file), or -1 on error.
    int64_t ReadSomeAt(int64_t offset, void* buf, size_t n);
    bool WriteAt(int64_t offset, const void* data, size_t n) override;
    bool Truncate(int64_t length) override;

    // Writes the spans one after another from offset, in as few system calls as the kernel allows; false
    // on any error or short write, as WriteAt. At most kMaxSpans spans.
    static constexpr int kMaxSpans = 16;
    bool WriteGatherAt(int64_t offset, const ByteSpan* spans, int count) override;

    // The length the writes and truncations through this object give the file: the end of the furthest
    // write, or the length of the last truncation after it.
    int64_t WrittenLength() const { return m_writtenLength; }
    // A watched file was found shorter than WrittenLength() by a write (CreateExclusive).
    bool CutByOthers() const { return m_cutByOthers; }

private:
    bool Open(const std::string& path, int flags, Hint hint);
    bool Lock();
    void NoteWritten(int64_t end);
    int m_fd = -1;
    std::atomic<int> m_lastError = 0;
    // Written by the thread that writes, read once writing is over.
    std::atomic<int64_t> m_writtenLength = 0;
    bool m_watched = false;
    std::atomic<bool> m_cutByOthers = false;
};
