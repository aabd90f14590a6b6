// POSIX implementation of the owned file: pread/pwrite loops that retry on EINTR and report short transfers.
#include "platform/system/File.h"
#include "platform/system/FileErrors.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

CFile::~CFile() { Close(); }

CFile::CFile(CFile&& other) noexcept
    : m_fd(other.m_fd), m_lastError(other.m_lastError.load()), m_writtenLength(other.m_writtenLength.load()),
      m_watched(other.m_watched), m_cutByOthers(other.m_cutByOthers.load())
{
    other.m_fd = -1;
}

CFile& CFile::operator=(CFile&& other) noexcept
{
    if (this != &other) {
        Close();
        m_fd = other.m_fd;
        m_lastError = other.m_lastError.load();
        m_writtenLength = other.m_writtenLength.load();
        m_watched = other.m_watched;
        m_cutByOthers = other.m_cutByOthers.load();
        other.m_fd = -1;
    }
    return *this;
}

bool CFile::Open(const std::string& path, int flags, Hint hint)
{
    Close();
    // Non-blocking for the open itself, so a FIFO or a device named by a path never hangs the caller;
    // it is refused as not a regular file, and blocking mode comes back for the reads and writes.
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NONBLOCK, 0666);
    if (fd < 0) {
        m_lastError = errno;
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        m_lastError = S_ISDIR(st.st_mode) ? EISDIR : kErrNotRegularFile;
        ::close(fd);
        return false;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    if (hint == Hint::Sequential) ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    if (hint == Hint::Random) ::posix_fadvise(fd, 0, 0, POSIX_FADV_RANDOM);
    m_fd = fd;
    m_lastError = 0;
    m_writtenLength = 0;
    m_watched = false;
    m_cutByOthers = false;
    return true;
}

bool CFile::Lock()
{
    // Where the file system has no locks, the file is written unlocked.
    if (::flock(m_fd, LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK) return true;
    Close();
    m_lastError = kErrBeingWritten;
    return false;
}

bool CFile::OpenRead(const std::string& path, Hint hint) { return Open(path, O_RDONLY, hint); }

bool CFile::CreateAlways(const std::string& path, Hint hint)
{
    // Opened without truncation, locked, then emptied: a file another process is writing through this
    // same call is refused before a byte of it is lost. Where the file system has no locks, it is
    // written unlocked as before.
    if (!Open(path, O_RDWR | O_CREAT, hint) || !Lock()) return false;
    // Only a file that holds bytes is emptied: ext4 treats a truncation to zero as a file being replaced
    // and, on close, writes out everything written since (a second and more for a large target).
    struct stat st {};
    if (::fstat(m_fd, &st) == 0 && st.st_size == 0) return true;
    if (::ftruncate(m_fd, 0) != 0) {
        const int error = errno;
        Close();
        m_lastError = error;
        return false;
    }
    return true;
}

bool CFile::CreateNew(const std::string& path) { return Open(path, O_RDWR | O_CREAT | O_EXCL, Hint::None); }

bool CFile::CreateExclusive(const std::string& path, Hint hint)
{
    if (!Open(path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, hint) || !Lock()) return false;
    m_watched = true;
    return true;
}

void CFile::NoteWritten(int64_t end)
{
    int64_t known = m_writtenLength.load(std::memory_order_relaxed);
    while (end > known && !m_writtenLength.compare_exchange_weak(known, end, std::memory_order_relaxed)) {}
}
void CFile::Close()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

int64_t CFile::Length() const
{
    struct stat st {};
    if (m_fd < 0 || ::fstat(m_fd, &st) != 0) return -1;
    return static_cast<int64_t>(st.st_size);
}

int64_t CFile::ReadSomeAt(int64_t offset, void* buf, size_t n)
{
    if (m_fd < 0 || offset < 0) return -1;
    auto* p = static_cast<uint8_t*>(buf);
    size_t done = 0;
    while (done < n) {
        const ssize_t r = ::pread(m_fd, p + done, n - done, static_cast<off_t>(offset + static_cast<int64_t>(done)));
        if (r < 0) {
            if (errno == EINTR) continue;
            m_lastError = errno;
            return -1;
        }
        if (r == 0) break;
        done += static_cast<size_t>(r);
    }
    return static_cast<int64_t>(done);
}

bool CFile::ReadAt(int64_t offset, void* buf, size_t n)
{
    return ReadSomeAt(offset, buf, n) == static_cast<int64_t>(n);
}

bool CFile::WriteAt(int64_t offset, const void* data, size_t n)
{
    const ByteSpan span{data, n};
    return WriteGatherAt(offset, &span, 1);
}

bool CFile::Truncate(int64_t length)
{
    if (m_fd < 0 || length < 0) return false;
    while (::ftruncate(m_fd, static_cast<off_t>(length)) != 0) {
        if (errno == EINTR) continue;
        m_lastError = errno;
        return false;
    }
    m_writtenLength = length;
    return true;
}

bool CFile::WriteGatherAt(int64_t offset, const ByteSpan* spans, int count)
{
    if (m_fd < 0 || offset < 0 || count < 0 || count > kMaxSpans || (count > 0 && spans == nullptr)) return false;
    // A watched file shorter than what went into it was cut by someone else: what lay there is gone, and a
    // write past the cut would only hide the hole.
    if (m_watched) {
        struct stat st {};
        if (::fstat(m_fd, &st) == 0 && static_cast<int64_t>(st.st_size) < m_writtenLength.load()) {
            m_cutByOthers = true;
            m_lastError = ESTALE;
            return false;
        }
    }
    iovec io[kMaxSpans];
    int first = 0;
    for (int i = 0; i < count; ++i) io[i] = {const_cast<void*>(spans[i].data), spans[i].size};
    int64_t at = offset;
    while (first < count) {
        if (io[first].iov_len == 0) {
            ++first;
            continue;
        }
        const ssize_t w = ::pwritev(m_fd, io + first, count - first, static_cast<off_t>(at));
        if (w < 0) {
            if (errno == EINTR) continue;
            m_lastError = errno;
            return false;
        }
        if (w == 0) {
            m_lastError = ENOSPC;
            return false;
        }
        // A short write leaves the rest of the spans, the current one advanced past what went out.
        at += w;
        NoteWritten(at);
        for (size_t left = static_cast<size_t>(w); left > 0;) {
            const size_t take = std::min(left, io[first].iov_len);
            io[first].iov_base = static_cast<uint8_t*>(io[first].iov_base) + take;
            io[first].iov_len -= take;
            left -= take;
            if (io[first].iov_len == 0) ++first;
        }
    }
    return true;
}
