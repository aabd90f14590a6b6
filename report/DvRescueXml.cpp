// The dvrescue XML of a tape log: its groups of frames and the frames worth naming.
#include "report/DvRescueXml.h"

#include "report/FrameNotes.h"
#include "report/ReportFields.h"

#include <optional>
#include <vector>

namespace {

// What starts a new frames element when it changes. As in the scene rule, a frame that does not say one
// of them continues the group, and one that says it first fills it in.
struct GroupTraits {
    // None here, and an empty optional below, mean that no frame has said the value so far.
    DvSystem system = DvSystem::None;
    std::optional<DvDisplayMode> display;
    std::optional<uint32_t> audioRate;
    // Take sets it together with audioRate, so code that has checked the rate reads this without a
    // check of its own.
    std::optional<uint8_t> channels;
};

// Both ends are inclusive positions in the log's vector, not the frames' own index values.
struct FrameGroup {
    size_t first = 0;  // records of the log
    size_t last = 0;
    GroupTraits traits;
};

// A value counts as changed only when both sides state it. Running 4:3 against a frame without a
// display mode is no change; against a 16:9 frame it is.
bool Changes(const GroupTraits& running, const DvFrameMetadata& m)
{
    if (m.system != DvSystem::None && running.system != DvSystem::None && m.system != running.system) return true;
    if (m.display && running.display && *m.display != *running.display) return true;
    return m.audio && running.audioRate &&
           (m.audio->sampleRate != *running.audioRate || m.audio->channels != *running.channels);
}

// Overwrites only what the frame states, so a gap forgets nothing: 48000, then a frame without
// audio, then 32000 is still seen as a change.
void Take(GroupTraits& traits, const DvFrameMetadata& m)
{
    if (m.system != DvSystem::None) traits.system = m.system;
    if (m.display) traits.display = m.display;
    if (m.audio) {
        traits.audioRate = m.audio->sampleRate;
        traits.channels = m.audio->channels;
    }
}

std::vector<FrameGroup> GroupFrames(const std::vector<DvFrameRecord>& frames)
{
    std::vector<FrameGroup> groups;
    GroupTraits running;
    for (size_t i = 0; i < frames.size(); ++i) {
        const DvFrameMetadata& m = frames[i].metadata;
        // Compared before Take, which would make the running values equal to the frame's. The new
        // group starts from a copy of them: if the picture turns to 16:9 on a frame without audio,
        // the group still carries the 48000 stated earlier.
        if (groups.empty() || Changes(running, m)) groups.push_back({i, i, running});
        Take(running, m);
        // Later frames fill in what the group's first ones left out, which is why the attributes
        // are written only after all grouping is done.
        Take(groups.back().traits, m);
        groups.back().last = i;
    }
    return groups;
}

bool Damaged(const DvFrameMetadata& m) { return m.concealedBlocks + m.errorBlocks > 0 || m.audioErrorSamples > 0; }

void WriteGroupStart(CXmlWriter& xml, const FrameGroup& group, const std::vector<DvFrameRecord>& frames,
                     ReportRate rate)
{
    xml.StartElement("frames");
    // Counts log records, both ends included: first 10 and last 12 make 3.
    xml.Attribute("count", std::to_string(group.last - group.first + 1));
    const std::string pts = FrameTimeText(frames[group.first].index, rate);
    if (!pts.empty()) {
        xml.Attribute("pts", pts);
        // The end of the last frame is the start of the one after it, hence index + 1; a group of
        // one frame still spans one frame's time.
        xml.Attribute("end_pts", FrameTimeText(frames[group.last].index + 1, rate));
    }
    const GroupTraits& t = group.traits;
    if (t.system == DvSystem::Sd625) {
        xml.Attribute("size", "720x576");
        xml.Attribute("video_rate", "25");
        // 625/50 DV is 4:2:0 in IEC 61834 and 4:1:1 in SMPTE 314M; the frames' records do not say which.
    } else if (t.system == DvSystem::Sd525) {
        xml.Attribute("size", "720x480");
        xml.Attribute("video_rate", "30000/1001");
        xml.Attribute("chroma_subsampling", "4:1:1");
    }
    if (t.display) xml.Attribute("aspect_ratio", *t.display == DvDisplayMode::Wide16x9 ? "16/9" : "4/3");
    if (t.audioRate) {
        xml.Attribute("audio_rate", std::to_string(*t.audioRate));
        xml.Attribute("channels", std::to_string(*t.channels));
    }
}

void WriteFrame(CXmlWriter& xml, const DvFrameRecord& r, const DvFrameNote& note, ReportRate rate)
{
    const DvFrameMetadata& m = r.metadata;
    xml.StartElement("frame");
    xml.Attribute("n", std::to_string(r.index));
    // A negative offset leaves the position out, while 0 is a real position and is written.
    if (r.offset >= 0) xml.Attribute("pos", std::to_string(r.offset));
    if (const std::string pts = FrameTimeText(r.index, rate); !pts.empty()) xml.Attribute("pts", pts);
    if (m.timecode) xml.Attribute("tc", TimecodeText(*m.timecode));
    // At most one of these three applies. A frame whose timecode follows on gets none; a jump is 1
    // when forward and 2 when backward.
    if (note.timecode == DvContinuity::Repeat) xml.Attribute("tc_r", "1");
    if (note.timecode == DvContinuity::Forward) xml.Attribute("tc_nc", "1");
    if (note.timecode == DvContinuity::Backward) xml.Attribute("tc_nc", "2");
    if (m.recorded) xml.Attribute("rdt", RecordingTimeText(*m.recorded));
    // Unlike the timecode, a repeated recording time gets no attribute here, though it still makes
    // the caller name the frame.
    if (note.recorded == DvContinuity::Forward) xml.Attribute("rdt_nc", "1");
    if (note.recorded == DvContinuity::Backward) xml.Attribute("rdt_nc", "2");
    if (note.recordStart) xml.Attribute("rec_start", "1");
    if (note.recordEnd) xml.Attribute("rec_end", "1");
    // Every video block concealed, every audio sample an error code: said once for the frame, without the
    // counts it stands for.
    const uint32_t videoBlocks = DvVideoBlocks(m.system), samples = DvAudioSamples(m);
    // The test for more than 0 is needed: with a block count of 0, an undamaged frame would pass
    // as fully concealed, since 0 >= 0. The audio test below works the same way.
    const bool videoConcealed = videoBlocks > 0 && m.concealedBlocks >= videoBlocks;
    const bool audioLost = samples > 0 && m.audioErrorSamples >= samples;
    if (videoConcealed && audioLost) {
        xml.Attribute("full_conceal", "1");
    } else {
        if (videoConcealed) xml.Attribute("full_conceal_vid", "1");
        if (audioLost) xml.Attribute("full_conceal_aud", "1");
    }
    // One element for each status code that occurs, with the code and its number of blocks: 12
    // blocks of code 4 give t 4 and n 12. Code 0 is skipped, and a wholly concealed picture lists
    // none, as its attribute already says it.
    if (!videoConcealed)
        for (size_t code = 1; code < m.staBlocks.size(); ++code) {
            if (m.staBlocks[code] == 0) continue;
            xml.StartElement("sta");
            xml.Attribute("t", std::to_string(code));
            xml.Attribute("n", std::to_string(m.staBlocks[code]));
            xml.EndElement();
        }
    // Audio errors count as dvrescue counts them, in blocks lost whole (its type 1, the default); error
    // samples scattered over blocks have no element of the schema.
    if (!audioLost && m.audioErrorBlocks > 0) {
        xml.StartElement("aud");
        xml.Attribute("n", std::to_string(m.audioErrorBlocks));
        xml.EndElement();
    }
    xml.EndElement();
}

}  // namespace

// Returns what Finish reports, the one result checked here. Finish is called with the media and
// dvrescue elements still open.
bool WriteDvRescueXml(const std::string& sourcePath, const ReportSource& source, const CDvTapeLog& log, CXmlWriter& xml)
{
    xml.StartElement("dvrescue");
    xml.Attribute("xmlns", kDvRescueNamespace);
    xml.Attribute("xmlns:xsi", "http://www.w3.org/2001/XMLSchema-instance");
    xml.Attribute("xsi:schemaLocation",
                  std::string(kDvRescueNamespace) + " https://mediaarea.net/dvrescue/dvrescue.xsd");
    xml.Attribute("version", kDvRescueVersion);

    xml.StartElement("creator");
    xml.StartElement("program");
    xml.Text(kDvRescueProgram);
    xml.EndElement();
    xml.StartElement("version");
    xml.Text(ZELMAR_VERSION);
    xml.EndElement();
    xml.StartElement("library");
    xml.Attribute("version", CXmlWriter::LibraryVersion());
    xml.Text("libxml2");
    xml.EndElement();
    xml.EndElement();

    xml.StartElement("media");
    xml.Attribute("ref", sourcePath);
    if (!source.format.empty()) xml.Attribute("format", source.format);
    // A negative length is left out; an empty file is written as size 0.
    if (source.fileLength >= 0) xml.Attribute("size", std::to_string(source.fileLength));
    const std::vector<DvFrameRecord>& frames = log.Frames();
    // A log without frames still gives a document: this attribute says why, and the loop over the
    // groups below does not run.
    if (frames.empty()) xml.Attribute("error", "no DV frame was read");

    const ReportRate rate = LogRate(source.rate, source.scale, log);
    // Made over the whole log, not group by group, and read below with the same positions as the
    // frames.
    const std::vector<DvFrameNote> notes = NoteFrames(log);
    for (const FrameGroup& group : GroupFrames(frames)) {
        WriteGroupStart(xml, group, frames, rate);
        for (size_t i = group.first; i <= group.last; ++i) {
            const DvFrameNote& note = notes[i];
            // The first and last frame of a group are always written, others only for damage, a
            // break in timecode or recording time, a recording's start or end, or lost frames
            // before them. A group of 1000 frames with none of these gives count 1000 and two
            // frame elements; a group of one gives one.
            const bool named = i == group.first || i == group.last || Damaged(frames[i].metadata) ||
                               note.timecode != DvContinuity::Follows || note.recorded != DvContinuity::Follows ||
                               note.recordStart || note.recordEnd || note.afterLostFrames;
            if (named) WriteFrame(xml, frames[i], note, rate);
        }
        xml.EndElement();
    }
    return xml.Finish();
}
