// The recording clock of a target's frames as SubRip cues: one cue for each second of the clock, frames
// without a date in none.
#include "engine/RecordingSubtitles.h"

#include <gtest/gtest.h>

namespace {

TEST(RecordingSubtitles, OneCueForEachSecondOfTheClockAndNoneWithoutADate)
{
    auto at = [](int second) {
        DvRecordingTime t;
        t.year = 2004;
        t.month = 5;
        t.day = 6;
        t.hour = 7;
        t.minute = 8;
        t.second = static_cast<uint8_t>(second);
        return std::optional<DvRecordingTime>(t);
    };
    // 25 frames a second: two frames of second 9, one without a date, then three of second 10.
    const int64_t frame = 400000;
    const std::vector<std::optional<DvRecordingTime>> frames = {at(9), at(9), std::nullopt, at(10), at(10), at(10)};
    EXPECT_EQ(RecordingSubtitles(frames, frame), "1\n00:00:00,000 --> 00:00:00,080\n2004-05-06 07:08:09\n\n"
                                                 "2\n00:00:00,120 --> 00:00:00,240\n2004-05-06 07:08:10\n\n");
    EXPECT_EQ(RecordingSubtitles({std::nullopt, std::nullopt}, frame), "");
    EXPECT_EQ(RecordingSubtitles(frames, 0), "");
}

}  // namespace
