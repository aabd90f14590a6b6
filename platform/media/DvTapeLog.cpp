// Gathering the frames' metadata of a source, and its summary.
#include "platform/media/DvTapeLog.h"

#include <algorithm>

// Each accepted frame goes to the scene builder and then to the record list, both in strictly
// rising index order. The overload taking raw bytes reads the metadata and hands a finished record
// to the other one, which does the storing. Summary walks the records once per call and keeps no
// result between calls.
bool CDvTapeLog::Add(int64_t index, int64_t offset, const uint8_t* frame, size_t size)
{
    // Tested before the metadata is read, so a repeated or late frame costs no parsing.
    if (!m_frames.empty() && index <= m_frames.back().index) return false;
    DvFrameRecord record;
    record.index = index;
    record.offset = offset;
    record.size = static_cast<uint32_t>(std::min<size_t>(size, UINT32_MAX));
    record.metadata = ReadDvFrameMetadata(frame, size);
    return Add(record);
}

bool CDvTapeLog::Add(DvFrameRecord record)
{
    // Rising, non-negative indices keep every gap counted in Summary at zero or more.
    if (record.index < 0 || (!m_frames.empty() && record.index <= m_frames.back().index)) return false;
    m_scenes.Add(record.index, record.metadata);
    m_frames.push_back(record);
    return true;
}

DvTapeSummary CDvTapeLog::Summary() const
{
    DvTapeSummary summary;
    summary.frames = static_cast<int64_t>(m_frames.size());
    int64_t next = 0;
    for (const DvFrameRecord& r : m_frames) {
        // Indices 0, 1, 4 add 4 - 2 = 2 at the third frame; a first index of 3 adds 3. Frames lost
        // after the last record are not counted.
        summary.missingFrames += r.index - next;
        next = r.index + 1;
        const DvFrameMetadata& m = r.metadata;
        if (summary.system == DvSystem::None) summary.system = m.system;
        if (m.display) {
            if (!summary.firstDisplay)
                summary.firstDisplay = m.display;
            else if (*summary.firstDisplay != *m.display)
                summary.displayChanges = true;
        }
        if (m.recorded) {
            if (!summary.recordingStart) summary.recordingStart = m.recorded;
            // Overwritten by each frame that has a time, so it ends as the last in index order,
            // not the latest by clock.
            summary.recordingEnd = m.recorded;
        }
        if (m.timecode) {
            if (!summary.timecodeStart) summary.timecodeStart = m.timecode;
            summary.timecodeEnd = m.timecode;
        }
        if (m.concealedBlocks + m.errorBlocks > 0) ++summary.concealedFrames;
        if (m.audioErrorSamples > 0) ++summary.audioErrorFrames;
        if (m.audio) {
            DvAudioFormat format = *m.audio;
            format.samples = 0;
            if (std::find(summary.audioFormats.begin(), summary.audioFormats.end(), format) ==
                summary.audioFormats.end())
                summary.audioFormats.push_back(format);
        }
    }
    return summary;
}
