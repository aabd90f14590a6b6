// The DV frame metadata as short texts, so that tests state what they expect as tables of strings and a
// mismatch shows both sides readably.
#pragma once

#include "platform/media/DvFrameMetadata.h"
#include "platform/media/DvScenes.h"

#include <cstdio>
#include <string>
#include <vector>

// "01:02:03:04", ";" before the frames for drop-frame; "-" for none.
inline std::string TimecodeText(const std::optional<DvTimecode>& tc)
{
    if (!tc) return "-";
    char text[16];
    std::snprintf(text, sizeof text, "%02u:%02u:%02u%c%02u", tc->hours, tc->minutes, tc->seconds,
                  tc->dropFrame ? ';' : ':', tc->frames);
    return text;
}

// "2004-05-06 07:08:09 vaux"; "-" for none.
inline std::string RecordedText(const std::optional<DvRecordingTime>& t)
{
    if (!t) return "-";
    static const char* const kPlaces[] = {"vaux", "aaux", "subcode"};
    char text[48];
    std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u %s", t->year, t->month, t->day, t->hour, t->minute,
                  t->second, kPlaces[static_cast<int>(t->place)]);
    return text;
}

// "start end" (either, both or "-"), with "?" when no source control pack was found.
inline std::string MarksText(const DvRecordMarks& m)
{
    if (!m.Known()) return "?";
    std::string text = m.Start() ? "start" : "";
    if (m.End()) text += text.empty() ? "end" : " end";
    return text.empty() ? "-" : text;
}

inline std::string DisplayText(const std::optional<DvDisplayMode>& d)
{
    return !d ? "-" : *d == DvDisplayMode::Wide16x9 ? "16:9" : "4:3";
}

// "48000/16/2 x1920" ("locked" after it when the pack says so); "-" for none.
inline std::string AudioText(const std::optional<DvAudioFormat>& a)
{
    if (!a) return "-";
    return std::to_string(a->sampleRate) + "/" + std::to_string(a->bits) + "/" + std::to_string(a->channels) + " x" +
           std::to_string(a->samples) + (a->locked ? " locked" : "");
}

// One frame's metadata in one line: timecode | recording time | marks | display | audio | damage.
inline std::string FrameText(const DvFrameMetadata& m)
{
    return TimecodeText(m.timecode) + " | " + RecordedText(m.recorded) + " | " + MarksText(m.marks) + " | " +
           DisplayText(m.display) + " | " + AudioText(m.audio) + " | " + std::to_string(m.concealedBlocks) + "/" +
           std::to_string(m.errorBlocks) + "/" + std::to_string(m.audioErrorSamples);
}

inline const char* CauseText(DvSceneCause c)
{
    switch (c) {
    case DvSceneCause::FirstFrame:
        return "first";
    case DvSceneCause::RecordStart:
        return "start";
    case DvSceneCause::DateBack:
        return "date back";
    case DvSceneCause::DateJump:
        return "date jump";
    case DvSceneCause::TimecodeBreak:
        return "timecode";
    case DvSceneCause::FormatChange:
        return "format";
    }
    return "?";
}

// "36+36 2005-11-12 18:30:00 vaux | 00:20:00:00 | start": first frame + frame count, recording time,
// timecode of the first frame, cause.
inline std::string SceneText(const DvScene& s)
{
    return std::to_string(s.firstFrame) + "+" + std::to_string(s.frameCount) + " " + RecordedText(s.recorded) + " | " +
           TimecodeText(s.timecode) + " | " + CauseText(s.cause);
}

inline std::vector<std::string> SceneTexts(const std::vector<DvScene>& scenes)
{
    std::vector<std::string> out;
    for (const DvScene& s : scenes) out.push_back(SceneText(s));
    return out;
}
