// zelmar-convert --verify and --framemd5 where they must not pass quietly: a target changed between the
// conversion and its read-back fails the conversion, names the file and the first frame that differs, and
// keeps the sources --delete-sources would have deleted; a report that cannot be written is said, the
// conversion stands, and the exit status says a request was not carried out.
#include "tests/cli/CliTestSupport.h"

#include "engine/ConversionEngine.h"
#include "platform/media/AviParser.h"
#include "platform/system/File.h"
#include "resources/ResourceIds.h"
#include "resources/SystemErrors.h"

#include <sys/stat.h>

using namespace cli;

namespace {

// Where chunk index of stream lies in an AVI (its data), as the parser finds it; -1 when it does not.
int64_t ChunkOffset(const std::string& path, size_t stream, size_t index)
{
    CFile file;
    AviFileInfo info;
    if (!file.OpenRead(path) || ParseAvi(file, info) != AviParseStatus::Ok || stream >= info.streams.size() ||
        index >= info.streams[stream].chunks.size())
        return -1;
    return info.streams[stream].chunks[index].offset;
}

// Turns the bits of one byte of the file.
bool FlipByte(const std::string& path, int64_t at)
{
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return false;
    uint8_t b = 0;
    bool ok = at >= 0 && ::pread(fd, &b, 1, at) == 1;
    b = static_cast<uint8_t>(~b);
    ok = ok && ::pwrite(fd, &b, 1, at) == 1;
    ::close(fd);
    return ok;
}

// The verified line's words before its numbers.
std::string VerifiedStart()
{
    const std::string text = LoadString(res::kStrVerified);
    return "zelmar-convert: " + text.substr(0, text.find("%s"));
}

TEST(Fixity, ATargetChangedBeforeItsReadBackFailsNamingTheFirstFrameThatDiffers)
{
    struct Case {
        const char* name;
        const char* format;
        int parts;         // of a split target; 0: one file
        const char* file;  // the file changed, in the target's directory
        size_t stream;     // its chunk changed, or for a segment file (stream 9) its frame
        size_t index;
        const char* named;  // the file the message names
        int message;
        int frame;
    } cases[] = {
        {"a frame", "4", 0, "target.avi", 0, 3, "target.avi", res::kStrVerifyFrameDiffers, 3},
        {"audio", "0", 0, "target.avi", 1, 2, "target.avi", res::kStrVerifyAudioDiffers, 2},
        {"a frame of a part", "3", 3, "target_01.avi", 0, 1, "target_01.avi", res::kStrVerifyFrameDiffers, 1},
        {"a frame in a segment file", "1", 0, "target.000", 9, 4, "target.avi", res::kStrVerifyFrameDiffers, 4},
        {"a record", "1", 0, "target.avi", 0, 5, "target.avi", res::kStrVerifyFrameDiffers, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CScratchDir dir;
        const std::string source = WriteSource(dir / "clip.avi", SmallRecipe("dvsd", 9));
        ToolSetup setup;
        bool changed = false;
        setup.prepareEngine = [&](CConversionEngine& engine) {
            if (c.parts > 0) engine.SetPartDurations(3 * 400000, kAvi2PartDuration);
            engine.SetBeforeVerifying([&](const std::vector<FileIdentity>&) {
                const std::string file = dir / c.file;
                // A segment file holds its frames back to back, each behind an 8-byte chunk header.
                const int64_t at = c.stream == 9 ? int64_t{8} + static_cast<int64_t>(c.index) * (144000 + 8)
                                                 : ChunkOffset(file, c.stream, c.index);
                changed = FlipByte(file, at + 40);
            });
        };
        const ToolResult r = RunTool(
            {"--quiet", "--verify", "--yes", "--delete-sources", "-t", c.format, "-o", dir / "target.avi", source},
            setup);
        EXPECT_TRUE(changed);
        EXPECT_EQ(r.status, kBatchFailed) << r.err;
        EXPECT_TRUE(HasLine(r.err, MessageLine(res::kStrVerifyFailed))) << r.err;
        EXPECT_TRUE(HasLine(r.err, "zelmar-convert: " + dir / c.named + ": " +
                                       FormatString(c.message, std::to_string(c.frame))))
            << r.err;
        EXPECT_EQ(r.err.find(VerifiedStart()), std::string::npos) << r.err;
        // Nothing is deleted after a read-back that failed; the target stays for a look.
        EXPECT_TRUE(Exists(source));
        EXPECT_TRUE(Exists(dir / c.file));
    }
}

TEST(Fixity, AVerifiedConversionDeletesItsSourceAfterTheReadBack)
{
    CScratchDir dir;
    const std::string source = WriteSource(dir / "clip.avi", SmallRecipe("dvsd", 7));
    const ToolResult r =
        RunTool({"--quiet", "--verify", "--yes", "--delete-sources", "-t", "4", "-o", dir / "target.avi", source});
    EXPECT_EQ(r.status, kBatchSucceeded) << r.err;
    const std::vector<std::string> lines = Lines(r.err);
    const std::string verified = "zelmar-convert: " + FormatStrings(res::kStrVerified, {"7", std::to_string(7 * 7680)});
    const auto at = std::find(lines.begin(), lines.end(), verified);
    ASSERT_NE(at, lines.end()) << r.err;
    // Said before the conversion is reported done and its sources offered for deletion.
    EXPECT_LT(at - lines.begin(),
              std::find(lines.begin(), lines.end(), MessageLine(res::kStrConvertedOne)) - lines.begin());
    EXPECT_FALSE(Exists(source));
    EXPECT_TRUE(HoldsFrames(dir / "target.avi", fixture::Tv::Pal, 7));
}

TEST(Fixity, AReportThatCannotBeWrittenIsSaidAndTheConversionStands)
{
    struct Case {
        const char* name;
        bool directory;  // a directory at the report's name, else an older report
        int status;
    } cases[] = {
        {"a directory at its name", true, kBatchFailed},
        {"an older report, replaced as the target is", false, kBatchSucceeded},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CScratchDir dir;
        const std::string source = WriteSource(dir / "clip.avi", SmallRecipe("dvsd", 5));
        const std::string target = dir / "target.avi";
        const std::string report = CConversionEngine::FrameMd5Name(target);
        if (c.directory)
            ASSERT_EQ(::mkdir(report.c_str(), 0755), 0);
        else
            dir.File("target.avi.framemd5", "older\n");
        const ToolResult r = RunTool({"--quiet", "--framemd5", "--yes", "-t", "4", "-o", target, source});
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_TRUE(HoldsFrames(target, fixture::Tv::Pal, 5));
        EXPECT_TRUE(HasLine(r.err, MessageLine(res::kStrConvertedOne))) << r.err;
        struct stat st {};
        ASSERT_EQ(::lstat(report.c_str(), &st), 0);
        if (c.directory) {
            EXPECT_TRUE(S_ISDIR(st.st_mode));
            EXPECT_TRUE(HasLine(r.err, MessageLine(res::kStrFrameMd5NotWritten))) << r.err;
            EXPECT_TRUE(HasLine(r.err, "zelmar-convert: " + report + ": " + SystemErrorText(EISDIR))) << r.err;
            EXPECT_EQ(r.out, target + "\n");
        } else {
            EXPECT_TRUE(S_ISREG(st.st_mode));
            EXPECT_FALSE(HasLine(r.err, MessageLine(res::kStrFrameMd5NotWritten))) << r.err;
            EXPECT_EQ(r.out, target + "\n" + report + "\n");
        }
        EXPECT_EQ(LeftoverTemporaries(dir.Path()), 0);
    }
}

}  // namespace
