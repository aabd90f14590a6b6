// Absolute paths, where a record's segment file is looked for, and the segment-file check on its own:
// the name rule, the chain of frame chunks, and what verifying the chain costs in reads.
#include "filter/SegmentFileCheck.h"
#include "filter/SegmentResolver.h"
#include "platform/system/Paths.h"
#include "resources/StringTable.h"
#include "tests/filter/FilterTestSupport.h"
#include "tests/support/MemoryByteStream.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

using namespace filtertest;

// The directory as the kernel names it, which is what AbsolutePath gives for one that exists.
std::string Real(const std::string& path)
{
    // With a caller's buffer realpath allocates nothing, so nothing has to be freed. It fails for
    // a path that does not exist, and the result is then empty, hence the assertion in the test
    // that builds its expectations on it.
    char buffer[PATH_MAX];
    return ::realpath(path.c_str(), buffer) ? std::string(buffer) : std::string();
}

TEST(AbsolutePath, RelativeNamesGoAgainstTheWorkingDirectoryAndDotsGo)
{
    CScratchDir dir("absolute");
    std::filesystem::create_directories(dir / "real/sub");
    std::filesystem::create_directory_symlink(dir / "real", dir / "link");
    // Expected paths start from the resolved name, since the scratch directory may itself be
    // reached through a link and would then differ from what the kernel reports.
    const std::string real = Real(dir / "real");
    ASSERT_FALSE(real.empty());
    // Declared after the scratch directory and so destroyed before it.
    CWorkingDirectory cwd(dir / "real");
    // Three edges stand out: ".." at the root stays at the root, a trailing slash survives ("sub/"
    // keeps it, while "sub/.." ends without one), and an empty path stays empty instead of
    // becoming the working directory.
    const struct Case {
        std::string path;
        std::string expected;
    } cases[] = {
        {"clip.avi", real + "/clip.avi"},
        {"./clip.avi", real + "/clip.avi"},
        {"sub/../clip.avi", real + "/clip.avi"},
        {"sub//./clip.avi", real + "/sub/clip.avi"},
        {"../link/sub/clip.avi", real + "/sub/clip.avi"},  // through the link, as the kernel names it
        {dir / "link/clip.avi", real + "/clip.avi"},
        {"missing/../clip.avi", real + "/clip.avi"},  // lexically, where a directory is not there
        {"missing/a/./../b//clip.avi", real + "/missing/b/clip.avi"},
        {"/nowhere//at/../all/clip.avi", "/nowhere/all/clip.avi"},
        {"/../../clip.avi", "/clip.avi"},
        {"/clip.avi", "/clip.avi"},
        {"sub/..", real},
        {"sub/", real + "/sub/"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(AbsolutePath(c.path), c.expected) << c.path;
}

TEST(SegmentResolver, ANameIsTakenAsWrittenThenBesideTheReference)
{
    CScratchDir dir("resolve");
    std::filesystem::create_directories(dir / "ref/sub");
    std::filesystem::create_directories(dir / "elsewhere");
    const std::string ref = Real(dir / "ref");
    // clip.000 exists both beside the reference and elsewhere, own.000 only elsewhere, and
    // deep.000 only in a subdirectory of the reference's directory. This tells apart a name found
    // as written from one found by its last component.
    for (const std::string& file :
         {ref + "/clip.000", ref + "/sub/deep.000", dir / "elsewhere/clip.000", dir / "elsewhere/own.000"})
        Save(file, {1});
    // No file is created under this name: only its directory matters to the lookup.
    const std::string reference = ref + "/clip.avi";
    // Each case runs from a working directory that holds a file of every name, which must never be taken.
    const std::string cwd = dir / "cwd";
    std::filesystem::create_directories(cwd + "/sub");
    for (const char* decoy : {"clip.000", "sub/deep.000", "gone.000", "own.000"}) Save(cwd + "/" + decoy, {2});
    CWorkingDirectory inCwd(cwd);
    // A relative name is tried under the reference's directory with its own subdirectories, then
    // by its last component: other/clip.000 is not there, so ref/clip.000 is the answer.
    // Subdirectories are not searched, so /moved/away/deep.000 does not find ref/sub/deep.000. A
    // backslash is an ordinary character here, which makes the D: name one long relative
    // component. Without a reference a relative name gives an empty result, not a file from the
    // working directory.
    const struct Case {
        std::string name;
        std::string reference;
        std::string expected;
    } cases[] = {
        {dir / "elsewhere/own.000", reference, dir / "elsewhere/own.000"},
        {dir / "elsewhere/clip.000", reference,
         dir / "elsewhere/clip.000"},  // there: the same name beside is not wanted
        {"clip.000", reference, ref + "/clip.000"},
        {"sub/deep.000", reference, ref + "/sub/deep.000"},
        {"./sub/../clip.000", reference, ref + "/clip.000"},
        {"/moved/away/clip.000", reference, ref + "/clip.000"},
        {"/moved/away/deep.000", reference, "/moved/away/deep.000"},  // not beside either: missing
        {"other/clip.000", reference, ref + "/clip.000"},
        {"gone.000", reference, ref + "/gone.000"},
        {"D:\\video\\clip.000", reference, ref + "/D:\\video\\clip.000"},
        {"clip.000", "clip.avi",
         Real(cwd) + "/clip.000"},  // a reference named relatively lies in the working directory
        {"clip.000", "", ""},
        {"/moved/away/clip.000", "", "/moved/away/clip.000"},
        {"", reference, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ResolveSegmentFile(c.name, c.reference), c.expected) << c.name << " of " << c.reference;
}

TEST(SegmentFileCheck, ANameMustEndInAtLeastThreeDigits)
{
    // Only the last three characters of the whole path decide. No dot is needed (clip123), digits
    // in a directory name do not count, and a trailing slash refuses the name. "0x00" fails
    // because its last three characters are "x00".
    const std::pair<const char*, bool> cases[] = {
        {"/v/clip.000", true},   {"/v/clip.1000", true},     {"clip123", true},       {"/v/000", true},
        {"/v/clip.00", false},   {"/v/clip.avi", false},     {"/v/style.css", false}, {"/v/clip.000.bak", false},
        {"/v/clip.000/", false}, {"/v/seg.000/clip", false}, {"/v/clip.0x00", false}, {"", false},
    };
    for (const auto& [name, segment] : cases) EXPECT_EQ(CSegmentFileCheck::HasSegmentName(name), segment) << name;
}

// Counts the reads that reach the bytes.
class CCountingSource final : public IByteSource {
public:
    explicit CCountingSource(std::vector<uint8_t> bytes) : m_bytes(std::move(bytes)) {}
    int64_t Length() const override { return m_bytes.Length(); }
    bool ReadAt(int64_t offset, void* buf, size_t n) override
    {
        // Counted before the read is forwarded, so a read that fails counts as well.
        ++reads;
        return m_bytes.ReadAt(offset, buf, n);
    }
    int reads = 0;

private:
    CMemoryByteSource m_bytes;
};

constexpr uint32_t kFrame = 48;
// A chunk is an 8-byte header, four of id and four of little-endian size, followed by the frame.
// Chunk k of an unbroken chain therefore starts at k * 56.
constexpr uint32_t kChunk = kFrame + 8;

TEST(SegmentFileCheck, ChunksMustBeWholeFramesOnTheChainFromTheStart)
{
    using V = CSegmentFileCheck::Verdict;
    const std::vector<uint8_t> frame = Pattern(kFrame, 1);
    // A fake frame chunk inside the data of a real one, as a crafted record would point at.
    std::vector<uint8_t> hiding = frame;
    // The frame's data begins at file offset 8, so this id lands at 16 and its size at 20, forming
    // a header that looks right at an offset that is no multiple of 56.
    std::memcpy(hiding.data() + 8, "00dc", 4);
    WriteLe32(hiding.data() + 12, kFrame);
    const struct Case {
        const char* what;
        std::vector<uint8_t> file;
        uint32_t offset;
        V verdict;
        // Stays 0 for each refusal here, even where the first chunk is good: an offset past the
        // end is refused before any part of the chain is verified.
        int64_t verifiedEnd;
    } cases[] = {
        {"first chunk", SegmentBytes({{"00db", frame}}), 0, V::Passed, kChunk},
        {"00dc after 00db", SegmentBytes({{"00db", frame}, {"00dc", frame}}), kChunk, V::Passed, 2 * kChunk},
        {"another stream's chunk first", SegmentBytes({{"01wb", frame}, {"00db", frame}}), kChunk, V::NotAFrameChunk,
         0},
        {"a short chunk before", SegmentBytes({{"00db", Pattern(kFrame - 4, 1)}, {"00db", frame}}), kChunk - 4,
         V::OffTheChain, 0},
        {"chunk one byte too long", SegmentBytes({{"00db", Pattern(kFrame + 1, 1)}}), 0, V::NotAFrameChunk, 0},
        {"chunk one byte too short", SegmentBytes({{"00db", Pattern(kFrame - 1, 1)}, {"00db", frame}}), 0,
         V::NotAFrameChunk, 0},
        {"a chunk hidden in a frame", SegmentBytes({{"00db", hiding}}), 16, V::OffTheChain, 0},
        {"chunk past the end",
         [&] {
             // Two chunks take 112 bytes. With 111 left, the second still has its whole header and
             // lacks just the last byte of its frame.
             std::vector<uint8_t> cut = SegmentBytes({{"00db", frame}, {"00db", frame}});
             cut.pop_back();
             return cut;
         }(),
         kChunk, V::PastTheEnd, 0},
        {"at the end of the file", SegmentBytes({{"00db", frame}}), kChunk, V::PastTheEnd, 0},
        {"far past the end", SegmentBytes({{"00db", frame}}), 0xFFFFFFF0u - 0xFFFFFFF0u % kChunk, V::PastTheEnd, 0},
        {"text holding 00dc",
         [] {
             std::string css = "a { color: #ff00dc; }";
             // Padded to two chunks' length so that offset 0 lies well inside the file and the
             // refusal comes from the header, not from the size.
             css.resize(kChunk * 2, ' ');
             return std::vector<uint8_t>(css.begin(), css.end());
         }(),
         0, V::NotAFrameChunk, 0},
        {"a RIFF file", SegmentBytes({{"RIFF", Pattern(kFrame, 3)}}), 0, V::NotAFrameChunk, 0},
    };
    for (const Case& c : cases) {
        // A new source and a new check for each case, as the verified end carries over between
        // calls on the same check.
        CCountingSource file(c.file);
        CSegmentFileCheck check;
        check.Start(file.Length(), kFrame);
        EXPECT_EQ(check.Check(file, c.offset), c.verdict) << c.what;
        EXPECT_EQ(check.VerifiedEnd(), c.verifiedEnd) << c.what;
        EXPECT_EQ(check.Reason().Empty(), c.verdict == V::Passed) << c.what << ": " << Render(check.Reason());
    }
}

TEST(SegmentFileCheck, TheChainIsVerifiedOnceAndOnlyAsFarAsTheRecordsReach)
{
    using V = CSegmentFileCheck::Verdict;
    std::vector<Chunk> chunks;
    for (int k = 0; k < 10; ++k) chunks.push_back({k % 2 ? "00dc" : "00db", Pattern(kFrame, static_cast<uint8_t>(k))});
    // Only the id changes. The chunk keeps its size, so chunks 8 and 9 still lie where whole
    // frames would and are refused solely because the walk cannot get past 7 * 56 = 392.
    chunks[7].id = "JUNK";
    CCountingSource file(SegmentBytes(chunks));
    CSegmentFileCheck check;
    check.Start(file.Length(), kFrame);
    // The steps share one check, so their order matters. After chunks 0 to 2 the verified end is
    // 168; asking for 5 reads headers 3, 4 and 5 and moves it to 336. Asking for 8 reads 6, which
    // passes, and 7, which does not. Asking for 9 then costs one read, because the walk resumes at
    // the verified end and meets 7 again.
    const struct Step {
        uint32_t chunk;
        V verdict;
        int reads;  // header reads this step costs
    } steps[] = {
        {0, V::Passed, 1}, {1, V::Passed, 1},         {2, V::Passed, 1},  // in file order: each its own header only
        {0, V::Passed, 0}, {2, V::Passed, 0},                             // behind the verified end: nothing
        {5, V::Passed, 3},                                                // a jump reads the headers it passes over
        {3, V::Passed, 0}, {8, V::NotAFrameChunk, 2},                     // the chain breaks at 7, before 8
        {6, V::Passed, 0}, {9, V::NotAFrameChunk, 1},                     // and stays broken there
    };
    for (const Step& s : steps) {
        const int before = file.reads;
        EXPECT_EQ(check.Check(file, s.chunk * kChunk), s.verdict) << s.chunk;
        EXPECT_EQ(file.reads - before, s.reads) << s.chunk;
    }
    EXPECT_EQ(check.VerifiedEnd(), 7 * kChunk);
    // The last step asked for chunk 9, at 504, yet the reason must give the offset and id of the
    // chunk that broke the chain, 392 and JUNK.
    const std::string reason = Render(check.Reason(), Language::English);
    EXPECT_NE(reason.find(std::to_string(7 * kChunk)), std::string::npos) << reason;
    EXPECT_NE(reason.find("\"JUNK\""), std::string::npos) << reason;
}

}  // namespace
