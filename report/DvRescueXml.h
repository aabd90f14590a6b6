// The dvrescue XML of a tape log: the frames grouped by what a new group starts at in dvrescue's files
// (the system, the aspect ratio, the audio rate and channels), and a frame element for each frame worth
// naming (a group's first and last, damage, timecode and recording-time jumps, record start and end).
// Only what the DVRescue schema 1.2.1 allows and what the frames say is written; docs/TAPE-REPORTS.md
// lists it.
#pragma once

#include "report/TapeReport.h"
#include "report/XmlWriter.h"

// The schema version the document follows, and the namespace of its elements.
constexpr const char* kDvRescueVersion = "1.2.1";
constexpr const char* kDvRescueNamespace = "https://mediaarea.net/dvrescue";
// The creator's program element of our documents.
constexpr const char* kDvRescueProgram = "Zelmar";

// Writes the whole document; false when the writer failed.
bool WriteDvRescueXml(const std::string& sourcePath, const ReportSource& source, const CDvTapeLog& log,
                      CXmlWriter& xml);
