// zelmar-convert --info: each file probed, its frames read for what they say, and what it is told in the
// user's language, or as one JSON array of an object per file (docs/TAPE-INFO.md). Nothing is converted
// or written but the description.
#pragma once

#include "engine/ConversionEngine.h"
#include "report/TapeReport.h"

#include <cstdio>
#include <string>
#include <vector>

// Describes each file on out (messages on err), and writes the reports asked for beside each file read
// whole; gives the exit status: 0 when every file was read whole and every report written, 1 when one
// could not be (its entry, or a line on err, says why; the others are still described) or out could not
// be written.
int DescribeSources(CConversionEngine& engine, const std::vector<std::string>& files, bool json, std::FILE* out,
                    std::FILE* err, const std::vector<ReportKind>& reports = {});

// What a report says of a source beyond its frames, from what the probe measured.
ReportSource ReportSourceOf(const SourceInfo& info);
// Writes each report of the log beside the source, in order. The paths written are added to written; why
// each one that could not be written was not, to failures. False when one could not be.
bool WriteTapeReports(const std::vector<ReportKind>& kinds, const std::string& sourcePath, const SourceInfo& info,
                      const CDvTapeLog& log, std::vector<std::string>* written, std::vector<LocalText>* failures);

// What --info says of one file, for those who want it without the words (tests, reports).
struct SourceDescription {
    std::string path;
    bool probed = false;
    std::string error;  // why it cannot be read, in the user's language, one line; "" when it was read whole
    TapeSource source;
    SourceTape tape;
};
SourceDescription DescribeSource(CConversionEngine& engine, const std::string& path);
// The description as lines of text, and as the JSON object of docs/TAPE-INFO.md.
std::string DescriptionText(const SourceDescription& description);
std::string DescriptionsJson(const std::vector<SourceDescription>& descriptions);
