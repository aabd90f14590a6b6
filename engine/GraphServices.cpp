// Pin and filter look-ups and connections over a graph.
#include "engine/GraphServices.h"

// Looks up pins and filters by walking one graph, and changes that graph by connecting and
// removing filters. The pin look-ups return the first match in enumeration order, or null.
// ConnectFirstFreePins chooses both its ends through them, so after a successful connection a
// repeated call moves on to the next free pin; callers use this to attach several audio streams
// one by one. Removal follows the live connections from a filter's outputs, or takes the whole
// graph after stopping it.
CBasePin* CGraphServices::FindFreePin(CBaseFilter* filter, PIN_DIRECTION direction, bool connectedAllowed)
{
    if (filter == nullptr) return nullptr;
    for (CBasePin* pin : filter->EnumPins()) {
        if (pin->Direction() != direction) continue;
        CBasePin* peer = nullptr;
        if (connectedAllowed || pin->ConnectedTo(&peer) == VFW_E_NOT_CONNECTED) return pin;
    }
    return nullptr;
}

CBasePin* CGraphServices::FindFreePinByMajorType(CBaseFilter* filter, PIN_DIRECTION direction, const Guid& majorType,
                                                 bool connectedAllowed)
{
    if (filter == nullptr) return nullptr;
    for (CBasePin* pin : filter->EnumPins()) {
        if (pin->Direction() != direction) continue;
        CBasePin* peer = nullptr;
        // With connectedAllowed the connection state is not asked at all; otherwise any answer but
        // VFW_E_NOT_CONNECTED rules the pin out.
        if (!connectedAllowed && pin->ConnectedTo(&peer) != VFW_E_NOT_CONNECTED) continue;
        for (const CMediaType& mt : pin->EnumMediaTypes())
            if (mt.majortype == majorType) return pin;
    }
    return nullptr;
}

bool CGraphServices::ConnectFirstFreePins(CBaseFilter* upstream, const Guid& upstreamMajor, CBaseFilter* downstream,
                                          const Guid& downstreamMajor)
{
    auto pick = [&](CBaseFilter* filter, const Guid& major, PIN_DIRECTION direction) {
        CBasePin* pin = nullptr;
        // The major type is a preference, not a condition: when no free pin offers it, the first
        // free pin of that direction is taken and ConnectDirect decides whether the two fit.
        if (!(major == GUID_NULL)) pin = FindFreePinByMajorType(filter, direction, major, false);
        return pin ? pin : FindFreePin(filter, direction, false);
    };
    CBasePin* out = pick(upstream, upstreamMajor, PINDIR_OUTPUT);
    CBasePin* in = pick(downstream, downstreamMajor, PINDIR_INPUT);
    return out && in && m_graph.ConnectDirect(out, in, nullptr) == S_OK;
}

FilterPtr CGraphServices::FindFilterByOutputType(const Guid& majorType, const Guid& subtype) const
{
    for (const FilterPtr& f : m_graph.Filters())
        for (CBasePin* pin : f->EnumPins()) {
            if (pin->Direction() != PINDIR_OUTPUT) continue;
            CMediaType mt;
            // An unconnected pin has no connection type and is passed over, as is a matching type
            // whose format block is not FORMAT_VideoInfo.
            if (pin->ConnectionMediaType(&mt) == S_OK && mt.formattype == FORMAT_VideoInfo &&
                mt.majortype == majorType && mt.subtype == subtype)
                return f;
        }
    return nullptr;
}

CBasePin* CGraphServices::FindSourceReaderPin() const
{
    for (const FilterPtr& f : m_graph.Filters()) {
        const auto pins = f->EnumPins();
        if (pins.size() == 1 && pins[0]->Direction() == PINDIR_OUTPUT) return pins[0];
    }
    return nullptr;
}

HRESULT CGraphServices::RemoveDownstream(CBaseFilter* filter)
{
    if (filter == nullptr) return E_FAIL;
    for (CBasePin* pin : filter->EnumPins()) {
        CBasePin* peer = nullptr;
        if (pin->Direction() != PINDIR_OUTPUT || pin->ConnectedTo(&peer) != S_OK) continue;
        CBaseFilter* down = peer->Filter();
        // Recursion comes first because the filters further down are found only through this one's
        // connections. With converter, mux and writer in a row, the writer goes first, then the
        // mux; the converter stays.
        RemoveDownstream(down);
        m_graph.RemoveFilter(down);
    }
    return S_OK;
}

void CGraphServices::RemoveAll()
{
    m_graph.Stop();
    for (const FilterPtr& f : m_graph.Filters()) m_graph.RemoveFilter(f.get());
}
