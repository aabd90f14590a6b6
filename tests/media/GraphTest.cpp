// The graph over real files: rendering outcomes, running to completion, seeking partitions,
// refused delivery, and sources that are damaged or shrink while they are read.
#include "platform/media/AviSplitter.h"
#include "platform/media/ByteIo.h"
#include "platform/media/FilterGraph.h"
#include "platform/media/Interfaces.h"
#include "tests/fixtures/FixtureBuilder.h"
#include "tests/media/TestGraph.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <thread>
#include <unistd.h>

namespace {

// Writes built AVI files to scratch paths, renders them through real filter graphs and compares
// what reaches the sinks with the bytes the fixture builder put in. Some tests look at the
// rendered graph itself; the others use CaptureGraph, which swaps the null renderers for sinks
// that keep their samples. A seeking test sets the range while the graph is stopped, runs to the
// end, then reads the sinks. The damage tests cut or extend a file, before or after the graph has
// opened it, and expect the good frames and then a normal completion, or a failed render.
std::string WriteFixture(const std::string& name, const fixture::Recipe& recipe) { return WriteFile(name, fixture::Build(recipe)); }

// Replaces the first occurrence of a byte pattern (used to change a header field of a fixture).
void Patch(std::vector<uint8_t>& bytes, const std::vector<uint8_t>& from, const std::vector<uint8_t>& to)
{
    // Only the first match is changed, so the pattern must be long enough not to occur earlier in
    // the file by chance.
    auto it = std::search(bytes.begin(), bytes.end(), from.begin(), from.end());
    // In a helper, ASSERT leaves only the helper: the calling test goes on with unpatched bytes,
    // though it is marked as failed.
    ASSERT_NE(it, bytes.end());
    // Bytes are overwritten in place and the file keeps its length. When `to` is shorter than
    // `from`, the rest of the match stays: two bytes written over an eight-byte match change just
    // the format tag.
    std::copy(to.begin(), to.end(), it);
}

// The sign tells the two kinds of result apart: failure codes are negative, while partial
// successes such as VFW_S_AUDIO_NOT_RENDERED are positive and must match exactly.
struct RenderCase {
    const char* name;
    std::vector<uint8_t> bytes;
    HRESULT expected;  // S_OK-like codes exactly; for failures only the sign is checked
};

TEST(RenderFile, OutcomesForDvNonDvAndNonAvi)
{
    // Each variant copies an earlier recipe and changes one field, so a different outcome can only
    // come from that field.
    fixture::Recipe pal;
    pal.frames = 4;
    fixture::Recipe kdvc = pal;
    kdvc.fourcc = "KDVC";
    fixture::Recipe silent = pal;
    silent.audioRate = 0;
    fixture::Recipe mjpg = pal;
    mjpg.fourcc = "MJPG";
    fixture::Recipe mjpgSilent = mjpg;
    mjpgSilent.audioRate = 0;
    // The search pattern spans tag, channel count and rate; 80 BB 00 00 is 48000 in little-endian
    // order. It stops matching if the recipe's default audio format changes.
    std::vector<uint8_t> mp3Audio = fixture::Build(pal);
    // wFormatTag 1 -> 0x55 in the audio strf (48 kHz stereo 16-bit PCM).
    Patch(mp3Audio, {0x01, 0x00, 0x02, 0x00, 0x80, 0xBB, 0x00, 0x00}, {0x55, 0x00});
    std::vector<uint8_t> wave = fixture::Build(pal);
    Patch(wave, {'A', 'V', 'I', ' '}, {'W', 'A', 'V', 'E'});

    const RenderCase cases[] = {
        {"dvsd with audio", fixture::Build(pal), S_OK},
        {"KDVC", fixture::Build(kdvc), S_OK},
        {"no audio stream", fixture::Build(silent), S_OK},
        {"audio no renderer takes", mp3Audio, VFW_S_AUDIO_NOT_RENDERED},
        {"video that is not DV", fixture::Build(mjpg), VFW_S_VIDEO_NOT_RENDERED},
        {"only non-DV video", fixture::Build(mjpgSilent), E_FAIL},
        {"RIFF WAVE", wave, E_FAIL},
        {"text", {'h', 'e', 'l', 'l', 'o', '\n'}, E_FAIL},
        {"empty", {}, E_FAIL},
    };
    // Every case writes the same file name, so the graph is local to the loop body and is gone
    // before the next case overwrites the file.
    for (const RenderCase& c : cases) {
        SCOPED_TRACE(c.name);
        CFilterGraph graph;
        const HRESULT hr = graph.RenderFile(WriteFile("render.avi", c.bytes));
        if (c.expected < 0) {
            EXPECT_LT(hr, 0);
            EXPECT_TRUE(graph.Filters().empty());  // a failed render leaves nothing behind
        } else {
            EXPECT_EQ(hr, c.expected);
        }
    }
    // A missing file has a code of its own, checked exactly, unlike the failures in the table.
    CFilterGraph graph;
    EXPECT_EQ(graph.RenderFile(TempPath("does-not-exist.avi")), HR_FILE_NOT_FOUND);
}

TEST(RenderFile, FiltersComeInAStableOrderWithTheirPins)
{
    fixture::Recipe recipe;
    recipe.frames = 3;
    CFilterGraph graph;
    const std::string path = WriteFixture("order.avi", recipe);
    ASSERT_EQ(graph.RenderFile(path), S_OK);
    const auto filters = graph.Filters();
    ASSERT_EQ(filters.size(), 4u);
    // The source filter is named after the full path; the second null renderer gets a number
    // because its plain name is taken.
    EXPECT_EQ(filters[0]->Name(), path);
    EXPECT_EQ(filters[1]->Name(), "AVI Splitter");
    EXPECT_EQ(filters[2]->Name(), "Null Renderer");
    EXPECT_EQ(filters[3]->Name(), "Null Renderer 0001");
    ASSERT_EQ(filters[0]->GetPinCount(), 1);
    EXPECT_EQ(filters[0]->GetPin(0)->Direction(), PINDIR_OUTPUT);
    // One input and two outputs: pin 1 carries video and pin 2 audio, as the media types below
    // confirm.
    ASSERT_EQ(filters[1]->GetPinCount(), 3);

    CMediaType mt;
    ASSERT_EQ(filters[1]->GetPin(1)->ConnectionMediaType(&mt), S_OK);
    EXPECT_EQ(mt.majortype, MEDIATYPE_Video);
    EXPECT_EQ(mt.subtype, MEDIASUBTYPE_dvsd);
    VideoInfoHeader vih;
    ASSERT_TRUE(mt.GetVideoInfo(vih));
    // Times count units of 100 ns, so 400000 is 40 ms, one frame at 25 frames a second.
    EXPECT_EQ(vih.AvgTimePerFrame, 400000);
    EXPECT_EQ(vih.bmiHeader.biCompression, MakeFourcc("dvsd"));
    ASSERT_EQ(filters[1]->GetPin(2)->ConnectionMediaType(&mt), S_OK);
    EXPECT_EQ(mt.formattype, FORMAT_WaveFormatEx);

    // The same graph runs twice: positions and pins survive a stop.
    for (int run = 0; run < 2; ++run) {
        // Stop must come before the next Run; the second pass shows that completion is signalled
        // afresh and not left over from the first.
        ASSERT_EQ(graph.Run(), S_OK);
        long event = 0;
        ASSERT_EQ(WaitForGraph(graph, &event), S_OK);
        EXPECT_EQ(event, EC_COMPLETE);
        ASSERT_EQ(graph.Stop(), S_OK);
    }
}

TEST(Splitter, DvinfoFollowsTheVideoInfoHeaderAndTimesStartAtZero)
{
    fixture::Recipe recipe;
    recipe.frames = 5;
    recipe.dvinfo = true;
    recipe.tv = fixture::Tv::Ntsc;
    CaptureGraph g(WriteFixture("dvinfo.avi", recipe));
    ASSERT_NE(g.splitter, nullptr);
    CMediaType mt;
    ASSERT_EQ(g.video->GetPin(0)->ConnectionMediaType(&mt), S_OK);
    // The 32 bytes after the video header are the DVINFO block that the recipe asked for.
    EXPECT_EQ(mt.FormatLength(), VideoInfoHeader::kSize + 32);
    VideoInfoHeader vih;
    ASSERT_TRUE(mt.GetVideoInfo(vih));
    // An NTSC frame lasts 1001/30000 s, which is 333666.67 units, rounded up to 333667.
    EXPECT_EQ(vih.AvgTimePerFrame, 333667);
    // caps goes in as the wanted capabilities and comes back as those present: 0x01 for absolute
    // seeking plus 0x20 for duration gives 0x21.
    uint32_t caps = AM_SEEKING_CanSeekAbsolute | AM_SEEKING_CanGetDuration;
    ASSERT_NE(g.seeking, nullptr);
    EXPECT_EQ(g.seeking->CheckCapabilities(&caps), S_OK);
    EXPECT_EQ(caps, 0x21u);
    EXPECT_EQ(g.seeking->IsFormatSupported(&TIME_FORMAT_MEDIA_TIME), S_OK);
    int64_t duration = 0;
    ASSERT_EQ(g.seeking->GetDuration(&duration), S_OK);
    // The duration is a multiple of the rounded frame time, 1668335 for five frames, so the last
    // frame's stop time equals it exactly.
    EXPECT_EQ(duration, 5 * 333667);

    ASSERT_EQ(g.RunToEnd(), EC_COMPLETE);
    const auto frames = g.video->Samples();
    ASSERT_EQ(frames.size(), 5u);
    for (size_t k = 0; k < frames.size(); ++k) {
        EXPECT_EQ(frames[k].data, fixture::DifFrame(recipe.tv, static_cast<int>(k))) << k;
        EXPECT_EQ(frames[k].start, static_cast<int64_t>(k) * 333667);
        EXPECT_EQ(frames[k].stop, static_cast<int64_t>(k + 1) * 333667);
        // Only the first sample after a start is marked as a discontinuity; the frames after it
        // follow on without a gap.
        EXPECT_EQ(frames[k].discontinuity, k == 0);
        EXPECT_TRUE(frames[k].sync);
    }
    EXPECT_EQ(g.audio->AllBytes(), fixture::AudioBytes(recipe));
    EXPECT_TRUE(g.video->GotEndOfStream());
}

// One file shape to read; an audioRate of 0 builds the file without an audio stream.
struct LayoutCase {
    fixture::Layout layout;
    fixture::Tv tv;
    uint32_t audioRate;
    bool ffmpegStyle;
};

TEST(Splitter, ReadsEveryLayoutCompletely)
{
    const LayoutCase cases[] = {
        {fixture::Layout::Avi1Idx1, fixture::Tv::Pal, 48000, false},
        {fixture::Layout::Avi1Idx1Absolute, fixture::Tv::Ntsc, 32000, false},
        {fixture::Layout::OpenDml, fixture::Tv::Pal, 32000, false},
        {fixture::Layout::OpenDml, fixture::Tv::Ntsc, 48000, true},
        {fixture::Layout::OpenDmlWithIdx1, fixture::Tv::Ntsc, 48000, false},
        {fixture::Layout::NoIndex, fixture::Tv::Pal, 48000, true},
        {fixture::Layout::NoIndex, fixture::Tv::Ntsc, 0, false},
    };
    for (const LayoutCase& c : cases) {
        fixture::Recipe recipe;
        recipe.layout = c.layout;
        recipe.tv = c.tv;
        recipe.audioRate = c.audioRate;
        recipe.ffmpegStyle = c.ffmpegStyle;
        // 23 PAL frames of 144000 bytes make about 3.3 MB, well over the 1 MiB limit set next, so
        // the reader has to cross from one extent to another.
        recipe.frames = 23;
        recipe.riffLimit = 1 << 20;  // several AVIX extents for the OpenDML layouts
        SCOPED_TRACE(testing::Message() << "layout " << static_cast<int>(c.layout) << " tv " << static_cast<int>(c.tv)
                                        << " audio " << c.audioRate << " ffmpeg " << c.ffmpegStyle);
        CaptureGraph g(WriteFixture("layout.avi", recipe));
        ASSERT_NE(g.splitter, nullptr);
        ASSERT_EQ(g.RunToEnd(), EC_COMPLETE);
        const auto frames = g.video->Samples();
        ASSERT_EQ(frames.size(), 23u);
        for (size_t k = 0; k < frames.size(); ++k)
            ASSERT_EQ(frames[k].data, fixture::DifFrame(c.tv, static_cast<int>(k))) << "frame " << k;
        // CaptureGraph creates the audio sink only when the splitter has an audio output, so a
        // silent file leaves the pointer null.
        if (c.audioRate) {
            ASSERT_TRUE(g.audio);
            EXPECT_EQ(g.audio->AllBytes(), fixture::AudioBytes(recipe));
            // One audio sample per frame, each holding that frame's audio.
            const auto chunks = g.audio->Samples();
            ASSERT_EQ(chunks.size(), 23u);
            // A chunk's size is the distance between two running sample positions, times 4 bytes
            // for a stereo 16-bit sample. PAL at 48 kHz has 1920 samples a frame, or 7680 bytes;
            // NTSC has 1601.6, so its chunks cannot all be the same size.
            for (int k = 0; k < 23; ++k)
                EXPECT_EQ(chunks[static_cast<size_t>(k)].data.size(),
                          static_cast<size_t>(fixture::AudioSampleAt(c.tv, c.audioRate, k + 1) -
                                              fixture::AudioSampleAt(c.tv, c.audioRate, k)) * 4);
        } else {
            EXPECT_FALSE(g.audio);
        }
    }
}

// Runs [0, D], [D + F, 2D + F], ... as a split conversion does, and joins what each part delivered.
TEST(Splitter, ConsecutivePartsCoverEveryFrameAndSampleOnce)
{
    for (fixture::Tv tv : {fixture::Tv::Pal, fixture::Tv::Ntsc}) {
        fixture::Recipe recipe;
        recipe.tv = tv;
        recipe.frames = 61;
        recipe.audioRate = 48000;
        CaptureGraph g(WriteFixture("parts.avi", recipe));
        ASSERT_NE(g.seeking, nullptr);
        int64_t duration = 0;
        ASSERT_EQ(g.seeking->GetDuration(&duration), S_OK);
        const int64_t F = g.splitter->FrameDuration();
        // The lengths put the stop inside a frame, on a frame's start, one unit before a start,
        // and on the last frame's start. With D = 7.5 F the first part delivers frames 0 to 7 and
        // the next begins at 8.5 F, inside frame 8.
        for (int64_t D : {7 * F + F / 2, 10 * F, 20 * F - 1, 60 * F}) {
            SCOPED_TRACE(testing::Message() << "tv " << static_cast<int>(tv) << " part " << D);
            std::vector<std::vector<uint8_t>> frames;
            std::vector<uint8_t> audio;
            // The step is D + F because the frame that contains the stop position still belongs to
            // the part: [0, 10 F] delivers frames 0 to 10, and the next part begins at 11 F.
            for (int64_t position = 0; position < duration; position += D + F) {
                // The last part is cut to the duration. With D = 60 F, the first part already
                // holds all 61 frames and the loop ends after it.
                int64_t start = position, stop = duration - position > D ? position + D : duration;
                ASSERT_EQ(g.seeking->SetPositions(&start, AM_SEEKING_AbsolutePositioning, &stop,
                                                  AM_SEEKING_AbsolutePositioning),
                          S_OK);
                // The same graph and sinks serve each part, so they are emptied before each run;
                // otherwise earlier frames would be joined twice.
                g.video->Clear();
                g.audio->Clear();
                ASSERT_EQ(g.RunToEnd(), EC_COMPLETE);
                const auto part = g.video->Samples();
                ASSERT_FALSE(part.empty());
                EXPECT_TRUE(part.front().discontinuity);
                // A position inside a frame delivers that whole frame, so its start may be
                // negative, but by less than one frame: 8.5 F gives -F/2 for frame 8.
                EXPECT_GT(part.front().start, -F);  // counted from the part's start
                EXPECT_LE(part.front().start, 0);
                for (const auto& s : part) frames.push_back(s.data);
                const auto bytes = g.audio->AllBytes();
                audio.insert(audio.end(), bytes.begin(), bytes.end());
            }
            // Joined parts must equal the source exactly; a boundary frame that was lost or sent
            // twice would change this count.
            ASSERT_EQ(frames.size(), 61u);
            for (size_t k = 0; k < frames.size(); ++k) ASSERT_EQ(frames[k], fixture::DifFrame(tv, static_cast<int>(k)));
            EXPECT_EQ(audio, fixture::AudioBytes(recipe));
        }
    }
}

// Positions are absolute and set only while stopped; a call that fails leaves the range as it was. Only the
// video pin seeks: an audio pin offers no capability and answers E_NOTIMPL.
TEST(Splitter, SeekingTakesAbsolutePositionsOnlyWhileStoppedAndOnlyOnTheVideoPin)
{
    fixture::Recipe recipe;
    recipe.frames = 10;
    CaptureGraph g(WriteFixture("seek.avi", recipe));
    ASSERT_NE(g.seeking, nullptr);
    const int64_t F = g.splitter->FrameDuration();
    constexpr uint32_t kAbs = AM_SEEKING_AbsolutePositioning;
    struct Case {
        int64_t start;
        uint32_t startFlags;
        int64_t stop;
        uint32_t stopFlags;
        bool nullStart;
        HRESULT result;
        int64_t rangeStart, rangeStop;  // afterwards
    };
    // The rows run in order on one splitter and build on each other: the second keeps the start of
    // 2 F set by the first, and the four refused rows must all leave 2 F to 7 F in place.
    const Case cases[] = {
        {2 * F, kAbs, 5 * F, kAbs, false, S_OK, 2 * F, 5 * F},
        {0, AM_SEEKING_NoPositioning, 7 * F, kAbs, false, S_OK, 2 * F, 7 * F},
        {F, AM_SEEKING_RelativePositioning, 7 * F, kAbs, false, E_INVALIDARG, 2 * F, 7 * F},
        {0, kAbs, 7 * F, kAbs, true, E_POINTER, 2 * F, 7 * F},
        {6 * F, kAbs, 5 * F, kAbs, false, E_INVALIDARG, 2 * F, 7 * F},
        {-1, kAbs, 5 * F, kAbs, false, E_INVALIDARG, 2 * F, 7 * F},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.start << " " << c.startFlags << " " << c.stop);
        int64_t start = c.start, stop = c.stop;
        EXPECT_EQ(g.seeking->SetPositions(c.nullStart ? nullptr : &start, c.startFlags, &stop, c.stopFlags), c.result);
        // Starting from -1, which is no valid position, shows that the getters really write their
        // results.
        int64_t at = -1, end = -1;
        ASSERT_EQ(g.seeking->GetCurrentPosition(&at), S_OK);
        ASSERT_EQ(g.seeking->GetStopPosition(&end), S_OK);
        EXPECT_EQ(at, c.rangeStart);
        EXPECT_EQ(end, c.rangeStop);
    }

    // The sink's peer is the splitter's audio output, the pin under test here.
    auto* audio = QueryInterface<IMediaSeeking>(g.audio->GetPin(0)->Peer());
    ASSERT_NE(audio, nullptr);
    // All bits are set beforehand, so a zero afterwards must have been written by the call.
    uint32_t caps = ~0u;
    EXPECT_EQ(audio->GetCapabilities(&caps), S_OK);
    EXPECT_EQ(caps, 0u);
    int64_t start = 0, stop = F, duration = 0;
    EXPECT_EQ(audio->GetDuration(&duration), E_NOTIMPL);
    EXPECT_EQ(audio->SetPositions(&start, kAbs, &stop, kAbs), E_NOTIMPL);

    ASSERT_EQ(g.graph.Run(), S_OK);
    // The range 0 to F is a valid one, so the refusal comes from the running state alone; the last
    // line of the test repeats the call after the stop and it succeeds.
    EXPECT_EQ(g.seeking->SetPositions(&start, kAbs, &stop, kAbs), VFW_E_NOT_STOPPED);
    long event = 0;
    EXPECT_EQ(WaitForGraph(g.graph, &event), S_OK);
    g.graph.Stop();
    // Six frames show that the range left by the table was used: the refused 0 to F would have
    // delivered only frames 0 and 1.
    EXPECT_EQ(g.video->Samples().size(), 6u);  // frames 2 .. 7
    EXPECT_EQ(g.seeking->SetPositions(&start, kAbs, &stop, kAbs), S_OK);
}

TEST(Splitter, RefusedSampleStopsDeliveryWithoutEndOfStream)
{
    fixture::Recipe recipe;
    recipe.frames = 20;
    // The video sink takes samples 0 to 2 and refuses the fourth.
    CaptureGraph g(WriteFixture("refused.avi", recipe), /*refuseVideoAfter=*/3);
    ASSERT_EQ(g.graph.Run(), S_OK);
    long event = 0;
    // Delivery ends on its own after the refusal; nothing completes the graph.
    EXPECT_EQ(g.graph.WaitForCompletion(300, &event), E_ABORT);
    // Gives the audio a bounded chance to arrive, since samples may still be on their way to the
    // other sink; the count is checked only after the stop.
    for (int i = 0; i < 200 && g.audio->Samples().size() < 4; ++i) std::this_thread::yield();
    g.graph.Stop();
    EXPECT_EQ(g.video->Samples().size(), 3u);
    EXPECT_EQ(g.audio->Samples().size(), 4u);  // frame 3's audio went out before its refused frame
    EXPECT_FALSE(g.audio->GotEndOfStream());
    EXPECT_FALSE(g.video->GotEndOfStream());
    // Once stopped, waiting is an error of state and no longer a timeout as it was above.
    EXPECT_EQ(g.graph.WaitForCompletion(0, &event), VFW_E_WRONG_STATE);
}

TEST(Splitter, SourceThatShrinksWhileReadEndsTheStreamAfterTheLastGoodFrame)
{
    fixture::Recipe recipe;
    recipe.frames = 30;
    // Without audio, stream 0 is the only stream and the video frames alone decide where the end
    // falls.
    recipe.audioRate = 0;
    const std::string path = WriteFixture("shrinks.avi", recipe);
    CaptureGraph g(path);
    ASSERT_NE(g.splitter, nullptr);
    // The place is copied while the file is whole. The splitter has already listed all 30 chunks
    // by then, so the loss shows up only when the data is read.
    const AviChunkRef frame12 = g.splitter->FileInfo().streams[0].chunks[12];
    // At most 1000 bytes of frame 12 remain. It must be dropped whole and not delivered short, so
    // frames 0 to 11 are the result.
    ASSERT_EQ(::truncate(path.c_str(), frame12.offset + 1000), 0);
    EXPECT_EQ(g.RunToEnd(), EC_COMPLETE);
    const auto frames = g.video->Samples();
    ASSERT_EQ(frames.size(), 12u);
    EXPECT_EQ(frames.back().data, fixture::DifFrame(recipe.tv, 11));
}

// Every prefix of a small file, through the whole graph: a clean failure or a shortened stream, never
// a crash or a hang, and never a frame that differs from the source.
TEST(Splitter, TruncationAtAnyOffsetFailsCleanlyOrEndsEarly)
{
    for (fixture::Layout layout : {fixture::Layout::Avi1Idx1, fixture::Layout::OpenDml}) {
        fixture::Recipe recipe;
        recipe.frames = 6;
        recipe.layout = layout;
        // Six PAL frames take 864000 bytes, so the OpenDML file is split into several extents and
        // some cuts fall in the later ones.
        recipe.riffLimit = 400000;
        const std::vector<uint8_t> whole = fixture::Build(recipe);
        // 997 is odd and does not divide the frame size, so the cuts fall on odd and even offsets
        // and at varying places within the frames. The first cut leaves an empty file.
        for (size_t cut = 0; cut < whole.size(); cut += 997) {
            SCOPED_TRACE(testing::Message() << "layout " << static_cast<int>(layout) << " cut " << cut);
            CaptureGraph g(WriteFile("cut.avi", std::vector<uint8_t>(whole.begin(), whole.begin() + static_cast<long>(cut))));
            // A null splitter means that the render failed, which is a valid outcome for a cut
            // file; one that does render must run to completion.
            if (g.splitter == nullptr) continue;
            ASSERT_EQ(g.RunToEnd(), EC_COMPLETE);
            const auto frames = g.video->Samples();
            ASSERT_LE(frames.size(), 6u);
            for (size_t k = 0; k < frames.size(); ++k) ASSERT_EQ(frames[k].data, fixture::DifFrame(recipe.tv, static_cast<int>(k)));
        }
    }
}

}  // namespace

namespace {

// A capture tool that preallocates its file leaves zeros after the last chunk; a file of gigabytes of
// them reads as the frames before them, without walking the zeros.
TEST(Splitter, ZeroFilledTailEndsTheFile)
{
    for (fixture::Layout layout : {fixture::Layout::NoIndex, fixture::Layout::Avi1Idx1}) {
        fixture::Recipe recipe;
        recipe.frames = 7;
        recipe.layout = layout;
        const std::vector<uint8_t> bytes = fixture::Build(recipe);
        const std::string path = WriteFile("zero-tail.avi", bytes);
        // Truncating to a larger size extends the file with zeros, here by 2 GiB, without writing
        // them. The shift is done in off_t because 2 << 30 does not fit in a 32-bit int.
        ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(bytes.size()) + (off_t{2} << 30)), 0);
        CaptureGraph g(path);
        ASSERT_NE(g.splitter, nullptr);
        EXPECT_EQ(g.RunToEnd(), EC_COMPLETE);
        // Exactly seven: zeros taken for chunks would add samples, and an index ignored or misread
        // could lose some.
        EXPECT_EQ(g.video->Samples().size(), 7u);
        ::truncate(path.c_str(), 0);
    }
}

}  // namespace
