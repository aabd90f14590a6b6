// File source filter over a read-only descriptor.
#include "platform/media/FileReader.h"

CFileReaderFilter::CFileReaderFilter() : m_output(this) {}

HRESULT CFileReaderFilter::Load(const std::string& path)
{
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
    return got == n ? S_OK : S_FALSE;
}
