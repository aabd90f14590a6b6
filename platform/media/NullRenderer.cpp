// Null renderer: accepts DV video and PCM audio, discards what it receives.
#include "platform/media/NullRenderer.h"

// Vets the media type offered to its single input pin, then counts and drops each sample, and
// turns end of stream into an EC_COMPLETE event.
CNullRenderer::CNullRenderer() : m_input(this) {}

CBasePin* CNullRenderer::GetPin(int n) { return n == 0 ? &m_input : nullptr; }

bool CNullRenderer::Accepts(const CMediaType& mt)
{
    if (mt.majortype == MEDIATYPE_Video) {
        VideoInfoHeader vih;
        // The parsed header is not used; reading it proves that the block is a VideoInfo one of
        // sufficient length.
        return (mt.subtype == MEDIASUBTYPE_dvsd || mt.subtype == MEDIASUBTYPE_KDVC) && mt.GetVideoInfo(vih);
    }
    if (mt.majortype == MEDIATYPE_Audio) {
        WaveFormatEx wfx;
        // Subtype and format tag must both say PCM.
        return mt.subtype == MEDIASUBTYPE_PCM && mt.GetWaveFormat(wfx) && wfx.wFormatTag == WaveFormatEx::kTagPcm;
    }
    return false;
}

HRESULT CNullRenderer::CInput::CheckMediaType(const CMediaType* mt)
{
    return mt && Accepts(*mt) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CNullRenderer::CInput::Receive(CMediaSample*)
{
    ++m_owner->m_received;
    return S_OK;
}

HRESULT CNullRenderer::CInput::EndOfStream()
{
    m_owner->NotifyEvent(EC_COMPLETE, S_OK);
    return S_OK;
}
