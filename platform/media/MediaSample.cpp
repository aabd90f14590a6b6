// Sample property semantics and the pooled allocator.
#include "platform/media/MediaSample.h"

#include <algorithm>

// Keeps the properties of media samples and manages the buffers behind them. CMemAllocator needs
// SetProperties, then Commit, then GetBuffer: Commit allocates the samples once, and each returns
// to the free list when its last SamplePtr goes. The CPlacingAllocator methods here agree on sizes
// and keep a committed flag, without allocating memory. Both allocators guard their state with
// m_lock; the CMediaSample methods take no lock, so threads sharing a sample must coordinate its
// changes themselves.
HRESULT CMediaSample::GetPointer(uint8_t** pp)
{
    if (pp == nullptr) return E_POINTER;
    *pp = m_buffer;
    return S_OK;
}

HRESULT CMediaSample::SetActualDataLength(long n)
{
    if (n < 0 || n > m_size) return VFW_E_BUFFER_OVERFLOW;
    m_actual = n;
    return S_OK;
}

HRESULT CMediaSample::GetTime(REFERENCE_TIME* start, REFERENCE_TIME* stop)
{
    if (start == nullptr || stop == nullptr) return E_POINTER;
    if (!m_timeValid) return VFW_E_SAMPLE_TIME_NOT_SET;
    *start = m_start;
    // A sample with only a start reports a stop one unit later: start 400000 gives stop 400001.
    // The different success code tells the caller that no stop was set.
    if (m_stopValid) {
        *stop = m_stop;
        return S_OK;
    }
    *stop = m_start + 1;
    return VFW_S_NO_STOP_TIME;
}

HRESULT CMediaSample::SetTime(const REFERENCE_TIME* start, const REFERENCE_TIME* stop)
{
    if (start == nullptr) {
        m_timeValid = m_stopValid = false;
        return S_OK;
    }
    m_start = *start;
    m_timeValid = true;
    m_stopValid = stop != nullptr;
    if (stop != nullptr) m_stop = *stop;
    return S_OK;
}

HRESULT CMediaSample::GetMediaTime(int64_t* start, int64_t* stop)
{
    if (start == nullptr || stop == nullptr) return E_POINTER;
    if (!m_mediaTimeValid) return VFW_E_MEDIA_TIME_NOT_SET;
    *start = m_mediaStart;
    *stop = m_mediaStop;
    return S_OK;
}

HRESULT CMediaSample::SetMediaTime(const int64_t* start, const int64_t* stop)
{
    if (start == nullptr || stop == nullptr) {
        m_mediaTimeValid = false;
        return S_OK;
    }
    m_mediaStart = *start;
    m_mediaStop = *stop;
    m_mediaTimeValid = true;
    return S_OK;
}

HRESULT CMediaSample::GetMediaType(CMediaType** mt)
{
    if (mt == nullptr) return E_POINTER;
    // A type that is set comes back as a new copy the caller must delete; with none set the result
    // is null and S_FALSE.
    if (!m_type) {
        *mt = nullptr;
        return S_FALSE;
    }
    *mt = new CMediaType(*m_type);
    return S_OK;
}

HRESULT CMediaSample::SetMediaType(const CMediaType* mt)
{
    if (mt == nullptr)
        m_type.reset();
    else
        m_type = std::make_unique<CMediaType>(*mt);
    return S_OK;
}

// GetBuffer calls this so that a recycled sample carries no times, flags or type over from its
// last use. The buffer bytes are left as they were.
void CMediaSample::Reset()
{
    m_actual = 0;
    m_timeValid = m_stopValid = m_mediaTimeValid = false;
    m_sync = m_preroll = m_discontinuity = false;
    m_type.reset();
}

std::shared_ptr<CMemAllocator> CMemAllocator::Create() { return std::shared_ptr<CMemAllocator>(new CMemAllocator()); }

HRESULT CMemAllocator::SetProperties(const ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual)
{
    if (request == nullptr || actual == nullptr) return E_POINTER;
    std::lock_guard lock(m_lock);
    if (m_committed) return VFW_E_ALREADY_CONNECTED;
    if (m_outstanding > 0) return VFW_E_BUFFERS_OUTSTANDING;
    // An alignment above 1 must be a power of two: 16 & 15 is 0 and passes, 12 & 11 is 8 and is
    // refused.
    if (request->cbAlign < 0 || (request->cbAlign > 1 && (request->cbAlign & (request->cbAlign - 1)) != 0))
        return VFW_E_BADALIGN;
    if (request->cBuffers < 0 || request->cbBuffer < 0 || request->cbPrefix < 0) return E_INVALIDARG;
    if (request->cbBuffer > kMaxBufferBytes || request->cBuffers > kMaxBuffers) return E_OUTOFMEMORY;
    m_props = *request;
    if (m_props.cbAlign == 0) m_props.cbAlign = 1;
    m_propsSet = true;
    *actual = m_props;
    return S_OK;
}

HRESULT CMemAllocator::GetProperties(ALLOCATOR_PROPERTIES* props)
{
    if (props == nullptr) return E_POINTER;
    std::lock_guard lock(m_lock);
    *props = m_props;
    return S_OK;
}

HRESULT CMemAllocator::Commit()
{
    std::lock_guard lock(m_lock);
    if (!m_propsSet) return VFW_E_SIZENOTSET;
    if (m_committed) return S_OK;
    // Clearing the slots frees their memory, so no sample may still be out, for instance one taken
    // before the last Decommit.
    if (m_outstanding > 0) return VFW_E_BUFFERS_OUTSTANDING;
    m_slots.clear();
    m_free.clear();
    m_slots.resize(static_cast<size_t>(m_props.cBuffers));
    for (auto& slot : m_slots) {
        slot.memory.assign(static_cast<size_t>(m_props.cbBuffer) + static_cast<size_t>(m_props.cbPrefix), 0);
        slot.sample = std::make_unique<CMediaSample>(slot.memory.data() + m_props.cbPrefix, m_props.cbBuffer);
        m_free.push_back(slot.sample.get());
    }
    m_committed = true;
    return S_OK;
}

// Wakes the threads blocked in GetBuffer, which then return VFW_E_NOT_COMMITTED. Samples in use
// stay valid, because the slots are not freed here.
HRESULT CMemAllocator::Decommit()
{
    std::lock_guard lock(m_lock);
    m_committed = false;
    m_freed.notify_all();
    return S_OK;
}

HRESULT CMemAllocator::GetBuffer(SamplePtr* sample)
{
    if (sample == nullptr) return E_POINTER;
    std::unique_lock lock(m_lock);
    m_freed.wait(lock, [&] { return !m_committed || !m_free.empty(); });
    if (!m_committed) return VFW_E_NOT_COMMITTED;
    CMediaSample* s = m_free.back();
    m_free.pop_back();
    ++m_outstanding;
    s->Reset();
    // The deleter keeps the allocator alive until the last sample is back.
    auto self = shared_from_this();
    *sample = SamplePtr(s, [self](CMediaSample* p) { self->Release(p); });
    return S_OK;
}

// The SamplePtr deleter calls this, also after Decommit; that brings m_outstanding back to 0 and
// allows the next Commit.
void CMemAllocator::Release(CMediaSample* sample)
{
    std::lock_guard lock(m_lock);
    --m_outstanding;
    m_free.push_back(sample);
    m_freed.notify_one();
}

long CMemAllocator::FreeCount()
{
    std::lock_guard lock(m_lock);
    return static_cast<long>(m_free.size());
}

HRESULT CPlacingAllocator::SetProperties(const ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual)
{
    if (request == nullptr || actual == nullptr) return E_POINTER;
    if (request->cBuffers < 0 || request->cbBuffer < 0 || request->cbPrefix < 0) return E_INVALIDARG;
    if (request->cbBuffer > CMemAllocator::kMaxBufferBytes || request->cBuffers > CMemAllocator::kMaxBuffers)
        return E_OUTOFMEMORY;
    const long minimum = MinimumBuffer();
    std::lock_guard lock(m_lock);
    // Requests can raise the held values but not lower them. With 4 buffers of 1000 bytes held and
    // a minimum of 4096, a request for 2 of 2000 gives 4 of 4096.
    m_props.cBuffers = std::max(m_props.cBuffers, std::max(request->cBuffers, 1L));
    m_props.cbBuffer = std::max({m_props.cbBuffer, request->cbBuffer, minimum});
    *actual = m_props;
    return S_OK;
}

HRESULT CPlacingAllocator::GetProperties(ALLOCATOR_PROPERTIES* props)
{
    if (props == nullptr) return E_POINTER;
    std::lock_guard lock(m_lock);
    *props = m_props;
    return S_OK;
}

HRESULT CPlacingAllocator::Commit()
{
    std::lock_guard lock(m_lock);
    if (m_props.cbBuffer <= 0) return VFW_E_SIZENOTSET;
    m_committed = true;
    return S_OK;
}

HRESULT CPlacingAllocator::Decommit()
{
    std::lock_guard lock(m_lock);
    m_committed = false;
    return S_OK;
}

// Gives the agreed buffer size only between Commit and Decommit; GrantedSize returns the same
// number in either state.
HRESULT CPlacingAllocator::CommittedSize(long* size)
{
    std::lock_guard lock(m_lock);
    if (!m_committed) return VFW_E_NOT_COMMITTED;
    *size = m_props.cbBuffer;
    return S_OK;
}

long CPlacingAllocator::GrantedSize()
{
    std::lock_guard lock(m_lock);
    return m_props.cbBuffer;
}
