// Media samples and the memory allocator that hands them out.
// A sample's buffer belongs to its allocator; a SamplePtr going away returns the sample to the pool.
#pragma once

#include "platform/media/HResult.h"
#include "platform/media/MediaType.h"

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

class IMemAllocator;

class CMediaSample {
public:
    CMediaSample(uint8_t* buffer, long size) : m_buffer(buffer), m_size(size) {}
    virtual ~CMediaSample() = default;
    CMediaSample(const CMediaSample&) = delete;
    CMediaSample& operator=(const CMediaSample&) = delete;

    virtual HRESULT GetPointer(uint8_t** pp);
    virtual long GetSize() const { return m_size; }
    virtual long GetActualDataLength() const { return m_actual; }
    // VFW_E_BUFFER_OVERFLOW for a length outside [0, GetSize()].
    virtual HRESULT SetActualDataLength(long n);

    // S_OK with start and stop; VFW_S_NO_STOP_TIME with start only (stop = start + 1);
    // VFW_E_SAMPLE_TIME_NOT_SET without times.
    virtual HRESULT GetTime(REFERENCE_TIME* start, REFERENCE_TIME* stop);
    // start null: no times; stop null: start only.
    virtual HRESULT SetTime(const REFERENCE_TIME* start, const REFERENCE_TIME* stop);
    // S_OK or VFW_E_MEDIA_TIME_NOT_SET.
    virtual HRESULT GetMediaTime(int64_t* start, int64_t* stop);
    virtual HRESULT SetMediaTime(const int64_t* start, const int64_t* stop);

    // S_OK for true, S_FALSE for false.
    virtual HRESULT IsSyncPoint() { return m_sync ? S_OK : S_FALSE; }
    virtual HRESULT SetSyncPoint(bool b) { m_sync = b; return S_OK; }
    virtual HRESULT IsPreroll() { return m_preroll ? S_OK : S_FALSE; }
    virtual HRESULT SetPreroll(bool b) { m_preroll = b; return S_OK; }
    virtual HRESULT IsDiscontinuity() { return m_discontinuity ? S_OK : S_FALSE; }
    virtual HRESULT SetDiscontinuity(bool b) { m_discontinuity = b; return S_OK; }

    // S_OK with a copy the caller frees with DeleteMediaType; S_FALSE and null when no type is attached.
    virtual HRESULT GetMediaType(CMediaType** mt);
    // null detaches.
    virtual HRESULT SetMediaType(const CMediaType* mt);

    // The allocator whose place the bytes are in when that matters to the pins (a writer's window), else null.
    virtual IMemAllocator* Allocator() const { return nullptr; }

    // Clears times, flags, the attached type and the data length, as a sample fresh from the pool.
    void Reset();

private:
    uint8_t* m_buffer;
    long m_size;
    long m_actual = 0;
    bool m_timeValid = false;
    bool m_stopValid = false;
    REFERENCE_TIME m_start = 0;
    REFERENCE_TIME m_stop = 0;
    bool m_mediaTimeValid = false;
    int64_t m_mediaStart = 0;
    int64_t m_mediaStop = 0;
    bool m_sync = false;
    bool m_preroll = false;
    bool m_discontinuity = false;
    std::unique_ptr<CMediaType> m_type;
};

using SamplePtr = std::shared_ptr<CMediaSample>;

struct ALLOCATOR_PROPERTIES {
    long cBuffers = 0;
    long cbBuffer = 0;
    long cbAlign = 1;
    long cbPrefix = 0;
};

class IMemAllocator {
public:
    virtual ~IMemAllocator() = default;
    // Asks for buffers; actual receives what was granted (which may differ). Only while decommitted.
    virtual HRESULT SetProperties(const ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) = 0;
    virtual HRESULT GetProperties(ALLOCATOR_PROPERTIES* props) = 0;
    virtual HRESULT Commit() = 0;
    // Wakes every waiter in GetBuffer; buffers come back as their samples are released.
    virtual HRESULT Decommit() = 0;
    // Waits for a free buffer; VFW_E_NOT_COMMITTED when decommitted (also while waiting).
    virtual HRESULT GetBuffer(SamplePtr* sample) = 0;
};

// An allocator whose GetBuffer places each sample somewhere of its own choosing (a writer's buffer, a
// segment file's buffer): it keeps the granted properties and the committed state. Requests are granted
// at the largest size asked for, and at least MinimumBuffer(), so that the pins sharing the samples (a
// source and a transform in place) each get the room they need.
class CPlacingAllocator : public IMemAllocator {
public:
    HRESULT SetProperties(const ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) override;
    HRESULT GetProperties(ALLOCATOR_PROPERTIES* props) override;
    HRESULT Commit() override;
    HRESULT Decommit() override;

protected:
    virtual long MinimumBuffer() const { return 0; }
    // The size of a sample while committed; VFW_E_NOT_COMMITTED otherwise.
    HRESULT CommittedSize(long* size);
    long GrantedSize();

private:
    std::mutex m_lock;
    ALLOCATOR_PROPERTIES m_props;  // guarded by m_lock
    bool m_committed = false;      // guarded by m_lock
};

class CMemAllocator final : public IMemAllocator, public std::enable_shared_from_this<CMemAllocator> {
public:
    // The largest buffer granted; larger requests are refused with E_OUTOFMEMORY.
    static constexpr long kMaxBufferBytes = 64L * 1024 * 1024;
    static constexpr long kMaxBuffers = 64;

    static std::shared_ptr<CMemAllocator> Create();
    HRESULT SetProperties(const ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) override;
    HRESULT GetProperties(ALLOCATOR_PROPERTIES* props) override;
    HRESULT Commit() override;
    HRESULT Decommit() override;
    HRESULT GetBuffer(SamplePtr* sample) override;

    long FreeCount();

private:
    CMemAllocator() = default;
    struct Slot {
        std::vector<uint8_t> memory;
        std::unique_ptr<CMediaSample> sample;
    };
    void Release(CMediaSample* sample);

    std::mutex m_lock;
    std::condition_variable m_freed;
    ALLOCATOR_PROPERTIES m_props;  // guarded by m_lock
    bool m_propsSet = false;       // guarded by m_lock
    bool m_committed = false;      // guarded by m_lock
    std::vector<Slot> m_slots;     // guarded by m_lock
    std::vector<CMediaSample*> m_free;  // guarded by m_lock
    long m_outstanding = 0;        // guarded by m_lock
};
