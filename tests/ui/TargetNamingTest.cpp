// Target naming: the path helpers, the suffix table, numbering of existing names, the fallback to the
// temporary directory, and names under a target root.
#include "job/TargetNaming.h"
#include "filter/ReferenceRecord.h"
#include "job/ConversionJob.h"
#include "tests/support/FakeVolumeServices.h"
#include "tests/ui/TestFiles.h"

#include <gtest/gtest.h>

#include <set>

namespace {

// Typed as an optional string rather than std::nullopt, so it can stand directly in the
// comparisons with the helpers' results.
const std::optional<std::string> kNothing = std::nullopt;

TEST(PathHelpers, TakeTheTextAfterTheLastMarkOrGiveNothing)
{
    // FileNamePart and DirectoryPart look for the last "/", ExtensionPart for the last "." of the
    // whole path. So "/dir.old/clip" has the extension "old/clip", and a bare "clip.avi" has no
    // file name part because it has no slash. Nothing after the mark gives nullopt, not an empty
    // string.
    struct Case {
        std::string path;
        std::optional<std::string> fileName;
        std::optional<std::string> extension;
        std::optional<std::string> directory;
    } cases[] = {
        {"/video/clip.avi", "clip.avi", "avi", "/video/"},
        {"/video/", kNothing, kNothing, "/video/"},
        {"clip.avi", kNothing, "avi", kNothing},
        {"/video/clip.", "clip.", kNothing, "/video/"},
        {"/dir.old/clip", "clip", "old/clip", "/dir.old/"},
        {"", kNothing, kNothing, kNothing},
        {"/", kNothing, kNothing, "/"},
        {"a\\b.avi", kNothing, "avi", kNothing},  // a backslash is an ordinary character
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FileNamePart(c.path), c.fileName) << c.path;
        EXPECT_EQ(ExtensionPart(c.path), c.extension) << c.path;
        EXPECT_EQ(DirectoryPart(c.path), c.directory) << c.path;
    }
}

TEST(PathHelpers, SplitAndJoinAreInverse)
{
    // SplitPath, unlike ExtensionPart, looks for the dot only after the last slash, so
    // "/dir.old/clip" has no extension here. The extension keeps its dot, and missing parts are
    // empty strings.
    struct Case {
        std::string path, directory, fileName, extension;
    } cases[] = {
        {"/video/clip.avi", "/video/", "clip", ".avi"}, {"/video/clip-KDV.avi-01", "/video/", "clip-KDV", ".avi-01"},
        {"/dir.old/clip", "/dir.old/", "clip", ""},     {"clip", "", "clip", ""},
        {"/a/.avi", "/a/", "", ".avi"},                 {"/a/b.c.d", "/a/", "b.c", ".d"},
    };
    for (const Case& c : cases) {
        const PathParts p = SplitPath(c.path);
        EXPECT_EQ(p.directory, c.directory) << c.path;
        EXPECT_EQ(p.fileName, c.fileName) << c.path;
        EXPECT_EQ(p.extension, c.extension) << c.path;
        // The separators stay with the parts, which is why joining them restores the path exactly,
        // even for "clip" and "/a/.avi".
        EXPECT_EQ(JoinPath(p.directory, p.fileName, p.extension), c.path);
    }
    // JoinPath supplies a slash or a dot that the parts lack; the cases above show that it does
    // not double one already there.
    EXPECT_EQ(JoinPath("/a", "b", "avi"), "/a/b.avi");
}

TEST(SuffixTable, OneSuffixPerFormat)
{
    const std::string expected[] = {"-KDV", "-KDV(Ref)", "-KDV(AVI2)", "-MSDV", "-MSDV(AVI2)"};
    // The format value is used directly as the index, so the order of the enumerators and the
    // order of the table must change together.
    for (int f = KdvAvi1; f <= MsdvAvi2; ++f) EXPECT_EQ(kTargetSuffixes[f], expected[f]);
}

TEST(TemporaryDirectory, IsTmpdirWithAFinalSlashElseTmp)
{
    struct Case {
        std::optional<std::string> tmpdir;
        // An empty TMPDIR counts as unset, and a slash already at the end is not doubled.
        std::string expected;
    } cases[] = {{"/var/tmp", "/var/tmp/"}, {"/var/tmp/", "/var/tmp/"}, {"", "/tmp/"}, {std::nullopt, "/tmp/"}};
    for (const Case& c : cases) {
        CScopedEnv env("TMPDIR", c.tmpdir);
        EXPECT_EQ(TemporaryDirectory(), c.expected);
    }
}

// Each test gets its own empty directory, removed afterwards, so names taken in one test cannot
// cause numbering in another.
struct NamingFixture : testing::Test {
    CScratchDir dir;
    void SetUp() override { ASSERT_TRUE(dir.Ok()); }
};

TEST_F(NamingFixture, NamesCarryTheSuffixBeforeTheExtensionAndKeepTheSourcesSpelling)
{
    // Only the last dot separates the extension ("a.b.avi"), and a "%" in a name is plain text.
    // ".AVI" keeps its capitals, while ".dv" and ".DIF" are recognised in either case and become a
    // lower-case ".avi".
    struct Case {
        std::string source, suffix, target;
    } cases[] = {
        {"clip.avi", "-KDV", "clip-KDV.avi"},
        {"CLIP.AVI", "-MSDV(AVI2)", "CLIP-MSDV(AVI2).AVI"},
        {"100% clip.avi", "-MSDV", "100% clip-MSDV.avi"},
        {"clip", "-KDV(Ref)", "clip-KDV(Ref)"},
        {"a.b.avi", "-KDV", "a.b-KDV.avi"},
        // A raw DV source makes an AVI target.
        {"tape.dv", "-MSDV", "tape-MSDV.avi"},
        {"TAPE.DIF", "-KDV", "TAPE-KDV.avi"},
    };
    // The sources are never created, so the target name is worked out from the path alone and does
    // not need an existing source.
    for (const Case& c : cases) EXPECT_EQ(MakeTargetName(dir / c.source, c.suffix), dir / c.target) << c.source;
    // The test creation leaves nothing behind.
    EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
}

// Numbers go before the extension, so a numbered target is still an ".avi" file that an "AVI Files
// (*.avi)" filter lists, and the segment files of a numbered reference target are named after it.
TEST_F(NamingFixture, ExistingNamesAreNumberedBeforeTheExtensionWithTwoDigitsThenThree)
{
    dir.File("clip-KDV.avi", "keep");
    EXPECT_EQ(MakeTargetName(dir / "clip.avi", "-KDV"), dir / "clip-KDV-01.avi");
    dir.File("clip-KDV-01.avi");
    EXPECT_EQ(MakeTargetName(dir / "clip.avi", "-KDV"), dir / "clip-KDV-02.avi");
    for (int k = 2; k <= 99; ++k) dir.File("clip-KDV-" + std::string(k < 10 ? "0" : "") + std::to_string(k) + ".avi");
    EXPECT_EQ(MakeTargetName(dir / "clip.avi", "-KDV"), dir / "clip-KDV-100.avi");
    // An existing name is never opened for writing.
    EXPECT_EQ(std::filesystem::file_size(dir / "clip-KDV.avi"), 4u);
    // The name tested is the one with its extension: a file that lacks it takes nothing.
    dir.File("tape-MSDV.avi");
    dir.File("tape-MSDV-01");
    EXPECT_EQ(MakeTargetName(dir / "tape.dv", "-MSDV"), dir / "tape-MSDV-01.avi");
    // The source's spelling of the extension, and none for a name without one.
    dir.File("CLIP-KDV.AVI");
    EXPECT_EQ(MakeTargetName(dir / "CLIP.AVI", "-KDV"), dir / "CLIP-KDV-01.AVI");
    dir.File("bare-KDV");
    EXPECT_EQ(MakeTargetName(dir / "bare", "-KDV"), dir / "bare-KDV-01");
    // A dangling link is a present name too.
    ::symlink((dir / "nowhere").c_str(), (dir / "link-KDV.avi").c_str());
    EXPECT_EQ(MakeTargetName(dir / "link.avi", "-KDV"), dir / "link-KDV-01.avi");
    // A numbered reference target's segment files follow its name.
    dir.File("clip-KDV(Ref).avi");
    const std::string reference = MakeTargetName(dir / "clip.avi", "-KDV(Ref)");
    EXPECT_EQ(reference, dir / "clip-KDV(Ref)-01.avi");
    EXPECT_EQ(SegmentFileName(reference, 0), dir / "clip-KDV(Ref)-01.000");
    EXPECT_EQ(SegmentFileName(reference, 12), dir / "clip-KDV(Ref)-01.012");
}

TEST_F(NamingFixture, AnUncreatableNameMovesToTheTemporaryDirectoryWithTheSuffixTwice)
{
    const std::string temporary = dir.Dir("tmp");
    const std::string missing = dir / "missing";  // creation fails there, for root too
    struct Case {
        std::optional<std::string> tmpdir;
        std::string source, target;
        std::string tried = {};  // the name tried in vain in the temporary directory
    } cases[] = {
        {temporary, missing + "/clip.avi", temporary + "/clip-KDV-KDV.avi"},
        {temporary + "/", missing + "/clip.avi", temporary + "/clip-KDV-KDV.avi"},
        // The temporary directory is the unwritable one: the candidate comes back.
        {missing, missing + "/clip.avi", missing + "/clip-KDV.avi"},
        {missing + "/", missing + "/clip.avi", missing + "/clip-KDV.avi"},
        // Neither is writable: the name asked for comes back, so its failure names it, with the one tried.
        {dir / "gone", missing + "/clip.avi", missing + "/clip-KDV.avi", dir / "gone/clip-KDV-KDV.avi"},
        // A name too long for any directory.
        {temporary, dir / (std::string(248, 'n') + ".avi"), dir / (std::string(248, 'n') + "-KDV.avi"),
         temporary + "/" + std::string(248, 'n') + "-KDV-KDV.avi"},
    };
    for (const Case& c : cases) {
        CScopedEnv env("TMPDIR", c.tmpdir);
        const TargetName name = NameTarget(c.source, "-KDV");
        EXPECT_EQ(name.path, c.target) << c.source << " with TMPDIR " << *c.tmpdir;
        EXPECT_EQ(name.triedPath, c.tried) << c.source << " with TMPDIR " << *c.tmpdir;
        EXPECT_EQ(name.InTemporaryDirectory(), name.path.rfind(temporary, 0) == 0) << c.source;
    }
}

TEST_F(NamingFixture, ANumberedNameInAReadOnlyDirectoryKeepsItsNumberInTheTemporaryDirectory)
{
    if (::geteuid() == 0) GTEST_SKIP() << "running as root: permission bits do not refuse file creation";
    const std::string temporary = dir.Dir("tmp");
    const std::string locked = dir.Dir("locked");
    dir.File("locked/clip-KDV.avi");
    ::chmod(locked.c_str(), 0555);
    CScopedEnv env("TMPDIR", temporary);
    EXPECT_EQ(MakeTargetName(locked + "/clip.avi", "-KDV"), temporary + "/clip-KDV-KDV-01.avi");
    EXPECT_EQ(MakeTargetName(locked + "/other.avi", "-KDV"), temporary + "/other-KDV-KDV.avi");
}

// A directory where nobody, root included, can create a file (procfs) takes the same fallback, so this
// runs whoever runs the tests.
TEST_F(NamingFixture, ADirectoryThatTakesNoFilesSendsTheNameToTheTemporaryDirectory)
{
    const std::string temporary = dir.Dir("tmp");
    CScopedEnv env("TMPDIR", temporary);
    // The directory exists, unlike the missing one used above, so the fallback must come from the
    // failed creation and not from a check that the directory is there.
    EXPECT_EQ(MakeTargetName("/proc/self/clip.avi", "-KDV"), temporary + "/clip-KDV-KDV.avi");
}

// The order of the members matters: the engine is constructed from the volumes and ticks, and the
// job from the engine, so each must be declared after what it uses.
struct JobNamingFixture : NamingFixture {
    CFakeVolumeServices volumes;
    CSteadyTickSource ticks;
    CConversionEngine engine{volumes, ticks};
    CConversionJob job{engine};
};

TEST_F(JobNamingFixture, TargetsLieBesideTheirSourceOrUnderTheRootWithOrWithoutItsFinalSlash)
{
    const std::string out = dir.Dir("out");
    const std::string video = dir.Dir("video");
    job.sources = {video + "/clip.avi", video + "/other.AVI", "bare.avi"};
    job.suffix = kTargetSuffixes[KdvReference];
    EXPECT_EQ(job.TargetNameFor(0), video + "/clip-KDV(Ref).avi");
    EXPECT_EQ(job.AutoTargetName(), video + "/clip-KDV(Ref).avi");
    // With three sources the valid indexes are 0 to 2. One past the end and a negative index both
    // give nothing.
    EXPECT_EQ(job.TargetNameFor(3), kNothing);
    EXPECT_EQ(job.TargetNameFor(-1), kNothing);
    for (const std::string& root : {out, out + "/"}) {
        job.targetRoot = root;
        EXPECT_EQ(job.TargetNameFor(0), out + "/clip-KDV(Ref).avi") << root;
        EXPECT_EQ(job.TargetNameFor(1), out + "/other-KDV(Ref).AVI") << root;
        // A source named relative to the working directory is that directory's file (-r out bare.avi).
        EXPECT_EQ(job.TargetNameFor(2), out + "/bare-KDV(Ref).avi") << root;
    }
    // Names follow the suffix the job holds at the time.
    job.suffix = kTargetSuffixes[MsdvAvi1];
    // AutoTargetName, the name for the first source, follows the target root as well, which the
    // loop above left set to the "out" directory.
    EXPECT_EQ(job.AutoTargetName(), out + "/clip-MSDV.avi");
}

TEST_F(JobNamingFixture, TheDefaultRootIsTheFirstSourcesDirectory)
{
    // Without sources there is no directory to offer.
    EXPECT_EQ(job.DefaultTargetRoot(), kNothing);
    job.sources = {"bare.avi", "/video/b.avi"};
    // A bare file name has no directory part, so the working directory is given as "./". The
    // second source's "/video/" is not used in its place.
    EXPECT_EQ(job.DefaultTargetRoot(), "./");
    job.sources = {"/video/a.avi", "/other/b.avi"};
    EXPECT_EQ(job.DefaultTargetRoot(), "/video/");
}

}  // namespace
