// File source filter over a read-only descriptor.
#include "platform/media/FileReader.h"

#include <algorithm>
#include <cerrno>
#include <sys/uio.h>
#include <vector>

namespace {

// Gaps up to this size between pieces (chunk headers, padding) are read into scratch and discarded.
constexpr int64_t kMaxGap = 4096;
// A piece adds at most two entries, its gap and its data, so the run loop stops once fewer than
// two are free. That allows 32 pieces with gaps between them, or 63 that touch.
constexpr size_t kMaxIovecs = 64;

}  // namespace

CFileReaderFilter::CFileReaderFilter() : m_output(this) {}

HRESULT CFileReaderFilter::Load(const std::string& path)
{
    // The path is stored only after the open succeeds, so a failed call leaves Path() as it was.
    if (path.empty()) return E_INVALIDARG;
    if (!m_file.OpenRead(path, CFile::Hint::Sequential)) return HResultFromErrno(m_file.LastError());
    m_path = path;
    return S_OK;
}

CBasePin* CFileReaderFilter::GetPin(int n) { return n == 0 ? &m_output : nullptr; }

HRESULT CFileReaderFilter::COutput::GetMediaType(int position, CMediaType* mt)
{
    if (position < 0) return E_INVALIDARG;
    if (position > 0) return VFW_S_NO_MORE_ITEMS;
    *mt = CMediaType();
    mt->majortype = MEDIATYPE_Stream;
    mt->subtype = MEDIASUBTYPE_Avi;
    return S_OK;
}

HRESULT CFileReaderFilter::COutput::CheckMediaType(const CMediaType* mt)
{
    // Only the major type is compared, so a stream of another subtype passes too. Without an open
    // file every type is refused.
    return mt && mt->majortype == MEDIATYPE_Stream && m_owner->m_file.IsOpen() ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CFileReaderFilter::COutput::Length(int64_t* total, int64_t* available)
{
    if (total == nullptr || available == nullptr) return E_POINTER;
    const int64_t n = m_owner->m_file.Length();
    if (n < 0) return E_FAIL;
    *total = *available = n;
    return S_OK;
}

HRESULT CFileReaderFilter::COutput::SyncRead(int64_t position, long n, uint8_t* buffer, long* read)
{
    if (buffer == nullptr || read == nullptr) return E_POINTER;
    *read = 0;
    if (n < 0 || position < 0) return E_INVALIDARG;
    const int64_t got = m_owner->m_file.ReadSomeAt(position, buffer, static_cast<size_t>(n));
    if (got < 0) return HR_READ_FAULT;
    *read = static_cast<long>(got);
    // A short read is S_FALSE, not an error code: if 120000 bytes are asked for and 50000 come
    // back, *read is 50000. Callers that need the whole range must compare with S_OK, as SUCCEEDED
    // would let it through.
    return got == n ? S_OK : S_FALSE;
}

HRESULT CFileReaderFilter::COutput::SyncReadScatter(const ReadPiece* pieces, int count)
{
    if (count < 0 || (count > 0 && pieces == nullptr)) return E_POINTER;
    // Sorting a copy leaves the caller's array in its order and puts neighbours in the file side
    // by side.
    std::vector<ReadPiece> sorted(pieces, pieces + count);
    std::sort(sorted.begin(), sorted.end(), [](const ReadPiece& a, const ReadPiece& b) { return a.position < b.position; });
    // All gaps of a run share this buffer and overwrite each other, which is harmless as the bytes
    // are never read. It is per thread because ConcurrentReads() lets reads overlap.
    static thread_local std::vector<uint8_t> scratch(kMaxGap);
    const int fd = m_owner->m_file.Descriptor();
    size_t i = 0;
    while (i < sorted.size()) {
        // One run of pieces that follow each other with small gaps goes out as one preadv.
        std::vector<iovec> iov;
        const int64_t runStart = sorted[i].position;
        int64_t end = runStart;
        size_t j = i;
        // Pieces of 500 bytes at 1000 and 200 bytes at 1508 give three entries (500, a gap of 8,
        // 200) and end = 1708, so one call reads 708 bytes.
        for (; j < sorted.size() && iov.size() + 2 <= kMaxIovecs; ++j) {
            const ReadPiece& p = sorted[j];
            if (p.length < 0 || p.position < end) break;  // negative or overlapping: read it on its own
            const int64_t gap = p.position - end;
            if (gap > kMaxGap) break;
            if (gap > 0) iov.push_back({scratch.data(), static_cast<size_t>(gap)});
            iov.push_back({p.buffer, static_cast<size_t>(p.length)});
            end = p.position + p.length;
        }
        // The first piece of a run always has gap 0, so only a negative length leads here, and
        // SyncRead turns that down.
        if (j == i) {  // a piece that joins no run
            long read = 0;
            const HRESULT hr = SyncRead(sorted[i].position, sorted[i].length, sorted[i].buffer, &read);
            if (hr != S_OK) return FAILED(hr) ? hr : S_FALSE;
            ++i;
            continue;
        }
        ssize_t got;
        do {
            got = ::preadv(fd, iov.data(), static_cast<int>(iov.size()), static_cast<off_t>(runStart));
        } while (got < 0 && errno == EINTR);
        if (got < 0) return HR_READ_FAULT;
        // Pieces already filled are read again into the same buffers; one that still comes up
        // short ends the call with S_FALSE.
        if (got < end - runStart) {
            // Short: the file ended, or the kernel split the request; settle it piece by piece.
            for (size_t k = i; k < j; ++k) {
                long read = 0;
                const HRESULT hr = SyncRead(sorted[k].position, sorted[k].length, sorted[k].buffer, &read);
                if (hr != S_OK) return FAILED(hr) ? hr : S_FALSE;
            }
        }
        i = j;
    }
    return S_OK;
}
