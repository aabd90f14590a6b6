// The texts of the times of a progress snapshot.
#include "engine/ProgressSnapshot.h"

#include <cstdio>

std::string FormatTime(uint32_t ms)
{
    if (ms > 86400000u) ms = 0;
    char text[16];
    std::snprintf(text, sizeof text, "%02u:%02u:%02u", ms / 3600000u, (ms / 60000u) % 60u, (ms / 1000u) % 60u);
    return text;
}

std::string TimeText(std::optional<uint32_t> milliseconds)
{
    return milliseconds ? FormatTime(*milliseconds) : std::string("--:--:--");
}
