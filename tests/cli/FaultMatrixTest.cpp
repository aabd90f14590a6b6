// What zelmar-convert leaves on disk when things go wrong around a conversion: files that already exist,
// another program's hand on the file being written, a full disk, a cancel or a kill, a directory it may
// not write in. Each fault once, the tool as a child process in a directory of its own; each row says
// which files exist afterwards, what they hold, and whether the source is still there.
#include "tests/cli/CliProcess.h"
#include "tests/cli/CliTestSupport.h"

#include "resources/ResourceIds.h"

#include <chrono>
#include <functional>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>

using namespace cli;

namespace {

const std::vector<uint8_t> kOlder = {'o', 'l', 'd', 'e', 'r'};

void Save(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    EXPECT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    std::fclose(f);
}

// The temporary file a run is writing in dir, once it holds at least minBytes; "" when none comes
// within a bound.
std::string WaitForTemporary(const CScratchDir& dir, int64_t minBytes)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < until) {
        for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
            std::error_code ec;
            if (CStagedFiles::IsTemporaryName(entry.path().filename().string()) &&
                static_cast<int64_t>(std::filesystem::file_size(entry.path(), ec)) >= minBytes && !ec)
                return entry.path().string();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return {};
}

// A video-only PAL source whose frames last 50 s each: eight of them make an AVI 1 target of two parts
// (frames 0-5 and 6-7) without a gigabyte on disk.
std::string SlowSource(const std::string& path)
{
    fixture::Recipe recipe = SmallRecipe("dvsd", 8);
    recipe.audioRate = 0;
    std::vector<uint8_t> bytes = fixture::Build(recipe);
    for (size_t at = 0; at + 36 <= bytes.size(); ++at)
        if (ReadLe32(bytes.data() + at) == MakeFourcc("strh") &&
            ReadLe32(bytes.data() + at + 8) == MakeFourcc("vids")) {
            WriteLe32(bytes.data() + at + 8 + 20, 50);  // dwScale
            WriteLe32(bytes.data() + at + 8 + 24, 1);   // dwRate
            break;
        }
    Save(path, bytes);
    return path;
}

// A reference source whose second segment file was moved: the converter asks for it in the middle of the
// run, on the tool's terminal, and that question is the moment each fault strikes.
void MovedSegmentSource(const CScratchDir& dir)
{
    WriteReferenceAvi(dir / "clip.avi", SmallRecipe(),
                      {{dir / "a.000", dir / "a.000", 6}, {dir / "moved.000", dir / "lost.000", 4}});
}

// At the question: the tool is frozen while another program acts on the file it writes, then told
// where the moved segment file is, so the run goes on to its end.
std::function<void(CToolProcess&, const CScratchDir&)> WhileFrozen(std::function<void(const std::string&)> act,
                                                                   int64_t minBytes = 0)
{
    return [act = std::move(act), minBytes](CToolProcess& tool, const CScratchDir& dir) {
        const std::string temporary = WaitForTemporary(dir, minBytes);
        ASSERT_FALSE(temporary.empty()) << "no temporary file being written";
        tool.Signal(SIGSTOP);
        act(temporary);
        tool.Signal(SIGCONT);
        tool.Type("y\n");
        ASSERT_TRUE(tool.WaitForError("zelmar-convert: " + dir / "lost.000" + ": ")) << tool.Err();
        tool.Type(dir / "moved.000\n");
    };
}

void ExpectBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    EXPECT_EQ(ReadAll(path), bytes) << path;
}

// A source of 20 frames with audio whose audio stream's header is damaged.
fixture::Recipe Damaged(fixture::HeaderDamage damage)
{
    fixture::Recipe recipe = SmallRecipe("dvsd", 20);
    recipe.headerDamage = damage;
    recipe.headerStream = 1;
    return recipe;
}

// Every frame and every audio byte of the recipe's source reached the target.
void ExpectWhole(const std::string& target, const fixture::Recipe& recipe)
{
    EXPECT_TRUE(HoldsFrames(target, recipe.tv, recipe.frames));
    EXPECT_EQ(ReadTarget(target).audio, fixture::AudioBytes(recipe));
}

// A segment file of PAL frames first .. first + count - 1 of the fixture's pattern.
std::vector<uint8_t> SegmentOf(int first, int count)
{
    std::vector<uint8_t> bytes;
    for (int k = first; k < first + count; ++k) {
        const std::vector<uint8_t> frame = fixture::DifFrame(fixture::Tv::Pal, k);
        uint8_t header[8];
        WriteLe32(header, MakeFourcc("00db"));
        WriteLe32(header + 4, static_cast<uint32_t>(frame.size()));
        bytes.insert(bytes.end(), header, header + 8);
        bytes.insert(bytes.end(), frame.begin(), frame.end());
    }
    return bytes;
}

using Dir = const CScratchDir&;

// One fault: what is there before, how the tool is run, and what must be on disk after it.
struct FaultCase {
    const char* what;
    std::function<void(Dir)> setup;  // the sources and the files already there
    std::vector<std::string> args;
    int status;
    std::string out;                    // the files the tool lists as written; "{dir}" stands for the directory
    std::vector<std::string> errTexts;  // texts standard error holds
    std::function<void(Dir)> expect;    // what is on disk afterwards
    std::string cwd = {};               // the tool's working directory under the row's own, "" for that
    bool terminal = false;              // standard input is a terminal (the locate question is asked)
    std::function<void(CToolProcess&, Dir)> during = nullptr;  // once the locate question is asked
    std::function<void()> inChild = nullptr;
};

// A stream header damaged in one of the ways careless writers leave it: the audio is recovered from its
// chunks, every byte of it reaches the target, and the source may go.
FaultCase DamagedAudioHeader(const char* what, fixture::HeaderDamage damage)
{
    return {what,
            [damage](Dir d) { WriteSource(d / "a.avi", Damaged(damage)); },
            {"--yes", "--delete-sources", "-t", "4", "-o", "t.avi", "a.avi"},
            kBatchSucceeded,
            "t.avi\n",
            {"audio stream 1: header damaged, recovered as 48000 Hz 16-bit stereo PCM"},
            [damage](Dir d) {
                ExpectWhole(d / "t.avi", Damaged(damage));
                EXPECT_FALSE(Exists(d / "a.avi"));
            }};
}

TEST(FaultMatrix, NothingIsLostAndNothingIsReplacedUnasked)
{
    CScopedEnv english("LANGUAGE", std::string("en"));
    const std::string replace = MessageLine(res::kStrReplaceQuestion);
    const std::string failed = MessageLine(res::kStrConvertFailed);
    const std::string nothing = MessageLine(res::kStrNothingWritten);
    const FaultCase cases[] = {
        {"a crafted reference naming files that are no segment files",
         [](Dir d) {
             // A file whose first bytes even make a whole DV chunk, and a style sheet holding "00dc".
             Save(d / "notes.txt", SegmentOf(0, 2));
             Save(d / "style.css", {'#', 'f', 'f', '0', '0', 'd', 'c', ';'});
             WriteReferenceAvi(d / "clip.avi", SmallRecipe(), {{"", d / "notes.txt", 2}, {"", d / "style.css", 2}});
         },
         {"--yes", "--delete-sources", "-t", "4", "-o", "t.avi", "clip.avi"},
         kBatchFailed,
         "",
         {MessageLine(res::kStrFirstFilterError + 1), nothing, "notes.txt: "},
         [](Dir d) {
             ExpectBytes(d / "notes.txt", SegmentOf(0, 2));
             ExpectBytes(d / "style.css", {'#', 'f', 'f', '0', '0', 'd', 'c', ';'});
             EXPECT_TRUE(Exists(d / "clip.avi"));
             EXPECT_FALSE(Exists(d / "t.avi"));
         }},
        {"relative records read from another directory",
         [](Dir d) {
             d.Dir("ref");
             d.Dir("other");
             // The records name "clip.000" alone, as older files do; another folder has a file of that name.
             WriteReferenceAvi(d / "ref/clip.avi", SmallRecipe(), {{d / "ref/clip.000", "clip.000", 6}});
             Save(d / "other/clip.000", SegmentOf(100, 6));
         },
         {"--yes", "--delete-sources", "-t", "4", "-o", "../t.avi", "../ref/clip.avi"},
         kBatchSucceeded,
         "../t.avi\n",
         {MessageLine(res::kStrConvertedOne)},
         [](Dir d) {
             EXPECT_TRUE(HoldsFrames(d / "t.avi", fixture::Tv::Pal, 6));
             // The reference and its own segment file went; the other folder's file of that name stays.
             EXPECT_FALSE(Exists(d / "ref/clip.avi"));
             EXPECT_FALSE(Exists(d / "ref/clip.000"));
             ExpectBytes(d / "other/clip.000", SegmentOf(100, 6));
         },
         "other"},
        DamagedAudioHeader("an audio strf that runs past its list", fixture::HeaderDamage::StrfPastList),
        DamagedAudioHeader("a damaged audio strh id", fixture::HeaderDamage::StrhId),
        DamagedAudioHeader("an audio strl too small for its strf", fixture::HeaderDamage::StrlTooSmall),
        {"a flood of empty chunks",
         [](Dir d) {
             fixture::Recipe recipe = SmallRecipe("dvsd", 10);
             recipe.emptyFlood = 20000;
             recipe.floodAt = 5;
             WriteSource(d / "a.avi", recipe);
         },
         {"--delete-sources", "-t", "4", "-o", "t.avi", "a.avi"},
         kBatchSucceeded,
         "t.avi\n",
         {"20000 empty chunks from frame 5: a gap, not repeated"},
         [](Dir d) {
             // Ten real frames make a target of ten frames, not of 20,010.
             EXPECT_TRUE(HoldsFrames(d / "t.avi", fixture::Tv::Pal, 10));
             EXPECT_LT(std::filesystem::file_size(d / "t.avi"), 2u << 20);
             EXPECT_FALSE(Exists(d / "a.avi"));
         }},
        {"an existing segment file of a reference target",
         [](Dir d) {
             WriteSource(d / "a.avi", SmallRecipe("dvsd", 3));
             Save(d / "ref.000", kOlder);
         },
         {"--delete-sources", "-t", "1", "-o", "ref.avi", "a.avi"},
         kBatchFailed,
         "",
         {replace, "ref.000"},
         [](Dir d) {
             ExpectBytes(d / "ref.000", kOlder);
             EXPECT_FALSE(Exists(d / "ref.avi"));
             EXPECT_TRUE(Exists(d / "a.avi"));
         }},
        {"an existing later part of a split target",
         [](Dir d) {
             SlowSource(d / "k.avi");
             Save(d / "k-out_01.avi", kOlder);
         },
         {"--delete-sources", "-t", "3", "-o", "k-out.avi", "k.avi"},
         kBatchFailed,
         "",
         {replace + " k-out_01.avi"},
         [](Dir d) {
             ExpectBytes(d / "k-out_01.avi", kOlder);
             EXPECT_FALSE(Exists(d / "k-out_00.avi"));
             EXPECT_TRUE(Exists(d / "k.avi"));
         }},
        {"the same, replaced after --yes",
         [](Dir d) {
             SlowSource(d / "k.avi");
             Save(d / "k-out_01.avi", kOlder);
         },
         {"--yes", "-t", "3", "-o", "k-out.avi", "k.avi"},
         kBatchSucceeded,
         "k-out_00.avi\nk-out_01.avi\n",
         {replace + " k-out_01.avi"},
         [](Dir d) {
             EXPECT_EQ(ReadTarget(d / "k-out_00.avi").frames.size(), 6u);
             EXPECT_EQ(ReadTarget(d / "k-out_01.avi").frames.size(), 2u);
             EXPECT_TRUE(Exists(d / "k.avi"));
         }},
        {"the target removed while it is written",
         MovedSegmentSource,
         {"--delete-sources", "-t", "4", "-o", "t.avi", "clip.avi"},
         kBatchFailed,
         "",
         {failed, nothing, "t.avi: the file being written was removed by another program"},
         [](Dir d) {
             EXPECT_FALSE(Exists(d / "t.avi"));
             for (const char* kept : {"clip.avi", "a.000", "moved.000"}) EXPECT_TRUE(Exists(d / kept)) << kept;
         },
         {},
         true,
         WhileFrozen([](const std::string& t) { EXPECT_EQ(::unlink(t.c_str()), 0); })},
        {"the target emptied while it is written",
         MovedSegmentSource,
         {"--delete-sources", "-t", "4", "-o", "t.avi", "clip.avi"},
         kBatchFailed,
         "",
         {failed, nothing, "t.avi: the file being written was cut or emptied by another program"},
         [](Dir d) {
             EXPECT_FALSE(Exists(d / "t.avi"));
             for (const char* kept : {"clip.avi", "a.000", "moved.000"}) EXPECT_TRUE(Exists(d / kept)) << kept;
         },
         {},
         true,
         WhileFrozen([](const std::string& t) { EXPECT_EQ(::truncate(t.c_str(), 0), 0); }, 1)},
        {"the target replaced while it is written",
         MovedSegmentSource,
         {"--delete-sources", "-t", "4", "-o", "t.avi", "clip.avi"},
         kBatchFailed,
         "",
         {failed, nothing, "t.avi: the file being written was replaced by another program"},
         [](Dir d) {
             EXPECT_FALSE(Exists(d / "t.avi"));
             for (const char* kept : {"clip.avi", "a.000", "moved.000"}) EXPECT_TRUE(Exists(d / kept)) << kept;
             // The other program's file is its own, and stays where it put it.
             EXPECT_EQ(LeftoverTemporaries(d.Path()), 1);
             for (const auto& entry : std::filesystem::directory_iterator(d.Path()))
                 if (CStagedFiles::IsTemporaryName(entry.path().filename().string())) {
                     EXPECT_EQ(ReadAll(entry.path().string()), kOlder);
                     std::filesystem::remove(entry.path());
                 }
         },
         {},
         true,
         WhileFrozen([](const std::string& t) {
             Save(t + ".theirs", kOlder);
             EXPECT_EQ(::rename((t + ".theirs").c_str(), t.c_str()), 0);
         })},
        {"a replacement that cannot finish (file-size limit)",
         [](Dir d) {
             WriteSource(d / "a.avi", SmallRecipe("dvsd", 20));
             Save(d / "t.avi", kOlder);
         },
         {"--yes", "--delete-sources", "-t", "4", "-o", "t.avi", "a.avi"},
         kBatchFailed,
         "",
         {nothing, "t.avi: File too large"},
         [](Dir d) {
             ExpectBytes(d / "t.avi", kOlder);
             EXPECT_TRUE(Exists(d / "a.avi"));
         },
         {},
         false,
         nullptr,
         [] {
             rlimit limit{1 << 20, 1 << 20};
             ::setrlimit(RLIMIT_FSIZE, &limit);
         }},
        {"a cancel (SIGINT)",
         [](Dir d) {
             MovedSegmentSource(d);
             Save(d / "t.avi", kOlder);
         },
         {"--yes", "--delete-sources", "-t", "4", "-o", "t.avi", "clip.avi"},
         kBatchFailed,
         "",
         {MessageLine(res::kStrCancelled), nothing},
         [](Dir d) {
             ExpectBytes(d / "t.avi", kOlder);
             EXPECT_TRUE(Exists(d / "clip.avi"));
         },
         {},
         true,
         [](CToolProcess& tool, Dir) { tool.Signal(SIGINT); }},
        {"a kill (SIGKILL), then another run in the same directory",
         [](Dir d) {
             MovedSegmentSource(d);
             Save(d / "t.avi", kOlder);
             WriteSource(d / "b.avi", SmallRecipe("dvsd", 2));
         },
         {"--yes", "-t", "4", "-o", "t.avi", "clip.avi"},
         128 + SIGKILL,
         "",
         {},
         [](Dir d) {
             ExpectBytes(d / "t.avi", kOlder);
             EXPECT_TRUE(Exists(d / "clip.avi"));
             // The killed run's file lies under its temporary name until the next run there removes it.
             EXPECT_EQ(LeftoverTemporaries(d.Path()), 1);
             CToolProcess next({"-t", "4", "-o", "b2.avi", "b.avi"}, d.Path(), false);
             EXPECT_EQ(next.Finish(), kBatchSucceeded) << next.Err();
         },
         {},
         true,
         [](CToolProcess& tool, Dir) { tool.Signal(SIGKILL); }},
        {"a target root it may not write in",
         [](Dir d) {
             WriteSource(d / "a.avi", SmallRecipe("dvsd", 3));
             d.Dir("ro", 0555);
         },
         {"--delete-sources", "-t", "4", "-r", "ro", "a.avi"},
         kBatchFailed,
         "{dir}/tmp/a-MSDV(AVI2)-MSDV(AVI2).avi\n",
         {"zelmar-convert: The folder ro/ can not be written to (Permission denied); the target goes to ",
          "zelmar-convert: The source a.avi is kept: its target lies in the temporary folder "},
         [](Dir d) {
             EXPECT_TRUE(Exists(d / "a.avi"));
             EXPECT_TRUE(std::filesystem::is_empty(d / "ro"));
             EXPECT_TRUE(HoldsFrames(d / "tmp/a-MSDV(AVI2)-MSDV(AVI2).avi", fixture::Tv::Pal, 3));
         },
         {},
         false,
         nullptr,
         [] {
             // Root writes anywhere; in a user namespace of its own the directory's mode holds for it too.
             if (::geteuid() == 0 && ::unshare(CLONE_NEWUSER) != 0) ::_exit(126);
         }},
    };
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.what);
        CScratchDir dir;
        dir.Dir("tmp");
        c.setup(dir);
        CToolProcess tool(c.args, c.cwd.empty() ? dir.Path() : dir / c.cwd, c.terminal,
                          {"LANGUAGE=en", "TMPDIR=" + dir / "tmp"}, ZELMAR_CONVERT, c.inChild);
        ASSERT_TRUE(tool.Started());
        if (c.during) {
            ASSERT_TRUE(tool.WaitForError(MessageLine(res::kStrLocateQuestion) + " [y/N] ")) << tool.Err();
            c.during(tool, dir);
        }
        EXPECT_EQ(tool.Finish(), c.status) << tool.Err();
        if (c.status != 128 + SIGKILL) {
            std::string out = c.out;
            if (const size_t at = out.find("{dir}"); at != std::string::npos) out.replace(at, 5, dir.Path());
            EXPECT_EQ(tool.Out(), out);
        }
        for (const std::string& text : c.errTexts)
            EXPECT_NE(tool.Err().find(text), std::string::npos) << text << "\n" << tool.Err();
        c.expect(dir);
        EXPECT_EQ(LeftoverTemporaries(dir.Path()), 0);
        if (!c.cwd.empty()) {
            EXPECT_EQ(LeftoverTemporaries(dir / c.cwd), 0);
        }
    }
}

}  // namespace
