// The DV frame metadata reader over the fixture builder's frames: each story of packs frame by frame, which
// place a date comes from, damaged copies, audio formats and error samples, STA codes, the header's
// transmitting flags, and frames that are cut, damaged or no frames at all.
#include "platform/media/DvFrameMetadata.h"
#include "tests/fixtures/FixtureBuilder.h"
#include "tests/media/DvMetadataText.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <random>

namespace {

using fixture::PackStory;
using fixture::Tv;

// These sizes carry the hand-worked offsets below: a DIF block is 80 bytes and a sequence 150
// blocks, so 12000 bytes. A PAL frame of 144000 bytes is 12 sequences and an NTSC frame of 120000
// is 10. Tests build frames with the fixture, spoil chosen bytes at these offsets, read the frame
// back and compare its text or counts, so a wrong offset would damage something other than what
// the case names.
constexpr size_t kBlock = 80, kSequence = 150 * kBlock;

// Rounds down, so a tail shorter than a sequence is left untouched by ForEachPack. One sequence or
// half a frame works as well as a whole frame, which the tests use to damage only part of one.
size_t SequencesOf(const std::vector<uint8_t>& frame) { return frame.size() / kSequence; }

// Each pack of one kind of place in a frame, as the DV layout puts them: subcode blocks 1-2 (six sync
// blocks, the pack 3 bytes into each), VAUX blocks 3-5 (15 packs), and the head of the 9 audio blocks.
void ForEachPack(std::vector<uint8_t>& frame, DvPackPlace place, const std::function<void(uint8_t*)>& fn)
{
    // The blocks of a sequence are a header (0), two subcode (1-2), three VAUX (3-5), then nine
    // groups of one audio block and 15 video blocks: 6 + 9 * 16 = 150.
    for (size_t seq = 0; seq < SequencesOf(frame); ++seq) {
        uint8_t* s = frame.data() + seq * kSequence;
        // A block's first 3 bytes are its id. Each sync block is 8 bytes, 3 of its own id and 5 of
        // pack, so pack k begins at byte 6 + 8 * k of the block.
        if (place == DvPackPlace::Subcode)
            for (size_t b = 1; b <= 2; ++b)
                for (size_t k = 0; k < 6; ++k) fn(s + b * kBlock + 3 + 8 * k + 3);
        // Packs lie back to back here: 15 of 5 bytes fill bytes 3 to 77 of the 80.
        if (place == DvPackPlace::Vaux)
            for (size_t b = 3; b <= 5; ++b)
                for (size_t k = 0; k < 15; ++k) fn(s + b * kBlock + 3 + 5 * k);
        // The audio blocks are 6, 22, 38 and so on up to 134. The pack takes bytes 3 to 7 and the
        // samples the 72 bytes after it.
        if (place == DvPackPlace::Aaux)
            for (size_t j = 0; j < 9; ++j) fn(s + (6 + 16 * j) * kBlock + 3);
    }
}

// The packs of one type in a place become "no information".
void ClearPacks(std::vector<uint8_t>& frame, DvPackPlace place, uint8_t type)
{
    ForEachPack(frame, place, [type](uint8_t* p) {
        // The type byte is overwritten too, so the reader no longer meets a pack of this type
        // there at all, rather than one with an empty payload.
        if (p[0] == type) std::fill(p, p + 5, uint8_t{0xFF});
    });
}

// Builds the recipe's whole stream once and cuts it at the frame size of its TV system, which
// works because the stream is raw DV with nothing between frames. The loop stops before a tail
// shorter than a frame, so callers that rely on the number of frames check it themselves.
std::vector<std::vector<uint8_t>> FramesOf(const fixture::Recipe& recipe)
{
    const std::vector<uint8_t> stream = fixture::BuildDvStream(recipe);
    const size_t bytes = fixture::FrameBytes(recipe.tv);
    std::vector<std::vector<uint8_t>> frames;
    for (size_t at = 0; at + bytes <= stream.size(); at += bytes)
        frames.emplace_back(stream.begin() + static_cast<std::ptrdiff_t>(at),
                            stream.begin() + static_cast<std::ptrdiff_t>(at + bytes));
    return frames;
}

// Lets a case name only the packs it cares about: set changes a default FramePacks, and whatever
// it leaves alone keeps its default. It runs at once, so lambdas that capture locals by reference
// are fine here.
fixture::FramePacks Packs(const std::function<void(fixture::FramePacks&)>& set)
{
    fixture::FramePacks packs;
    set(packs);
    return packs;
}

// Passes the vector's own size, so a frame that was cut or resized is read at its real length.
DvFrameMetadata Read(const std::vector<uint8_t>& frame) { return ReadDvFrameMetadata(frame.data(), frame.size()); }

// Frame k of a 48 kHz recipe of tv with these packs.
std::vector<uint8_t> FrameWith(Tv tv, const fixture::FramePacks& packs, int k = 0)
{
    fixture::Recipe recipe;
    recipe.tv = tv;
    recipe.layout = fixture::Layout::RawDv;
    // The frame number is ignored, so every frame carries the same packs; k then changes only what
    // the fixture varies by itself, such as the NTSC sample count. The packs are captured by
    // value, as the recipe holds on to the function.
    recipe.packs = [packs](int) { return packs; };
    return fixture::DvFrameWithAudio(recipe, k);
}

// One frame number with the text expected of it in each system. The two differ even where the
// story is the same, because timecode, clock seconds and sample counts run at 25 or about 30
// frames a second.
struct StoryRow {
    int frame;
    const char* pal;
    const char* ntsc;
};

// Builds the story once for each system, checks that every frame names that system, and then
// compares the full text of the listed frames only. Rows sit at both sides of a change, so that a
// change read one frame early or late shows up.
void ExpectStory(PackStory story, const std::vector<StoryRow>& rows)
{
    for (Tv tv : {Tv::Pal, Tv::Ntsc}) {
        const auto frames = FramesOf(fixture::PackStoryRecipe(story, tv));
        // Must come before the rows, which index the frames unchecked. On failure ASSERT returns
        // from this helper alone: NTSC is skipped if PAL fails, but the calling test runs on.
        ASSERT_EQ(frames.size(), static_cast<size_t>(fixture::PackStoryFrames(story)));
        for (const auto& frame : frames)
            EXPECT_EQ(Read(frame).system, tv == Tv::Pal ? DvSystem::Sd625 : DvSystem::Sd525);
        for (const StoryRow& row : rows)
            EXPECT_EQ(FrameText(Read(frames[static_cast<size_t>(row.frame)])), tv == Tv::Pal ? row.pal : row.ntsc)
                << (tv == Tv::Pal ? "PAL" : "NTSC") << " frame " << row.frame;
    }
}

// Each line: timecode | recording time and its place | marks | display | audio | concealed/error blocks/error samples.
TEST(DvFrameMetadata, TwoRecordingsJoinedReadFrameByFrame)
{
    // The second recording begins at frame 36, where timecode and date jump together. NTSC frame 9
    // is 01:02:59;29 and frame 10 is 01:03:00;02, as drop-frame counting leaves out ;00 and ;01.
    // The clock turns to its next second at frame 25 in PAL and 30 in NTSC. The NTSC sample counts
    // run with the stream and not the recording: 36 % 5 is 1, so frame 36 holds 1602 and not the
    // 1601 of a first frame.
    ExpectStory(PackStory::TwoRecordings,
                {
                    {0, "01:02:03:04 | 2004-05-06 07:08:09 vaux | start | 4:3 | 48000/16/2 x1920 | 0/0/0",
                     "01:02:59;20 | 2004-05-06 07:08:09 vaux | start | 4:3 | 48000/16/2 x1601 | 0/0/0"},
                    {9, "01:02:03:13 | 2004-05-06 07:08:09 vaux | start | 4:3 | 48000/16/2 x1920 | 0/0/0",
                     "01:02:59;29 | 2004-05-06 07:08:09 vaux | start | 4:3 | 48000/16/2 x1602 | 0/0/0"},
                    {10, "01:02:03:14 | 2004-05-06 07:08:09 vaux | - | 4:3 | 48000/16/2 x1920 | 0/0/0",
                     "01:03:00;02 | 2004-05-06 07:08:09 vaux | - | 4:3 | 48000/16/2 x1601 | 0/0/0"},
                    {24, "01:02:04:03 | 2004-05-06 07:08:09 vaux | - | 4:3 | 48000/16/2 x1920 | 0/0/0",
                     "01:03:00;16 | 2004-05-06 07:08:09 vaux | - | 4:3 | 48000/16/2 x1602 | 0/0/0"},
                    {25, "01:02:04:04 | 2004-05-06 07:08:10 vaux | - | 4:3 | 48000/16/2 x1920 | 0/0/0",
                     "01:03:00;17 | 2004-05-06 07:08:09 vaux | - | 4:3 | 48000/16/2 x1601 | 0/0/0"},
                    {30, "01:02:04:09 | 2004-05-06 07:08:10 vaux | - | 4:3 | 48000/16/2 x1920 | 0/0/0",
                     "01:03:00;22 | 2004-05-06 07:08:10 vaux | - | 4:3 | 48000/16/2 x1601 | 0/0/0"},
                    {31, "01:02:04:10 | 2004-05-06 07:08:10 vaux | end | 4:3 | 48000/16/2 x1920 | 0/0/0",
                     "01:03:00;23 | 2004-05-06 07:08:10 vaux | end | 4:3 | 48000/16/2 x1602 | 0/0/0"},
                    {35, "01:02:04:14 | 2004-05-06 07:08:10 vaux | end | 4:3 | 48000/16/2 x1920 | 0/0/0",
                     "01:03:00;27 | 2004-05-06 07:08:10 vaux | end | 4:3 | 48000/16/2 x1601 | 0/0/0"},
                    {36, "00:20:00:00 | 2005-11-12 18:30:00 vaux | start | 4:3 | 48000/16/2 x1920 | 0/0/0",
                     "00:20:00;00 | 2005-11-12 18:30:00 vaux | start | 4:3 | 48000/16/2 x1602 | 0/0/0"},
                    {71, "00:20:01:10 | 2005-11-12 18:30:01 vaux | - | 4:3 | 48000/16/2 x1920 | 0/0/0",
                     "00:20:01;05 | 2005-11-12 18:30:01 vaux | - | 4:3 | 48000/16/2 x1602 | 0/0/0"},
                });
}

TEST(DvFrameMetadata, DatesThatJumpReadFromTheOnePlaceThatHasThem)
{
    // Only the date jumps; the timecode counts straight on throughout. The AAUX date drops out
    // after frame 4 and returns at 65 with its clock two seconds on, so the gap must read as no
    // date rather than the last one seen. At 70 the date steps back an hour and comes from the
    // subcode, and at 85 it goes two hours forward.
    ExpectStory(PackStory::DateJumps,
                {
                    {0, "10:00:00:00 | 2010-03-04 12:00:00 aaux | - | 4:3 | 48000/16/2 x1920 | 0/0/0",
                     "10:00:00;00 | 2010-03-04 12:00:00 aaux | - | 4:3 | 48000/16/2 x1601 | 0/0/0"},
                    {4, "10:00:00:04 | 2010-03-04 12:00:00 aaux | - | 4:3 | 48000/16/2 x1920 | 0/0/0",
                     "10:00:00;04 | 2010-03-04 12:00:00 aaux | - | 4:3 | 48000/16/2 x1602 | 0/0/0"},
                    {5, "10:00:00:05 | - | - | 4:3 | 48000/16/2 x1920 | 0/0/0",
                     "10:00:00;05 | - | - | 4:3 | 48000/16/2 x1601 | 0/0/0"},
                    {64, "10:00:02:14 | - | - | 4:3 | 48000/16/2 x1920 | 0/0/0",
                     "10:00:02;04 | - | - | 4:3 | 48000/16/2 x1602 | 0/0/0"},
                    {65, "10:00:02:15 | 2010-03-04 12:00:02 aaux | - | 4:3 | 48000/16/2 x1920 | 0/0/0",
                     "10:00:02;05 | 2010-03-04 12:00:02 aaux | - | 4:3 | 48000/16/2 x1601 | 0/0/0"},
                    {70, "10:00:02:20 | 2010-03-04 11:00:00 subcode | - | 4:3 | 48000/16/2 x1920 | 0/0/0",
                     "10:00:02;10 | 2010-03-04 11:00:00 subcode | - | 4:3 | 48000/16/2 x1601 | 0/0/0"},
                    {84, "10:00:03:09 | 2010-03-04 11:00:00 subcode | - | 4:3 | 48000/16/2 x1920 | 0/0/0",
                     "10:00:02;24 | 2010-03-04 11:00:00 subcode | - | 4:3 | 48000/16/2 x1602 | 0/0/0"},
                    // The VAUX date wins over the subcode's other one.
                    {85, "10:00:03:10 | 2010-03-04 13:00:00 vaux | - | 4:3 | 48000/16/2 x1920 | 0/0/0",
                     "10:00:02;25 | 2010-03-04 13:00:00 vaux | - | 4:3 | 48000/16/2 x1601 | 0/0/0"},
                    {99, "10:00:03:24 | 2010-03-04 13:00:00 vaux | - | 4:3 | 48000/16/2 x1920 | 0/0/0",
                     "10:00:03;09 | 2010-03-04 13:00:00 vaux | - | 4:3 | 48000/16/2 x1602 | 0/0/0"},
                });
}

TEST(DvFrameMetadata, RecordStartAndEndMarksReadFrameByFrame)
{
    // Frame 34 lies inside a run of start marks but has no packs. It must read as "?", marks
    // unknown, and not as "-", which stands for marks that were read and say neither start nor
    // end. Nothing is carried over from its neighbours, and frame 39 shows that the timecode
    // counted the bare frame too. An end at 29 is followed directly by a start at 30.
    ExpectStory(PackStory::RecordStartMark,
                {
                    {0, "00:00:10:00 | 2001-02-03 04:05:06 vaux | start | 4:3 | 48000/16/2 x1920 | 0/0/0",
                     "00:00:10;00 | 2001-02-03 04:05:06 vaux | start | 4:3 | 48000/16/2 x1601 | 0/0/0"},
                    {9, "00:00:10:09 | 2001-02-03 04:05:06 vaux | start | 4:3 | 48000/16/2 x1920 | 0/0/0",
                     "00:00:10;09 | 2001-02-03 04:05:06 vaux | start | 4:3 | 48000/16/2 x1602 | 0/0/0"},
                    {10, "00:00:10:10 | 2001-02-03 04:05:06 vaux | - | 4:3 | 48000/16/2 x1920 | 0/0/0",
                     "00:00:10;10 | 2001-02-03 04:05:06 vaux | - | 4:3 | 48000/16/2 x1601 | 0/0/0"},
                    {25, "00:00:11:00 | 2001-02-03 04:05:07 vaux | end | 4:3 | 48000/16/2 x1920 | 0/0/0",
                     "00:00:10;25 | 2001-02-03 04:05:06 vaux | end | 4:3 | 48000/16/2 x1601 | 0/0/0"},
                    {29, "00:00:11:04 | 2001-02-03 04:05:07 vaux | end | 4:3 | 48000/16/2 x1920 | 0/0/0",
                     "00:00:10;29 | 2001-02-03 04:05:06 vaux | end | 4:3 | 48000/16/2 x1602 | 0/0/0"},
                    {30, "00:00:11:05 | 2001-02-03 04:05:07 vaux | start | 4:3 | 48000/16/2 x1920 | 0/0/0",
                     "00:00:11;00 | 2001-02-03 04:05:07 vaux | start | 4:3 | 48000/16/2 x1601 | 0/0/0"},
                    {34, "- | - | ? | - | - | 0/0/0", "- | - | ? | - | - | 0/0/0"},
                    {39, "00:00:11:14 | 2001-02-03 04:05:07 vaux | start | 4:3 | 48000/16/2 x1920 | 0/0/0",
                     "00:00:11;09 | 2001-02-03 04:05:07 vaux | start | 4:3 | 48000/16/2 x1602 | 0/0/0"},
                    {40, "00:00:11:15 | 2001-02-03 04:05:07 vaux | - | 4:3 | 48000/16/2 x1920 | 0/0/0",
                     "00:00:11;10 | 2001-02-03 04:05:07 vaux | - | 4:3 | 48000/16/2 x1601 | 0/0/0"},
                    {59, "00:00:12:09 | 2001-02-03 04:05:08 vaux | - | 4:3 | 48000/16/2 x1920 | 0/0/0",
                     "00:00:11;29 | 2001-02-03 04:05:07 vaux | - | 4:3 | 48000/16/2 x1602 | 0/0/0"},
                });
}

TEST(DvFrameMetadata, AWidePartAfterANormalOneReadsFrameByFrame)
{
    // The shape changes at frame 20, ahead of the date, so the two are told apart. Midnight falls
    // at frame 25 in PAL and at 30 in NTSC, which is why frame 29 is already in 2000 in one and
    // still in 1999 in the other.
    ExpectStory(PackStory::WideAfterNormal,
                {
                    {0, "12:34:56:00 | 1999-12-31 23:59:59 vaux | - | 4:3 | 48000/16/2 x1920 | 0/0/0",
                     "12:34:56;00 | 1999-12-31 23:59:59 vaux | - | 4:3 | 48000/16/2 x1601 | 0/0/0"},
                    {19, "12:34:56:19 | 1999-12-31 23:59:59 vaux | - | 4:3 | 48000/16/2 x1920 | 0/0/0",
                     "12:34:56;19 | 1999-12-31 23:59:59 vaux | - | 4:3 | 48000/16/2 x1602 | 0/0/0"},
                    {20, "12:34:56:20 | 1999-12-31 23:59:59 vaux | - | 16:9 | 48000/16/2 x1920 | 0/0/0",
                     "12:34:56;20 | 1999-12-31 23:59:59 vaux | - | 16:9 | 48000/16/2 x1601 | 0/0/0"},
                    {29, "12:34:57:04 | 2000-01-01 00:00:00 vaux | - | 16:9 | 48000/16/2 x1920 | 0/0/0",
                     "12:34:56;29 | 1999-12-31 23:59:59 vaux | - | 16:9 | 48000/16/2 x1602 | 0/0/0"},
                    {30, "12:34:57:05 | 2000-01-01 00:00:00 vaux | - | 16:9 | 48000/16/2 x1920 | 0/0/0",
                     "12:34:57;00 | 2000-01-01 00:00:00 vaux | - | 16:9 | 48000/16/2 x1601 | 0/0/0"},
                    {39, "12:34:57:14 | 2000-01-01 00:00:00 vaux | - | 16:9 | 48000/16/2 x1920 | 0/0/0",
                     "12:34:57;09 | 2000-01-01 00:00:00 vaux | - | 16:9 | 48000/16/2 x1602 | 0/0/0"},
                });
    // The DISP codes themselves.
    const auto frames = FramesOf(fixture::PackStoryRecipe(PackStory::WideAfterNormal, Tv::Pal));
    // The text gives only the aspect, so the codes are compared here. Code 0 is a real value, 4:3,
    // and must differ from a display code that is absent.
    EXPECT_EQ(Read(frames[19]).displayCode, 0);
    EXPECT_EQ(Read(frames[20]).displayCode, 2);
}

TEST(DvFrameMetadata, ConcealedBlocksAndAudioErrorSamplesAreCountedFrameByFrame)
{
    // From frame 1 to 8 the damage grows with the frame number k: 10 * k concealed blocks, k
    // blocks in error and 7 * k error samples, so frame 5 reads 50/5/35. In frame 9 everything is
    // hit. A sequence has 135 video blocks, which makes 12 * 135 = 1620 in PAL and 10 * 135 = 1350
    // in NTSC; the samples are 1920 * 2 = 3840 and 1602 * 2 = 3204.
    ExpectStory(PackStory::Damage,
                {
                    {0, "02:00:00:00 | 2003-08-09 10:11:12 vaux | - | 4:3 | 48000/16/2 x1920 | 0/0/0",
                     "02:00:00;00 | 2003-08-09 10:11:12 vaux | - | 4:3 | 48000/16/2 x1601 | 0/0/0"},
                    {1, "02:00:00:01 | 2003-08-09 10:11:12 vaux | - | 4:3 | 48000/16/2 x1920 | 10/1/7",
                     "02:00:00;01 | 2003-08-09 10:11:12 vaux | - | 4:3 | 48000/16/2 x1602 | 10/1/7"},
                    {5, "02:00:00:05 | 2003-08-09 10:11:12 vaux | - | 4:3 | 48000/16/2 x1920 | 50/5/35",
                     "02:00:00;05 | 2003-08-09 10:11:12 vaux | - | 4:3 | 48000/16/2 x1601 | 50/5/35"},
                    {8, "02:00:00:08 | 2003-08-09 10:11:12 vaux | - | 4:3 | 48000/16/2 x1920 | 80/8/56",
                     "02:00:00;08 | 2003-08-09 10:11:12 vaux | - | 4:3 | 48000/16/2 x1602 | 80/8/56"},
                    // Every video block concealed, every sample of both channels an error.
                    {9, "02:00:00:09 | 2003-08-09 10:11:12 vaux | - | 4:3 | 48000/16/2 x1920 | 1620/0/3840",
                     "02:00:00;09 | 2003-08-09 10:11:12 vaux | - | 4:3 | 48000/16/2 x1602 | 1350/0/3204"},
                });
}

TEST(DvFrameMetadata, FramesWithoutPacksSayNone)
{
    // Frames 5 to 9 are bare but still name their system, which comes from the header. The
    // timecode at frame 10 is 10 frames on from the start, so the bare frames were counted. The
    // date is a 29 February in a leap year, which the calendar check has to let through.
    ExpectStory(PackStory::NoPacks,
                {
                    {4, "05:00:00:04 | 2008-02-29 08:00:00 vaux | - | 4:3 | 48000/16/2 x1920 | 0/0/0",
                     "05:00:00;04 | 2008-02-29 08:00:00 vaux | - | 4:3 | 48000/16/2 x1602 | 0/0/0"},
                    {5, "- | - | ? | - | - | 0/0/0", "- | - | ? | - | - | 0/0/0"},
                    {9, "- | - | ? | - | - | 0/0/0", "- | - | ? | - | - | 0/0/0"},
                    {10, "05:00:00:10 | 2008-02-29 08:00:00 vaux | - | 4:3 | 48000/16/2 x1920 | 0/0/0",
                     "05:00:00;10 | 2008-02-29 08:00:00 vaux | - | 4:3 | 48000/16/2 x1601 | 0/0/0"},
                });
    const auto frames = FramesOf(fixture::PackStoryRecipe(PackStory::NoPacks, Tv::Pal));
    // Empty, not 0: a 0 here would claim 4:3 for a frame that says nothing about its shape.
    EXPECT_FALSE(Read(frames[7]).displayCode);
}

TEST(DvFrameMetadata, TheDateComesFromTheVauxThenTheAauxThenTheSubcode)
{
    // Three dates that differ in every field, so the text shows which place won and would also
    // show a date from one place mixed with a time from another.
    const fixture::ClockTime a{2001, 1, 1, 1, 1, 1}, b{2002, 2, 2, 2, 2, 2}, c{2003, 3, 3, 3, 3, 3};
    struct Case {
        const char* what;
        fixture::FramePacks packs;
        // Runs on the finished frame to spoil packs the fixture has already written. A place
        // counts only if both its date and its time can be read; otherwise the whole place is
        // passed over for the next.
        std::function<void(std::vector<uint8_t>&)> damage;
        const char* expected;
    } cases[] = {
        {"all three places", Packs([&](auto& p) { p.vauxDate = a, p.aauxDate = b, p.subcodeDate = c; }), nullptr,
         "2001-01-01 01:01:01 vaux"},
        {"the AAUX and the subcode", Packs([&](auto& p) { p.aauxDate = b, p.subcodeDate = c; }), nullptr,
         "2002-02-02 02:02:02 aaux"},
        {"the subcode alone", Packs([&](auto& p) { p.subcodeDate = c; }), nullptr, "2003-03-03 03:03:03 subcode"},
        {"nowhere", fixture::FramePacks{}, nullptr, "-"},
        {"a VAUX date without its time", Packs([&](auto& p) { p.vauxDate = a, p.aauxDate = b; }),
         [](std::vector<uint8_t>& f) { ClearPacks(f, DvPackPlace::Vaux, 0x63); }, "2002-02-02 02:02:02 aaux"},
        {"an AAUX time without its date", Packs([&](auto& p) { p.aauxDate = b, p.subcodeDate = c; }),
         [](std::vector<uint8_t>& f) { ClearPacks(f, DvPackPlace::Aaux, 0x52); }, "2003-03-03 03:03:03 subcode"},
        {"VAUX dates of a day no month has",
         Packs([&](auto& p) { p.vauxDate = fixture::ClockTime{2001, 2, 30, 1, 1, 1}, p.subcodeDate = c; }), nullptr,
         "2003-03-03 03:03:03 subcode"},
        {"a VAUX time of zeros (its reserved bits cleared)", Packs([&](auto& p) { p.vauxDate = a, p.subcodeDate = c; }),
         [](std::vector<uint8_t>& f) {
             // The type byte stays, so the reader still meets a time pack there. Its zero payload
             // must be refused rather than read as midnight, which sends the search on to the
             // subcode.
             ForEachPack(f, DvPackPlace::Vaux, [](uint8_t* p) {
                 if (p[0] == 0x63) std::fill(p + 1, p + 5, uint8_t{0});
             });
         },
         "2003-03-03 03:03:03 subcode"},
    };
    for (const Case& k : cases) {
        std::vector<uint8_t> frame = FrameWith(Tv::Pal, k.packs);
        // Cases without damage hold an empty function, and calling one throws.
        if (k.damage) k.damage(frame);
        EXPECT_EQ(RecordedText(Read(frame).recorded), k.expected) << k.what;
    }
}

TEST(DvFrameMetadata, TheFirstSoundCopyOfAPackStandsForTheFrame)
{
    // Each pack is repeated across the sequences, and a copy that makes no sense must be skipped
    // rather than end the search. Sequences 0 and 1 are spoiled, so the answers have to come from
    // sequence 2 or later.
    std::vector<uint8_t> frame = FrameWith(Tv::Pal, Packs([](auto& p) {
                                               p.timecode = fixture::Timecode{1, 2, 3, 4, false};
                                               p.vauxDate = fixture::ClockTime{2004, 5, 6, 7, 8, 9};
                                           }));
    // A dropout in the first two sequences: their timecodes and their dates get a digit of ten.
    for (size_t seq = 0; seq < 2; ++seq) {
        // ForEachPack works on whole buffers, so the sequence is copied out, damaged and copied
        // back to limit the damage to it.
        std::vector<uint8_t> head(frame.begin() + static_cast<std::ptrdiff_t>(seq * kSequence),
                                  frame.begin() + static_cast<std::ptrdiff_t>((seq + 1) * kSequence));
        // Sets the low digit to 15, which no decimal digit can be. Every subcode pack gets this
        // whatever its type; the date is not affected, as it comes from the VAUX.
        ForEachPack(head, DvPackPlace::Subcode, [](uint8_t* p) { p[1] |= 0x0F; });
        ForEachPack(head, DvPackPlace::Vaux, [](uint8_t* p) {
            // The low digit becomes 0xA. Only the date pack is hit; the time pack in the same
            // place stays whole.
            if (p[0] == 0x62) p[2] = 0xCA;
        });
        std::copy(head.begin(), head.end(), frame.begin() + static_cast<std::ptrdiff_t>(seq * kSequence));
    }
    // Read before the second round of damage below, which reaches every sequence and leaves no
    // copy to fall back on.
    DvFrameMetadata m = Read(frame);
    EXPECT_EQ(TimecodeText(m.timecode), "01:02:03:04");
    EXPECT_EQ(RecordedText(m.recorded), "2004-05-06 07:08:09 vaux");
    // Every copy damaged: none.
    ForEachPack(frame, DvPackPlace::Subcode, [](uint8_t* p) { p[1] |= 0x0F; });
    EXPECT_EQ(TimecodeText(Read(frame).timecode), "-");
}

TEST(DvFrameMetadata, TimecodesAreReadAsTheirSystemCountsThem)
{
    struct Case {
        Tv tv;
        // The payload holds frames, seconds, minutes and hours in that order, each as two decimal
        // digits with flag bits above them. 0x04 0x83 0x82 0xC1 gives 04, 03, 02 and 01 once the
        // flags are masked off. In the frames byte 0x40 is the drop-frame flag, so 0x44 is frame 4
        // with the flag set and prints with a semicolon in NTSC.
        std::array<uint8_t, 4> payload;
        const char* expected;
    } cases[] = {
        {Tv::Pal, {0x04, 0x83, 0x82, 0xC1}, "01:02:03:04"},
        {Tv::Pal, {0x44, 0x83, 0x82, 0xC1}, "01:02:03:04"},  // the drop-frame bit means nothing in 625/50
        {Tv::Ntsc, {0x44, 0x83, 0x82, 0xC1}, "01:02:03;04"},
        {Tv::Ntsc, {0x29, 0xD9, 0xD9, 0xE3}, "23:59:59:29"},
        {Tv::Pal, {0x24, 0xD9, 0xD9, 0xE3}, "23:59:59:24"},
        {Tv::Pal, {0x25, 0x80, 0x80, 0xC0}, "-"},   // a 26th frame
        {Tv::Ntsc, {0x30, 0x80, 0x80, 0xC0}, "-"},  // a 31st frame
        {Tv::Ntsc, {0x42, 0x80, 0x81, 0xC0}, "00:01:00;02"},
        {Tv::Ntsc, {0x41, 0x80, 0x81, 0xC0}, "-"},  // drop-frame counting skips 00:01:00;01
        {Tv::Ntsc, {0x40, 0x80, 0x90, 0xC0}, "00:10:00;00"},
        {Tv::Pal, {0x00, 0x80, 0x80, 0xE4}, "-"},  // hour 24
        {Tv::Pal, {0x00, 0x8A, 0x80, 0xC0}, "-"},  // a digit of ten
        {Tv::Pal, {0xFF, 0xFF, 0xFF, 0xFF}, "-"},  // no information
    };
    for (const Case& c : cases) {
        // Setting a timecode gives the frame timecode packs whose payload can then be replaced.
        std::vector<uint8_t> frame = FrameWith(c.tv, Packs([](auto& p) { p.timecode = fixture::Timecode{}; }));
        // All copies are overwritten and their type bytes kept. With one copy left alone, the
        // reader would find the default timecode there and the cases that expect none would fail.
        ForEachPack(frame, DvPackPlace::Subcode,
                    [&](uint8_t* p) { std::copy(c.payload.begin(), c.payload.end(), p + 1); });
        EXPECT_EQ(TimecodeText(Read(frame).timecode), c.expected)
            << (c.tv == Tv::Pal ? "PAL " : "NTSC ") << std::hex << int{c.payload[0]} << " " << int{c.payload[1]} << " "
            << int{c.payload[2]} << " " << int{c.payload[3]};
    }
}

TEST(DvFrameMetadata, TheAudioSourcePackGivesRateQuantisationChannelsAndSamples)
{
    // A rate of 0 with twelve set gives 12-bit audio at 32000 with four channels; a rate of 0
    // without it gives a frame with no audio, whose text is "-".
    auto recipe = [](Tv tv, uint32_t rate, bool twelve) {
        fixture::Recipe r;
        r.tv = tv;
        r.layout = fixture::Layout::RawDv;
        r.audioRate = rate;
        r.audio12Bit = twelve;
        r.unlockedAudio = true;  // counts that vary from frame to frame, as the packs say them
        return r;
    };
    // The counts show that the reader takes them from the pack and does not work them out from the
    // rate: 48000 / 25 is 1920, yet PAL frame 0 says 1918 and frame 3 says 1919.
    struct Case {
        fixture::Recipe recipe;
        int frame;
        const char* expected;
    } cases[] = {
        {recipe(Tv::Pal, 48000, false), 0, "48000/16/2 x1918"},  {recipe(Tv::Pal, 48000, false), 3, "48000/16/2 x1919"},
        {recipe(Tv::Ntsc, 48000, false), 2, "48000/16/2 x1603"}, {recipe(Tv::Pal, 44100, false), 0, "44100/16/2 x1762"},
        {recipe(Tv::Ntsc, 32000, false), 2, "32000/16/2 x1070"}, {recipe(Tv::Pal, 0, true), 0, "32000/12/4 x1278"},
        {recipe(Tv::Ntsc, 0, true), 4, "32000/12/4 x1069"},      {recipe(Tv::Pal, 0, false), 0, "-"},
    };
    for (const Case& c : cases) {
        // The frame is a temporary, which lives to the end of the full expression and so outlasts
        // the read; its length is taken from FrameBytes instead of from a second build.
        EXPECT_EQ(AudioText(ReadDvFrameMetadata(fixture::DvFrameWithAudio(c.recipe, c.frame).data(),
                                                fixture::FrameBytes(c.recipe.tv))
                                .audio),
                  c.expected)
            << c.recipe.audioRate << (c.recipe.audio12Bit ? " 12-bit" : "") << " frame " << c.frame;
    }
    // 12-bit audio whose second stereo pair is not recorded: its half's source packs say no audio mode.
    fixture::Recipe r = recipe(Tv::Pal, 0, true);
    std::vector<uint8_t> frame = fixture::DvFrameWithAudio(r, 0);
    // Sequences 6 to 11 are the second half of a PAL frame and carry the second stereo pair. They
    // are copied out so that the source packs of the first pair keep their mode.
    std::vector<uint8_t> second(frame.begin() + 6 * kSequence, frame.end());
    ForEachPack(second, DvPackPlace::Aaux, [](uint8_t* p) {
        // Setting the low four bits turns the audio mode into "no information". The channels drop
        // from 4 to 2, while rate, bits and the 1278 samples still come from the first half.
        if (p[0] == 0x50) p[2] |= 0x0F;
    });
    std::copy(second.begin(), second.end(), frame.begin() + 6 * kSequence);
    EXPECT_EQ(AudioText(Read(frame).audio), "32000/12/2 x1278");
    // A capture's first frames without audio packs.
    r.silentFrames = 1;
    // Frame 0 falls within the one silent frame, so there is no source pack to read and the audio
    // is absent as a whole, not a format with zero samples.
    EXPECT_EQ(AudioText(Read(fixture::DvFrameWithAudio(r, 0)).audio), "-");
}

TEST(DvFrameMetadata, OnlyTheSamplesAFrameCarriesCountAsErrorSamples)
{
    // Every slot of every audio block holds the error code, the slots past the frame's samples too.
    struct Case {
        Tv tv;
        uint32_t rate;
        bool twelve;
        // Samples in the frame times channels. The slots come from the 72 sample bytes of a block:
        // 36 samples at 16 bits over the 54 blocks of a PAL channel is 1944, and 24 for each
        // channel of a pair at 12 bits is 1296. Counting slots instead of samples would give 3888
        // where 3840 is right.
        uint32_t expected;
    } cases[] = {
        {Tv::Pal, 48000, false, 1920 * 2},   // of 1944 slots a channel
        {Tv::Ntsc, 48000, false, 1601 * 2},  // of 1620
        {Tv::Pal, 32000, true, 1280 * 4},    // of 1296
        {Tv::Ntsc, 32000, true, 1067 * 4},   // of 1080
        {Tv::Pal, 44100, false, 1764 * 2},
    };
    for (const Case& c : cases) {
        fixture::Recipe r;
        r.tv = c.tv;
        r.layout = fixture::Layout::RawDv;
        // 12-bit audio is asked for by its flag with a rate of 0; c.rate then serves only the
        // failure message.
        r.audioRate = c.twelve ? 0 : c.rate;
        r.audio12Bit = c.twelve;
        std::vector<uint8_t> frame = fixture::DvFrameWithAudio(r, 0);
        ForEachPack(frame, DvPackPlace::Aaux, [&](uint8_t* p) {
            // Steps over the 5-byte pack, so the source pack that gives the sample count stays
            // readable.
            uint8_t* s = p + 5;
            // At 16 bits each pair of bytes is 0x8000, the error code. At 12 bits three bytes hold
            // two samples, their high bytes first and then a byte with both low halves, so 0x80
            // 0x80 0x00 is 0x800 twice.
            for (size_t i = 0; i < 72; ++i) s[i] = c.twelve ? (i % 3 == 2 ? 0x00 : 0x80) : (i % 2 == 0 ? 0x80 : 0x00);
        });
        const DvFrameMetadata m = Read(frame);
        EXPECT_EQ(m.audioErrorSamples, c.expected) << c.rate << (c.twelve ? " 12-bit" : "");
        // Every audio block of the frame is lost whole: 9 in each sequence.
        EXPECT_EQ(m.audioErrorBlocks, c.tv == Tv::Pal ? 108u : 90u) << c.rate << (c.twelve ? " 12-bit" : "");
    }
    // The fixture puts error samples where the shuffle puts the frame's first samples; 12-bit counts each
    // channel of a pair.
    fixture::Recipe r;
    r.layout = fixture::Layout::RawDv;
    r.audioRate = 0;
    r.audio12Bit = true;
    // The number grows with the frame so that one recipe serves two checks: 5 in frame 0 and 5 +
    // 33 = 38 in frame 3.
    r.packs = [](int k) { return Packs([k](auto& p) { p.audioErrorSamples = 5 + 11 * k; }); };
    EXPECT_EQ(Read(fixture::DvFrameWithAudio(r, 0)).audioErrorSamples, 5u);
    EXPECT_EQ(Read(fixture::DvFrameWithAudio(r, 3)).audioErrorSamples, 38u);
    // The first samples lie one to a block: no block is lost whole.
    EXPECT_EQ(Read(fixture::DvFrameWithAudio(r, 3)).audioErrorBlocks, 0u);
}

TEST(DvFrameMetadata, StaCodesCountAsConcealedOrInError)
{
    // The totals over all 16 codes back up the checks inside the loop: six codes count as
    // concealed, nine as errors, and 0 as neither.
    uint32_t concealed = 0, errors = 0;
    for (unsigned sta = 0; sta < 16; ++sta) {
        std::vector<uint8_t> frame = FrameWith(Tv::Pal, fixture::FramePacks{});
        // Block 7 is the one after the first audio block. With default packs nothing else in the
        // frame is damaged, so whatever is counted comes from this block.
        uint8_t* video = frame.data() + 7 * kBlock;  // the first video block
        // STA is the high half of the first byte after the block's id; the low half is kept as it
        // was.
        video[3] = static_cast<uint8_t>((sta << 4) | (video[3] & 0x0F));
        const DvFrameMetadata m = Read(frame);
        concealed += m.concealedBlocks;
        errors += m.errorBlocks;
        // The even codes except 0 and 8. Every other code that is not 0, such as 8 or 15, has to
        // count as an error.
        const bool concealment = sta == 2 || sta == 4 || sta == 6 || sta == 10 || sta == 12 || sta == 14;
        EXPECT_EQ(m.concealedBlocks, concealment ? 1u : 0u) << "STA " << sta;
        EXPECT_EQ(m.errorBlocks, sta != 0 && !concealment ? 1u : 0u) << "STA " << sta;
        // A block is counted under its own code and no other. Code 0 has no count even though all
        // the remaining blocks carry it.
        for (unsigned code = 0; code < 16; ++code)
            EXPECT_EQ(m.staBlocks[code], code == sta && sta != 0 ? 1u : 0u) << "STA " << sta << ", code " << code;
    }
    EXPECT_EQ(concealed, 6u);
    EXPECT_EQ(errors, 9u);
}

TEST(DvFrameMetadata, TheHeadersTransmittingFlagsSayWhatNotToRead)
{
    // One item for each flag to take away: the timecode lies in the subcode, the date in the AAUX,
    // and the concealed blocks in the video. The audio flag thus removes the date as well as the
    // format, and the video flag removes the display shape too.
    const fixture::FramePacks packs = Packs([](auto& p) {
        p.timecode = fixture::Timecode{1, 2, 3, 4, false};
        p.aauxDate = fixture::ClockTime{2002, 2, 2, 2, 2, 2};
        p.concealedBlocks = 3;
    });
    struct Case {
        uint8_t flags;  // bit 0: TF1 (audio), 1: TF2 (video), 2: TF3 (subcode)
        const char* expected;
    } cases[] = {
        {0, "01:02:03:04 | 2002-02-02 02:02:02 aaux | - | 4:3 | 48000/16/2 x1920 | 3/0/0"},
        {1, "01:02:03:04 | - | - | 4:3 | - | 3/0/0"},
        {2, "01:02:03:04 | 2002-02-02 02:02:02 aaux | - | - | 48000/16/2 x1920 | 0/0/0"},
        {4, "- | 2002-02-02 02:02:02 aaux | - | 4:3 | 48000/16/2 x1920 | 3/0/0"},
        // Audio and video both invalid contradicts itself: everything is read.
        {3, "01:02:03:04 | 2002-02-02 02:02:02 aaux | - | 4:3 | 48000/16/2 x1920 | 3/0/0"},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> frame = FrameWith(Tv::Pal, packs);
        // Bytes 5, 6 and 7 are the top-bit homes of TF1, TF2 and TF3. Only the header of the first
        // sequence is changed; the headers of the other 11 keep theirs clear, and the flag must
        // hold for the whole frame all the same.
        for (int i = 0; i < 3; ++i)
            if (c.flags & (1 << i)) frame[5 + static_cast<size_t>(i)] |= 0x80;
        EXPECT_EQ(FrameText(Read(frame)), c.expected) << "flags " << int{c.flags};
    }
}

TEST(DvFrameMetadata, BytesThatOpenNoFrameGiveNothing)
{
    std::vector<uint8_t> record(144000, 0);
    std::copy_n("REF ", 4, record.begin());
    // Apart from its first block this is a good frame with a timecode, so the reader must stop at
    // the header and not go looking for packs further in.
    std::vector<uint8_t> vauxFirst = FrameWith(Tv::Pal, Packs([](auto& p) {
                                                   p.timecode = fixture::Timecode{1, 2, 3, 4, false};
                                               }));
    std::copy_n(vauxFirst.begin() + 3 * kBlock, kBlock, vauxFirst.begin());  // a VAUX block where the header was
    for (const auto& bytes : {std::vector<uint8_t>(144000, 0), std::vector<uint8_t>(144000, 0xFF), record, vauxFirst}) {
        const DvFrameMetadata m = Read(bytes);
        EXPECT_EQ(m.system, DvSystem::None);
        EXPECT_EQ(FrameText(m), "- | - | ? | - | - | 0/0/0");
    }
    // A null pointer gives None even with the length of a whole frame, so the pointer is checked
    // and not just the size.
    EXPECT_EQ(ReadDvFrameMetadata(nullptr, 144000).system, DvSystem::None);
}

// A frame cut anywhere is read from its whole blocks only, and never past its end (the sanitizer builds
// check that each copy is read only within its own allocation).
TEST(DvFrameMetadata, ACutFrameIsReadAsFarAsItsWholeBlocksGo)
{
    // Every video block and every sample is damaged, so each further block of a longer cut can
    // change the text, and the full frame's counts are the highest any cut may reach.
    const std::vector<uint8_t> frame = FrameWith(Tv::Pal, Packs([](auto& p) {
                                                     p.timecode = fixture::Timecode{1, 2, 3, 4, false};
                                                     p.vauxDate = fixture::ClockTime{2004, 5, 6, 7, 8, 9};
                                                     p.concealedBlocks = 1620;
                                                     p.audioErrorSamples = 3840;
                                                 }));
    const std::string whole = FrameText(Read(frame));
    ASSERT_EQ(whole, "01:02:03:04 | 2004-05-06 07:08:09 vaux | - | 4:3 | 48000/16/2 x1920 | 1620/0/3840");
    std::string atBlock;
    for (size_t cut = 0; cut <= frame.size(); ++cut) {
        // Keeps every cut on a block boundary and one byte to either side of it, and also each
        // multiple of 997 for cuts inside a block. That is about 5500 lengths out of 144001,
        // enough to hit each edge without building a copy for every byte.
        if (cut % kBlock > 1 && cut % kBlock < kBlock - 1 && cut % 997 != 0) continue;
        auto bytes = std::make_unique<uint8_t[]>(cut);  // exactly cut bytes, so a read past them is caught
        std::copy_n(frame.begin(), cut, bytes.get());
        const DvFrameMetadata m = ReadDvFrameMetadata(bytes.get(), cut);
        const std::string text = FrameText(m);
        // Cuts run upwards and a boundary is never skipped, so atBlock holds the text of the last
        // whole block when the cuts after it are compared. Cut 0 fills it first. On a boundary the
        // comparison below is of a text with itself and only the in-between cuts are tested.
        if (cut % kBlock == 0) atBlock = text;
        EXPECT_EQ(text, atBlock) << "cut at " << cut;  // a part block adds nothing
        // The header block alone is enough to name the system, but all 80 bytes of it must be
        // there: 79 give None.
        EXPECT_EQ(m.system, cut >= kBlock ? DvSystem::Sd625 : DvSystem::None) << cut;
        // Three whole blocks are the header and both subcode blocks of the first sequence, so from
        // here on the timecode must be found.
        if (cut >= 3 * kBlock) {
            EXPECT_EQ(TimecodeText(m.timecode), "01:02:03:04") << cut;
        }
        EXPECT_LE(m.concealedBlocks, 1620u);
        EXPECT_LE(m.audioErrorSamples, 3840u);
    }
    // The last cut is the full 144000 bytes, itself a boundary, so the loop has to end on the text
    // of the uncut frame.
    EXPECT_EQ(atBlock, whole);
}

TEST(DvFrameMetadata, GarbageBehindAHeaderIsReadWithinItsBytes)
{
    // A fixed seed, and mt19937 gives the same numbers on every platform, so a failing round can
    // be run again.
    std::mt19937 random(20240611);
    const std::vector<uint8_t> header = FrameWith(Tv::Pal, fixture::FramePacks{});
    for (int round = 0; round < 200; ++round) {
        // From 0 up to two sequences more than a PAL frame, so buffers too short for a header and
        // ones with bytes past the frame's end both occur.
        const size_t size = random() % (144000 + 2 * kSequence);
        auto bytes = std::make_unique<uint8_t[]>(size);
        for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(random());
        // Block ids of the real layout now and then, so that packs, STA and samples are read from garbage.
        for (size_t b = 0; b * kBlock + 3 <= size; ++b)
            if (random() % 2)
                std::copy_n(header.begin() + static_cast<std::ptrdiff_t>((b % 1800) * kBlock), 3,
                            bytes.get() + b * kBlock);
        // Comes after the garbage and the ids, which would otherwise overwrite it. With a true
        // header in front, the reader goes on into the garbage instead of refusing it at once.
        if (size >= kBlock) std::copy_n(header.begin(), kBlock, bytes.get());
        const DvFrameMetadata m = ReadDvFrameMetadata(bytes.get(), size);
        EXPECT_EQ(m.system, size >= kBlock ? DvSystem::Sd625 : DvSystem::None);
        // The longest buffers hold more than 2000 blocks, yet the counts may not pass the 1620
        // video blocks of a frame: what lies beyond the frame does not count.
        EXPECT_LE(m.concealedBlocks + m.errorBlocks, 1620u);
        // The highest count the layout allows, four 12-bit channels with every slot in error, 5184
        // in all; two 16-bit channels come to 3888 at most.
        EXPECT_LE(m.audioErrorSamples, 4u * 1296);
        if (m.audio) {
            EXPECT_TRUE(m.audio->bits == 16 || m.audio->bits == 12);
        }
    }
}

TEST(DvFrameMetadata, TimecodeNumbersAndRecordingSecondsCount)
{
    struct Tc {
        DvTimecode tc;
        DvSystem system;
        // Drop-frame numbers leave out two for each minute except every tenth. 00:01:00;02 is 1800
        // + 2 - 2 = 1800, directly after 1799; ten minutes are 18000 - 9 * 2 = 17982. The PAL case
        // is 3723 seconds * 25 + 4. Without a system there is no frame rate to count by, hence -1.
        int64_t number;
    } timecodes[] = {
        {{0, 0, 0, 0, false}, DvSystem::Sd625, 0},
        {{1, 2, 3, 4, false}, DvSystem::Sd625, ((62 * 60) + 3) * 25 + 4},
        {{0, 1, 0, 2, true}, DvSystem::Sd525, 1800},  // 00:00:59;29 is 1799
        {{0, 10, 0, 0, true}, DvSystem::Sd525, 17982},
        {{23, 59, 59, 29, true}, DvSystem::Sd525, 2589407},
        {{23, 59, 59, 29, false}, DvSystem::Sd525, 2591999},
        {{0, 0, 0, 0, false}, DvSystem::None, -1},
    };
    for (const Tc& t : timecodes) EXPECT_EQ(DvTimecodeFrameNumber(t.tc, t.system), t.number) << TimecodeText(t.tc);
    // One more than the number of 23:59:59;29: a day has 1296 minutes that skip two, so 2592000 -
    // 2592.
    EXPECT_EQ(DvTimecodeFramesPerDay(DvSystem::Sd525, true), 2589408);
    EXPECT_EQ(DvTimecodeFramesPerDay(DvSystem::Sd525, false), 2592000);
    // The drop-frame argument makes no difference in 625/50, where a day is 86400 * 25 frames.
    EXPECT_EQ(DvTimecodeFramesPerDay(DvSystem::Sd625, true), 2160000);
    struct Seconds {
        DvRecordingTime t;
        // Seconds from the start of 1970 with the date taken as it stands and no time zone
        // applied: 1975 begins 1826 days later, 157766400 seconds. 1 March 2000 checks that 2000
        // is counted as a leap year, and the 2074 value is past what a signed 32-bit number holds.
        int64_t seconds;
    } times[] = {
        {{1975, 1, 1, 0, 0, 0, DvPackPlace::Vaux}, 157766400},
        {{1999, 12, 31, 23, 59, 59, DvPackPlace::Vaux}, 946684799},
        {{2000, 3, 1, 0, 0, 0, DvPackPlace::Vaux}, 951868800},
        {{2004, 5, 6, 7, 8, 9, DvPackPlace::Vaux}, 1083827289},
        {{2008, 2, 29, 8, 0, 0, DvPackPlace::Vaux}, 1204272000},
        {{2074, 12, 31, 23, 59, 59, DvPackPlace::Vaux}, 3313526399},
    };
    for (const Seconds& s : times) EXPECT_EQ(DvRecordingSeconds(s.t), s.seconds) << RecordedText(s.t);
}

}  // namespace
