// The format rule of a single source, over the format table.
#include "job/FormatChoice.h"

#include "engine/TargetFormats.h"

bool IsFormatOffered(uint32_t f, int format)
{
    const TargetFormatRow* row = FindTargetFormat(format);
    if (row == nullptr) return false;
    // Writing a small source as the AVI 1 it already is would change nothing. Over 1 GB an AVI 1 target
    // is written as several files, so it is offered again in its own FOURCC; a reference always is, as
    // its frames come into the target.
    const bool small = (f & SourceFlags::SizeMask) == 0;
    const bool msdv = (f & SourceFlags::Msdv) != 0;
    const bool reference = !msdv && (f & SourceFlags::Reference) != 0;
    const Guid& subtype = msdv ? MEDIASUBTYPE_dvsd : MEDIASUBTYPE_KDVC;
    return !(small && !reference && row->aviType == 1 && !row->reference && row->subtype == subtype);
}

int OfferedFormat(uint32_t f, int wanted)
{
    if (IsFormatOffered(f, wanted)) return wanted;
    // A Korvast source is offered the Microsoft formats first.
    const bool korvast = (f & SourceFlags::Kdv) != 0;
    bool reached = !korvast;
    for (const TargetFormatRow& row : kTargetFormats) {
        reached = reached || row.subtype == MEDIASUBTYPE_dvsd;
        if (reached && IsFormatOffered(f, row.format)) return row.format;
    }
    return MsdvAvi2;
}
