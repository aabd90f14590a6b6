// Reports on the frames of one DV source, for the archival tools that read them: a dvrescue XML
// (SOURCE.dvrescue.xml, valid against the DVRescue schema 1.2.1) and a CSV of one row per frame
// (SOURCE.dvrescue.csv). docs/TAPE-REPORTS.md gives every element, attribute and column and what of a
// frame each says.
// Takes the source's path, the few facts of it the log does not hold, and its CDvTapeLog once the frames
// are in. Writes the report beside the source through a temporary file renamed into place: a report is
// never seen half-written, an older report of ours is replaced, and any other file of that name is left
// as it was. Gives why a report could not be written, to be shown in the user's language; the conversion
// or look that gathered the log stands either way.
#pragma once

#include "platform/media/DvTapeLog.h"
#include "resources/LocalText.h"

#include <cstdint>
#include <string>

enum class ReportKind {
    DvRescueXml,  // SOURCE.dvrescue.xml
    FrameCsv,     // SOURCE.dvrescue.csv
};

// What a report says of its source beyond the frames.
struct ReportSource {
    std::string format;       // the container as the XML's media element names it: "AVI", "DV"; "" says nothing
    int64_t fileLength = -1;  // the source's bytes; negative when not known
    // The source's frame rate as rate / scale frames a second, which times the frames; 0: the rate of the
    // DV system of the first frame that names one.
    uint32_t rate = 0;
    uint32_t scale = 0;
};

// The report's path: the source's whole name with ".dvrescue.xml" or ".dvrescue.csv" after it
// (/video/clip.avi gives /video/clip.avi.dvrescue.xml), as dvrescue names its own.
std::string TapeReportPath(ReportKind kind, const std::string& sourcePath);

// Writes the report of the log beside sourcePath. False, with why in whyNot (kStrReportNotWritten with the
// report's path and the reason), when it cannot be written: a directory or a file that is not one of our
// reports stands at its name (such a file is left untouched), the directory refuses the file, a write
// fails, or someone else changes the file before it is in place. Nothing is left behind then.
bool WriteTapeReport(ReportKind kind, const std::string& sourcePath, const ReportSource& source, const CDvTapeLog& log,
                     LocalText* whyNot);

// Whether the bytes that open a file are those of a report of this kind that Zelmar wrote: the CSV's
// header row, or an XML document whose creator is Zelmar. Only such a file is replaced.
bool IsZelmarReport(ReportKind kind, const std::string& head);
