// A multiplexer's position, in media time.
#include "platform/media/MuxPosition.h"

// Answers position queries in media time only, offering neither seeking nor a duration. Each
// method rejects a null pointer first, and the position is one atomic load, so polling takes no
// lock.
HRESULT CMuxPosition::GetCapabilities(uint32_t* caps)
{
    if (caps == nullptr) return E_POINTER;
    *caps = AM_SEEKING_CanGetCurrentPos;
    return S_OK;
}

HRESULT CMuxPosition::IsFormatSupported(const Guid* format)
{
    if (format == nullptr) return E_POINTER;
    // S_FALSE also passes SUCCEEDED, so callers must compare with S_OK.
    return *format == TIME_FORMAT_MEDIA_TIME ? S_OK : S_FALSE;
}

HRESULT CMuxPosition::SetTimeFormat(const Guid* format)
{
    if (format == nullptr) return E_POINTER;
    return *format == TIME_FORMAT_MEDIA_TIME ? S_OK : E_INVALIDARG;
}

HRESULT CMuxPosition::GetTimeFormat(Guid* format)
{
    if (format == nullptr) return E_POINTER;
    *format = TIME_FORMAT_MEDIA_TIME;
    return S_OK;
}

HRESULT CMuxPosition::GetCurrentPosition(int64_t* position)
{
    if (position == nullptr) return E_POINTER;
    *position = m_position;
    return S_OK;
}
