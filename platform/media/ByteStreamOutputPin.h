// The output pin of a multiplexer: one byte stream, connected to a file writer's input, whose byte sink
// the multiplexer writes through while the pin is connected.
#pragma once

#include "platform/media/BaseFilter.h"
#include "platform/media/Guid.h"
#include "platform/media/Interfaces.h"
#include "platform/system/ByteStream.h"

#include <string>
#include <utility>

class CByteStreamOutputPin final : public CBasePin {
public:
    // subtype: the stream's (MEDIASUBTYPE_Avi), or GUID_NULL for bytes of no named kind.
    CByteStreamOutputPin(CBaseFilter* owner, std::string name, const Guid& subtype)
        : CBasePin(owner, std::move(name), PINDIR_OUTPUT), m_subtype(subtype)
    {
    }
    IByteSink* sink = nullptr;  // the file writer's input, while connected

    HRESULT GetMediaType(int position, CMediaType* mt) override;
    HRESULT CheckMediaType(const CMediaType* mt) override;
    HRESULT CompleteConnect(CBasePin* peer) override;
    HRESULT BreakConnect() override;

private:
    Guid m_subtype;
};
