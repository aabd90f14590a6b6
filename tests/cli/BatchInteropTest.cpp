// zelmar-convert checked with ffmpeg's tools: a DV AVI made by ffmpeg's encoder keeps every video packet
// and its whole audio through the tool, and a target cancelled in the middle reads back as far as it
// was written.
#include "tests/cli/CliProcess.h"
#include "tests/cli/CliTestSupport.h"
#include "tests/interop/InteropSupport.h"

#include "resources/ResourceIds.h"

using namespace cli;

namespace {

// The per-packet hashes of a stream, without the header lines (which name the codec).
std::string PacketHashes(const std::string& path, const char* map)
{
    // The packets are copied, not decoded, so framemd5 hashes the stored bytes and gives one line
    // per packet. A lost, added or altered packet therefore changes the text. With -nostdin ffmpeg
    // leaves the test's standard input alone.
    const auto [status, text] =
        Capture("ffmpeg -v error -nostdin -i " + Quote(path) + " -map " + map + " -c copy -f framemd5 -");
    // The failure text carries the path, so a failure on the source and one on a target give
    // different strings and can't pass as equal hashes.
    if (status != 0) return "ffmpeg failed on " + path;
    std::string hashes;
    for (const std::string& line : Lines(text))
        if (!line.empty() && line[0] != '#') hashes += line + "\n";
    return hashes;
}

// One hash over all the bytes of the stream, unlike PacketHashes: two files may cut the same audio
// into packets of different sizes and still agree.
std::string StreamHash(const std::string& path, const char* map)
{
    const auto [status, text] = Capture("ffmpeg -v error -nostdin -i " + Quote(path) + " -map " + map +
                                        " -c copy -f md5 -");
    return status == 0 ? text : "ffmpeg failed on " + path;
}

// A failed ffprobe gives an empty string, which matches none of the tags expected below.
std::string CodecTag(const std::string& path)
{
    const auto [status, text] = Capture("ffprobe -v error -select_streams v -show_entries stream=codec_tag_string "
                                        "-of csv=p=0 " + Quote(path));
    return status == 0 ? Lines(text).front() : "";
}

TEST(BatchInterop, TargetsOfAnFfmpegSourceKeepEveryPacket)
{
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg and ffprobe are needed";
    CScratchDir dir;
    const std::string source = dir / "clip.avi";
    ASSERT_EQ(Encode(kPal, 2, source), 0);
    const std::string video = PacketHashes(source, "0:v");
    const std::string audio = StreamHash(source, "0:a");
    // Both targets come from the same source, so only the codec tag may differ between them; the
    // video and audio hashes must equal the source's.
    struct Case {
        const char* format;
        const char* target;
        const char* tag;
    } cases[] = {{"4", "clip-MSDV(AVI2).avi", "dvsd"}, {"0", "clip-KDV.avi", "KDVC"}};
    for (const Case& c : cases) {
        CToolProcess tool({"--quiet", "-t", c.format, "clip.avi"}, dir.Path(), false);
        ASSERT_EQ(tool.Finish(), kBatchSucceeded) << tool.Err();
        EXPECT_EQ(tool.Out(), std::string(c.target) + "\n");
        const std::string target = dir / c.target;
        EXPECT_EQ(CodecTag(target), c.tag);
        EXPECT_EQ(PacketHashes(target, "0:v"), video) << c.target;
        EXPECT_EQ(StreamHash(target, "0:a"), audio) << c.target;
    }
}

// A conversion cancelled in the middle puts nothing in place: the older target of its name still reads
// back whole in another reader, and nothing half-written is left beside it.
TEST(BatchInterop, ACancelledConversionLeavesTheOlderTargetWhole)
{
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg and ffprobe are needed";
    CScratchDir dir;
    WriteSource(dir / "older.avi", SmallRecipe("dvsd", 3));
    CToolProcess older({"-t", "4", "-o", "target.avi", "older.avi"}, dir.Path(), false);
    ASSERT_EQ(older.Finish(), kBatchSucceeded) << older.Err();
    const std::string source = WriteReferenceAvi(
        dir / "clip.avi", SmallRecipe(), {{dir / "a.000", dir / "a.000", 5}, {"", dir / "lost.000", 5}});
    CToolProcess tool({"--replace", "-t", "4", "-o", "target.avi", source}, dir.Path(), true);
    ASSERT_TRUE(tool.WaitForError(MessageLine(res::kStrLocateQuestion) + " [y/N] ")) << tool.Err();
    tool.Signal(SIGTERM);
    EXPECT_EQ(tool.Finish(), kBatchFailed) << tool.Err();
    EXPECT_TRUE(HasLine(tool.Err(), MessageLine(res::kStrCancelled))) << tool.Err();
    EXPECT_TRUE(HasLine(tool.Err(), MessageLine(res::kStrNothingWritten))) << tool.Err();
    EXPECT_EQ(tool.Out(), "");
    EXPECT_EQ(CountVideoPackets(dir / "target.avi"), 3);
    EXPECT_EQ(LeftoverTemporaries(dir.Path()), 0);
}

}  // namespace
