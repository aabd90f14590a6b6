// Which target formats a probed single source is offered, and which one is chosen for it when the one
// asked for is not offered: the rule the main dialog's radios follow, for every front end.
#pragma once

#include <cstdint>

// False for a format a small source already has (AVI 1 in its own FOURCC) and for numbers outside
// the six formats. The DV stream is offered for every DV source.
bool IsFormatOffered(uint32_t sourceFlags, int format);
// wanted when it is offered; otherwise the first offered format from KdvAvi1 on, or from MsdvAvi1 on
// for a Korvast source.
int OfferedFormat(uint32_t sourceFlags, int wanted);
