// The six target formats, one row each with every fact about it: what the engine writes, how the
// target is named, what the main dialog shows and how the command lines and help texts name it. The
// engine, the naming, the format rule, the dialog, both help texts, the manual page and the benchmark
// read them here; a new format is a new row (and its texts in resources/).
#pragma once

#include "engine/EngineTypes.h"
#include "resources/ResourceIds.h"
#include "resources/StringTable.h"

#include <cstdint>
#include <string_view>

struct TargetFormatRow {
    TargetFormat format;
    const char* name;         // the enumerator's spelling, as the benchmark tool takes it
    Guid subtype;             // of the target's video; its FOURCC is the codec the target names
    int32_t aviType;          // 1: AVI 1 with idx1, split into parts over 1 GB; 2: OpenDML; kNoAvi: raw DV
    bool reference;           // the frames go into segment files and the target holds records of them
    const char* extension;    // of the target's files (TargetExtensionOf its AVI type)
    const char* suffix;       // after the source's name in the target's automatic name
    int descriptionId;        // the text the main dialog shows for the format
    int radioId;              // the format's radio in the main dialog
    int radioLabelId;         // its label
    int severalFilesLabelId;  // its label for a source whose target is written as several files
    int commandLineNumber;    // -t NUMBER of both programs
    struct {
        const char* english;
        const char* japanese;
    } helpName;  // in the help texts (and the manual page, in English)
};

inline constexpr TargetFormatRow kTargetFormats[kTargetFormatCount] = {
    {.format = KdvAvi1,
     .name = "KdvAvi1",
     .subtype = MEDIASUBTYPE_KDVC,
     .aviType = 1,
     .reference = false,
     .extension = ".avi",
     .suffix = "-KDV",
     .descriptionId = res::kStrKdvAvi1Description,
     .radioId = res::kKdvAvi1Radio,
     .radioLabelId = res::kStrKdvAvi1Radio,
     .severalFilesLabelId = res::kStrKdvAvi1MultipleRadio,
     .commandLineNumber = 0,
     .helpName = {"Korvast AVI 1", "Korvast AVI 1"}},
    {.format = KdvReference,
     .name = "KdvReference",
     .subtype = MEDIASUBTYPE_KDVC,
     .aviType = 1,
     .reference = true,
     .extension = ".avi",
     .suffix = "-KDV(Ref)",
     .descriptionId = res::kStrKdvReferenceDescription,
     .radioId = res::kKdvReferenceRadio,
     .radioLabelId = res::kStrKdvReferenceRadio,
     .severalFilesLabelId = res::kStrKdvReferenceRadio,
     .commandLineNumber = 1,
     .helpName = {"Korvast reference AVI", "Korvast 参照 AVI"}},
    {.format = KdvAvi2,
     .name = "KdvAvi2",
     .subtype = MEDIASUBTYPE_KDVC,
     .aviType = 2,
     .reference = false,
     .extension = ".avi",
     .suffix = "-KDV(AVI2)",
     .descriptionId = res::kStrKdvAvi2Description,
     .radioId = res::kKdvAvi2Radio,
     .radioLabelId = res::kStrKdvAvi2Radio,
     .severalFilesLabelId = res::kStrKdvAvi2Radio,
     .commandLineNumber = 2,
     .helpName = {"Korvast AVI 2", "Korvast AVI 2"}},
    {.format = MsdvAvi1,
     .name = "MsdvAvi1",
     .subtype = MEDIASUBTYPE_dvsd,
     .aviType = 1,
     .reference = false,
     .extension = ".avi",
     .suffix = "-MSDV",
     .descriptionId = res::kStrMsdvAvi1Description,
     .radioId = res::kMsdvAvi1Radio,
     .radioLabelId = res::kStrMsdvAvi1Radio,
     .severalFilesLabelId = res::kStrMsdvAvi1MultipleRadio,
     .commandLineNumber = 3,
     .helpName = {"Microsoft DV AVI 1", "Microsoft DV AVI 1"}},
    {.format = MsdvAvi2,
     .name = "MsdvAvi2",
     .subtype = MEDIASUBTYPE_dvsd,
     .aviType = 2,
     .reference = false,
     .extension = ".avi",
     .suffix = "-MSDV(AVI2)",
     .descriptionId = res::kStrMsdvAvi2Description,
     .radioId = res::kMsdvAvi2Radio,
     .radioLabelId = res::kStrMsdvAvi2Radio,
     .severalFilesLabelId = res::kStrMsdvAvi2Radio,
     .commandLineNumber = 4,
     .helpName = {"Microsoft DV AVI 2", "Microsoft DV AVI 2"}},
    {.format = RawDv,
     .name = "RawDv",
     .subtype = MEDIASUBTYPE_dvsd,
     .aviType = kNoAvi,
     .reference = false,
     .extension = ".dv",
     .suffix = "-DV",
     .descriptionId = res::kStrRawDvDescription,
     .radioId = res::kRawDvRadio,
     .radioLabelId = res::kStrRawDvRadio,
     .severalFilesLabelId = res::kStrRawDvRadio,
     .commandLineNumber = 5,
     .helpName = {"DV stream (.dv)", "DV ストリーム (.dv)"}},
};

// Rows are found by a format's number, so each stands at its own. The radios of the AVI formats are one
// group in the order of the rows, as the dialog's radio range needs; the raw DV stream's radio stands in a
// group box of its own after them. Each row's extension is its AVI type's.
constexpr bool TargetFormatRowsInOrder()
{
    for (int i = 0; i < kTargetFormatCount; ++i) {
        const TargetFormatRow& row = kTargetFormats[i];
        if (row.format != i || std::string_view(row.extension) != TargetExtensionOf(row.aviType)) return false;
        const bool avi = row.aviType != kNoAvi;
        if (avi != (row.radioId >= res::kFirstFormatRadio && row.radioId <= res::kLastFormatRadio)) return false;
        if (avi && row.radioId != res::kFirstFormatRadio + i) return false;
    }
    return kTargetFormats[RawDv].radioId == res::kRawDvRadio &&
           kTargetFormats[res::kLastFormatRadio - res::kFirstFormatRadio].radioId == res::kLastFormatRadio;
}
static_assert(TargetFormatRowsInOrder());

// The row of a format number (a TargetFormat, or a number that may be none); nullptr outside the six.
constexpr const TargetFormatRow* FindTargetFormat(int64_t format)
{
    return format >= 0 && format < kTargetFormatCount ? &kTargetFormats[format] : nullptr;
}
// The row whose radio has this control id; nullptr for any other control.
constexpr const TargetFormatRow* TargetFormatOfRadio(int radioId)
{
    for (const TargetFormatRow& row : kTargetFormats)
        if (row.radioId == radioId) return &row;
    return nullptr;
}
// The row of a number given with -t; nullptr for a number that names no format.
constexpr const TargetFormatRow* TargetFormatOfCommandLineNumber(int64_t number)
{
    for (const TargetFormatRow& row : kTargetFormats)
        if (row.commandLineNumber == number) return &row;
    return nullptr;
}
constexpr const char* HelpNameOf(const TargetFormatRow& row, Language language)
{
    return language == Language::Japanese ? row.helpName.japanese : row.helpName.english;
}
