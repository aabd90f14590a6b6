// A multiplexer's byte-stream output pin.
#include "platform/media/ByteStreamOutputPin.h"

// Offers a single stream type, accepts a type by its major type alone, and holds the peer's
// IByteSink from CompleteConnect until BreakConnect.
HRESULT CByteStreamOutputPin::GetMediaType(int position, CMediaType* mt)
{
    if (position < 0) return E_INVALIDARG;
    if (position > 0) return VFW_S_NO_MORE_ITEMS;
    *mt = CMediaType();
    mt->majortype = MEDIATYPE_Stream;
    mt->subtype = m_subtype;
    return S_OK;
}

HRESULT CByteStreamOutputPin::CheckMediaType(const CMediaType* mt)
{
    return mt && mt->majortype == MEDIATYPE_Stream ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CByteStreamOutputPin::CompleteConnect(CBasePin* peer)
{
    // A peer without IByteSink fails here, which undoes the connection.
    sink = QueryInterface<IByteSink>(peer);
    return sink ? S_OK : E_NOINTERFACE;
}

HRESULT CByteStreamOutputPin::BreakConnect()
{
    sink = nullptr;
    return S_OK;
}
