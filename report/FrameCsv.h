// The CSV of a tape log: a header row, then one row per frame the log holds, in its order. The columns
// and their forms are in docs/TAPE-REPORTS.md; no field holds a comma, a quote or a line break, so none
// is quoted. Lines end with "\n".
#pragma once

#include "report/ReportOutput.h"
#include "report/TapeReport.h"

// The header row, without its line break.
constexpr const char* kFrameCsvHeader = "frame,byte_offset,time,timecode,timecode_jump,recorded,recorded_jump,"
                                        "rec_start,rec_end,video_error_pct,audio_error_pct";

// Writes the header and every row; false when the output failed.
bool WriteFrameCsv(const ReportSource& source, const CDvTapeLog& log, CReportOutput& output);
