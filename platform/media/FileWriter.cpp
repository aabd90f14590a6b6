// File writer filter over an owned descriptor; writes come straight from the multiplexer's buffer.
#include "platform/media/FileWriter.h"

#include <cerrno>
#include <csignal>
#include <mutex>

// Leaving the stopped state creates the target, through the staging when one is set and otherwise
// as the filter's own file, and publishes it in m_target. The input pin's writes, length and
// truncation all go through that pointer until Stop clears it. The path must therefore be set
// before the first Pause. Failures to create or write are kept as an errno until the next
// successful start.
CFileWriterFilter::CFileWriterFilter() : m_input(this)
{
    // A file-size limit must end in a failed write, not in the signal's default of killing the process.
    static std::once_flag once;
    // The signal's handling is process-wide, so one call serves every instance.
    std::call_once(once, [] { std::signal(SIGXFSZ, SIG_IGN); });
}

CBasePin* CFileWriterFilter::GetPin(int n) { return n == 0 ? &m_input : nullptr; }

HRESULT CFileWriterFilter::SetFileName(const std::string& path)
{
    if (path.empty()) return E_INVALIDARG;
    std::lock_guard lock(m_csFilter);
    if (m_State != State_Stopped) return VFW_E_NOT_STOPPED;
    m_path = path;
    return S_OK;
}

HRESULT CFileWriterFilter::GetCurFile(std::string* path)
{
    if (path == nullptr) return E_POINTER;
    *path = m_path;
    return S_OK;
}

HRESULT CFileWriterFilter::SetMode(uint32_t flags)
{
    // Without the overwrite bit, an unstaged target goes through CreateNew in Pause.
    if ((flags & ~AM_FILE_OVERWRITE) != 0) return E_INVALIDARG;
    m_mode = flags;
    return S_OK;
}

HRESULT CFileWriterFilter::GetMode(uint32_t* flags)
{
    if (flags == nullptr) return E_POINTER;
    *flags = m_mode;
    return S_OK;
}

HRESULT CFileWriterFilter::Pause()
{
    std::lock_guard lock(m_csFilter);
    // Only the move out of the stopped state creates a target; pausing a running filter keeps the
    // file being written.
    if (m_State == State_Stopped) {
        if (m_path.empty()) return E_UNEXPECTED;
        CFile* target = nullptr;
        int error = 0;
        if (m_staging) {
            target = m_staging->Create(m_path, CFile::Hint::Sequential);
            error = m_staging->LastError();
        } else if ((m_mode & AM_FILE_OVERWRITE) ? m_file.CreateAlways(m_path, CFile::Hint::Sequential)
                                                : m_file.CreateNew(m_path)) {
            target = &m_file;
        } else {
            error = m_file.LastError();
        }
        if (target == nullptr) {
            // Kept for WriteError: the reason the target could not be created.
            m_writeError = error ? error : EIO;
            return HResultFromErrno(m_writeError);
        }
        m_target = target;
        // A new run starts without the error of the one before; the compare-exchange in
        // WriteGatherAt needs 0 here to record a failure.
        m_writeError = 0;
    }
    return CBaseFilter::Pause();
}

HRESULT CFileWriterFilter::Stop()
{
    std::lock_guard lock(m_csFilter);
    const HRESULT hr = CBaseFilter::Stop();
    // Cleared before the file closes, so a write that starts later finds null and returns false. A
    // staged file is not closed here.
    m_target = nullptr;
    m_file.Close();
    return hr;
}

HRESULT CFileWriterFilter::CInput::CheckMediaType(const CMediaType* mt)
{
    return mt && mt->majortype == MEDIATYPE_Stream ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CFileWriterFilter::CInput::Receive(CMediaSample*)
{
    // Data arrives through WriteAt; samples carry nothing for this writer.
    return E_NOTIMPL;
}

HRESULT CFileWriterFilter::CInput::EndOfStream()
{
    m_owner->NotifyEvent(EC_COMPLETE, S_OK);
    return S_OK;
}

bool CFileWriterFilter::CInput::WriteAt(int64_t offset, const void* data, size_t n)
{
    const ByteSpan span{data, n};
    return WriteGatherAt(offset, &span, 1);
}

bool CFileWriterFilter::CInput::WriteGatherAt(int64_t offset, const ByteSpan* spans, int count)
{
    CFile* target = m_owner->m_target;
    // A write with no target fails without recording an error, so WriteError stays as it was.
    if (target == nullptr) return false;
    if (target->WriteGatherAt(offset, spans, count)) return true;
    int expected = 0;
    // Stored only while the value is still 0, so the first failure wins: ENOSPC followed by EIO
    // stays ENOSPC. EIO stands in when the file reports no errno, as 0 would read as no error.
    m_owner->m_writeError.compare_exchange_strong(expected, target->LastError() ? target->LastError() : EIO);
    return false;
}

int64_t CFileWriterFilter::CInput::Length() const
{
    const CFile* target = m_owner->m_target;
    // -1 tells a missing target from an empty file, whose length is 0.
    return target ? target->Length() : -1;
}

bool CFileWriterFilter::CInput::Truncate(int64_t length)
{
    CFile* target = m_owner->m_target;
    return target != nullptr && target->Truncate(length);
}
