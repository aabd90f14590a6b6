// How the chunks of a multiplexer's last run reached its output: in the place they were read into, or copied.
#pragma once

#include <cstdint>

struct MuxCopyCounts {
    uint64_t placedChunks = 0;
    uint64_t copiedChunks = 0;
    uint64_t copiedBytes = 0;
};
