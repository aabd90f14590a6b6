// The millisecond tick count, behind an interface so runs can be driven by a test clock.
#pragma once

#include <chrono>
#include <cstdint>

class ITickSource {
public:
    virtual ~ITickSource() = default;
    // Milliseconds of a steady clock, wrapping at 2^32.
    virtual uint32_t Now() = 0;
};

class CSteadyTickSource final : public ITickSource {
public:
    uint32_t Now() override
    {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now().time_since_epoch());
        return static_cast<uint32_t>(ms.count());
    }
};
