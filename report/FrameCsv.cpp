// One CSV row per frame of a tape log.
#include "report/FrameCsv.h"

#include "report/FrameNotes.h"
#include "report/ReportFields.h"

namespace {

const char* ContinuityText(DvContinuity c)
{
    switch (c) {
    case DvContinuity::Follows:
        return "";
    case DvContinuity::Forward:
        return "forward";
    case DvContinuity::Backward:
        return "backward";
    case DvContinuity::Repeat:
        return "repeat";
    }
    return "";
}

// "1" for a mark that is set, "0" for one that is clear, "" when the frame had no source control pack.
const char* MarkText(bool known, bool set) { return !known ? "" : set ? "1" : "0"; }

}  // namespace

bool WriteFrameCsv(const ReportSource& source, const CDvTapeLog& log, CReportOutput& output)
{
    const ReportRate rate = LogRate(source.rate, source.scale, log);
    const std::vector<DvFrameNote> notes = NoteFrames(log);
    output.Write(kFrameCsvHeader);
    output.Write("\n");
    std::string row;
    for (size_t i = 0; i < log.Frames().size(); ++i) {
        const DvFrameRecord& r = log.Frames()[i];
        const DvFrameMetadata& m = r.metadata;
        const DvFrameNote& note = notes[i];
        row.clear();
        row += std::to_string(r.index);
        row += ',';
        if (r.offset >= 0) row += std::to_string(r.offset);
        row += ',';
        row += FrameTimeText(r.index, rate);
        row += ',';
        if (m.timecode) row += TimecodeText(*m.timecode);
        row += ',';
        row += ContinuityText(note.timecode);
        row += ',';
        if (m.recorded) row += RecordingTimeText(*m.recorded);
        row += ',';
        row += ContinuityText(note.recorded);
        row += ',';
        row += MarkText(m.marks.Known(), m.marks.Start());
        row += ',';
        // The end mark is read in the AAUX source control pack only.
        row += MarkText(m.marks.aauxControl, m.marks.End());
        row += ',';
        row += PercentText(uint64_t{m.concealedBlocks} + m.errorBlocks, DvVideoBlocks(m.system));
        row += ',';
        row += PercentText(m.audioErrorSamples, DvAudioSamples(m));
        row += '\n';
        output.Write(row);
    }
    return output.Flush();
}
