// Tape logs of the fixture builder's pack stories, and the places the report tests write them to.
#pragma once

#include "platform/media/DvTapeLog.h"
#include "report/TapeReport.h"
#include "tests/fixtures/FixtureBuilder.h"
#include "tests/support/TestScratch.h"

#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>

// Every story, as the tests go through them.
constexpr fixture::PackStory kPackStories[] = {
    fixture::PackStory::TwoRecordings,   fixture::PackStory::DateJumps, fixture::PackStory::RecordStartMark,
    fixture::PackStory::WideAfterNormal, fixture::PackStory::Damage,    fixture::PackStory::NoPacks,
};

inline const char* StoryName(fixture::PackStory story)
{
    switch (story) {
    case fixture::PackStory::TwoRecordings:
        return "two-recordings";
    case fixture::PackStory::DateJumps:
        return "date-jumps";
    case fixture::PackStory::RecordStartMark:
        return "record-start";
    case fixture::PackStory::WideAfterNormal:
        return "wide-after-normal";
    case fixture::PackStory::Damage:
        return "damage";
    case fixture::PackStory::NoPacks:
        return "no-packs";
    }
    return "?";
}

// The story's raw DV stream given to a log frame by frame, each at its offset in the stream.
inline CDvTapeLog StoryLog(fixture::PackStory story, fixture::Tv tv)
{
    const std::vector<uint8_t> stream = fixture::BuildDvStream(fixture::PackStoryRecipe(story, tv));
    const size_t bytes = fixture::FrameBytes(tv);
    CDvTapeLog log;
    int64_t index = 0;
    for (size_t at = 0; at + bytes <= stream.size(); at += bytes, ++index)
        log.Add(index, static_cast<int64_t>(at), stream.data() + at, bytes);
    return log;
}

// What a conversion or --info knows of a raw DV source.
inline ReportSource RawDvSource(fixture::PackStory story, fixture::Tv tv)
{
    ReportSource source;
    source.format = "DV";
    source.fileLength = int64_t{fixture::PackStoryFrames(story)} * fixture::FrameBytes(tv);
    source.rate = fixture::FrameRate(tv);
    source.scale = fixture::FrameScale(tv);
    return source;
}

// A new directory in the test's scratch directory, ending with "/".
inline std::string NewDir(const std::string& name)
{
    const std::string dir = TestScratchDir() + name + "/";
    ::mkdir(dir.c_str(), 0755);
    return dir;
}

inline std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}
