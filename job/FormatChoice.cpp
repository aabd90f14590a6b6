// The format rule of a single source.
#include "job/FormatChoice.h"

#include "engine/EngineTypes.h"

bool IsFormatOffered(uint32_t f, int format)
{
    // Over 1 GB an AVI 1 target is written as several files, so it is offered again in its own FOURCC.
    const bool severalAvi1 = (f & SourceFlags::SizeMask) != 0;
    switch (format) {
    case KdvAvi1: return (f & (SourceFlags::Msdv | SourceFlags::SizeMask | SourceFlags::Reference)) != 0;
    case MsdvAvi1: return !(!severalAvi1 && (f & SourceFlags::Msdv) != 0);
    case KdvReference:
    case KdvAvi2:
    case MsdvAvi2: return true;
    default: return false;
    }
}

int OfferedFormat(uint32_t f, int wanted)
{
    if (IsFormatOffered(f, wanted)) return wanted;
    // A Korvast source is offered the Microsoft formats first.
    for (int format = (f & SourceFlags::Kdv) != 0 ? MsdvAvi1 : KdvAvi1; format <= MsdvAvi2; ++format)
        if (IsFormatOffered(f, format)) return format;
    return MsdvAvi2;
}
