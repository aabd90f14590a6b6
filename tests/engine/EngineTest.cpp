// The engine over generated sources: probe results, the five formats, run results, planning and splitting.
#include "engine/ConversionEngine.h"
#include "engine/RunClock.h"
#include "platform/media/AviParser.h"
#include "platform/media/ByteIo.h"
#include "platform/system/File.h"
#include "resources/ResourceIds.h"
#include "resources/StringTable.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/support/DamageWords.h"
#include "tests/support/FakeVolumeServices.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The ticks stand still at 1000 unless a test moves them: with step 0 each read returns the same
// value, and with step 5 the first read returns 1005, since the step is added before the value is
// returned.
class CManualTicks final : public ITickSource {
public:
    uint32_t now = 1000;
    uint32_t step = 0;  // added on every read
    uint32_t Now() override { return now += step; }
};

// Members are built in declaration order, so the volume and tick doubles exist before the engine
// that is given them and are destroyed after it. Tests change the volume answers after
// construction and expect the engine to follow, so the doubles must stay ahead of it here.
struct EngineFixture : testing::Test {
    CFakeVolumeServices volumes;
    CManualTicks ticks;
    CConversionEngine engine{volumes, ticks};
    CRecordingProgress progress;

    // Writes the built recipe to a file and returns its path for Probe. Using a name again
    // replaces the earlier file, so cases that share a name must either carry the same content or
    // be finished with it.
    std::string Source(const std::string& name, const fixture::Recipe& recipe) { return WriteFile(name, fixture::Build(recipe)); }
};

// Short clips keep the runs quick. Fields not set here keep the recipe's own defaults, and tests
// change them afterwards where a case needs it, as the silent clip does with its audio rate.
fixture::Recipe Small(fixture::Tv tv = fixture::Tv::Pal, const char* fourcc = "dvsd", int frames = 12)
{
    fixture::Recipe s;
    s.tv = tv;
    s.fourcc = fourcc;
    s.frames = frames;
    return s;
}

TEST(SourceInfoRules, KindStandardAndSizeAtTheirBoundaries)
{
    EXPECT_FALSE(IsReferenceDataRate(3500000, kUnitsPerSecond));  // exactly 3,500,000 B/s
    EXPECT_TRUE(IsReferenceDataRate(3499999, kUnitsPerSecond));
    EXPECT_FALSE(IsReferenceDataRate(1, 0));

    struct Case {
        int64_t frameDuration;
        TvStandard standard;
    } standards[] = {{333664, TvStandard::Ntsc}, {333670, TvStandard::Ntsc}, {333663, TvStandard::Pal},
                     {333671, TvStandard::Pal},  {400000, TvStandard::Pal},  {-333667, TvStandard::Pal}};
    for (const Case& c : standards) {
        SourceInfo info;
        info.frameDuration = c.frameDuration;
        EXPECT_EQ(StandardOf(info), c.standard) << c.frameDuration;
    }

    struct Size {
        Guid subtype;
        bool reference;
        int64_t duration;
        uint32_t flags;
    } sizes[] = {
        {MEDIASUBTYPE_KDVC, false, 2750000000, 0x02},  {MEDIASUBTYPE_KDVC, false, 2750000001, 0x06},
        {MEDIASUBTYPE_KDVC, false, 6000000000, 0x0E},  {MEDIASUBTYPE_KDVC, true, 11000000001, 0x3E},
        {MEDIASUBTYPE_dvsd, true, 11000000000, 0x0D},  {MEDIASUBTYPE_dvsd, false, 100, 0x01},
    };
    for (const Size& c : sizes) {
        SourceInfo info;
        info.videoSubtype = c.subtype;
        info.isReference = c.reference;
        info.duration = c.duration;
        EXPECT_EQ(FlagsOf(info), c.flags) << c.duration;
    }
}

TEST_F(EngineFixture, ProbeDescribesEachKind)
{
    struct Case {
        const char* name;
        std::string path;
        std::string text;
        uint32_t flags;
    };
    fixture::Recipe ref = Small(fixture::Tv::Ntsc);
    // The same path serves as the segment file's place and as the name inside the records, so the
    // reference source resolves without asking anyone.
    const std::string segment = TempPath("probe-ref.000");
    const Case cases[] = {
        {"dvsd PAL", Source("p1.avi", Small()), "Microsoft DV AVI (PAL)\r\nTotal Data Size <= 1GB\r\n", 0x01},
        {"KDVC NTSC", Source("p2.avi", Small(fixture::Tv::Ntsc, "KDVC")),
         "Korvast DV AVI (NTSC)\r\nTotal Data Size <= 1GB\r\n", 0x02},
        {"reference", WriteReferenceSource("p3.avi", ref, segment, segment),
         "Korvast Reference DV AVI (NTSC)\r\nTotal Data Size <= 1GB\r\n", 0x22},
    };
    // One engine probes the three sources in turn, so each pass also shows that the graph and the
    // description of the previous source were replaced.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text;
        uint32_t flags = 0;
        ASSERT_EQ(engine.ProbeAndDescribe(c.path, &text, &flags), S_OK);
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(flags, c.flags);
        // reader, splitter, converter; nothing of an earlier probe
        const auto filters = engine.Graph().Filters();
        ASSERT_EQ(filters.size(), 3u);
        EXPECT_EQ(filters[0]->Name(), c.path);
        EXPECT_EQ(filters[2]->Name(), "Korvast DV Converter");
    }
    // The source info is still that of the last case, the NTSC reference. Its duration comes to 12
    // * 333667 = 4,004,004 units, about 0.4 s, the playing time of its frames and not of the few
    // bytes the file holds.
    EXPECT_EQ(engine.sourceInfo.frameDuration, 333667);
    EXPECT_EQ(engine.sourceInfo.duration, 12 * 333667);
}

// The frames' DIF headers name the TV system; a frame rate in the headers that says otherwise does not
// change it, for the description, the frame size and the buffers alike.
TEST_F(EngineFixture, TheTvSystemComesFromTheFramesNotTheFrameRate)
{
    // The video stream's headers with its scale and rate (strh data: type, handler, flags, priority and
    // language, initial frames, then scale and rate) and its picture height (strf: size, width, height).
    auto withHeaders = [](std::vector<uint8_t> avi, uint32_t rate, uint32_t scale, int32_t height) {
        const std::string strhVids = "strh\x38\0\0\0vids";
        const std::string strf = "strf";
        const auto strh = std::search(avi.begin(), avi.end(), strhVids.begin(), strhVids.end());
        const auto format = std::search(strh, avi.end(), strf.begin(), strf.end());
        EXPECT_NE(format, avi.end());
        if (format == avi.end()) return avi;
        WriteLe32(&*strh + 8 + 20, scale);
        WriteLe32(&*strh + 8 + 24, rate);
        WriteLe32(&*format + 8 + 8, static_cast<uint32_t>(height));
        return avi;
    };
    struct Case {
        const char* what;
        fixture::Tv tv;
        uint32_t rate, scale;
        int32_t height;
        int64_t frameDuration;
        const char* text;
        int32_t frameBytes;
    } cases[] = {
        {"NTSC frames at 30/1", fixture::Tv::Ntsc, 30, 1, 480, 333333,
         "Microsoft DV AVI (NTSC)\r\nTotal Data Size <= 1GB\r\n", 120000},
        {"PAL frames at 30000/1001", fixture::Tv::Pal, 30000, 1001, 576, 333667,
         "Microsoft DV AVI (PAL)\r\nTotal Data Size <= 1GB\r\n", 144000},
        {"NTSC frames said to be 576 lines", fixture::Tv::Ntsc, 30000, 1001, 576, 333667,
         "Microsoft DV AVI (NTSC)\r\nTotal Data Size <= 1GB\r\n", 120000},
        {"PAL frames said to be 480 lines", fixture::Tv::Pal, 25, 1, 480, 400000,
         "Microsoft DV AVI (PAL)\r\nTotal Data Size <= 1GB\r\n", 144000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path =
            WriteFile("tv.avi", withHeaders(fixture::Build(Small(c.tv)), c.rate, c.scale, c.height));
        std::string text;
        uint32_t flags = 0;
        ASSERT_EQ(engine.ProbeAndDescribe(path, &text, &flags), S_OK);
        EXPECT_EQ(engine.sourceInfo.frameDuration, c.frameDuration);  // the rate the headers give holds
        EXPECT_EQ(text, c.text);
        ASSERT_NE(engine.Converter(), nullptr);
        EXPECT_EQ(engine.Converter()->FrameBytes(), c.frameBytes);
    }
}

// Where the probe reads no frame, the headers decide as they can: the frame duration the description,
// the picture size the frame bytes.
TEST(SourceInfoRules, TheFrameSystemDecidesTheStandardAndTheFrameDurationOnlyWithoutOne)
{
    struct Case {
        DvSystem frameSystem;
        int64_t frameDuration;
        TvStandard standard;
    } cases[] = {
        {DvSystem::Sd525, 333333, TvStandard::Ntsc}, {DvSystem::Sd625, 333667, TvStandard::Pal},
        {DvSystem::None, 333667, TvStandard::Ntsc},  {DvSystem::None, 333333, TvStandard::Pal},
        {DvSystem::Dv50, 333667, TvStandard::Ntsc},
    };
    for (const Case& c : cases) {
        SourceInfo info;
        info.frameSystem = c.frameSystem;
        info.frameDuration = c.frameDuration;
        EXPECT_EQ(StandardOf(info), c.standard) << static_cast<int>(c.frameSystem) << " " << c.frameDuration;
    }
}

TEST_F(EngineFixture, ProbeFailsCleanlyAndAcceptsUnrenderedAudio)
{
    std::vector<uint8_t> mp3 = fixture::Build(Small());
    const std::vector<uint8_t> pcm = {0x01, 0x00, 0x02, 0x00, 0x80, 0xBB, 0x00, 0x00};
    auto at = std::search(mp3.begin(), mp3.end(), pcm.begin(), pcm.end());
    ASSERT_NE(at, mp3.end());
    *at = 0x55;
    std::string text;
    uint32_t flags = 0;
    EXPECT_EQ(engine.ProbeAndDescribe(WriteFile("mp3.avi", mp3), &text, &flags), S_OK);
    EXPECT_EQ(flags, 0x01u);

    // Each failure leaves the graph empty and says what is wrong with the file.
    fixture::Recipe mjpg = Small();
    mjpg.fourcc = "MJPG";
    fixture::Recipe noFrames = Small();
    noFrames.frames = 0;
    fixture::Recipe cutInHeaders = Small();
    cutInHeaders.truncateAt = 100;
    fixture::Recipe shortRaw = Small();
    shortRaw.layout = fixture::Layout::RawDv;
    shortRaw.truncateAt = 100000;  // less than one PAL frame of 144000 bytes
    // The video strh's scale and rate, and the avih's time per frame that stands in for a zero one.
    const auto timing = [](uint32_t scale, uint32_t rate, uint32_t microSecPerFrame) {
        std::vector<uint8_t> bytes = fixture::Build(Small());
        const auto find = [&bytes](const char* id) {
            return static_cast<size_t>(std::search(bytes.begin(), bytes.end(), id, id + 4) - bytes.begin());
        };
        WriteLe32(&bytes[find("avih") + 8], microSecPerFrame);
        WriteLe32(&bytes[find("strh") + 8 + 20], scale);
        WriteLe32(&bytes[find("strh") + 8 + 24], rate);
        return bytes;
    };
    const std::string damagedRate = LoadString(res::kStrFrameRateDamaged);
    struct Case {
        std::string path;
        int error;
        std::string what;
    } cases[] = {
        {Source("mjpg.avi", mjpg), 0, FormatString(res::kStrVideoNotDv, "MJPG")},
        {Source("noframes.avi", noFrames), 0, LoadString(res::kStrNoDvFrames)},
        {Source("cut.avi", cutInHeaders), 0, LoadString(res::kStrAviHeadersDamaged)},
        {WriteFile("text.avi", {'n', 'o'}), 0, LoadString(res::kStrNotAviOrDv)},
        {Source("short.dv", shortRaw), 0, LoadString(res::kStrShorterThanFrame)},
        {WriteFile("rate4g.avi", timing(1, 0xFFFFFFFF, 40000)), 0, damagedRate},
        {WriteFile("scale4g.avi", timing(0xFFFFFFFF, 25, 40000)), 0, damagedRate},
        {WriteFile("zero.avi", timing(0, 25, 0)), 0, damagedRate},
        {WriteFile("zeros.avi", timing(0, 0, 0)), 0, damagedRate},
        {TempPath("missing.avi"), ENOENT, ""},
    };
    for (const Case& c : cases) {
        text = "untouched";
        EXPECT_EQ(engine.ProbeAndDescribe(c.path, &text, &flags), E_FAIL) << c.path;
        EXPECT_EQ(text, "untouched");
        EXPECT_EQ(engine.Outcome().cause.path, c.path);
        EXPECT_EQ(engine.Outcome().cause.error, c.error) << c.path;
        EXPECT_EQ(Render(engine.Outcome().cause.what), c.what) << c.path;
        engine.ClearGraph();
        EXPECT_TRUE(engine.Graph().Filters().empty());
    }
}

// What marks a target as its format: the fourcc, and whether the old idx1 index is present. AVI 2
// targets go without idx1, while the reference format carries it like AVI 1.
struct FormatCase {
    TargetFormat format;
    uint32_t fourcc;
    bool idx1;
};

TEST_F(EngineFixture, EachFormatWritesItsIdentityAndTheSourceUnchanged)
{
    const FormatCase cases[] = {{KdvAvi1, MakeFourcc("KDVC"), true},
                                {KdvReference, MakeFourcc("KDVC"), true},
                                {KdvAvi2, MakeFourcc("KDVC"), false},
                                {MsdvAvi1, MakeFourcc("dvsd"), true},
                                {MsdvAvi2, MakeFourcc("dvsd"), false}};
    for (fixture::Tv tv : {fixture::Tv::Pal, fixture::Tv::Ntsc}) {
        const fixture::Recipe recipe = Small(tv, "dvsd", 9);
        const std::string source = Source("five.avi", recipe);
        for (const FormatCase& c : cases) {
            SCOPED_TRACE(testing::Message() << "format " << c.format << " tv " << static_cast<int>(tv));
            // Probed again for each format because the reference case below probes its own target,
            // which replaces the graph and the source info.
            ASSERT_EQ(engine.Probe(source), S_OK);
            const std::string target = TempPath("five-target.avi");
            // Emptied so that the list compared below holds the files of this run and no others.
            engine.writtenFiles.clear();
            ASSERT_EQ(engine.ConvertToFormat(target, c.format, &progress, false), Success);
            EXPECT_EQ(progress.percents.back(), 100);
            ReadBack back = ReadTarget(target);
            ASSERT_TRUE(back.ok);
            ASSERT_EQ(back.info.streams.size(), 2u);
            // The fourcc is stored twice in an AVI, in the stream header and in the bitmap header
            // of the format. Both are checked, because a reader may choose its decoder by either.
            EXPECT_EQ(back.info.streams[0].fccHandler, c.fourcc);
            EXPECT_EQ(ReadLe32(back.info.streams[0].format.data() + 16), c.fourcc);  // biCompression
            EXPECT_EQ(back.info.hasIdx1, c.idx1);
            EXPECT_EQ(back.audio, fixture::AudioBytes(recipe));
            ASSERT_EQ(back.frames.size(), 9u);
            if (c.format == KdvReference) {
                // Records in the target, frames in the segment file beside it.
                ReferenceRecord r;
                ASSERT_TRUE(ReferenceRecord::Read(back.frames[3].data(), back.frames[3].size(), r));
                // The segment file takes the target's name with .000 in place of the extension.
                EXPECT_EQ(std::string(r.name), TempPath("five-target.000"));
                EXPECT_EQ(engine.writtenFiles, (std::vector<std::string>{target, TempPath("five-target.000")}));
                EXPECT_EQ(r.frameIndex, 3u);
                // The segment file has no header of its own: chunks follow each other from offset
                // 0, each a frame behind 8 bytes of id and size. For PAL that puts frame 3 at 3 *
                // (144000 + 8) = 432024.
                EXPECT_EQ(r.chunkOffset, 3u * (fixture::FrameBytes(tv) + 8));
                // The round trip: the reference target becomes the source, and its frames are
                // fetched back through the records into a plain file. That file then replaces the
                // read-back, so the frame comparison below sees real frames here too and not
                // records.
                ASSERT_EQ(engine.Probe(target), S_OK);
                const std::string plain = TempPath("five-plain.avi");
                ASSERT_EQ(engine.ConvertToFormat(plain, MsdvAvi2, &progress, false), Success);
                EXPECT_EQ(engine.referencedFiles, std::vector<std::string>{TempPath("five-target.000")});
                back = ReadTarget(plain);
                ASSERT_TRUE(back.ok);
            }
            for (size_t k = 0; k < back.frames.size(); ++k)
                ASSERT_EQ(back.frames[k], fixture::DifFrame(tv, static_cast<int>(k))) << k;
        }
    }
}

TEST_F(EngineFixture, CancelWhileTheConverterWaitsForAnAnswer)
{
    const std::string missing = TempPath("gone.000");
    // The frames do exist, in cancel.000, but the records name gone.000. The converter therefore
    // cannot open the segment and has to ask the locator.
    const std::string source = WriteReferenceSource("cancel.avi", Small(), TempPath("cancel.000"), missing);
    CScriptedLocator locator;
    // Has to be set before the run starts, or the converter could get its answer before the first
    // poll.
    locator.holdInQuestion = true;
    engine.SetReferenceLocator(&locator);
    ASSERT_EQ(engine.Probe(source), S_OK);
    // The first poll finds the question open; Cancel goes through, and the stop waits for the answer.
    progress.cancelWhen = [&](int) {
        // Blocks the polling side until the converter is inside the question. The wait is bounded,
        // so a question that is never asked fails the test and does not hang it.
        EXPECT_TRUE(locator.WaitAsked());
        // The answer has to be let go before Cancel is reported, because the stop waits for the
        // converter to leave the question. Without this line both sides would wait for good.
        locator.Release();
        return true;
    };
    // The released answer is a refusal, which alone would end the run as FilterFailed, as the next
    // test shows. The cancel takes precedence over it.
    EXPECT_EQ(engine.ConvertToFormat(TempPath("cancel-target.avi"), MsdvAvi2, &progress, false), Cancelled);
    EXPECT_EQ(locator.questions, 1);
}

TEST_F(EngineFixture, ConverterFailureIsReportedWithItsId)
{
    const std::string missing = TempPath("never-there.000");
    const std::string source = WriteReferenceSource("fail.avi", Small(), TempPath("fail.000"), missing);
    CScriptedLocator locator;  // declines the question
    engine.SetReferenceLocator(&locator);
    ASSERT_EQ(engine.Probe(source), S_OK);
    EXPECT_EQ(engine.ConvertToFormat(TempPath("fail-target.avi"), MsdvAvi2, &progress, false), FilterFailed);
    EXPECT_EQ(engine.filterError, kErrReferenceOpen);

    // The same probe converts once the file is found; the next run starts without the old error.
    locator.confirm = true;
    // Names the file the frames were really written to. No new probe comes between the two runs,
    // so the graph has to survive the failure and ask the locator again.
    locator.chosen = TempPath("fail.000");
    EXPECT_EQ(engine.ConvertToFormat(TempPath("fail-target.avi"), MsdvAvi2, &progress, false), Success);
    EXPECT_EQ(locator.lastMissing, missing);
    // The list holds the file the user chose, not the missing one named in the records.
    EXPECT_EQ(engine.referencedFiles, std::vector<std::string>{TempPath("fail.000")});
}

TEST_F(EngineFixture, TruncatedSourceIsIncomplete)
{
    const fixture::Recipe recipe = Small(fixture::Tv::Pal, "dvsd", 30);
    const std::string source = Source("trunc.avi", recipe);
    // Probing comes before the cut on purpose: the engine knows 30 frames from the intact file,
    // and the reads fail only during the run. Cutting first would test the probe instead.
    ASSERT_EQ(engine.Probe(source), S_OK);
    ASSERT_EQ(::truncate(source.c_str(), static_cast<off_t>(fixture::Build(recipe).size() / 2)), 0);
    EXPECT_EQ(engine.ConvertToFormat(TempPath("trunc-target.avi"), MsdvAvi2, &progress, false), Incomplete);
    // The failed run leaves the probe graph for another try.
    EXPECT_EQ(engine.Graph().Filters().size(), 3u);
}

// Audio the targets cannot carry (here MP3 without a byte rate, as VBR streams are stored) is never dropped
// in silence: the probe's damage line names it, the video converts, and the run is not a success.
TEST_F(EngineFixture, AStreamThatCannotBeCarriedMakesTheRunIncompleteAndIsNamed)
{
    const fixture::Recipe recipe = Small(fixture::Tv::Pal, "dvsd", 8);
    std::vector<uint8_t> bytes = fixture::Build(recipe);
    // WAVEFORMATEX of 16-bit stereo PCM at 48 kHz: tag, channels, rate, then the byte rate.
    const std::vector<uint8_t> pcm = {0x01, 0x00, 0x02, 0x00, 0x80, 0xBB, 0x00, 0x00};
    auto at = std::search(bytes.begin(), bytes.end(), pcm.begin(), pcm.end());
    ASSERT_NE(at, bytes.end());
    at[0] = 0x55;
    std::fill(at + 8, at + 12, uint8_t{0});
    const std::string source = WriteFile("vbr.avi", bytes);
    ASSERT_EQ(engine.Probe(source), S_OK);
    EXPECT_EQ(EnglishWords(engine.sourceInfo.damage), "stream 1 (MP3 audio) cannot be converted and is left out");
    const std::string target = TempPath("vbr-target.avi");
    EXPECT_EQ(engine.ConvertToFormat(target, MsdvAvi2, &progress, false), Incomplete);
    EXPECT_EQ(Render(engine.Outcome().cause.what), Render(engine.sourceInfo.damage));
    EXPECT_EQ(ReadTarget(target).frames.size(), 8u);
}

// The target's chunks are the places the source was read into: no frame and no audio passes through a
// second buffer, for every format, for dropped (short) frames read again where they lie, and for frames read back
// through reference records. Counted by the multiplexer's allocator, which hands out the places.
TEST_F(EngineFixture, UnchangedFramesReachTheTargetWithoutACopy)
{
    fixture::Recipe shortFrames = Small(fixture::Tv::Pal, "dvsd", 9);
    shortFrames.videoPayload = [](int k) {
        std::vector<uint8_t> f = fixture::DifFrame(fixture::Tv::Pal, k);
        // Frames 1, 4 and 7 lose their last 1000 bytes, so each short frame has a whole one just
        // before it that can stand in for it.
        if (k % 3 == 1) f.resize(f.size() - 1000);
        return f;
    };
    struct Case {
        const char* name;
        std::string source;
        TargetFormat format;
    };
    // The sources are written while this list is built, before the first probe. The first four
    // entries rewrite one file with the same content, so sharing the name does no harm. The
    // short-frame case must stay last, because the checks after the loop read the target it leaves
    // behind.
    const std::vector<Case> cases = {
        {"to KdvAvi1", Source("copy-src.avi", Small(fixture::Tv::Pal, "dvsd", 9)), KdvAvi1},
        {"to KdvAvi2", Source("copy-src.avi", Small(fixture::Tv::Pal, "dvsd", 9)), KdvAvi2},
        {"to MsdvAvi2", Source("copy-src.avi", Small(fixture::Tv::Pal, "dvsd", 9)), MsdvAvi2},
        {"to KdvReference", Source("copy-src.avi", Small(fixture::Tv::Pal, "dvsd", 9)), KdvReference},
        {"NTSC to MsdvAvi1", Source("copy-ntsc.avi", Small(fixture::Tv::Ntsc, "KDVC", 9)), MsdvAvi1},
        {"short frames repeated", Source("copy-short.avi", shortFrames), MsdvAvi2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(engine.Probe(c.source), S_OK);
        const std::string target = TempPath("copy-target.avi");
        ASSERT_EQ(engine.ConvertToFormat(target, c.format, &progress, false), Success);
        EXPECT_EQ(engine.copies.copiedChunks, 0u);
        EXPECT_EQ(engine.copies.copiedBytes, 0u);
        // A lower bound: 9 video chunks and at least one audio chunk for each. It also keeps the
        // zero counts above from passing merely because nothing was counted.
        EXPECT_GE(engine.copies.placedChunks, 18u) << "9 frames and their audio";
        if (c.format != KdvReference) continue;
        // The first frame opens the segment file and goes out from where it was read; every later one was
        // read into its place in the segment file's write-behind buffer.
        EXPECT_EQ(engine.segmentCopies.directFrames, 1u);
        // Together with the one direct frame this accounts for the 9 frames of the clip.
        EXPECT_EQ(engine.segmentCopies.placedFrames, 8u);
        EXPECT_EQ(engine.segmentCopies.copiedFrames, 0u);
        EXPECT_EQ(engine.segmentCopies.copiedBytes, 0u);
        // Frames resolved from the records are read into the target's places too.
        ASSERT_EQ(engine.Probe(target), S_OK);
        ASSERT_EQ(engine.ConvertToFormat(TempPath("copy-plain.avi"), MsdvAvi2, &progress, false), Success);
        EXPECT_EQ(engine.copies.copiedChunks, 0u);
        const ReadBack back = ReadTarget(TempPath("copy-plain.avi"));
        ASSERT_TRUE(back.ok);
        ASSERT_EQ(back.frames.size(), 9u);
        for (size_t k = 0; k < back.frames.size(); ++k)
            ASSERT_EQ(back.frames[k], fixture::DifFrame(fixture::Tv::Pal, static_cast<int>(k))) << k;
    }
    // A DV chunk shorter than the others is a dropped frame: the frame before it is read again into its place.
    const ReadBack repeated = ReadTarget(TempPath("copy-target.avi"));
    ASSERT_TRUE(repeated.ok);
    ASSERT_EQ(repeated.frames.size(), 9u);
    // Frame 1 was short, so its place holds frame 0 again, and place 4 holds frame 3. The clip
    // keeps its 9 frames, and the sound stays in step with the picture.
    EXPECT_EQ(repeated.frames[1], fixture::DifFrame(fixture::Tv::Pal, 0));
    EXPECT_EQ(repeated.frames[4], fixture::DifFrame(fixture::Tv::Pal, 3));
}

// A clip without sound is still a clip: every format gets its frames, and the description says why
// the target has no audio stream.
TEST_F(EngineFixture, SourceWithoutAudioConvertsToVideoOnlyTargetsOfEveryFormat)
{
    fixture::Recipe silent = Small();
    // A rate of zero builds the clip without an audio stream.
    silent.audioRate = 0;
    const std::string source = Source("silent.avi", silent);
    std::string text;
    uint32_t flags = 0;
    ASSERT_EQ(engine.ProbeAndDescribe(source, &text, &flags), S_OK);
    // Only the first line is compared; the size line after it is covered by the probe test.
    EXPECT_EQ(text.substr(0, text.find("\r\n")), "Microsoft DV AVI (PAL), no audio");
    // One probe serves all five runs, so a finished conversion must leave the graph ready for the
    // next target. The format number in each name keeps the targets apart.
    for (TargetFormat format : {KdvAvi1, KdvReference, KdvAvi2, MsdvAvi1, MsdvAvi2}) {
        SCOPED_TRACE(format);
        const std::string target = TempPath("silent-" + std::to_string(format) + ".avi");
        ASSERT_EQ(engine.ConvertToFormat(target, format, &progress, false), Success);
        CFile file;
        ASSERT_TRUE(file.OpenRead(target));
        AviFileInfo info;
        // Parsed directly instead of played through a graph: the point is how many streams and
        // chunks the file declares. Reference records count as chunks just as frames do.
        ASSERT_EQ(ParseAvi(file, info), AviParseStatus::Ok);
        ASSERT_EQ(info.streams.size(), 1u);
        EXPECT_EQ(info.streams[0].chunks.size(), static_cast<size_t>(silent.frames));
    }
}

// A file-size limit in a child process stands for a full disk: the target (or, for a reference target,
// its segment file) fills up during the run. A run at the file's own name leaves what it wrote readable:
// a segment file is written behind the run, so its records may reach the target before the write of
// their frames fails (a few frames into the run, or dozens), and every record the reference AVI keeps
// points at a whole frame. A conversion puts nothing in place: an older target of its name stays as it
// was, and no temporary file is left beside it.
TEST_F(EngineFixture, FullDiskEndsTheRunForEveryFormat)
{
    constexpr int kFrames = 60;
    const std::string source = Source("full.avi", Small(fixture::Tv::Pal, "dvsd", kFrames));
    const struct Case {
        TargetFormat format;
        ConversionResult expected;
        rlim_t limit;
    } cases[] = {{KdvAvi1, GraphFailed, 1 << 20},      {KdvAvi2, GraphFailed, 1 << 20},
                 {MsdvAvi1, GraphFailed, 1 << 20},     {MsdvAvi2, GraphFailed, 1 << 20},
                 {KdvReference, FilterFailed, 1 << 20}, {KdvReference, FilterFailed, 9 << 19}};
    const std::vector<uint8_t> older = fixture::Build(Small(fixture::Tv::Pal, "dvsd", 2));
    for (const auto& [format, expected, bytes] : cases) {
        SCOPED_TRACE(testing::Message() << "format " << format << ", limit " << bytes);
        const std::string target = TempPath("full-target.avi");
        const std::string replaced = WriteFile("full-older.avi", older);
        const std::string replacedSegment = SegmentFileName(replaced, 0);
        if (format == KdvReference) WriteFile("full-older.000", {'o', 'l', 'd'});
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            rlimit limit{bytes, bytes};
            ::setrlimit(RLIMIT_FSIZE, &limit);
            CFakeVolumeServices v;
            CManualTicks t;
            CConversionEngine e(v, t);
            CRecordingProgress p;
            RunRequest run;
            run.targetPath = target;
            run.outputSubtype = format == MsdvAvi1 || format == MsdvAvi2 ? MEDIASUBTYPE_dvsd : MEDIASUBTYPE_KDVC;
            run.aviType = format == KdvAvi2 || format == MsdvAvi2 ? 2 : 1;
            run.writeReference = format == KdvReference;
            run.progress = &p;
            const int code = e.Probe(source) != S_OK ? -1 : e.RunConversion(run);
            const bool idOk = expected != FilterFailed || e.filterError == kErrReferenceWrite;
            const int converted = e.ConvertToFormat(replaced, format, &p, false);
            const bool keptNothing = e.Outcome().written.empty() && e.writtenFiles.size() == 1;
            ::_exit(code == expected && idOk && converted == expected && keptNothing ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
        EXPECT_EQ(ReadAll(replaced), older);
        if (format == KdvReference) {
            EXPECT_EQ(ReadAll(replacedSegment), (std::vector<uint8_t>{'o', 'l', 'd'}));
        }
        EXPECT_EQ(LeftoverTemporaries(TestScratchDir()), 0);
        ReadBack back = ReadTarget(target);
        EXPECT_GT(back.frames.size(), 0u);
        EXPECT_LT(back.frames.size(), static_cast<size_t>(kFrames));
        for (size_t k = 0; k < back.frames.size(); ++k) {
            std::vector<uint8_t> frame = back.frames[k];
            if (format == KdvReference) {
                ReferenceRecord record;
                ASSERT_TRUE(ReferenceRecord::Read(frame.data(), frame.size(), record)) << k;
                EXPECT_EQ(record.frameIndex, k);
                CFile segment;
                ASSERT_TRUE(segment.OpenRead(record.name)) << k;
                frame.assign(fixture::FrameBytes(fixture::Tv::Pal), 0);
                ASSERT_TRUE(segment.ReadAt(int64_t{record.chunkOffset} + 8, frame.data(), frame.size()))
                    << "record " << k << " points past what reached " << record.name;
            }
            EXPECT_EQ(frame, fixture::DifFrame(fixture::Tv::Pal, static_cast<int>(k))) << k;
        }
    }
}

TEST(RunClock, TimeTextsFollowTheTicks)
{
    EXPECT_EQ(FormatTime(86400000), "24:00:00");
    EXPECT_EQ(FormatTime(86400001), "00:00:00");
    EXPECT_EQ(FormatTime(3723000), "01:02:03");
    EXPECT_EQ(FormatTime(0), "00:00:00");

    EXPECT_EQ(TimeText(std::nullopt), "--:--:--");
    EXPECT_EQ(TimeText(3723000u), "01:02:03");

    ProgressSnapshot shown;
    CRunClock clock(1000, 100 * kUnitsPerSecond);
    // Four time-outs change nothing; the fifth gives the elapsed time only, as 5 s have not passed.
    for (int i = 0; i < 4; ++i) clock.OnTimeout(kUnitsPerSecond, 0, 1000 + 400u * (i + 1), shown);
    EXPECT_FALSE(shown.elapsed || shown.total || shown.remaining);
    clock.OnTimeout(kUnitsPerSecond, 0, 1000 + 2000, shown);
    EXPECT_EQ(TimeText(shown.elapsed), "00:00:02");
    EXPECT_FALSE(shown.total || shown.remaining);

    // At 10 s with 10 % written the estimate is 100 s; the total shown is a tenth of it, then climbs.
    for (int i = 0; i < 5; ++i) clock.OnTimeout(10 * kUnitsPerSecond, 0, 11000, shown);
    EXPECT_EQ(TimeText(shown.total), "00:00:10");
    EXPECT_EQ(TimeText(shown.remaining), "00:00:00");  // 10 s total less 10 s elapsed
    for (int i = 0; i < 5; ++i) clock.OnTimeout(10 * kUnitsPerSecond, 0, 11000, shown);
    EXPECT_EQ(clock.Total(), 19000u);
    EXPECT_EQ(TimeText(shown.remaining), "00:00:09");

    // A later part: the position counts from the part's start, the estimate from the whole source.
    CRunClock part(0, 100 * kUnitsPerSecond);
    ProgressSnapshot second;
    for (int i = 0; i < 5; ++i) part.OnTimeout(0, 50 * kUnitsPerSecond, 6000, second);
    EXPECT_FALSE(second.total);  // position 0: no estimate yet
    for (int i = 0; i < 5; ++i) part.OnTimeout(10 * kUnitsPerSecond, 50 * kUnitsPerSecond, 6000, second);
    EXPECT_EQ(TimeText(second.total), "00:00:01");  // 6 s * 100 / 60 = 10 s, a tenth of it
}

// The number goes in front of the extension. A name without .avi at its end gets the number and
// the extension appended, a dot in a directory name is not taken for an extension, and a percent
// sign passes through as plain text.
TEST(PlanNames, PartNamesAndTargetDirectories)
{
    const std::pair<const char*, const char*> parts[] = {
        {"/v/clip.avi", "/v/clip_00.avi"},           {"/v/100%d.avi", "/v/100%d_00.avi"},
        {"/v/clip-KDV.avi-01", "/v/clip-KDV.avi-01_00.avi"}, {"/v/a", "/v/a_00.avi"},
        {"/v.x/ab", "/v.x/ab_00.avi"},              {"", "_00.avi"},
    };
    for (const auto& [target, part] : parts) EXPECT_EQ(CConversionEngine::PartFileName(target, 0), part) << target;
    EXPECT_EQ(CConversionEngine::PartFileName("/v/clip.avi", 12), "/v/clip_12.avi");
    EXPECT_EQ(CConversionEngine::TargetDirectory("/media/usb/usb.avi"), "/media/usb/");
    EXPECT_EQ(CConversionEngine::TargetDirectory("/clip.avi"), "/");
    // A bare file name lies in the current directory, which has to be named for the volume
    // queries.
    EXPECT_EQ(CConversionEngine::TargetDirectory("clip.avi"), ".");
}

// A vfat volume is told apart by size: up to and including the limit it is FAT, above it FAT32.
// When the size cannot be read the stricter FAT is assumed. A file system with a name that is not
// recognised is Other, and one whose name cannot be read is Unknown.
TEST_F(EngineFixture, FileSystemKinds)
{
    struct Case {
        const char* name;
        bool haveName;
        bool haveTotal;
        uint64_t total;
        FileSystemKind kind;
    } cases[] = {
        {"vfat", true, true, kFatVolumeLimit, FsFat},     {"vfat", true, true, kFatVolumeLimit + 1, FsFat32},
        {"vfat", true, false, 0, FsFat},                  {"msdos", true, true, 1 << 20, FsFat},
        {"ntfs3", true, true, 0, FsNtfs},                 {"ntfs", true, true, 0, FsNtfs},
        {"exfat", true, true, 0, FsLargeFile},            {"ext4", true, true, 0, FsLargeFile},
        {"btrfs", true, true, 0, FsLargeFile},            {"nfs4", true, true, 0, FsOther},
        {"fuseblk", true, true, 0, FsOther},              {"", false, true, 0, FsUnknown},
    };
    for (const Case& c : cases) {
        volumes.name = c.name;
        volumes.haveName = c.haveName;
        volumes.haveTotal = c.haveTotal;
        volumes.total = c.total;
        EXPECT_EQ(engine.DetectFileSystem("/t/"), c.kind) << c.name << " " << c.total;
    }
    EXPECT_EQ(engine.DetectFileSystem(""), FsUnknown);
}

TEST_F(EngineFixture, PlanResultsAtTheirBoundaries)
{
    const std::string source = Source("plan.avi", Small());
    struct Case {
        const char* what;
        const char* fs;
        uint64_t volumeTotal;
        bool haveFree;
        uint64_t free;
        int64_t fileLength;
        bool over4GB;
        TargetFormat format;
        ConversionResult expected;
    } cases[] = {
        {"free unknown", "ext4", 0, false, 0, 1000, false, MsdvAvi2, InsufficientSpace},
        {"no free space", "ext4", 0, true, 0, 1000, false, MsdvAvi2, InsufficientSpace},
        {"free equals need", "ext4", 0, true, 1020, 1000, false, MsdvAvi2, InsufficientSpace},
        {"free one more", "ext4", 0, true, 1021, 1000, false, MsdvAvi2, Success},
        {"AVI 2 over 1000 MB, unknown fs", "nfs4", 0, true, uint64_t{1} << 40, 2200000000, false, MsdvAvi2, FileSystemUnknown},
        {"AVI 1 over 1000 MB, unknown fs", "nfs4", 0, true, uint64_t{1} << 40, 2200000000, false, MsdvAvi1, Success},
        {"AVI 2 2.2 GB on FAT32", "vfat", uint64_t{1} << 36, true, uint64_t{1} << 35, 2200000000, false, MsdvAvi2, Success},
        {"AVI 2 over 4 GB on FAT32", "vfat", uint64_t{1} << 36, true, uint64_t{1} << 35, 4200000000, false, MsdvAvi2, FileSystemLimit},
        {"AVI 2 over 1000 MB on FAT", "vfat", 1 << 30, true, uint64_t{1} << 35, 1100000000, false, MsdvAvi2, FileSystemLimit},
        {"AVI 2 over 1100 s on FAT32", "vfat", uint64_t{1} << 36, true, uint64_t{1} << 35, 1000, true, KdvAvi2, FileSystemLimit},
        {"AVI 2 over 1100 s on NTFS", "ntfs3", 0, true, uint64_t{1} << 35, 1000, true, KdvAvi2, Success},
        {"AVI 2 over 1100 s on exFAT", "exfat", 0, true, uint64_t{1} << 35, 1000, true, KdvAvi2, Success},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(engine.Probe(source), S_OK);
        engine.sourceInfo.fileLength = c.fileLength;
        // A source longer than one AVI 2 part stands for one over 1100 s.
        engine.SetPartDurations(kAvi1PartDuration, c.over4GB ? engine.sourceInfo.frameDuration : kAvi2PartDuration);
        volumes.name = c.fs;
        volumes.total = c.volumeTotal;
        volumes.haveFree = c.haveFree;
        volumes.available = c.free;
        progress.Clear();
        EXPECT_EQ(engine.ConvertToFormat(TempPath("plan-target.avi"), c.format, &progress, false), c.expected);
        // A refused plan leaves the progress window untouched.
        EXPECT_EQ(progress.shown.empty(), c.expected != Success);
        EXPECT_EQ(volumes.lastDirectory, testing::TempDir());
    }
    // Skipping the checks converts on a full disk as far as the disk allows (here: all of it).
    engine.SetPartDurations(kAvi1PartDuration, kAvi2PartDuration);
    volumes.haveFree = false;
    ASSERT_EQ(engine.Probe(source), S_OK);
    EXPECT_EQ(engine.ConvertToFormat(TempPath("plan-target.avi"), MsdvAvi2, &progress, true), Success);
}

// Split targets with shortened part durations: every frame and sample once, names _00, _01, ...,
// percentages running on across the parts.
TEST_F(EngineFixture, SplitPartsHoldEverythingOnce)
{
    struct Case {
        fixture::Tv tv;
        TargetFormat format;
        bool over4GB;
        const char* fs;
        int expectedParts;
    } cases[] = {{fixture::Tv::Pal, KdvAvi1, false, "ext4", 3},
                 {fixture::Tv::Ntsc, MsdvAvi1, false, "ext4", 3},
                 {fixture::Tv::Ntsc, MsdvAvi2, true, "vfat", 2},
                 {fixture::Tv::Pal, KdvReference, false, "ext4", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "format " << c.format << " tv " << static_cast<int>(c.tv));
        const fixture::Recipe recipe = Small(c.tv, "dvsd", 25);
        ASSERT_EQ(engine.Probe(Source("split.avi", recipe)), S_OK);
        const int64_t F = engine.sourceInfo.frameDuration;
        // Parts of 11, 11, 3 frames; 16 and 9 when the source stands for one over 1100 s.
        engine.SetPartDurations(10 * F + F / 3, c.over4GB ? 15 * F : kAvi2PartDuration);
        volumes.name = c.fs;
        volumes.total = uint64_t{1} << 36;
        progress.percents.clear();
        const std::string target = TempPath("split-" + std::to_string(c.format) + ".avi");
        engine.writtenFiles.clear();
        ASSERT_EQ(engine.ConvertToFormat(target, c.format, &progress, true), Success);
        EXPECT_EQ(engine.writtenFiles.size(), static_cast<size_t>(c.expectedParts ? c.expectedParts : 2));

        std::vector<std::vector<uint8_t>> frames;
        std::vector<uint8_t> audio;
        const int parts = c.expectedParts ? c.expectedParts : 1;
        for (int i = 0; i < parts; ++i) {
            const std::string part = c.expectedParts ? CConversionEngine::PartFileName(target, i) : target;
            ReadBack back = ReadTarget(part);
            ASSERT_TRUE(back.ok) << part;
            frames.insert(frames.end(), back.frames.begin(), back.frames.end());
            audio.insert(audio.end(), back.audio.begin(), back.audio.end());
        }
        EXPECT_NE(::access(CConversionEngine::PartFileName(target, parts).c_str(), F_OK), 0);
        ASSERT_EQ(frames.size(), 25u);
        if (c.format != KdvReference) {
            for (size_t k = 0; k < frames.size(); ++k) ASSERT_EQ(frames[k], fixture::DifFrame(c.tv, static_cast<int>(k)));
        }
        EXPECT_EQ(audio, fixture::AudioBytes(recipe));
        EXPECT_TRUE(std::is_sorted(progress.percents.begin(), progress.percents.end()));
        engine.SetPartDurations(kAvi1PartDuration, kAvi2PartDuration);
    }
}

}  // namespace

namespace {

// Writing over what is being read would destroy it: such targets are refused before anything is written.
TEST_F(EngineFixture, TargetsThatWouldOverwriteTheSourceAreRefused)
{
    const fixture::Recipe recipe = Small();
    const std::string source = Source("self.avi", recipe);
    const std::string link = TempPath("self-link.avi");
    std::remove(link.c_str());
    ASSERT_EQ(::symlink(source.c_str(), link.c_str()), 0);
    const std::string partSource = Source("split_00.avi", recipe);
    const std::string segment = TempPath("seg.000");
    const std::string reference = WriteReferenceSource("selfref.avi", recipe, segment, segment);
    const std::vector<uint8_t> segmentBefore = ReadAll(segment);

    struct Case {
        const char* what;
        std::string source;
        std::string target;
        TargetFormat format;
    } cases[] = {
        {"the source itself", source, source, MsdvAvi2},
        {"a link to the source", source, link, KdvAvi2},
        {"a part file that is the source", partSource, TempPath("split.avi"), MsdvAvi1},
        {"the reference source itself", reference, reference, MsdvAvi2},
        {"a segment file the records read", reference, TempPath("seg.avi"), KdvReference},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<uint8_t> before = ReadAll(c.source);
        ASSERT_EQ(engine.Probe(c.source), S_OK);
        engine.SetPartDurations(5 * engine.sourceInfo.frameDuration, kAvi2PartDuration);
        EXPECT_EQ(engine.ConvertToFormat(c.target, c.format, &progress, true), Failed);
        EXPECT_EQ(ReadAll(c.source), before);
        EXPECT_TRUE(progress.shown.empty());
        engine.SetPartDurations(kAvi1PartDuration, kAvi2PartDuration);
    }
    EXPECT_EQ(ReadAll(segment), segmentBefore);
    // A target beside them converts.
    ASSERT_EQ(engine.Probe(reference), S_OK);
    EXPECT_EQ(engine.ConvertToFormat(TempPath("other.avi"), KdvReference, &progress, false), Success);
}

}  // namespace
