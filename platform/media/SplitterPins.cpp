// Input and output pins of the splitters, and the byte source over the file reader.
#include "platform/media/SplitterPins.h"

#include "platform/media/SplitterFilter.h"

#include <utility>

// Links the splitter to its neighbours in the graph. The input pin turns connecting and
// disconnecting into OpenSource and DropOutputs on its owner, and the byte source reads through
// the connected reader. The output pins offer one fixed media type each and hold no position of
// their own: video pins pass seeking on to the owner, so they all share one range, and audio pins
// refuse it.
int64_t CAsyncReaderSource::Length() const
{
    int64_t total = 0, available = 0;
    return m_reader->Length(&total, &available) == S_OK ? total : -1;
}

bool CAsyncReaderSource::ReadAt(int64_t offset, void* buf, size_t n)
{
    long read = 0;
    // A short read counts as failure even when the reader returns S_OK, so callers never take a
    // partly filled buffer for a full one.
    return m_reader->SyncRead(offset, static_cast<long>(n), static_cast<uint8_t*>(buf), &read) == S_OK &&
           static_cast<size_t>(read) == n;
}

int64_t TargetGrowthOf(const CBaseFilter* filter)
{
    // The cast yields null both for a null filter and for one that does not implement
    // ISplitterReport, and either way the growth is 0.
    const auto* report = dynamic_cast<const ISplitterReport*>(filter);
    return report ? report->TargetGrowth() : 0;
}

HRESULT CSplitterInputPin::CheckMediaType(const CMediaType* mt)
{
    return mt && mt->majortype == MEDIATYPE_Stream ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CSplitterInputPin::CompleteConnect(CBasePin* peer)
{
    auto* reader = QueryInterface<IAsyncReader>(peer);
    // The owner's result becomes the pin's, so a source that cannot be opened fails the
    // connection. A peer without IAsyncReader is turned down before the owner drops or opens
    // anything.
    return reader ? m_source->OpenSource(reader) : E_NOINTERFACE;
}

HRESULT CSplitterInputPin::BreakConnect()
{
    m_source->DropOutputs();
    return S_OK;
}

CSplitterOutputPin::CSplitterOutputPin(CSplitterFilter* owner, std::string name, CMediaType mt, long bufferSize,
                                       bool video)
    : CBaseOutputPin(owner, std::move(name)), m_owner(owner), m_type(std::move(mt)), m_bufferSize(bufferSize),
      m_video(video)
{
}

void CSplitterOutputPin::BeginRun()
{
    m_first = true;
    DeliverNewSegment(m_owner->RangeStart(), m_owner->RangeStop(), 1.0);
}

// Reads and clears the flag in one step; BeginRun sets it again for the next run.
bool CSplitterOutputPin::TakeFirst() { return std::exchange(m_first, false); }

HRESULT CSplitterOutputPin::GetMediaType(int position, CMediaType* mt)
{
    if (position < 0) return E_INVALIDARG;
    if (position > 0) return VFW_S_NO_MORE_ITEMS;
    *mt = m_type;
    return S_OK;
}

HRESULT CSplitterOutputPin::CheckMediaType(const CMediaType* mt)
{
    return mt && *mt == m_type ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CSplitterOutputPin::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request)
{
    request->cBuffers = 1;
    request->cbBuffer = m_bufferSize;
    ALLOCATOR_PROPERTIES actual;
    const HRESULT hr = allocator->SetProperties(request, &actual);
    if (FAILED(hr)) return hr;
    // The allocator may grant more than was asked, but not less: for a request of 144000 bytes,
    // 143999 fails and 150000 passes.
    return actual.cBuffers >= 1 && actual.cbBuffer >= request->cbBuffer ? S_OK : E_FAIL;
}

HRESULT CSplitterOutputPin::GetCapabilities(uint32_t* caps)
{
    if (caps == nullptr) return E_POINTER;
    *caps = m_video ? (AM_SEEKING_CanSeekAbsolute | AM_SEEKING_CanSeekForwards | AM_SEEKING_CanSeekBackwards |
                       AM_SEEKING_CanGetCurrentPos | AM_SEEKING_CanGetStopPos | AM_SEEKING_CanGetDuration)
                    : 0;
    return S_OK;
}

HRESULT CSplitterOutputPin::IsFormatSupported(const Guid* format)
{
    if (format == nullptr) return E_POINTER;
    return m_video && *format == TIME_FORMAT_MEDIA_TIME ? S_OK : S_FALSE;
}

HRESULT CSplitterOutputPin::SetTimeFormat(const Guid* format)
{
    if (format == nullptr) return E_POINTER;
    return IsFormatSupported(format) == S_OK ? S_OK : E_INVALIDARG;
}

HRESULT CSplitterOutputPin::GetTimeFormat(Guid* format)
{
    if (format == nullptr) return E_POINTER;
    *format = TIME_FORMAT_MEDIA_TIME;
    return S_OK;
}

HRESULT CSplitterOutputPin::Answer(int64_t* out, int64_t value) const
{
    if (out == nullptr) return E_POINTER;
    // The null check comes first, so an audio pin asked with a null pointer answers E_POINTER, not
    // E_NOTIMPL.
    if (!m_video) return E_NOTIMPL;
    *out = value;
    return S_OK;
}

HRESULT CSplitterOutputPin::GetDuration(int64_t* duration) { return Answer(duration, m_owner->Duration()); }

// This is the start of the range, which does not move as a run delivers frames.
HRESULT CSplitterOutputPin::GetCurrentPosition(int64_t* position) { return Answer(position, m_owner->RangeStart()); }

HRESULT CSplitterOutputPin::GetStopPosition(int64_t* position) { return Answer(position, m_owner->RangeStop()); }

HRESULT CSplitterOutputPin::SetPositions(int64_t* current, uint32_t currentFlags, int64_t* stop, uint32_t stopFlags)
{
    if (!m_video) return E_NOTIMPL;
    return m_owner->SetPositions(current, currentFlags, stop, stopFlags);
}
