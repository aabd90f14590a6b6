// What a multiplexer tells of its position: in media time only, how far the frames it has written reach,
// so that a run's progress reads where the target stands.
#pragma once

#include "platform/media/Interfaces.h"

#include <atomic>
#include <cstdint>

class CMuxPosition : public IMediaSeeking {
public:
    HRESULT GetCapabilities(uint32_t* caps) override;
    HRESULT IsFormatSupported(const Guid* format) override;
    HRESULT SetTimeFormat(const Guid* format) override;
    HRESULT GetTimeFormat(Guid* format) override;
    HRESULT GetCurrentPosition(int64_t* position) override;

protected:
    // Set on the streaming thread as frames are written, read by whoever polls the run.
    std::atomic<int64_t> m_position{0};
};
