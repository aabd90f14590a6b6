// The tape reader: regions read side by side give the log that frame-by-frame adding gives, whatever lies
// between the frames and however the regions fall; a frame that cannot be read ends the log before it;
// a stop adds nothing.
#include "platform/media/DvTapeReader.h"
#include "tests/fixtures/FixtureBuilder.h"
#include "tests/support/MemoryByteStream.h"

#include <gtest/gtest.h>

#include <atomic>

namespace {

using fixture::PackStory;
using fixture::Tv;

// A story's frames with `between` bytes of filler in front of each, as an AVI's chunk headers and audio
// lie between its frames; frame `skip` is left out of the places, as a dropped frame is.
struct Spread {
    std::vector<uint8_t> bytes;
    std::vector<DvFramePlace> places;
};

Spread SpreadStory(PackStory story, Tv tv, size_t between, int64_t skip = -1)
{
    const std::vector<uint8_t> stream = fixture::BuildDvStream(fixture::PackStoryRecipe(story, tv));
    const size_t frame = fixture::FrameBytes(tv);
    Spread s;
    for (size_t at = 0, k = 0; at + frame <= stream.size(); at += frame, ++k) {
        s.bytes.insert(s.bytes.end(), between, static_cast<uint8_t>(k));
        if (static_cast<int64_t>(k) != skip)
            s.places.push_back(
                {static_cast<int64_t>(k), static_cast<int64_t>(s.bytes.size()), static_cast<uint32_t>(frame)});
        s.bytes.insert(s.bytes.end(), stream.begin() + static_cast<std::ptrdiff_t>(at),
                       stream.begin() + static_cast<std::ptrdiff_t>(at + frame));
    }
    return s;
}

CDvTapeLog FrameByFrame(const Spread& s)
{
    CDvTapeLog log;
    for (const DvFramePlace& p : s.places) log.Add(p.index, p.offset, s.bytes.data() + p.offset, p.size);
    return log;
}

TEST(DvTapeReader, RegionsSideBySideGiveTheLogOfOneFrameAfterAnother)
{
    struct Case {
        PackStory story;
        Tv tv;
        size_t between;
        int64_t skip;
        DvTapeReadOptions options;
    } cases[] = {
        {PackStory::TwoRecordings, Tv::Pal, 0, -1, {}},
        {PackStory::TwoRecordings, Tv::Ntsc, 7700, 40, {4, 1 << 20, 300000, nullptr}},
        {PackStory::DateJumps, Tv::Pal, 3, -1, {8, 1, 4096, nullptr}},  // a region per frame, a read per frame
        {PackStory::Damage, Tv::Ntsc, 100, 0, {3, 500000, 1 << 20, nullptr}},
        {PackStory::WideAfterNormal, Tv::Pal, 20000, 19, {1, 1 << 20, 1 << 20, nullptr}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "story " << static_cast<int>(c.story) << " between " << c.between);
        const Spread s = SpreadStory(c.story, c.tv, c.between, c.skip);
        CMemoryByteSource source(s.bytes);
        CDvTapeLog log;
        const DvTapeReadResult r = ReadDvTape(source, s.places, log, c.options);
        EXPECT_EQ(r.status, DvTapeReadResult::Status::Read);
        const CDvTapeLog expected = FrameByFrame(s);
        ASSERT_EQ(log.Frames().size(), s.places.size());
        EXPECT_TRUE(log.Frames() == expected.Frames());
        ASSERT_EQ(log.Scenes().size(), expected.Scenes().size());
        for (size_t i = 0; i < log.Scenes().size(); ++i) {
            EXPECT_EQ(log.Scenes()[i].firstFrame, expected.Scenes()[i].firstFrame);
            EXPECT_EQ(log.Scenes()[i].frameCount, expected.Scenes()[i].frameCount);
        }
        EXPECT_EQ(log.Summary().missingFrames, c.skip >= 0 ? 1 : 0);
    }
}

TEST(DvTapeReader, AFrameThatCannotBeReadEndsTheLogBeforeIt)
{
    Spread s = SpreadStory(PackStory::TwoRecordings, Tv::Pal, 500);
    for (unsigned threads : {1u, 4u}) {
        SCOPED_TRACE(threads);
        std::vector<DvFramePlace> places = s.places;
        places[30].offset = static_cast<int64_t>(s.bytes.size()) - 1000;  // runs past the end
        CMemoryByteSource source(s.bytes);
        CDvTapeLog log;
        const DvTapeReadResult r = ReadDvTape(source, places, log, {threads, 1 << 20, 1 << 20, nullptr});
        EXPECT_EQ(r.status, DvTapeReadResult::Status::ReadFailed);
        EXPECT_EQ(r.failedIndex, 30);
        EXPECT_EQ(r.failedOffset, places[30].offset);
        ASSERT_EQ(log.Frames().size(), 30u);
        EXPECT_EQ(log.Frames().back().index, 29);
    }
}

TEST(DvTapeReader, AStopAddsNothing)
{
    const Spread s = SpreadStory(PackStory::NoPacks, Tv::Pal, 0);
    CMemoryByteSource source(s.bytes);
    std::atomic<bool> stop{true};
    CDvTapeLog log;
    EXPECT_EQ(ReadDvTape(source, s.places, log, {4, 1, 4096, &stop}).status, DvTapeReadResult::Status::Stopped);
    EXPECT_TRUE(log.Empty());
}

}  // namespace
