// The conversion job: which sources it accepts, the writer check against another process, target
// roots, probing through the engine, clearing, and converting one source of several.
#include "job/ConversionJob.h"
#include "job/FormatChoice.h"
#include "job/TargetNaming.h"
#include "platform/system/FileAccess.h"
#include "resources/ResourceIds.h"
#include "tests/fixtures/FixtureBuilder.h"
#include "tests/support/FakeVolumeServices.h"
#include "tests/ui/TestFiles.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// Drives a conversion job over real files in a scratch directory, on a real engine with fake
// volumes and a fake clock. JobFixture builds that set anew for each test and writes small DV
// sources; the tests then add, probe, clear and convert, and read the result from the job's public
// fields and from the engine's graph. CSourceNames stands in for the progress display: it keeps
// each snapshot and never asks to cancel, so that a test can look through them after the
// conversion.
class CSourceNames final : public IProgressDisplay {
public:
    std::vector<ProgressSnapshot> shown;
    void Show(const ProgressSnapshot& snapshot) override { shown.push_back(snapshot); }
    bool TakeCancel() override { return false; }
};

// The order of the members matters. The engine is built on volumes and ticks, and the job on the
// engine, so they are destroyed in reverse; the job clears the engine's graph as it goes and needs
// the engine still alive then.
struct JobFixture : testing::Test {
    CScratchDir dir;
    CFakeVolumeServices volumes;
    CSteadyTickSource ticks;
    CConversionEngine engine{volumes, ticks};
    CConversionJob job{engine};

    void SetUp() override { ASSERT_TRUE(dir.Ok()); }

    // Five frames are enough to probe and convert quickly. The write is checked with EXPECT
    // because gtest's ASSERT macros return without a value and do not compile in a function that
    // returns a string.
    std::string DvSource(const std::string& name, const char* fourcc = "KDVC")
    {
        fixture::Recipe recipe;
        recipe.fourcc = fourcc;
        recipe.frames = 5;
        const std::string path = dir / name;
        EXPECT_TRUE(fixture::Write(path, recipe));
        return path;
    }
};

// A single source is offered every format but the AVI 1 it already is while it is small, and the DV
// stream always; the one asked for when offered, else the first offered, Microsoft's first for a Korvast
// source.
TEST(FormatChoice, ASmallSourceIsNotOfferedTheAvi1ItIsAndAKorvastSourceGetsMicrosoftsFirst)
{
    // Character n of offered stands for format n, and chosen[wanted + 1] is the format that
    // results. For flags 0x01 the fourth character is 0, so wanting 3 reads chosen[4] and gives 0,
    // while wanting 4 reads chosen[5] and gives 4. The first and last entries, for -1 and 6, are
    // requests outside the range and give the default.
    struct Case {
        uint32_t flags;
        const char* offered;  // KdvAvi1 .. RawDv
        int chosen[8];        // for wanted -1 .. 6
    } cases[] = {
        {0x01, "111011", {0, 0, 1, 2, 0, 4, 5, 0}},  // Microsoft DV, small
        {0x02, "011111", {3, 3, 1, 2, 3, 4, 5, 3}},  // Korvast DV, small
        {0x22, "111111", {3, 0, 1, 2, 3, 4, 5, 3}},  // Korvast reference, small
        {0x05, "111111", {0, 0, 1, 2, 3, 4, 5, 0}},  // Microsoft DV over 1 GB
        {0x0D, "111111", {0, 0, 1, 2, 3, 4, 5, 0}},  // over 2 GB
        {0x1D, "111111", {0, 0, 1, 2, 3, 4, 5, 0}},  // over 4 GB
        {0x06, "111111", {3, 0, 1, 2, 3, 4, 5, 3}},  // Korvast DV over 1 GB
        {0x3E, "111111", {3, 0, 1, 2, 3, 4, 5, 3}},  // Korvast reference over 4 GB
        {0x00, "011111", {1, 1, 1, 2, 3, 4, 5, 1}},  // no kind
    };
    for (const Case& c : cases) {
        std::string offered;
        for (int format = KdvAvi1; format < kTargetFormatCount; ++format)
            offered += IsFormatOffered(c.flags, format) ? '1' : '0';
        EXPECT_EQ(offered, c.offered) << c.flags;
        // The numbers just outside the range on both sides must be refused, not looked up.
        EXPECT_FALSE(IsFormatOffered(c.flags, -1));
        EXPECT_FALSE(IsFormatOffered(c.flags, kTargetFormatCount));
        for (int wanted = -1; wanted <= kTargetFormatCount; ++wanted)
            EXPECT_EQ(OfferedFormat(c.flags, wanted), c.chosen[wanted + 1]) << c.flags << " " << wanted;
    }
}

TEST_F(JobFixture, AddSourceAcceptsReadableFilesWhoseExtensionIsAviDvOrDifInAnyCase)
{
    // These names exist but are not regular files. Their cases have create set to false so that
    // dir.File does not try to write over them; missing.avi has it false because nothing may be
    // there. Opening a pipe for reading normally waits for a writer, so its refusal must also come
    // without waiting.
    dir.Dir("dir.avi");
    dir.Dir("folder.avi");
    ::mkfifo((dir / "pipe.avi").c_str(), 0644);
    struct Case {
        std::string name;
        bool create;
        bool accepted;
    } cases[] = {
        {"clip.avi", true, true},       {"clip.AVI", true, true},     {"clip.aVi", true, true},
        {"clip.avi.bak", true, false},  {"noextension", true, false}, {"clip.", true, false},
        {"dir.avi/clip", true, false},  {"missing.avi", false, false}, {"folder.avi", false, false},
        {"pipe.avi", false, false},     {"clip.avix", true, false},
        {"tape.dv", true, true},        {"tape.DIF", true, true},     {"tape.dvx", true, false},
    };
    for (const Case& c : cases) {
        const std::string path = c.create ? dir.File(c.name) : dir / c.name;
        // The job keeps its sources from case to case, so the count is compared with the one
        // before the call: a refused path must leave the list as it was.
        const size_t before = job.sources.size();
        EXPECT_EQ(job.AddSource(path), c.accepted) << c.name;
        EXPECT_EQ(job.sources.size(), before + (c.accepted ? 1 : 0)) << c.name;
    }
    EXPECT_FALSE(job.AddSource(""));
}

TEST_F(JobFixture, AddSourceRefusesAFileWithoutReadPermission)
{
    // Root reads the file whatever its mode, so the refusal cannot be brought about there.
    if (::geteuid() == 0) GTEST_SKIP() << "running as root: permission bits do not refuse reading";
    const std::string path = dir.File("locked.avi");
    ::chmod(path.c_str(), 0200);
    EXPECT_FALSE(job.AddSource(path));
    EXPECT_TRUE(job.sources.empty());
}

TEST_F(JobFixture, TheSamePathAddedTwiceIsListedTwice)
{
    const std::string path = dir.File("clip.avi");
    EXPECT_TRUE(job.AddSource(path));
    EXPECT_TRUE(job.AddSource(path));
    EXPECT_EQ(job.sources, (std::vector<std::string>{path, path}));
    // Indexes count from 0: with two entries, 1 is the last, and 2 and -1 lie just outside and
    // give no value instead of a wrong one.
    EXPECT_EQ(job.GetSource(1), path);
    EXPECT_EQ(job.GetSource(2), std::nullopt);
    EXPECT_EQ(job.GetSource(-1), std::nullopt);
}

TEST_F(JobFixture, AFileAnotherProcessHoldsOpenForWritingIsRefusedUntilItIsClosed)
{
    const std::string path = dir.File("busy.avi");
    struct Case {
        int flags;
        bool accepted;
    } cases[] = {{O_WRONLY, false}, {O_RDWR, false}, {O_RDONLY, true}};
    for (const Case& c : cases) {
        // The file is held by another process, not by a second descriptor in this one. Holding
        // must be confirmed first, or AddSource could look before the child has opened the file
        // and accept it for the wrong reason.
        CHoldingChild child(path, c.flags);
        ASSERT_TRUE(child.Holding());
        EXPECT_EQ(job.AddSource(path), c.accepted) << c.flags;
        child.Release();
        // Accepted after release even though the reading case already listed or will list the same
        // path: duplicates are allowed.
        EXPECT_TRUE(job.AddSource(path)) << c.flags;
    }
}

TEST_F(JobFixture, TheProcScanFindsAWriterOfTheSameFileOnly)
{
    const std::string path = dir.File("busy.avi");
    const std::string other = dir.File("other.avi");
    // The scan is asked by device and inode, not by path. The cases narrow it down: nobody, a
    // reader of this file, a writer of another file on the same scratch directory, and last a
    // writer of this very file.
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_FALSE(ProcessHoldsForWriting(st.st_dev, st.st_ino));
    {
        CHoldingChild reader(path, O_RDONLY);
        ASSERT_TRUE(reader.Holding());
        EXPECT_FALSE(ProcessHoldsForWriting(st.st_dev, st.st_ino));
    }
    {
        CHoldingChild writer(other, O_WRONLY);
        ASSERT_TRUE(writer.Holding());
        EXPECT_FALSE(ProcessHoldsForWriting(st.st_dev, st.st_ino));
    }
    CHoldingChild writer(path, O_WRONLY);
    ASSERT_TRUE(writer.Holding());
    EXPECT_TRUE(ProcessHoldsForWriting(st.st_dev, st.st_ino));
    writer.Release();
    EXPECT_FALSE(ProcessHoldsForWriting(st.st_dev, st.st_ino));
}

TEST_F(JobFixture, ATargetRootMustBeAnExistingDirectoryAndGetsAFinalSlash)
{
    const std::string out = dir.Dir("out");
    const std::string file = dir.File("file.avi");
    // The cases run in order on one job, so a refused path must leave the root set by the accepted
    // ones before it. A slash is added only when it is missing: out and out/ both give out/, and /
    // stays as it is.
    struct Case {
        std::string path;
        bool accepted;
        std::string root;  // targetRoot afterwards
    } cases[] = {
        {out, true, out + "/"},      {out + "/", true, out + "/"}, {dir / "missing", false, out + "/"},
        {file, false, out + "/"},    {"", false, out + "/"},       {"/", true, "/"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(job.SetTargetRoot(c.path), c.accepted) << c.path;
        EXPECT_EQ(job.targetRoot, c.root) << c.path;
    }
}

TEST_F(JobFixture, IsDirectoryWantsSearchPermissionAndLeavesTheCurrentDirectory)
{
    const std::filesystem::path before = std::filesystem::current_path();
    EXPECT_TRUE(CConversionJob::IsDirectory(dir.Path()));
    EXPECT_EQ(std::filesystem::current_path(), before);
    // Placed after the checks that hold for every user, so that they still run as root. Mode 0600
    // lets the owner list the directory but not enter it.
    if (::geteuid() == 0) GTEST_SKIP() << "running as root: permission bits do not refuse entering";
    EXPECT_FALSE(CConversionJob::IsDirectory(dir.Dir("closed", 0600)));
}

TEST_F(JobFixture, ProbeSourceKeepsTheDescriptionAndFlagsOfWhatProbed)
{
    ASSERT_TRUE(job.AddSource(DvSource("kdv.avi")));
    ASSERT_TRUE(job.ProbeSource(0));
    EXPECT_EQ(job.sourceFlags, SourceFlags::Kdv);
    EXPECT_EQ(job.sourceDescription, "Korvast DV AVI (PAL)\r\nTotal Data Size <= 1GB\r\n");
    EXPECT_FALSE(engine.Graph().Filters().empty());

    // An index past the end fails and empties the graph, yet the flags of the last good probe
    // stay: the graph and the stored description do not change together.
    EXPECT_FALSE(job.ProbeSource(1));  // with one source
    EXPECT_TRUE(engine.Graph().Filters().empty());
    EXPECT_EQ(job.sourceFlags, SourceFlags::Kdv);

    // A file that is an AVI by name only: the probe fails and the old description stays.
    ASSERT_TRUE(job.AddSource(dir.File("fake.avi", "not a RIFF file")));
    EXPECT_FALSE(job.ProbeSource(1));
    EXPECT_EQ(job.sourceFlags, SourceFlags::Kdv);
    EXPECT_FALSE(job.sourceDescription.empty());
}

TEST_F(JobFixture, ForgetAndClearEmptyTheProbeResultAndClearingEmptiesTheGraph)
{
    ASSERT_TRUE(job.AddSource(DvSource("a.avi", "dvsd")));
    ASSERT_TRUE(job.ProbeSource(0));
    job.ForgetSourceInfo();  // one source: kept
    EXPECT_EQ(job.sourceFlags, SourceFlags::Msdv);
    // The same path again makes two sources, which is what lets ForgetSourceInfo drop the result
    // it kept a moment ago with one.
    ASSERT_TRUE(job.AddSource(job.sources[0]));
    job.ForgetSourceInfo();
    EXPECT_EQ(job.sourceFlags, 0u);
    EXPECT_EQ(job.sourceDescription, "");

    ASSERT_TRUE(job.ProbeSource(0));
    // Set to values that differ from a new job's, to show that ClearSources drops the sources and
    // what was probed from them but leaves the user's target settings.
    job.targetPath = "/out/x.avi";
    job.targetRoot = "/out/";
    job.format = MsdvAvi2;
    job.suffix = "-MSDV";
    job.ClearSources();
    EXPECT_TRUE(job.sources.empty());
    EXPECT_EQ(job.sourceFlags, 0u);
    EXPECT_EQ(job.sourceDescription, "");
    EXPECT_TRUE(engine.Graph().Filters().empty());
    EXPECT_EQ(job.targetPath, "/out/x.avi");
    EXPECT_EQ(job.targetRoot, "/out/");
    EXPECT_EQ(job.format, MsdvAvi2);
    EXPECT_EQ(job.suffix, "-MSDV");
}

TEST_F(JobFixture, DestroyingTheJobClearsTheGraph)
{
    {
        // A second job on the same engine, in its own block, so that its destructor runs before
        // the last check while the engine lives on.
        CConversionJob probed(engine);
        ASSERT_TRUE(probed.AddSource(DvSource("a.avi")));
        ASSERT_TRUE(probed.ProbeSource(0));
        EXPECT_FALSE(engine.Graph().Filters().empty());
    }
    EXPECT_TRUE(engine.Graph().Filters().empty());
}

TEST_F(JobFixture, ConvertSourceAtShowsItsNumberProbesNamesAndConverts)
{
    const std::string out = dir.Dir("out");
    ASSERT_TRUE(job.AddSource(DvSource("first.avi")));
    ASSERT_TRUE(job.AddSource(DvSource("second.avi", "dvsd")));
    ASSERT_TRUE(job.SetTargetRoot(out));
    // The target's name is built from job.suffix, not from the format passed to ConvertSourceAt,
    // so the two are set to match; the file expected below carries this suffix.
    job.suffix = kTargetSuffixes[MsdvAvi2];
    CSourceNames progress;
    EXPECT_EQ(job.ConvertSourceAt(1, MsdvAvi2, false, &progress), Success);
    // The first snapshot names the source before anything was probed; every later one does too.
    ASSERT_GE(progress.shown.size(), 2u);
    EXPECT_FALSE(progress.shown.front().timed);
    for (const ProgressSnapshot& s : progress.shown) {
        // The index passed was 1; the display counts from 1 and so shows 2 of 2.
        EXPECT_EQ(s.source, 2);
        EXPECT_EQ(s.sourceCount, 2);
        EXPECT_EQ(s.sourcePath, job.sources[1]);
    }
    EXPECT_EQ(progress.shown.back().percent, 100);
    EXPECT_TRUE(std::filesystem::exists(out + "/second-MSDV(AVI2).avi"));

    // Index 2 is past the end while there are two sources. The file added next makes the same
    // index valid, and the second failure then comes from the probe, after the display was told
    // which source it was.
    EXPECT_EQ(job.ConvertSourceAt(2, MsdvAvi2, false, &progress), Failed);
    ASSERT_TRUE(job.AddSource(dir.File("fake.avi", "not a RIFF file")));
    EXPECT_EQ(job.ConvertSourceAt(2, MsdvAvi2, false, &progress), Failed);
    EXPECT_EQ(progress.shown.back().sourcePath, job.sources[2]);
}

TEST_F(JobFixture, ConvertTargetConvertsTheProbedSourceToTheGivenPath)
{
    ASSERT_TRUE(job.AddSource(DvSource("a.avi")));
    ASSERT_TRUE(job.ProbeSource(0));
    const std::string target = dir / "a-MSDV.avi";
    EXPECT_EQ(job.ConvertTarget(target, MsdvAvi1, false, nullptr), Success);
    // A PAL DV frame is 144000 bytes, so five take 720000; the file must be larger, as the AVI
    // structure comes on top. The null progress display shows that a conversion runs without one.
    EXPECT_GT(std::filesystem::file_size(target), 5u * 144000u);
}

}  // namespace
