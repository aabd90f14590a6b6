// The --info description of a source: its container and streams from the probe, its recording, timecode,
// scenes and damage from its frames.
#include "app/TapeInfo.h"

#include "app/JsonValue.h"
#include "engine/TapeText.h"
#include "platform/window/terminal/TerminalOutput.h"
#include "resources/ResourceIds.h"
#include "resources/StringTable.h"
#include "resources/SystemErrors.h"

#include <cerrno>

namespace {

constexpr const char* kLinePrefix = "zelmar-convert: ";

int64_t FramesOf(const SourceInfo& info) { return info.frameDuration > 0 ? info.duration / info.frameDuration : 0; }

int ContainerText(const SourceInfo& info)
{
    switch (info.container) {
    case DvContainer::Type1Avi:
        return res::kStrInfoType1Avi;
    case DvContainer::RawDv:
        return res::kStrInfoRawDv;
    case DvContainer::Avi:
        break;
    }
    return info.isReference ? res::kStrInfoReferenceAvi : res::kStrInfoType2Avi;
}

const char* ContainerName(const SourceInfo& info)
{
    switch (info.container) {
    case DvContainer::Type1Avi:
        return "type-1-avi";
    case DvContainer::RawDv:
        return "raw-dv";
    case DvContainer::Avi:
        break;
    }
    return info.isReference ? "reference-avi" : "type-2-avi";
}

// The system the frames name, else the one the probe's frame rate gives.
DvSystem SystemOf(const SourceDescription& d, const DvTapeSummary& s)
{
    if (s.system != DvSystem::None) return s.system;
    if (d.source.info.frameSystem != DvSystem::None) return d.source.info.frameSystem;
    return StandardOf(d.source.info) == TvStandard::Ntsc ? DvSystem::Sd525 : DvSystem::Sd625;
}

const char* SystemName(DvSystem system) { return system == DvSystem::Sd525 ? "NTSC" : "PAL"; }
const char* AspectName(DvDisplayMode mode) { return mode == DvDisplayMode::Wide16x9 ? "16:9" : "4:3"; }

std::string Line(int id, std::initializer_list<std::string> args) { return FormatStrings(id, args) + "\n"; }

}  // namespace

SourceDescription DescribeSource(CConversionEngine& engine, const std::string& path)
{
    SourceDescription d;
    d.path = path;
    if (engine.Probe(path) != S_OK) {
        const ConversionOutcome& outcome = engine.Outcome();
        std::string text = Render(ProbeMessage(outcome.refusal, outcome.dvAudioUnavailable));
        if (const std::string cause = outcome.cause.Line(); !cause.empty()) text += " " + cause;
        d.error = CTerminalOutput::OneLine(text);
        return d;
    }
    d.probed = true;
    d.source = engine.TapeSourceOf();
    d.tape = ReadSourceTape(d.source);
    if (!d.tape.Complete()) {
        std::string text = FormatString(res::kStrInfoReadFailed, std::to_string(d.tape.failedFrame));
        if (const std::string cause = d.tape.failure.Line(); !cause.empty()) text += ": " + cause;
        d.error = CTerminalOutput::OneLine(text);
    }
    engine.ClearGraph();
    return d;
}

std::string DescriptionText(const SourceDescription& d)
{
    std::string text = d.path + "\n";
    if (!d.probed) return text + "  " + d.error + "\n";
    const SourceInfo& info = d.source.info;
    const DvTapeSummary s = d.tape.log->Summary();
    const DvSystem system = SystemOf(d, s);
    auto add = [&text](const std::string& line) { text += "  " + line; };
    add(Line(res::kStrInfoContainer, {LoadString(ContainerText(info))}));
    add(Line(res::kStrInfoVideo, {d.source.fourcc.empty() ? LoadString(res::kStrInfoNoFourcc) : d.source.fourcc,
                                  SystemName(system), std::to_string(FramesOf(info)), DurationText(info.duration)}));
    if (s.firstDisplay) {
        const std::string aspect = AspectName(*s.firstDisplay);
        add(Line(res::kStrInfoAspect, {s.displayChanges ? FormatString(res::kStrInfoAspectChanges, aspect) : aspect}));
    }
    for (size_t i = 0; i < d.source.audio.size(); ++i) {
        const TapeAudioStream& a = d.source.audio[i];
        add(Line(res::kStrInfoAudioStream,
                 {std::to_string(i + 1), std::to_string(a.formatTag), std::to_string(a.sampleRate),
                  std::to_string(a.bits), std::to_string(a.channels)}));
    }
    if (d.source.audio.empty()) add(Line(res::kStrInfoNoAudioStream, {}));
    // The first and the last of the frames that have one: either both or neither.
    if (s.recordingStart && s.recordingEnd)
        add(Line(res::kStrInfoRecorded, {RecordingTimeText(*s.recordingStart), RecordingTimeText(*s.recordingEnd)}));
    else
        add(Line(res::kStrInfoNoRecording, {}));
    if (s.timecodeStart && s.timecodeEnd)
        add(Line(res::kStrInfoTimecode,
                 {TimecodeText(*s.timecodeStart, system), TimecodeText(*s.timecodeEnd, system)}));
    else
        add(Line(res::kStrInfoNoTimecode, {}));
    const std::string none = LoadString(res::kStrInfoNotRecorded);
    const std::vector<DvScene>& scenes = d.tape.log->Scenes();
    add(Line(res::kStrInfoScenes, {std::to_string(scenes.size())}));
    for (size_t i = 0; i < scenes.size(); ++i) {
        const DvScene& scene = scenes[i];
        add("  " + Line(res::kStrInfoScene,
                        {std::to_string(i), std::to_string(scene.firstFrame), std::to_string(scene.frameCount),
                         scene.recorded ? RecordingTimeText(*scene.recorded) : none,
                         scene.timecode ? TimecodeText(*scene.timecode, system) : none}));
    }
    const bool damaged =
        !info.damage.Empty() || s.concealedFrames > 0 || s.audioErrorFrames > 0 || d.tape.droppedFrames > 0;
    if (!damaged) {
        add(Line(res::kStrInfoNoDamage, {}));
    } else {
        if (!info.damage.Empty()) add(Line(res::kStrInfoDamage, {CTerminalOutput::OneLine(Render(info.damage))}));
        add(Line(res::kStrInfoConcealed, {std::to_string(s.concealedFrames)}));
        add(Line(res::kStrInfoAudioErrors, {std::to_string(s.audioErrorFrames)}));
        add(Line(res::kStrInfoDropped, {std::to_string(d.tape.droppedFrames)}));
    }
    if (!d.error.empty()) add(d.error + "\n");
    return text;
}

namespace {

CJsonValue OptionalText(bool present, const std::string& text)
{
    return present ? CJsonValue::String(text) : CJsonValue::Null();
}

const char* CauseName(DvSceneCause cause)
{
    switch (cause) {
    case DvSceneCause::FirstFrame:
        return "first-frame";
    case DvSceneCause::RecordStart:
        return "record-start";
    case DvSceneCause::DateBack:
        return "date-back";
    case DvSceneCause::DateJump:
        return "date-jump";
    case DvSceneCause::TimecodeBreak:
        return "timecode-break";
    case DvSceneCause::FormatChange:
        return "format-change";
    }
    return "";
}

CJsonValue DescriptionJson(const SourceDescription& d)
{
    CJsonValue o = CJsonValue::Object();
    o.Set("file", CJsonValue::String(d.path));
    if (!d.probed) return o.Set("error", CJsonValue::String(d.error));
    const SourceInfo& info = d.source.info;
    const DvTapeSummary s = d.tape.log->Summary();
    const DvSystem system = SystemOf(d, s);
    o.Set("container", CJsonValue::String(ContainerName(info)));
    o.Set("fourcc", OptionalText(!d.source.fourcc.empty(), d.source.fourcc));
    o.Set("system", CJsonValue::String(SystemName(system)));
    o.Set("frames", CJsonValue::Number(FramesOf(info)));
    o.Set("duration", CJsonValue::Number(static_cast<double>(info.duration) / 1e7));
    o.Set("aspect", OptionalText(s.firstDisplay.has_value(), s.firstDisplay ? AspectName(*s.firstDisplay) : ""));
    o.Set("aspect_changes", CJsonValue::Bool(s.displayChanges));
    CJsonValue audio = CJsonValue::Array();
    for (const TapeAudioStream& a : d.source.audio) {
        CJsonValue stream = CJsonValue::Object();
        stream.Set("format_tag", CJsonValue::Number(int64_t{a.formatTag}));
        stream.Set("sample_rate", CJsonValue::Number(int64_t{a.sampleRate}));
        stream.Set("bits", CJsonValue::Number(int64_t{a.bits}));
        stream.Set("channels", CJsonValue::Number(int64_t{a.channels}));
        audio.Append(std::move(stream));
    }
    o.Set("audio_streams", std::move(audio));
    CJsonValue recorded = CJsonValue::Array();
    for (const DvAudioFormat& f : s.audioFormats) {
        CJsonValue format = CJsonValue::Object();
        format.Set("sample_rate", CJsonValue::Number(int64_t{f.sampleRate}));
        format.Set("bits", CJsonValue::Number(int64_t{f.bits}));
        format.Set("channels", CJsonValue::Number(int64_t{f.channels}));
        format.Set("locked", CJsonValue::Bool(f.locked));
        recorded.Append(std::move(format));
    }
    o.Set("dv_audio", std::move(recorded));
    auto when = [](const std::optional<DvRecordingTime>& t) {
        return OptionalText(t.has_value(), t ? RecordingTimeText(*t, 'T') : "");
    };
    auto timecode = [system](const std::optional<DvTimecode>& t) {
        return OptionalText(t.has_value(), t ? TimecodeText(*t, system) : "");
    };
    o.Set("recording_start", when(s.recordingStart));
    o.Set("recording_end", when(s.recordingEnd));
    o.Set("timecode_start", timecode(s.timecodeStart));
    o.Set("timecode_end", timecode(s.timecodeEnd));
    CJsonValue scenes = CJsonValue::Array();
    const std::vector<DvScene>& list = d.tape.log->Scenes();
    for (size_t i = 0; i < list.size(); ++i) {
        CJsonValue scene = CJsonValue::Object();
        scene.Set("index", CJsonValue::Number(static_cast<int64_t>(i)));
        scene.Set("first_frame", CJsonValue::Number(list[i].firstFrame));
        scene.Set("frame_count", CJsonValue::Number(list[i].frameCount));
        scene.Set("recording_start", when(list[i].recorded));
        scene.Set("timecode_start", timecode(list[i].timecode));
        scene.Set("cause", CJsonValue::String(CauseName(list[i].cause)));
        scenes.Append(std::move(scene));
    }
    o.Set("scenes", std::move(scenes));
    CJsonValue damage = CJsonValue::Object();
    damage.Set("line", OptionalText(!info.damage.Empty(), CTerminalOutput::OneLine(Render(info.damage))));
    damage.Set("concealed_video_frames", CJsonValue::Number(s.concealedFrames));
    damage.Set("audio_error_frames", CJsonValue::Number(s.audioErrorFrames));
    damage.Set("dropped_frames", CJsonValue::Number(d.tape.droppedFrames));
    o.Set("damage", std::move(damage));
    if (!d.error.empty()) o.Set("error", CJsonValue::String(d.error));
    return o;
}

}  // namespace

std::string DescriptionsJson(const std::vector<SourceDescription>& descriptions)
{
    CJsonValue all = CJsonValue::Array();
    for (const SourceDescription& d : descriptions) all.Append(DescriptionJson(d));
    return all.Text() + "\n";
}

ReportSource ReportSourceOf(const SourceInfo& info)
{
    ReportSource source;
    source.format = info.container == DvContainer::RawDv ? "DV" : "AVI";
    source.fileLength = info.fileLength;
    return source;
}

bool WriteTapeReports(const std::vector<ReportKind>& kinds, const std::string& sourcePath, const SourceInfo& info,
                      const CDvTapeLog& log, std::vector<std::string>* written, std::vector<LocalText>* failures)
{
    bool all = true;
    for (const ReportKind kind : kinds) {
        LocalText why;
        if (WriteTapeReport(kind, sourcePath, ReportSourceOf(info), log, &why)) {
            written->push_back(TapeReportPath(kind, sourcePath));
        } else {
            failures->push_back(why);
            all = false;
        }
    }
    return all;
}

int DescribeSources(CConversionEngine& engine, const std::vector<std::string>& files, bool json, std::FILE* out,
                    std::FILE* err, const std::vector<ReportKind>& reports)
{
    bool allRead = true;
    std::vector<SourceDescription> descriptions;
    int error = 0;
    for (const std::string& path : files) {
        SourceDescription d = DescribeSource(engine, path);
        allRead = allRead && d.error.empty();
        // Reports of a file whose frames were all read; each that cannot be written is said at once.
        if (d.probed && d.tape.Complete() && !reports.empty()) {
            std::vector<std::string> written;
            std::vector<LocalText> failures;
            if (!WriteTapeReports(reports, path, d.source.info, *d.tape.log, &written, &failures)) allRead = false;
            for (const LocalText& why : failures) std::fprintf(err, "%s%s\n", kLinePrefix, Render(why).c_str());
        }
        if (json) {
            descriptions.push_back(std::move(d));
            continue;
        }
        // Each file as soon as it is read: an hour of frames takes a moment.
        const std::string text = DescriptionText(d);
        if (error == 0 && (std::fputs(text.c_str(), out) == EOF || std::fflush(out) != 0)) error = errno ? errno : EIO;
    }
    if (json && error == 0 && (std::fputs(DescriptionsJson(descriptions).c_str(), out) == EOF || std::fflush(out) != 0))
        error = errno ? errno : EIO;
    if (error != 0) {
        std::fprintf(err, "%s%s\n", kLinePrefix, FormatString(res::kStrInfoNotWritten, SystemErrorText(error)).c_str());
        return 1;
    }
    return allRead ? 0 : 1;
}
