// Interfaces that pins and filters offer beside their base classes; callers find them with QueryInterface,
// which answers null where the object does not offer one.
#pragma once

#include "platform/media/DvFrameMetadata.h"
#include "platform/media/Guid.h"
#include "platform/media/HResult.h"

#include <cstdint>
#include <string>

template <class I, class T>
I* QueryInterface(T* object)
{
    return dynamic_cast<I*>(object);
}

// One piece of a scattered read: n bytes at position into buffer.
struct ReadPiece {
    int64_t position = 0;
    long length = 0;
    uint8_t* buffer = nullptr;
};

// Random-access reading of the source file (the file reader's output pin).
class IAsyncReader {
public:
    virtual ~IAsyncReader() = default;
    virtual HRESULT Length(int64_t* total, int64_t* available) = 0;
    // S_OK when all n bytes were read; S_FALSE when the file ended first (*read tells how many); a failure otherwise.
    virtual HRESULT SyncRead(int64_t position, long n, uint8_t* buffer, long* read) = 0;
    // Reads every piece whole; S_OK only when all were. Pieces close together in the file may be read in
    // one request, which saves a system call per chunk for sources with many small chunks.
    virtual HRESULT SyncReadScatter(const ReadPiece* pieces, int count)
    {
        for (int i = 0; i < count; ++i) {
            long read = 0;
            const HRESULT hr = SyncRead(pieces[i].position, pieces[i].length, pieces[i].buffer, &read);
            if (hr != S_OK) return FAILED(hr) ? hr : S_FALSE;
        }
        return S_OK;
    }
    // Whether SyncRead may be called from several threads at once.
    virtual bool ConcurrentReads() const { return false; }
};

// Positions in a stream. Only what the graph's pins support answers; the rest is E_NOTIMPL.
class IMediaSeeking {
public:
    virtual ~IMediaSeeking() = default;
    virtual HRESULT GetCapabilities(uint32_t* caps) = 0;
    // S_OK when every asked capability is there, S_FALSE when some are, E_FAIL when none; caps keeps those there.
    virtual HRESULT CheckCapabilities(uint32_t* caps);
    virtual HRESULT IsFormatSupported(const Guid* format) = 0;
    virtual HRESULT SetTimeFormat(const Guid* format) = 0;
    virtual HRESULT GetTimeFormat(Guid* format) = 0;
    virtual HRESULT GetDuration(int64_t* duration) { return duration ? E_NOTIMPL : E_POINTER; }
    virtual HRESULT GetCurrentPosition(int64_t* position) { return position ? E_NOTIMPL : E_POINTER; }
    virtual HRESULT GetStopPosition(int64_t* position) { return position ? E_NOTIMPL : E_POINTER; }
    virtual HRESULT SetPositions(int64_t* current, uint32_t currentFlags, int64_t* stop, uint32_t stopFlags)
    {
        (void)current, (void)currentFlags, (void)stop, (void)stopFlags;
        return E_NOTIMPL;
    }
};

inline HRESULT IMediaSeeking::CheckCapabilities(uint32_t* caps)
{
    if (caps == nullptr) return E_POINTER;
    uint32_t mine = 0;
    const HRESULT hr = GetCapabilities(&mine);
    if (FAILED(hr)) return hr;
    const uint32_t asked = *caps;
    *caps = asked & mine;
    if (*caps == asked) return S_OK;
    return *caps ? S_FALSE : E_FAIL;
}

// The file writer's target.
class IFileSinkFilter {
public:
    virtual ~IFileSinkFilter() = default;
    virtual HRESULT SetFileName(const std::string& path) = 0;
    virtual HRESULT GetCurFile(std::string* path) = 0;
};

constexpr uint32_t AM_FILE_OVERWRITE = 0x1;

class IFileSinkFilter2 : public IFileSinkFilter {
public:
    virtual HRESULT SetMode(uint32_t flags) = 0;
    virtual HRESULT GetMode(uint32_t* flags) = 0;
};

enum InterleavingMode { INTERLEAVE_NONE = 0, INTERLEAVE_CAPTURE = 1, INTERLEAVE_FULL = 2, INTERLEAVE_NONE_BUFFERED = 3 };

class IConfigInterleaving {
public:
    virtual ~IConfigInterleaving() = default;
    virtual HRESULT put_Mode(InterleavingMode mode) = 0;
    virtual HRESULT get_Mode(InterleavingMode* mode) = 0;
};

class IConfigAviMux {
public:
    virtual ~IConfigAviMux() = default;
    virtual HRESULT SetOutputCompatibilityIndex(bool on) = 0;
    virtual HRESULT GetOutputCompatibilityIndex(bool* on) = 0;
};

// Offered by an input pin that writes what it receives into a file: the file is to end after the first
// `samples` samples the pin received in this run (and what belongs before the next); later samples stand
// for data that did not reach its place. The lowest count asked for holds; the file stays readable.
class IStreamCut {
public:
    virtual ~IStreamCut() = default;
    virtual HRESULT EndAfterSamples(uint64_t samples) = 0;
};

// Offered by an input pin that writes what it receives into a file with a header: the recording date and
// time of the first frame of this run, for the header. Told from upstream, which sees what the samples
// stand for (a reference target's samples are records, not frames); while the run streams, on its thread.
class IRecordingTime {
public:
    virtual ~IRecordingTime() = default;
    virtual HRESULT SetRecordingTime(const DvRecordingTime& time) = 0;
};
