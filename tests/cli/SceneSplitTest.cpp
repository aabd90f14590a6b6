// zelmar-convert --split-scenes in-process: the two-recording story, raw, type-1 and type-2, into every
// format (AVI 1 targets cut into parts inside each scene), each scene's targets read back and joined equal
// to the source frame for frame and byte for byte; the names with and without dates, with a pattern and
// around existing files; --scenes selections and their refusals; a reference target per scene read back
// through a conversion of it; and the sources deleted only after every scene converted.
#include "tests/cli/CliTestSupport.h"

#include "engine/TargetFormats.h"
#include "platform/dvaudio/DvAudioModule.h"
#include "resources/ResourceIds.h"
#include "tests/support/AviHeaderDates.h"

#include <filesystem>
#include <sys/stat.h>

using namespace cli;

namespace {

using fixture::PackStory;
using fixture::Tv;

// Frames of each scene of the story, as the scene rule cuts it (its --info test checks the cut).
constexpr int kFirstScene = 36;
constexpr int kSecondScene = 36;

ToolResult RunSplit(const std::vector<std::string>& args, int64_t avi1Part = 0)
{
    ToolSetup setup;
    setup.prepareEngine = [avi1Part](CConversionEngine& engine) {
        EnableDvSources(engine.Graph(), ZELMAR_DVAUDIO_MODULE);
        if (avi1Part > 0) engine.SetPartDurations(avi1Part, kAvi2PartDuration);
    };
    return RunTool(args, setup);
}

bool EndsWith(const std::string& text, const std::string& end)
{
    return text.size() > end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The written files the tool printed that are targets (no segment files, reports or subtitles).
std::vector<std::string> Targets(const ToolResult& r)
{
    std::vector<std::string> targets;
    for (const std::string& line : Lines(r.out))
        if (EndsWith(line, ".avi") || EndsWith(line, ".dv")) targets.push_back(line);
    return targets;
}

std::string NameOf(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// The frames and audio of a target as our reader sees them; a reference target is read through a
// conversion of it, which resolves its records into the frames of its segment files, and a DV stream
// through one that takes the audio out of its frames.
ReadBack ReadFrames(const std::string& path, bool throughConversion, const std::string& scratch)
{
    if (!throughConversion) return ReadTarget(path);
    const std::string copy = scratch + "/" + NameOf(path) + ".read.avi";
    const ToolResult r = RunSplit({"--yes", "-t", "4", "-o", copy, path});
    EXPECT_EQ(r.status, kBatchSucceeded) << r.err;
    return ReadTarget(copy);
}

class SceneSplit : public ::testing::Test {
protected:
    void SetUp() override
    {
        raw = dir / "two.dv";
        fixture::Recipe recipe = fixture::PackStoryRecipe(PackStory::TwoRecordings, Tv::Pal);
        ASSERT_TRUE(fixture::Write(raw, recipe));
        type1 = dir / "two-type1.avi";
        recipe.layout = fixture::Layout::Type1;
        ASSERT_TRUE(fixture::Write(type1, recipe));
        // The same frames in a type-2 AVI, and what they hold as our reader sees them.
        type2 = dir / "two.avi";
        ASSERT_EQ(RunSplit({"--yes", "-t", "4", "-o", type2, raw}).status, kBatchSucceeded);
        source = ReadTarget(type2);
        ASSERT_TRUE(source.ok);
        ASSERT_EQ(source.frames.size(), static_cast<size_t>(kFirstScene + kSecondScene));
    }

    CScratchDir dir;
    std::string raw, type1, type2;
    ReadBack source;
};

TEST_F(SceneSplit, EveryFormatWritesEachRecordingApartAndTheTargetsJoinedAreTheSource)
{
    // A part of 20 frames cuts each 36-frame scene of an AVI 1 target in two; the parts start afresh in
    // each scene.
    const int64_t part = 20 * 400000;
    for (const std::string& from : {raw, type1, type2})
        for (const TargetFormatRow& row : kTargetFormats) {
            const std::string out = dir / (std::string(row.name) + "-" + NameOf(from));
            SCOPED_TRACE(out);
            ASSERT_EQ(::mkdir(out.c_str(), 0755), 0);
            const ToolResult r =
                RunSplit({"--split-scenes", "-t", std::to_string(row.commandLineNumber), "-r", out, from}, part);
            ASSERT_EQ(r.status, kBatchSucceeded) << r.err;
            const std::vector<std::string> targets = Targets(r);
            const bool parts = row.aviType == 1 && !row.reference;
            ASSERT_EQ(targets.size(), parts ? 4u : 2u) << r.out;
            const std::string name = from == type1 ? "two-type1" : "two";
            const std::string first = name + " 2004-05-06 07-08-09" + row.suffix;
            const std::string second = name + " 2005-11-12 18-30-00" + row.suffix;
            const std::string extension = row.extension;
            if (parts) {
                EXPECT_EQ(NameOf(targets[0]), first + "_00" + extension);
                EXPECT_EQ(NameOf(targets[1]), first + "_01" + extension);
                EXPECT_EQ(NameOf(targets[2]), second + "_00" + extension);
                EXPECT_EQ(NameOf(targets[3]), second + "_01" + extension);
            } else {
                EXPECT_EQ(NameOf(targets[0]), first + extension);
                EXPECT_EQ(NameOf(targets[1]), second + extension);
            }
            std::vector<std::vector<uint8_t>> frames;
            std::vector<uint8_t> audio;
            std::vector<size_t> counts;
            for (const std::string& target : targets) {
                const ReadBack back = ReadFrames(target, row.reference || row.aviType == kNoAvi, dir.Path());
                ASSERT_TRUE(back.ok) << target;
                counts.push_back(back.frames.size());
                frames.insert(frames.end(), back.frames.begin(), back.frames.end());
                audio.insert(audio.end(), back.audio.begin(), back.audio.end());
            }
            const std::vector<size_t> expected =
                parts ? std::vector<size_t>{21, 15, 21, 15} : std::vector<size_t>{kFirstScene, kSecondScene};
            EXPECT_EQ(counts, expected);
            EXPECT_TRUE(frames == source.frames);
            EXPECT_TRUE(audio == source.audio);
        }
}

TEST_F(SceneSplit, NamesComeFromThePatternAndNeverReplaceOrRepeat)
{
    struct Case {
        std::vector<std::string> options;
        std::vector<std::string> names;
    };
    const std::vector<Case> cases = {
        // Without a pattern each scene's date and time; the same stem twice numbered; the timecode and the
        // scene number from 01; ":" and "/" never reach a name.
        {{"--split-scenes"}, {"two 2004-05-06 07-08-09-MSDV.avi", "two 2005-11-12 18-30-00-MSDV.avi"}},
        {{"--name", "{name}"}, {"two-MSDV.avi", "two-01-MSDV.avi"}},
        {{"--name", "{tc} {scene}"}, {"01-02-03-04 01-MSDV.avi", "00-20-00-00 02-MSDV.avi"}},
        {{"--name=a:b/{date}"}, {"a-b-2004-05-06-MSDV.avi", "a-b-2005-11-12-MSDV.avi"}},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string out = dir / ("names" + std::to_string(n++));
        ASSERT_EQ(::mkdir(out.c_str(), 0755), 0);
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {"-t", "3", "-r", out, raw});
        const ToolResult r = RunSplit(args);
        ASSERT_EQ(r.status, kBatchSucceeded) << r.err;
        std::vector<std::string> names;
        for (const std::string& target : Targets(r)) names.push_back(NameOf(target));
        EXPECT_EQ(names, c.names) << c.options.front();
    }

    // A second run numbers its names past the files of the first, and replaces nothing.
    const std::string out = dir / "names0";
    const std::vector<uint8_t> before = ReadAll(out + "/two 2004-05-06 07-08-09-MSDV.avi");
    const ToolResult again = RunSplit({"--split-scenes", "--yes", "-t", "3", "-r", out, raw});
    ASSERT_EQ(again.status, kBatchSucceeded) << again.err;
    std::vector<std::string> names;
    for (const std::string& target : Targets(again)) names.push_back(NameOf(target));
    EXPECT_EQ(names,
              (std::vector<std::string>{"two 2004-05-06 07-08-09-MSDV-01.avi", "two 2005-11-12 18-30-00-MSDV-01.avi"}));
    EXPECT_TRUE(ReadAll(out + "/two 2004-05-06 07-08-09-MSDV.avi") == before);

    // A source without dates (nor any other pack): one scene named by its number.
    const std::string undated = WriteSource(dir / "undated.avi", SmallRecipe());
    const ToolResult plain = RunSplit({"--split-scenes", "-t", "4", undated});
    ASSERT_EQ(plain.status, kBatchSucceeded) << plain.err;
    ASSERT_EQ(Targets(plain).size(), 1u);
    EXPECT_EQ(NameOf(Targets(plain)[0]), "undated scene 01-MSDV(AVI2).avi");
}

TEST_F(SceneSplit, ASelectionConvertsOnlyItsScenesAndOneThatNamesNoSceneWritesNothing)
{
    const std::string out = dir / "chosen";
    ASSERT_EQ(::mkdir(out.c_str(), 0755), 0);
    const ToolResult one = RunSplit({"--scenes", "1", "-t", "4", "-r", out, type2});
    ASSERT_EQ(one.status, kBatchSucceeded) << one.err;
    ASSERT_EQ(Targets(one).size(), 1u);
    EXPECT_EQ(NameOf(Targets(one)[0]), "two 2005-11-12 18-30-00-MSDV(AVI2).avi");
    const ReadBack back = ReadTarget(Targets(one)[0]);
    ASSERT_EQ(back.frames.size(), static_cast<size_t>(kSecondScene));
    EXPECT_TRUE(back.frames.front() == source.frames[kFirstScene]);

    // Past the source's scenes: the conversion fails with the count, and nothing is written.
    const ToolResult past = RunSplit({"--scenes", "0,2", "-t", "4", "-r", out, type2});
    EXPECT_EQ(past.status, kBatchFailed);
    EXPECT_NE(past.err.find(CTerminalOutput::OneLine(FormatString(res::kStrNoSuchScene, "2"))), std::string::npos)
        << past.err;
    EXPECT_EQ(past.out, "");
    EXPECT_EQ(LeftoverTemporaries(out), 0);

    // Not a selection, not a pattern: the command line is refused.
    struct Refused {
        std::vector<std::string> args;
        std::string given;
        int why;
    };
    for (const Refused& c : {Refused{{"--scenes", "1,x"}, "--scenes 1,x", res::kStrSceneSelection},
                             Refused{{"--scenes=3-1"}, "--scenes 3-1", res::kStrSceneSelection},
                             Refused{{"--name", "{when}"}, "--name {when}", res::kStrScenePattern}}) {
        std::vector<std::string> args = c.args;
        args.push_back(type2);
        const ToolResult r = RunSplit(args);
        EXPECT_EQ(r.status, kBatchRefused) << c.given;
        EXPECT_TRUE(HasLine(r.err, RefusalLine(res::kStrCommandLineValue, c.given, LoadString(c.why)))) << r.err;
    }
}

TEST_F(SceneSplit, TheSourceIsDeletedOnlyAfterEverySceneConverted)
{
    const std::string kept = dir / "kept.dv";
    ASSERT_EQ(::link(raw.c_str(), kept.c_str()), 0);
    // A scene that cannot be written (a directory stands at the name of its segment files' first one)
    // fails the conversion before anything is written, and the source stays.
    const std::string out = dir / "deleted";
    ASSERT_EQ(::mkdir(out.c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((out + "/kept 2005-11-12 18-30-00-KDV(Ref).000").c_str(), 0755), 0);
    const ToolResult failed = RunSplit({"--split-scenes", "--yes", "--delete-sources", "-t", "1", "-r", out, kept});
    EXPECT_EQ(failed.status, kBatchFailed) << failed.err;
    EXPECT_TRUE(Exists(kept));
    EXPECT_EQ(failed.out, "");

    // The second scene's target found changed as it is read back: the first scene's stays, and the source too.
    ToolSetup setup;
    int verifications = 0;
    setup.prepareEngine = [&verifications](CConversionEngine& engine) {
        EnableDvSources(engine.Graph(), ZELMAR_DVAUDIO_MODULE);
        engine.SetBeforeVerifying([&verifications](const std::vector<FileIdentity>& written) {
            if (++verifications != 2) return;
            std::vector<uint8_t> bytes = ReadAll(written.back().path);
            bytes[bytes.size() / 2] ^= 0xff;
            if (std::FILE* f = std::fopen(written.back().path.c_str(), "r+b")) {
                std::fseek(f, static_cast<long>(bytes.size() / 2), SEEK_SET);
                std::fputc(bytes[bytes.size() / 2], f);
                std::fclose(f);
            }
        });
    };
    const ToolResult changed =
        RunTool({"--split-scenes", "--verify", "--yes", "--delete-sources", "-t", "4", "-r", out, kept}, setup);
    EXPECT_EQ(changed.status, kBatchFailed) << changed.err;
    EXPECT_EQ(verifications, 2);
    EXPECT_TRUE(Exists(kept));
    EXPECT_TRUE(Exists(out + "/kept 2004-05-06 07-08-09-MSDV(AVI2).avi"));

    const ToolResult done = RunSplit({"--split-scenes", "--yes", "--delete-sources", "-t", "4", "-r", out, kept});
    EXPECT_EQ(done.status, kBatchSucceeded) << done.err;
    EXPECT_EQ(Targets(done).size(), 2u);
    EXPECT_FALSE(Exists(kept));
}

TEST_F(SceneSplit, EachSceneCarriesItsOwnRecordingDateInItsHeaderAndSubtitles)
{
    const std::string out = dir / "dated";
    ASSERT_EQ(::mkdir(out.c_str(), 0755), 0);
    const ToolResult r = RunSplit({"--split-scenes", "--srt", "-t", "4", "-r", out, type2});
    ASSERT_EQ(r.status, kBatchSucceeded) << r.err;
    const std::vector<std::string> targets = Targets(r);
    ASSERT_EQ(targets.size(), 2u);
    const std::string dates[] = {"2004-05-06", "2005-11-12"};
    const std::string clocks[] = {"2004-05-06 07:08:09", "2005-11-12 18:30:00"};
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(targets[i]);
        EXPECT_EQ(ReadAviHeaderDates(targets[i]).icrd.value_or("none").substr(0, 10), dates[i]);
        const std::vector<uint8_t> srt = ReadAll(targets[i] + ".srt");
        const std::string text(srt.begin(), srt.end());
        // Each scene's subtitles start at its own first frame, with its own clock.
        EXPECT_EQ(text.rfind("1\n00:00:00,000 --> ", 0), 0u) << text;
        EXPECT_NE(text.find(clocks[i]), std::string::npos) << text;
        EXPECT_EQ(text.find(clocks[1 - i]), std::string::npos) << text;
    }
}

TEST_F(SceneSplit, ASourceWhoseFramesCarryNoAudioIsRefusedAsADvStreamBeforeAnySceneIsWritten)
{
    // Frames with empty audio blocks and the sound in the AVI's own stream, as ffmpeg writes them.
    const std::string silentFrames = WriteSource(dir / "empty-blocks.avi", SmallRecipe());
    const std::string out = dir.Dir("refused");
    const ToolResult r = RunSplit({"--split-scenes", "-t", "5", "-r", out, silentFrames});
    EXPECT_EQ(r.status, kBatchFailed);
    const std::string why = FormatString(res::kStrRawDvNoFrameAudio, "1");
    EXPECT_NE(r.err.find(why.substr(0, why.find(','))), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(std::filesystem::is_empty(out));
}

}  // namespace
