// Reference AVIs through the engine: a round trip back to frames, and a reference source written anew as
// a reference target, with the list of segment files the run read.
#include "tests/engine/EngineTestSupport.h"
#include "tests/filter/FilterTestSupport.h"
#include "tests/support/FakeVolumeServices.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>

namespace {

using namespace filtertest;

struct ReferenceEngine : testing::Test {
    CFakeVolumeServices volumes;
    CSteadyTickSource ticks;
    CConversionEngine engine{volumes, ticks};
    CRecordingProgress progress;

    static fixture::Recipe Recipe(fixture::Tv tv, int frames)
    {
        fixture::Recipe s;
        s.tv = tv;
        s.frames = frames;
        return s;
    }
    static void ExpectFramesAndAudio(const ReadBack& back, const fixture::Recipe& recipe)
    {
        ASSERT_TRUE(back.ok);
        ASSERT_EQ(back.frames.size(), static_cast<size_t>(recipe.frames));
        for (size_t k = 0; k < back.frames.size(); ++k)
            EXPECT_TRUE(SameBytes(back.frames[k], fixture::DifFrame(recipe.tv, static_cast<int>(k)))) << "frame " << k;
        EXPECT_TRUE(SameBytes(back.audio, fixture::AudioBytes(recipe)));
    }
};

TEST_F(ReferenceEngine, MicrosoftDvThroughAReferenceAviToKdvAvi2IsUnchanged)
{
    CScratchDir dir("engine-kdv2");
    const fixture::Recipe recipe = Recipe(fixture::Tv::Pal, 10);
    const std::string source = dir / "source.avi", reference = dir / "ref.avi", target = dir / "back.avi";
    Save(source, fixture::Build(recipe));
    ASSERT_EQ(engine.Probe(source), S_OK);
    ASSERT_EQ(engine.ConvertToFormat(reference, KdvReference, &progress, false), Success);
    EXPECT_TRUE(engine.referencedFiles.empty());

    ASSERT_EQ(engine.Probe(reference), S_OK);
    EXPECT_TRUE(engine.sourceInfo.isReference);
    ASSERT_EQ(engine.ConvertToFormat(target, KdvAvi2, &progress, false), Success);
    EXPECT_EQ(engine.referencedFiles, std::vector<std::string>{dir / "ref.000"});
    const ReadBack back = ReadTarget(target);
    ExpectFramesAndAudio(back, recipe);
    ASSERT_EQ(back.info.streams.size(), 2u);
    EXPECT_EQ(back.info.streams[0].fccHandler, MakeFourcc("KDVC"));
    EXPECT_FALSE(back.info.hasIdx1);
}

TEST_F(ReferenceEngine, AReferenceAviWrittenAsAReferenceAviGetsNewSegments)
{
    CScratchDir src("engine-ref-src"), dst("engine-ref-dst");
    fixture::Recipe recipe = Recipe(fixture::Tv::Ntsc, 10);
    const uint32_t n = fixture::FrameBytes(recipe.tv);
    // Frames 0-4 in one segment file, 5-9 in another.
    const std::string segments[] = {src / "old.000", src / "old.001"};
    std::vector<Chunk> chunks[2];
    for (int k = 0; k < recipe.frames; ++k) chunks[k / 5].push_back({"00db", fixture::DifFrame(recipe.tv, k)});
    for (int s = 0; s < 2; ++s) Save(segments[s], SegmentBytes(chunks[s]));
    recipe.fourcc = "KDVC";
    recipe.videoPayload = [&](int k) { return RecordBytes(segments[k / 5], static_cast<uint32_t>(k % 5) * (n + 8), k); };
    const std::string source = src / "old.avi";
    Save(source, fixture::Build(recipe));
    const std::vector<uint8_t> oldBytes[] = {Load(segments[0]), Load(segments[1])};

    ASSERT_EQ(engine.Probe(source), S_OK);
    const std::string target = dst / "new.avi";
    ASSERT_EQ(engine.ConvertToFormat(target, KdvReference, &progress, false), Success);
    EXPECT_EQ(engine.referencedFiles, (std::vector<std::string>{segments[0], segments[1]}));

    // The new records point into one new segment file beside the new target; the old ones are untouched.
    const ReadBack records = ReadTarget(target);
    ASSERT_TRUE(records.ok);
    ASSERT_EQ(records.frames.size(), 10u);
    for (uint32_t k = 0; k < 10; ++k)
        EXPECT_EQ(records.frames[k], RecordBytes(dst / "new.000", k * (n + 8), k)) << Hex(records.frames[k]);
    std::vector<Chunk> all = chunks[0];
    all.insert(all.end(), chunks[1].begin(), chunks[1].end());
    EXPECT_TRUE(SameBytes(Load(dst / "new.000"), SegmentBytes(all)));
    // Each record was read into its frame's place in the new segment buffer and the frame read over it.
    EXPECT_EQ(engine.segmentCopies.placedFrames, 9u);
    EXPECT_EQ(engine.segmentCopies.copiedBytes, 0u);
    for (int s = 0; s < 2; ++s) EXPECT_TRUE(SameBytes(Load(segments[s]), oldBytes[s])) << segments[s];
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(src.path)) names.insert(e.path().filename());
    EXPECT_EQ(names, (std::set<std::string>{"old.avi", "old.000", "old.001"}));
    EXPECT_FALSE(std::filesystem::exists(dst / "new.001"));

    // And the new reference AVI reads back to the frames and audio of the first one.
    ASSERT_EQ(engine.Probe(target), S_OK);
    const std::string plain = dst / "plain.avi";
    ASSERT_EQ(engine.ConvertToFormat(plain, MsdvAvi2, &progress, false), Success);
    EXPECT_EQ(engine.referencedFiles, std::vector<std::string>{dst / "new.000"});
    ExpectFramesAndAudio(ReadTarget(plain), recipe);
}

// The directory as the kernel names it: what the engine makes of a path into it.
std::string Real(const std::string& path) { return std::filesystem::canonical(path).string(); }

// A reference AVI of recipe whose every record is the one given.
std::string CraftedReference(const std::string& path, fixture::Recipe recipe, const std::string& name, uint32_t offset)
{
    recipe.fourcc = "KDVC";
    recipe.videoPayload = [=](int k) { return RecordBytes(name, offset, static_cast<uint32_t>(k)); };
    Save(path, fixture::Build(recipe));
    return path;
}

TEST_F(ReferenceEngine, ACraftedReferenceCanNeitherReadNorListAFileThatIsNoSegmentFile)
{
    CScratchDir dir("engine-crafted");
    const uint32_t frame = fixture::FrameBytes(fixture::Tv::Pal);
    const std::vector<uint8_t> good = fixture::DifFrame(fixture::Tv::Pal, 0);
    // A style sheet of a frame's size and more, its colour where a chunk header would be.
    std::string css = "body { color: #ff00dc; }\n";
    const uint32_t colour = static_cast<uint32_t>(css.find("00dc"));
    css.resize(3 * frame, ' ');
    std::vector<uint8_t> hidden = good;  // a frame that holds what looks like a chunk of its own
    std::memcpy(hidden.data() + 100, "00dc", 4);
    WriteLe32(hidden.data() + 104, frame);
    std::vector<uint8_t> cut = SegmentBytes({{"00db", good}});
    cut.resize(8 + 100000);
    const struct Case {
        const char* what;
        std::string name;
        std::vector<uint8_t> bytes;
        uint32_t offset;
        int reason;  // the string id of what the line under the message says
    } cases[] = {
        {"a text file holding 00dc", "style.css", std::vector<uint8_t>(css.begin(), css.end()), colour,
         res::kStrNotASegmentName},
        {"the text under a segment file's name", "style.000", std::vector<uint8_t>(css.begin(), css.end()), colour,
         res::kStrRecordOffTheChain},
        {"frames under a name without digits", "frames.seg", SegmentBytes({{"00db", good}, {"00db", good}}), 0,
         res::kStrNotASegmentName},
        {"a record off the chain of a valid file", "clip.000", SegmentBytes({{"00db", hidden}, {"00db", good}}),
         8 + 100, res::kStrRecordOffTheChain},
        {"a chunk of the wrong length", "long.000", SegmentBytes({{"00db", Pattern(frame + 1, 1)}, {"00db", good}}), 0,
         res::kStrChunkNotAFrame},
        {"a chunk running past the end", "cut.000", cut, 0, res::kStrRecordPastTheEnd},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string victim = dir / c.name;
        Save(victim, c.bytes);
        const std::string reference =
            CraftedReference(dir / "crafted.avi", Recipe(fixture::Tv::Pal, 2), victim, c.offset);
        ASSERT_EQ(engine.Probe(reference), S_OK);
        EXPECT_EQ(engine.ConvertToFormat(dir / "out.avi", MsdvAvi2, &progress, false), FilterFailed);
        EXPECT_EQ(engine.filterError, kErrReferenceData);
        // Nothing of it is listed for deletion, and the line under the message names it and says why.
        EXPECT_EQ(engine.referencedFiles, std::vector<std::string>{});
        EXPECT_EQ(engine.Outcome().cause.path, victim);
        EXPECT_EQ(engine.Outcome().cause.error, 0);
        EXPECT_FALSE(engine.Outcome().cause.what.Empty());
        EXPECT_EQ(engine.Outcome().cause.what.id, c.reason);
        EXPECT_TRUE(SameBytes(Load(victim), c.bytes));
    }
}

TEST_F(ReferenceEngine, SegmentFilesAreReadBesideTheReferenceNeverFromTheWorkingDirectory)
{
    CScratchDir dir("engine-beside");
    const fixture::Recipe recipe = Recipe(fixture::Tv::Pal, 4);
    std::filesystem::create_directories(dir / "clips/segments");
    std::filesystem::create_directories(dir / "cwd/segments");
    const std::string clips = Real(dir / "clips");
    const struct Case {
        const char* what;
        std::string recordName;
        std::string segmentPath;  // where the frames are
        std::string readPath;     // where they are read from
        std::string sourceName;   // how the reference is named, from the working directory
    } cases[] = {
        {"a relative name", "clip.000", clips + "/clip.000", clips + "/clip.000", dir / "clips/ref.avi"},
        {"a relative name, the reference named relatively", "clip.000", clips + "/clip.000", clips + "/clip.000",
         "../clips/ref.avi"},
        {"a relative name with a directory", "segments/clip.000", clips + "/segments/clip.000",
         clips + "/segments/clip.000", dir / "clips/ref.avi"},
        {"an absolute name, the files moved together", dir / "capture/clip.000", clips + "/clip.000",
         clips + "/clip.000", dir / "clips/ref.avi"},
        {"an absolute name, the files where it says", dir / "clips/segments/clip.000", dir / "clips/segments/clip.000",
         dir / "clips/segments/clip.000", dir / "clips/ref.avi"},
    };
    // The working directory holds segment files of every name, of other frames; none may be read.
    std::vector<Chunk> otherFrames;
    for (int k = 0; k < recipe.frames; ++k)
        otherFrames.push_back({"00db", Pattern(fixture::FrameBytes(recipe.tv), static_cast<uint8_t>(0x5A + k))});
    const std::vector<uint8_t> other = SegmentBytes(otherFrames);
    for (const char* decoy : {"clip.000", "segments/clip.000"}) Save(dir / "cwd" + "/" + decoy, other);
    CWorkingDirectory cwd(dir / "cwd");
    CScriptedLocator locator;  // declines: nothing may need the question
    engine.SetReferenceLocator(&locator);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fixture::ReferenceFiles files = fixture::BuildReference(recipe, {{c.recordName, recipe.frames}});
        for (const std::string& stale : {clips + "/clip.000", clips + "/segments/clip.000"})
            std::filesystem::remove(stale);
        Save(c.segmentPath, files.segments[0]);
        Save(dir / "clips/ref.avi", files.avi);

        ASSERT_EQ(engine.Probe(c.sourceName), S_OK);
        EXPECT_EQ(engine.SourceFiles(), (std::vector<std::string>{c.sourceName, c.readPath}));
        const std::string target = dir / "back.avi";
        ASSERT_EQ(engine.ConvertToFormat(target, MsdvAvi2, &progress, false), Success);
        EXPECT_EQ(engine.referencedFiles, std::vector<std::string>{c.readPath});
        ExpectFramesAndAudio(ReadTarget(target), recipe);
    }
    EXPECT_EQ(locator.questions, 0);
    for (const char* decoy : {"clip.000", "segments/clip.000"})
        EXPECT_TRUE(SameBytes(Load(dir / "cwd" + "/" + decoy), other)) << decoy;
}

TEST_F(ReferenceEngine, ATargetNamedRelativelyHoldsAbsoluteNormalisedSegmentNames)
{
    CScratchDir dir("engine-relative");
    const fixture::Recipe recipe = Recipe(fixture::Tv::Ntsc, 3);
    const uint32_t n = fixture::FrameBytes(recipe.tv);
    const std::string source = dir / "source.avi";
    Save(source, fixture::Build(recipe));
    std::filesystem::create_directories(dir / "work/sub");
    std::filesystem::create_directory_symlink(dir / "work/sub", dir / "work/link");
    const std::string work = Real(dir / "work");
    const std::pair<std::string, std::string> cases[] = {
        {"ref.avi", work + "/ref.000"},
        {"./sub/../ref2.avi", work + "/ref2.000"},
        {"sub//ref3.avi", work + "/sub/ref3.000"},
        {"link/ref4.avi", work + "/sub/ref4.000"},
    };
    {
        CWorkingDirectory cwd(dir / "work");
        for (const auto& [target, segment] : cases) {
            SCOPED_TRACE(target);
            ASSERT_EQ(engine.Probe(source), S_OK);
            ASSERT_EQ(engine.ConvertToFormat(target, KdvReference, &progress, false), Success);
            const ReadBack records = ReadTarget(target);
            ASSERT_TRUE(records.ok);
            ASSERT_EQ(records.frames.size(), 3u);
            for (uint32_t k = 0; k < 3; ++k)
                EXPECT_EQ(records.frames[k], RecordBytes(segment, k * (n + 8), k)) << Hex(records.frames[k]);
            EXPECT_EQ(engine.writtenFiles.back(), segment);
        }
    }
    // The name that must fit the record is the absolute one: one byte too long for it, nothing is written.
    const std::string deep = work + "/" + std::string(260 - work.size() - 1 - std::string("/r.000").size(), 'd');
    ASSERT_EQ((deep + "/r.000").size(), 260u);
    std::filesystem::create_directories(deep);
    {
        CWorkingDirectory cwd(deep);
        ASSERT_EQ(engine.Probe(source), S_OK);
        EXPECT_EQ(engine.ConvertToFormat("r.avi", KdvReference, &progress, false), FilterFailed);
        EXPECT_EQ(engine.filterError, kErrReferenceCreate);
        EXPECT_FALSE(std::filesystem::exists(deep + "/r.000"));
    }
    // Read from anywhere else, the references find their frames.
    CWorkingDirectory elsewhere(dir.path);
    ASSERT_EQ(engine.Probe(dir / "work/sub/ref3.avi"), S_OK);
    ASSERT_EQ(engine.ConvertToFormat(dir / "back.avi", MsdvAvi2, &progress, false), Success);
    EXPECT_EQ(engine.referencedFiles, std::vector<std::string>{work + "/sub/ref3.000"});
    ExpectFramesAndAudio(ReadTarget(dir / "back.avi"), recipe);
}

}  // namespace
