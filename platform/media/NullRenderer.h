// The stand-in renderer that RenderFile puts behind each splitter output it can render: DV video
// ("dvsd", "KDVC") with a VideoInfo block, and PCM audio. It drops samples and reports end of stream.
#pragma once

#include "platform/media/BaseFilter.h"

#include <atomic>

class CNullRenderer final : public CBaseFilter {
public:
    CNullRenderer();
    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override;
    // Whether a renderer takes the type: the decoders of this system exist for these types only.
    static bool Accepts(const CMediaType& mt);
    long SamplesReceived() const { return m_received; }

private:
    class CInput final : public CBaseInputPin {
    public:
        explicit CInput(CNullRenderer* owner) : CBaseInputPin(owner, "In"), m_owner(owner) {}
        HRESULT CheckMediaType(const CMediaType* mt) override;
        HRESULT Receive(CMediaSample* sample) override;
        HRESULT EndOfStream() override;

    private:
        CNullRenderer* m_owner;
    };
    CInput m_input;
    std::atomic<long> m_received{0};
};
