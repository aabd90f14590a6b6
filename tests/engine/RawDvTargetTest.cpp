// The DV stream target (.dv) through the engine with the FFmpeg DV audio decoder: the frames of every kind
// of source byte for byte, a range, parts on FAT32, fixity, and the refusal of sources whose audio beside
// the frames is not the audio the frames carry.
#include "engine/ConversionEngine.h"
#include "platform/dvaudio/DvAudioModule.h"
#include "platform/media/AviParser.h"
#include "platform/system/File.h"
#include "platform/system/Md5.h"
#include "resources/ResourceIds.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/support/FakeVolumeServices.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include <unistd.h>

namespace {

// Overwrites bytes of a file in place.
void Patch(const std::string& path, int64_t offset, const std::vector<uint8_t>& bytes)
{
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(offset);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(file.good()) << path;
}

struct RawDvTarget : testing::Test {
    CFakeVolumeServices volumes;
    CSteadyTickSource ticks;
    CConversionEngine engine{volumes, ticks};
    CRecordingProgress progress;

    RawDvTarget() { EnableDvSources(engine.Graph(), ZELMAR_DVAUDIO_MODULE); }

    // A raw DV source with the audio in its frames, and its bytes.
    static fixture::Recipe RawRecipe(fixture::Tv tv, int frames, bool unlocked = false)
    {
        fixture::Recipe r;
        r.layout = fixture::Layout::RawDv;
        r.tv = tv;
        r.frames = frames;
        r.unlockedAudio = unlocked;
        return r;
    }
    // Converts source to format at target; the target's path.
    std::string Convert(const std::string& source, TargetFormat format, const std::string& target)
    {
        EXPECT_EQ(engine.Probe(source), S_OK) << source;
        EXPECT_EQ(engine.ConvertToFormat(target, format, &progress, false), Success) << engine.Outcome().cause.Line();
        return target;
    }
    // Nothing at the target's name and no temporary file beside it.
    static void ExpectNothingWritten(const std::string& target)
    {
        EXPECT_NE(::access(target.c_str(), F_OK), 0) << target;
        EXPECT_EQ(LeftoverTemporaries(CConversionEngine::TargetDirectory(target)), 0);
    }
    // The refusal's reason, as the line under the failure names it.
    void ExpectRefused(const std::string& source, int reasonId, const std::string& target)
    {
        ASSERT_EQ(engine.Probe(source), S_OK);
        EXPECT_EQ(engine.ConvertToFormat(target, RawDv, &progress, false), Failed);
        const ConversionOutcome& outcome = engine.Outcome();
        EXPECT_EQ(outcome.message.id, res::kStrConvertFailed);
        EXPECT_EQ(outcome.cause.path, source);
        EXPECT_EQ(outcome.cause.what.id, reasonId) << outcome.cause.Line();
        EXPECT_TRUE(outcome.written.empty());
        ExpectNothingWritten(target);
        // Refused before the conversion began: it showed no progress.
        EXPECT_TRUE(progress.shown.empty());
    }
};

// A type-2 AVI whose frames carry audio of their own and whose audio stream is other audio: the dubbed
// source. The fixture's audio stream is its own deterministic PCM.
fixture::Recipe DubbedRecipe(const fixture::Recipe& raw)
{
    fixture::Recipe dubbed = raw;
    dubbed.layout = fixture::Layout::OpenDml;
    dubbed.videoPayload = [raw](int k) { return fixture::DvFrameWithAudio(raw, k); };
    return dubbed;
}

TEST_F(RawDvTarget, EverySourceKindGivesItsFramesByteForByte)
{
    using fixture::Tv;
    struct Case {
        const char* what;
        Tv tv;
        bool unlocked;
        fixture::Layout layout;  // RawDv or Type1: the source itself
        int via;                 // else: -1, or the format the raw source is converted to first
    } cases[] = {
        {"raw DV PAL", Tv::Pal, false, fixture::Layout::RawDv, -1},
        {"raw DV NTSC unlocked", Tv::Ntsc, true, fixture::Layout::RawDv, -1},
        {"type 1 NTSC", Tv::Ntsc, false, fixture::Layout::Type1, -1},
        {"type 2 dvsd PAL", Tv::Pal, false, fixture::Layout::RawDv, MsdvAvi2},
        {"type 2 dvsd NTSC unlocked", Tv::Ntsc, true, fixture::Layout::RawDv, MsdvAvi1},
        {"type 2 KDVC NTSC", Tv::Ntsc, false, fixture::Layout::RawDv, KdvAvi2},
        {"reference PAL", Tv::Pal, false, fixture::Layout::RawDv, KdvReference},
        {"reference NTSC", Tv::Ntsc, false, fixture::Layout::RawDv, KdvReference},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fixture::Recipe recipe = RawRecipe(c.tv, 40, c.unlocked);
        const std::vector<uint8_t> frames = fixture::BuildDvStream(recipe);
        recipe.layout = c.layout;
        std::string source =
            WriteFile(c.layout == fixture::Layout::RawDv ? "raw-source.dv" : "raw-source.avi", fixture::Build(recipe));
        if (c.via >= 0) source = Convert(source, static_cast<TargetFormat>(c.via), TempPath("raw-via.avi"));
        const std::string target = Convert(source, RawDv, TempPath("raw-target.dv"));
        EXPECT_TRUE(ReadAll(target) == frames);
        // Each frame was read into its place in the output, none copied.
        EXPECT_EQ(engine.copies.placedChunks, 40u);
        EXPECT_EQ(engine.copies.copiedChunks, 0u);
        EXPECT_EQ(engine.Outcome().written.size(), 1u);
    }
}

// A run over frames 7 to 21 of a type-2 NTSC source writes exactly them: its audio begins a few samples
// off the frames' own, and still compares equal.
TEST_F(RawDvTarget, ARangeRunWritesExactlyItsFrames)
{
    const fixture::Recipe recipe = RawRecipe(fixture::Tv::Ntsc, 40, true);
    const std::vector<uint8_t> frames = fixture::BuildDvStream(recipe);
    const std::string raw = WriteFile("range-source.dv", frames);
    const std::string avi = Convert(raw, MsdvAvi2, TempPath("range-source.avi"));
    ASSERT_EQ(engine.Probe(avi), S_OK);
    const int64_t f = engine.sourceInfo.frameDuration;
    RunRequest request;
    request.targetPath = TempPath("range-target.dv");
    request.outputSubtype = MEDIASUBTYPE_dvsd;
    request.aviType = kNoAvi;
    request.start = 7 * f;
    request.stop = 21 * f;
    ASSERT_EQ(engine.RunConversion(request), Success);
    const size_t bytes = fixture::FrameBytes(recipe.tv);
    EXPECT_TRUE(ReadAll(request.targetPath) ==
                std::vector<uint8_t>(frames.begin() + 7 * bytes, frames.begin() + 22 * bytes));
}

// A stream too long for a FAT32 file is written in parts "_NN.dv", joined the source's frames.
TEST_F(RawDvTarget, OnFat32ALongStreamGoesIntoDvParts)
{
    volumes.name = "vfat";
    volumes.total = uint64_t{8} << 30;
    const fixture::Recipe recipe = RawRecipe(fixture::Tv::Pal, 25);
    const std::vector<uint8_t> frames = fixture::BuildDvStream(recipe);
    const std::string source = WriteFile("fat-source.dv", frames);
    engine.SetPartDurations(kAvi1PartDuration, 10 * 400000);  // parts of 11 frames
    ASSERT_EQ(engine.Probe(source), S_OK);
    const std::string target = TempPath("fat-target.dv");
    const std::vector<std::string> parts = {TempPath("fat-target_00.dv"), TempPath("fat-target_01.dv"),
                                            TempPath("fat-target_02.dv")};
    EXPECT_EQ(engine.PlannedFiles(target, RawDv), parts);
    ASSERT_EQ(engine.ConvertToFormat(target, RawDv, &progress, true), Success);
    std::vector<uint8_t> joined;
    for (const std::string& part : parts) {
        const std::vector<uint8_t> bytes = ReadAll(part);
        joined.insert(joined.end(), bytes.begin(), bytes.end());
    }
    EXPECT_EQ(ReadAll(parts[0]).size(), 11u * 144000);
    EXPECT_TRUE(joined == frames);
    EXPECT_NE(::access(target.c_str(), F_OK), 0);
}

// ffmpeg's DV encoder leaves the audio blocks of its frames empty; the fixture's type-2 frames carry none
// either. Their audio lives only in the AVI's audio stream.
TEST_F(RawDvTarget, AnAviWhoseFramesCarryNoAudioIsRefusedWithNothingWritten)
{
    for (const char* fourcc : {"dvsd", "KDVC"}) {
        SCOPED_TRACE(fourcc);
        fixture::Recipe recipe;
        recipe.fourcc = fourcc;
        recipe.frames = 12;
        ExpectRefused(WriteFile("empty-blocks.avi", fixture::Build(recipe)), res::kStrRawDvNoFrameAudio,
                      TempPath("empty-blocks.dv"));
    }
    // Without an audio stream there is nothing to lose.
    fixture::Recipe silent;
    silent.audioRate = 0;
    Convert(WriteFile("silent.avi", fixture::Build(silent)), RawDv, TempPath("silent.dv"));
}

TEST_F(RawDvTarget, DubbedAudioIsRefusedBeforeAnythingIsWritten)
{
    const fixture::Recipe dubbed = DubbedRecipe(RawRecipe(fixture::Tv::Pal, 60));
    ExpectRefused(WriteFile("dubbed.avi", fixture::Build(dubbed)), res::kStrRawDvOtherAudio, TempPath("dubbed.dv"));
    EXPECT_EQ(engine.Outcome().cause.what.args.at(0), "1");
}

// Audio changed between the stretches the first look takes fails the conversion when the run reaches it:
// the staged file goes, nothing stands at the target's name.
TEST_F(RawDvTarget, AudioEditedBetweenTheLooksFailsTheConversionAndLeavesNothing)
{
    const fixture::Recipe recipe = RawRecipe(fixture::Tv::Pal, 300);
    const std::string avi =
        Convert(WriteFile("edited-source.dv", fixture::BuildDvStream(recipe)), MsdvAvi2, TempPath("edited.avi"));
    // The looks cover frames 0-29, 38-67, ...: frame 33's audio chunk is edited.
    {
        CFile file;
        AviFileInfo info;
        ASSERT_TRUE(file.OpenRead(avi));
        ASSERT_EQ(ParseAvi(file, info), AviParseStatus::Ok);
        ASSERT_EQ(info.streams.size(), 2u);
        Patch(avi, info.streams[1].chunks.at(33).offset + 100, {1, 2, 3, 4});
    }
    ASSERT_EQ(engine.Probe(avi), S_OK);
    const std::string target = TempPath("edited.dv");
    EXPECT_EQ(engine.ConvertToFormat(target, RawDv, &progress, false), Failed);
    EXPECT_EQ(engine.Outcome().cause.what.id, res::kStrRawDvOtherAudio);
    EXPECT_EQ(engine.Outcome().cause.what.args.at(1), "33") << engine.Outcome().cause.Line();
    ExpectNothingWritten(target);
}

// The report and the read-back of a .dv target are of its frames: one packet per frame, and a frame
// changed after the commit fails the read-back.
TEST_F(RawDvTarget, FrameMd5AndVerifyTakeTheFrames)
{
    const fixture::Recipe recipe = RawRecipe(fixture::Tv::Ntsc, 9);
    const std::string source = WriteFile("fixity.dv", fixture::BuildDvStream(recipe));
    engine.SetFixity({true, true, &MakeMd5});
    const std::string target = Convert(source, RawDv, TempPath("fixity-target.dv"));
    const FixityOutcome& fixity = engine.Outcome().fixity;
    EXPECT_TRUE(fixity.verified);
    EXPECT_EQ(fixity.frames, 9);
    EXPECT_EQ(fixity.audioBytes, 0);
    ASSERT_EQ(fixity.reports, std::vector<std::string>{CConversionEngine::FrameMd5Name(target)});
    const std::vector<uint8_t> report = ReadAll(fixity.reports[0]);
    const std::string text(report.begin(), report.end());
    EXPECT_NE(text.find("#tb 0: 1001/30000\n#media_type 0: video\n#codec_id 0: dvvideo\n#dimensions 0: 720x480\n"),
              std::string::npos)
        << text;
    // Four lines of the file, four of the stream, the columns, a packet per frame.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 4 + 4 + 1 + 9);
    EXPECT_EQ(text.find("\n1, "), std::string::npos);

    engine.SetBeforeVerifying([&](const std::vector<FileIdentity>&) { Patch(target, 3 * 120000 + 5000, {0x5A}); });
    ASSERT_EQ(engine.Probe(source), S_OK);
    EXPECT_EQ(engine.ConvertToFormat(target, RawDv, &progress, false), Failed);
    EXPECT_EQ(engine.Outcome().message.id, res::kStrVerifyFailed);
    EXPECT_EQ(engine.Outcome().cause.what.id, res::kStrVerifyFrameDiffers);
    EXPECT_EQ(engine.Outcome().cause.what.args.at(0), "3");
}

}  // namespace
