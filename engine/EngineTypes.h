// Types shared by the engine, the converter filter and the dialogs: formats, what a probe measured,
// results and file-system kinds.
#pragma once

#include "platform/media/DvFormat.h"
#include "platform/media/Guid.h"
#include "platform/media/HResult.h"
#include "resources/LocalText.h"

#include <cstdint>
#include <string>

enum TargetFormat : int32_t {
    KdvAvi1 = 0,
    KdvReference = 1,
    KdvAvi2 = 2,
    MsdvAvi1 = 3,
    MsdvAvi2 = 4,
    RawDv = 5,  // the frames of the source one after another, as a raw DV stream (.dv)
};
constexpr int kTargetFormatCount = 6;

// The AVI type of a target that is no AVI: the DV frames back to back (RawDv). A raw stream has no index
// to outgrow, so it is split as an AVI 2 target is: only where the file system cannot hold the file.
constexpr int32_t kNoAvi = 0;
// The extension of a target's files: ".avi", or ".dv" for a raw DV stream.
constexpr const char* TargetExtensionOf(int32_t aviType) { return aviType == kNoAvi ? ".dv" : ".avi"; }

enum class SourceKind { MsdvSource, KdvSource, KdvReferenceSource };
enum class TvStandard { Pal, Ntsc };
enum class SizeClass { UpTo1GB, Over1GB, Over2GB, Over4GB };

// The SourceFlags word: kind bits and size bits.
namespace SourceFlags {
constexpr uint32_t Msdv = 0x01;
constexpr uint32_t Kdv = 0x02;
constexpr uint32_t Reference = 0x20;
constexpr uint32_t KdvReference = Kdv | Reference;  // 0x22
constexpr uint32_t Over1GB = 0x04;
constexpr uint32_t Over2GB = 0x0C;
constexpr uint32_t Over4GB = 0x1C;
constexpr uint32_t SizeMask = 0x1C;
}  // namespace SourceFlags

// How the DV frames of a source are stored: a type-2 AVI (a video stream, audio streams beside it),
// a type-1 AVI (one interleaved "iavs" stream) or a raw DV stream.
enum class DvContainer { Avi, Type1Avi, RawDv };

// All times in 100 ns units.
struct SourceInfo {
    Guid videoSubtype;
    int64_t fileLength = 0;
    int64_t duration = 0;
    int64_t frameDuration = 0;
    bool isReference = false;  // data rate below 3,500,000 bytes per second
    // What the reader had to recover from a damaged source, one line ("index damaged at frame 100; ...")
    // to render in the user's language; empty for a sound file. Duration and frames are those of the
    // recovered tables.
    LocalText damage;
    DvContainer container = DvContainer::Avi;
    int audioStreams = 0;      // audio outputs of the splitter; each goes to the target
    // The TV system as the DIF header of the source's first frame names it (Sd525 is NTSC, Sd625 PAL);
    // None when the probe could read no frame: a reference's video chunks are records, not frames.
    DvSystem frameSystem = DvSystem::None;
};

constexpr int64_t kReferenceDataRate = 3500000;
// DV holds about 3.6 MB a second, so 275 s of it fill 1 GB, 550 s 2 GB and 1100 s 4 GB: a source longer
// than one of them is over that size (SizeClassOf). An AVI 1 target is split into parts of 275 s, which
// each stay within 1 GB, and an AVI 2 target that its volume cannot hold whole into parts of 1100 s.
constexpr int64_t kAvi1PartDuration = 2750000000;
constexpr int64_t kOver2GBDuration = 5500000000;
constexpr int64_t kAvi2PartDuration = 11000000000;

// A data rate below 3,500,000 bytes per second: fileLength * 10,000,000 / duration, truncating.
bool IsReferenceDataRate(int64_t fileLength, int64_t duration);
SourceKind KindOf(const SourceInfo& info);
// The frame system the DV data names; without one, the frame duration (29.97 frames a second is NTSC).
TvStandard StandardOf(const SourceInfo& info);
// From the duration alone.
SizeClass SizeClassOf(const SourceInfo& info);
uint32_t FlagsOf(const SourceInfo& info);

// A run's or a plan's outcome; any other value is a graph status passed through unchanged.
enum ConversionResult : int32_t {
    Success = 0,
    Cancelled = 2,
    InsufficientSpace = 3,
    FileSystemUnknown = 4,
    FileSystemLimit = 5,
    FilterFailed = 6,
    GraphFailed = 7,
    Incomplete = 8,
    Failed = static_cast<int32_t>(0x80004005u),
};

// The kind of the volume that holds a target. FsLargeFile: exFAT and the native Linux file systems,
// which hold files of any size; every rule treats them as it treats NTFS (HoldsLargeFiles).
enum FileSystemKind : int32_t {
    FsUnknown = 0,
    FsOther = 1,
    FsFat = 2,
    FsFat32 = 3,
    FsNtfs = 4,
    FsLargeFile = 5,
};

constexpr bool HoldsLargeFiles(FileSystemKind kind) { return kind == FsNtfs || kind == FsLargeFile; }
