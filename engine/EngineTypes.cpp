// Derived values of a probe.
#include "engine/EngineTypes.h"

#include "platform/system/Int128.h"

// The test for a positive duration comes first and guards the division. For 10 s, 30,000,000 bytes
// give 3,000,000 a second, a reference; 36,000,000 give 3,600,000, none.
bool IsReferenceDataRate(int64_t fileLength, int64_t duration)
{
    // 128 bits: the product overflows 64 for files of a terabyte.
    return duration > 0 && Int128{fileLength} * kUnitsPerSecond / duration < kReferenceDataRate;
}

// The subtype decides first, so isReference has no effect on a dvsd source.
SourceKind KindOf(const SourceInfo& info)
{
    if (info.videoSubtype == MEDIASUBTYPE_dvsd) return SourceKind::MsdvSource;
    return info.isReference ? SourceKind::KdvReferenceSource : SourceKind::KdvSource;
}

TvStandard StandardOf(const SourceInfo& info)
{
    if (info.frameSystem == DvSystem::Sd525) return TvStandard::Ntsc;
    if (info.frameSystem == DvSystem::Sd625) return TvStandard::Pal;
    // Where no frame could be read, the rate the headers give is all there is to go by.
    return info.frameDuration >= 333664 && info.frameDuration <= 333670 ? TvStandard::Ntsc : TvStandard::Pal;
}

// Tests the longest limit first; exactly 275 s is still UpTo1GB.
SizeClass SizeClassOf(const SourceInfo& info)
{
    if (info.duration > kAvi2PartDuration) return SizeClass::Over4GB;
    if (info.duration > kOver2GBDuration) return SizeClass::Over2GB;
    if (info.duration > kAvi1PartDuration) return SizeClass::Over1GB;
    return SizeClass::UpTo1GB;
}

// Size flags contain the smaller ones, so compare them under SizeMask: a KdvSource over 2 GB is
// 0x02 | 0x0C = 0x0E.
uint32_t FlagsOf(const SourceInfo& info)
{
    uint32_t flags = 0;
    switch (KindOf(info)) {
    case SourceKind::MsdvSource: flags = SourceFlags::Msdv; break;
    case SourceKind::KdvSource: flags = SourceFlags::Kdv; break;
    case SourceKind::KdvReferenceSource: flags = SourceFlags::KdvReference; break;
    }
    switch (SizeClassOf(info)) {
    case SizeClass::Over4GB: flags |= SourceFlags::Over4GB; break;
    case SizeClass::Over2GB: flags |= SourceFlags::Over2GB; break;
    case SizeClass::Over1GB: flags |= SourceFlags::Over1GB; break;
    case SizeClass::UpTo1GB: break;
    }
    return flags;
}
