// The zelmar-convert executable as a child process: its exit statuses, names relative to its working
// directory, and SIGINT in the middle of a conversion, while the streaming thread waits at a question on
// the terminal, so the moment of the signal is known without any timing.
#include "tests/cli/CliProcess.h"
#include "tests/cli/CliTestSupport.h"

#include "filter/ConverterFilter.h"
#include "resources/ResourceIds.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace cli;

namespace {

TEST(BatchProcess, SourcesNamedInTheWorkingDirectoryGetTargetsBesideThem)
{
    CScratchDir dir;
    WriteSource(dir / "a.avi", SmallRecipe("dvsd", 3));
    WriteSource(dir / "b.avi", SmallRecipe("dvsd", 4));
    CToolProcess several({"-t", "4", "a.avi", "b.avi"}, dir.Path(), false);
    ASSERT_TRUE(several.Started());
    EXPECT_EQ(several.Finish(), kBatchSucceeded) << several.Err();
    EXPECT_EQ(several.Out(), "a-MSDV(AVI2).avi\nb-MSDV(AVI2).avi\n");
    EXPECT_TRUE(HoldsFrames(dir / "b-MSDV(AVI2).avi", fixture::Tv::Pal, 4));

    CToolProcess one({"-t", "3", "a.avi"}, dir.Path(), false);
    EXPECT_EQ(one.Finish(), kBatchSucceeded) << one.Err();
    EXPECT_EQ(one.Out(), "a-MSDV.avi\n");  // -t is honoured, even for the source's own format
}

TEST(BatchProcess, TheExitStatusTellsRefusalFromFailure)
{
    CScratchDir dir;
    WriteSource(dir / "a.avi", SmallRecipe());
    dir.File("old.avi", "old");
    CToolProcess refused({"-t", "6", "a.avi"}, dir.Path(), false, {"LANGUAGE=en"});
    EXPECT_EQ(refused.Finish(), kBatchRefused);
    EXPECT_EQ(refused.Err(),
              "zelmar-convert: Error in command line parameter -t 6: the format is a number from 0 to 5\n");
    // Standard input at its end is no terminal: the question is declined.
    CToolProcess declined({"-o", "old.avi", "a.avi"}, dir.Path(), false);
    EXPECT_EQ(declined.Finish(), kBatchFailed);
    EXPECT_EQ(declined.Out(), "");
}

// The command-line conventions, each with the tool as a child process in a directory of its own: names
// relative to it, options anywhere, "--", NUL-separated names, a target it cannot or may not write, and
// the signals and a vanished reader in the middle of a run (held at the locate question on a terminal).
TEST(BatchProcess, TheCommandLineKeepsTheConventionsOfLinuxTools)
{
    using During = std::function<void(CToolProcess&, const CScratchDir&)>;
    CScopedEnv english("LANGUAGE", std::string("en"));
    struct Case {
        const char* what;
        std::vector<std::string> args;
        int status;
        std::string out;
        std::vector<std::string> errLines;  // among the lines on standard error
        bool referenceSource = false;       // clip.avi, whose second segment file is lost
        During during = nullptr;            // once the locate question is asked
        std::vector<std::string> env = {};
        std::function<void()> inChild = {};  // in the child before the tool starts: its streams, its limits
        std::string whole = {};              // a target that holds a.avi's three frames, whatever else happened
        std::string absent = {};             // what standard error never says
    };
    const std::string prefix = "zelmar-convert: ";
    // A directory whose files' paths do not fit a reference record, and a source name that fits a directory
    // while its target's does not.
    const std::string kLongDirectory = std::string(200, 'd') + "/" + std::string(60, 'e');
    const std::string kLongName(248, 'n');
    const std::string converted = MessageLine(res::kStrConvertedOne);
    const std::string failed = MessageLine(res::kStrConvertFailed);
    const auto refused = [](const std::string& given, int why) {
        return RefusalLine(res::kStrCommandLineValue, given, LoadString(why));
    };
    const Case cases[] = {
        {"two relative sources under a relative root",
         {"-r", "out", "a.avi", "b.avi"},
         kBatchSucceeded,
         "out/a-KDV.avi\nout/b-KDV.avi\n",
         {MessageLine(res::kStrConvertedAll)}},
        {"one relative source under a relative root",
         {"-r", "out", "a.avi"},
         kBatchSucceeded,
         "out/a-KDV.avi\n",
         {converted}},
        {"a relative -o and -t", {"-t", "3", "-o", "t.avi", "a.avi"}, kBatchSucceeded, "t.avi\n", {converted}},
        {"an option after the arguments",
         {"a.avi", "-t", "4", "--quiet"},
         kBatchSucceeded,
         "a-MSDV(AVI2).avi\n",
         {converted}},
        {"a source named after --", {"--quiet", "--", "-a.avi"}, kBatchSucceeded, "-a-KDV.avi\n", {converted}},
        {"names ended by NUL bytes",
         {"-0", "-r", "out", "a.avi", "b.avi"},
         kBatchSucceeded,
         std::string("out/a-KDV.avi\0out/b-KDV.avi\0", 28),
         {}},
        {"a switch the command line does not know",
         {"-x", "a.avi"},
         kBatchRefused,
         "",
         {prefix + "Error in command line parameter -x: unknown option"}},
        // Every value is read whole, and a refused one is named with its switch in one form.
        {"an empty target", {"-o", "", "a.avi"}, kBatchRefused, "", {refused("-o", res::kStrValueEmpty)}},
        {"an empty format", {"-t", "", "a.avi"}, kBatchRefused, "", {refused("-t", res::kStrValueEmpty)}},
        {"a format with more after its digits",
         {"-t", "1x", "a.avi"},
         kBatchRefused,
         "",
         {refused("-t 1x", res::kStrFormatNumber)}},
        {"a second target",
         {"-o", "t.avi", "-o", "u.avi", "a.avi"},
         kBatchRefused,
         "",
         {refused("-o u.avi", res::kStrGivenTwice)}},
        {"a target file for several sources",
         {"-o", "t.avi", "a.avi", "b.avi"},
         kBatchRefused,
         "",
         {refused("-o t.avi", res::kStrOneTargetFile)}},
        {"a target root that is not there",
         {"-r", "missing", "a.avi", "b.avi"},
         kBatchRefused,
         "",
         {RefusalLine(res::kStrCommandLineValue, "-r missing", "No such file or directory")}},
        {"the same in Japanese",
         {"-t", "1x", "a.avi"},
         kBatchRefused,
         "",
         {prefix + "コマンドラインの引数 -t 1x にエラーがあります: 形式は 0 から 5 までの数字です"},
         false,
         nullptr,
         {"LANGUAGE=ja_JP"}},
        {"a missing target directory",
         {"-o", "missing/t.avi", "a.avi"},
         kBatchFailed,
         "",
         {failed, prefix + "missing/: No such file or directory"}},
        {"the same in Japanese",
         {"-o", "missing/t.avi", "a.avi"},
         kBatchFailed,
         "",
         {prefix + CTerminalOutput::OneLine(LoadString(res::kStrConvertFailed, Language::Japanese)),
          prefix + "missing/: そのようなファイルやディレクトリはありません"},
         false,
         nullptr,
         {"LANGUAGE=ja_JP"}},
        {"a directory at the target's name",
         {"-o", "out", "a.avi"},
         kBatchFailed,
         "",
         {failed, prefix + "out: Is a directory"}},
        {"a device as the target",
         {"--replace", "-o", "/dev/full", "a.avi"},
         kBatchFailed,
         "",
         {failed, prefix + "/dev/full: Not a regular file"}},
        {"a target another run is writing",
         {"--replace", "-o", "locked.avi", "a.avi"},
         kBatchFailed,
         "",
         {failed, prefix + "locked.avi: The file is being written by another process"}},
        // Several sources: each is converted that can be, a summary names what became of each, and the
        // exit status says that not all were converted.
        {"a batch goes on past a source that fails",
         {"-t", "4", "a.avi", "cut.avi", "bad.avi", "b.avi"},
         kBatchFailed,
         "a-MSDV(AVI2).avi\ncut-MSDV(AVI2).avi\nb-MSDV(AVI2).avi\n",
         {prefix + "bad.avi: " + LoadString(res::kStrNotAviOrDv), MessageLine(res::kStrIncomplete),
          MessageLine(res::kStrConvertedSome), MessageLine(res::kStrSummaryConverted, "a.avi"),
          MessageLine(res::kStrSummaryConverted, "b.avi"), MessageLine(res::kStrSummaryIncomplete, "cut.avi"),
          MessageLine(res::kStrSummaryFailed, "bad.avi")}},
        {"--stop-on-error ends the batch there",
         {"--stop-on-error", "-t", "4", "a.avi", "bad.avi", "b.avi"},
         kBatchFailed,
         "a-MSDV(AVI2).avi\n",
         {failed, prefix + "bad.avi: " + LoadString(res::kStrNotAviOrDv), MessageLine(res::kStrNotConvertedList),
          prefix + "bad.avi", prefix + "b.avi"}},
        {"a file named twice, in other spellings and through links",
         {"-t", "4", "a.avi", "./a.avi", "hard.avi", "link.avi", "a.avi"},
         kBatchSucceeded,
         "a-MSDV(AVI2).avi\n",
         {converted}},
        {"a converted source that is gone when its deletion comes",
         {"--delete-sources", "-t", "4", "a.avi", "clip.avi"},
         kBatchFailed,
         "a-MSDV(AVI2).avi\n",
         {MessageLine(res::kStrNotDeleted, "a.avi"), prefix + "a.avi: No such file or directory",
          MessageLine(res::kStrSummaryFailed, "clip.avi")},
         true,
         [](CToolProcess& tool, const CScratchDir& dir) {
             std::remove((dir / "a.avi").c_str());
             tool.Type("n\n");
         }},
        // The list of written files is output like any other: when it does not reach its reader, that is
        // said and the status says so, and a standard output that was closed is no file of the run's.
        {"standard output on a full device",
         {"-t", "4", "a.avi"},
         kBatchFailed,
         "",
         {converted, MessageLine(res::kStrListNotWritten, "No space left on device")},
         false,
         nullptr,
         {},
         [] { ::dup2(::open("/dev/full", O_WRONLY | O_CLOEXEC), STDOUT_FILENO); },
         "a-MSDV(AVI2).avi"},
        {"standard output closed",
         {"-t", "4", "a.avi"},
         kBatchFailed,
         "",
         {converted, MessageLine(res::kStrListNotWritten, "Bad file descriptor")},
         false,
         nullptr,
         {},
         [] { ::close(STDOUT_FILENO); },
         "a-MSDV(AVI2).avi"},
        // The progress reaches its end only with a run that reached its own.
        {"a write that fails",
         {"-t", "4", "a.avi"},
         kBatchFailed,
         "",
         {MessageLine(res::kStrGraphError), prefix + "a-MSDV(AVI2).avi: File too large"},
         false,
         nullptr,
         {},
         [] {
             const rlimit limit{100000, 100000};
             ::setrlimit(RLIMIT_FSIZE, &limit);
         },
         "",
         "100%"},
        // Every failure says why ("$" is the directory the tool runs in).
        {"the source as its own target",
         {"--yes", "-o", "a.avi", "a.avi"},
         kBatchFailed,
         "",
         {failed, prefix + "a.avi: " + LoadString(res::kStrTargetIsSource)},
         false,
         nullptr,
         {},
         {},
         "a.avi"},
        {"a symbolic link to the source as the target",
         {"--yes", "-o", "link.avi", "a.avi"},
         kBatchFailed,
         "",
         {failed, prefix + "link.avi: " + LoadString(res::kStrTargetIsSource)},
         false,
         nullptr,
         {},
         {},
         "a.avi"},
        {"a hard link to the source as the target",
         {"--yes", "-t", "4", "-o", "hard.avi", "a.avi"},
         kBatchFailed,
         "",
         {failed, prefix + "hard.avi: " + LoadString(res::kStrTargetIsSource)},
         false,
         nullptr,
         {},
         {},
         "a.avi"},
        {"a DV stream shorter than one frame",
         {"short.dv"},
         kBatchRefused,
         "",
         {MessageLine(res::kStrSourceNotConvertible), prefix + "short.dv: " + LoadString(res::kStrShorterThanFrame)}},
        {"a segment file whose path does not fit a reference record",
         {"-t", "1", "-o", kLongDirectory + "/t.avi", "a.avi"},
         kBatchFailed,
         "",
         {MessageLine(kErrReferenceCreate),
          prefix + "$/" + kLongDirectory + "/t.000: " + LoadString(res::kStrSegmentPathTooLong)}},
        {"a target name too long beside its source and in the temporary directory",
         {"--quiet", kLongName + ".avi"},
         kBatchFailed,
         "",
         {failed, prefix + kLongName + "-KDV.avi: File name too long", MessageLine(res::kStrFallbackTried, "tmp/")},
         false,
         nullptr,
         {"LANGUAGE=en", "TMPDIR=tmp"}},
        {"SIGHUP at a question",
         {"-t", "4", "-o", "target.avi", "clip.avi"},
         kBatchFailed,
         "",
         {MessageLine(res::kStrCancelled)},
         true,
         [](CToolProcess& tool, const CScratchDir&) { tool.Signal(SIGHUP); }},
        {"the reader of its messages gone",
         {"-t", "4", "-o", "target.avi", "clip.avi"},
         kBatchFailed,
         "",
         {},
         true,
         [](CToolProcess& tool, const CScratchDir&) {
             tool.CloseError();
             tool.Type("n\n");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CScratchDir dir;
        WriteSource(dir / "a.avi", SmallRecipe("dvsd", 3));
        WriteSource(dir / "b.avi", SmallRecipe("dvsd", 4));
        WriteSource(dir / "-a.avi", SmallRecipe("dvsd", 3));
        fixture::Recipe cut = SmallRecipe("dvsd", 6);
        cut.truncateAt = 500000;  // three whole frames
        WriteSource(dir / "cut.avi", cut);
        dir.File("bad.avi", "a text file under an AVI's name\n");
        ASSERT_EQ(::link((dir / "a.avi").c_str(), (dir / "hard.avi").c_str()), 0);
        ASSERT_EQ(::symlink("a.avi", (dir / "link.avi").c_str()), 0);
        fixture::Recipe raw = SmallRecipe("dvsd", 2);
        raw.layout = fixture::Layout::RawDv;
        raw.truncateAt = 100000;  // less than the 144000 bytes of a PAL frame
        WriteSource(dir / "short.dv", raw);
        ASSERT_TRUE(std::filesystem::create_directories(dir / kLongDirectory));
        ASSERT_EQ(::link((dir / "a.avi").c_str(), (dir / kLongName + ".avi").c_str()), 0);
        dir.Dir("tmp");
        dir.Dir("out");
        const std::vector<uint8_t> lockedBytes = {'o', 'l', 'd'};
        const int locked = ::open((dir / "locked.avi").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        ASSERT_GE(locked, 0);
        ASSERT_EQ(::write(locked, lockedBytes.data(), lockedBytes.size()), 3);
        ASSERT_EQ(::flock(locked, LOCK_EX), 0);
        if (c.referenceSource)
            WriteReferenceAvi(dir / "clip.avi", SmallRecipe(),
                              {{dir / "a.000", dir / "a.000", 4}, {"", dir / "lost.000", 6}});
        std::vector<std::string> env = c.env;
        if (env.empty()) env.push_back("LANGUAGE=en");
        CToolProcess tool(c.args, dir.Path(), c.referenceSource, env, ZELMAR_CONVERT, c.inChild);
        ASSERT_TRUE(tool.Started());
        if (c.during) {
            ASSERT_TRUE(tool.WaitForError(MessageLine(res::kStrLocateQuestion) + " [y/N] ")) << tool.Err();
            c.during(tool, dir);
        }
        EXPECT_EQ(tool.Finish(), c.status) << tool.Err();
        EXPECT_EQ(tool.Out(), c.out);
        for (std::string line : c.errLines) {
            for (size_t at; (at = line.find('$')) != std::string::npos;) line.replace(at, 1, dir.Path());
            EXPECT_TRUE(HasLine(tool.Err(), line)) << line << "\n" << tool.Err();
        }
        if (!c.whole.empty()) {
            EXPECT_TRUE(HoldsFrames(dir / c.whole, fixture::Tv::Pal, 3));
        }
        if (!c.absent.empty()) {
            EXPECT_EQ(tool.Err().find(c.absent), std::string::npos) << tool.Err();
        }
        // Whatever happened, the other run's file stays whole, and a run that ended early left nothing.
        EXPECT_EQ(ReadAll(dir / "locked.avi"), lockedBytes);
        if (c.referenceSource) {
            EXPECT_FALSE(Exists(dir / "target.avi"));
        }
        EXPECT_EQ(LeftoverTemporaries(dir.Path()), 0);
        ::close(locked);
    }
}

TEST(BatchProcess, SigintCancelsTheConversionAndPutsNothingInPlace)
{
    CScratchDir dir;
    // Frames 0-3 lie in a segment file that is there, frames 4-9 in one that was lost: the converter
    // asks for it in the middle of the run, and the tool asks on its terminal.
    const std::string source = WriteReferenceAvi(
        dir / "clip.avi", SmallRecipe(), {{dir / "a.000", dir / "a.000", 4}, {"", dir / "lost.000", 6}});
    CToolProcess tool({"-t", "4", "-o", "target.avi", source}, dir.Path(), true);
    ASSERT_TRUE(tool.Started());
    ASSERT_TRUE(tool.WaitForError(MessageLine(res::kStrLocateQuestion) + " [y/N] ")) << tool.Err();
    // What is being written lies under a temporary name, never under the target's.
    EXPECT_FALSE(Exists(dir / "target.avi"));
    EXPECT_EQ(LeftoverTemporaries(dir.Path()), 1);
    tool.Signal(SIGINT);
    EXPECT_EQ(tool.Finish(), kBatchFailed) << tool.Err();
    EXPECT_TRUE(HasLine(tool.Err(), MessageLine(res::kStrCancelled))) << tool.Err();
    EXPECT_EQ(tool.Out(), "");
    EXPECT_FALSE(Exists(dir / "target.avi"));
    EXPECT_EQ(LeftoverTemporaries(dir.Path()), 0);
    EXPECT_TRUE(Exists(source));
}

// FFmpeg is loaded only for a source whose audio lies inside its frames: the dynamic loader's own
// report (LD_DEBUG=libs) names every library it maps. The module is found beside the executable file,
// wherever the tool runs from; a copy of the tool without it converts a type-2 AVI and refuses a type-1
// AVI with the module's path and the reason, whatever the working directory holds.
TEST(BatchProcess, TheDvAudioModuleIsLoadedOnlyForDvSourcesAndItsAbsenceRefusesOnlyThem)
{
    CScratchDir dir;
    WriteSource(dir / "t2.avi", SmallRecipe("dvsd", 3));
    fixture::Recipe type1 = SmallRecipe("dvsd", 3);
    type1.layout = fixture::Layout::Type1;
    WriteSource(dir / "t1.avi", type1);
    auto mapped = [](const std::string& err, const std::string& library) {
        return err.find("find library=" + library) != std::string::npos || err.find("/" + library) != std::string::npos;
    };
    {
        CToolProcess plain({"--quiet", "-t", "4", "-o", "plain.avi", "t2.avi"}, dir.Path(), false, {"LD_DEBUG=libs"});
        EXPECT_EQ(plain.Finish(), kBatchSucceeded) << plain.Err();
        EXPECT_NE(plain.Err().find("find library=libc.so"), std::string::npos) << "no report from the loader";
        EXPECT_FALSE(mapped(plain.Err(), "dvaudio.so"));
        EXPECT_FALSE(mapped(plain.Err(), "libavformat"));
        EXPECT_FALSE(mapped(plain.Err(), "libQt6"));
        CToolProcess dv({"--quiet", "-t", "4", "-o", "dv.avi", "t1.avi"}, dir.Path(), false, {"LD_DEBUG=libs"});
        EXPECT_EQ(dv.Finish(), kBatchSucceeded) << dv.Err();
        EXPECT_TRUE(mapped(dv.Err(), "dvaudio.so"));
        EXPECT_TRUE(mapped(dv.Err(), "libavformat"));
        EXPECT_FALSE(mapped(dv.Err(), "libQt6"));
        EXPECT_EQ(dv.Out(), "dv.avi\n");
    }

    // The real module where a search through the working directory would find it: at the module's place
    // under the working directory and under its parent; the environment's library path names it too.
    const std::string place = ZELMAR_DVAUDIO_MODULE_PLACE;
    const std::string placeDir = place.substr(0, place.rfind('/'));
    const auto copyFile = [](const std::string& from, const std::string& to) {
        std::error_code ec;
        std::filesystem::create_directories(std::filesystem::path(to).parent_path(), ec);
        return !ec && std::filesystem::copy_file(from, to, ec) && !ec;
    };
    ASSERT_TRUE(copyFile(ZELMAR_DVAUDIO_MODULE, dir / "work/" + place));
    ASSERT_TRUE(copyFile(ZELMAR_DVAUDIO_MODULE, dir / place));
    const std::string copy = dir / "tool/bin/zelmar-convert";
    ASSERT_TRUE(copyFile(ZELMAR_CONVERT, copy));
    const std::string module = dir / "tool/" + place;
    ASSERT_TRUE(std::filesystem::create_directories(dir / "tool/" + placeDir));
    // A FIFO in the module's place is refused as promptly: the tool never waits at it for a writer.
    enum Kind { Missing, NoLibrary, Fifo };
    for (const Kind kind : {Missing, NoLibrary, Fifo}) {
        const bool present = kind != Missing;
        SCOPED_TRACE(kind == Fifo ? "a FIFO" : present ? "a module that is no library" : "no module");
        if (kind == NoLibrary) dir.File("tool/" + place, "not a library");
        if (kind == Fifo) {
            std::remove(module.c_str());
            ASSERT_EQ(::mkfifo(module.c_str(), 0600), 0);
        }
        CToolProcess tool({"-t", "4", "-r", dir.Path(), dir / "t2.avi", dir / "t1.avi"}, dir / "work", false,
                          {"LANGUAGE=en", "LD_LIBRARY_PATH=" + dir / placeDir}, copy);
        EXPECT_EQ(tool.Finish(), kBatchRefused) << tool.Err();
        EXPECT_TRUE(HoldsFrames(dir / "t2-MSDV(AVI2).avi", fixture::Tv::Pal, 3));
        EXPECT_FALSE(Exists(dir / "t1-MSDV(AVI2).avi"));
        const std::string message = MessageLine(res::kStrDvAudioUnavailable, module);
        EXPECT_NE(tool.Err().find(present ? message + ": " : message + ": No such file or directory\n"), std::string::npos)
            << tool.Err();
        if (kind == Fifo) {
            EXPECT_NE(tool.Err().find(message + ": not a regular file (a FIFO)\n"), std::string::npos) << tool.Err();
        }
        std::remove((dir / "t2-MSDV(AVI2).avi").c_str());
    }
}

}  // namespace
