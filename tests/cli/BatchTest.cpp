// zelmar-convert end to end in-process: start-up, the main dialog's choice of format and names, Process
// with its questions answered by options or a typed answer, deletion, relocation, refusals and the exit
// status, over small generated sources. Fake volumes stand in for small and unknown file systems.
#include "tests/cli/CliTestSupport.h"

#include "resources/ResourceIds.h"

#include <sys/stat.h>

using namespace cli;

namespace {

// Each test builds small AVI sources with WriteSource or WriteReferenceAvi, hands a command line
// to RunTool and judges the run by four things: exit status, the paths on standard output, the
// messages on standard error and the files left on disk. kBatchSucceeded stands for a finished
// run, kBatchFailed for one that was declined, incomplete or interrupted, and kBatchRefused for a
// command line or source the tool does not accept. The fixture's directory is shared by all runs
// inside one test, so names taken by an earlier run affect a later one. Loops over independent
// conversions therefore make a new CScratchDir for each case.
class BatchTest : public testing::Test {
protected:
    // A fatal failure in SetUp makes googletest skip the test body, so no test runs against a
    // directory that could not be made.
    void SetUp() override { ASSERT_TRUE(dir.Ok()); }
    CScratchDir dir;
};

// Runs every row as a single-source conversion and checks the automatic name, the stored video
// FOURCC and the frames together. A KDVC source shows the two ways of choosing: without -t it
// becomes a-MSDV.avi holding dvsd, with -t 0 it becomes a-KDV.avi and stays KDVC.
TEST_F(BatchTest, EachFormatIsWrittenUnderTheNameAndFormatAskedForOrTheMainDialogsChoice)
{
    struct Case {
        const char* sourceFourcc;
        const char* format;  // "" : no -t
        const char* target;  // the automatic name
        const char* videoFourcc;
    } cases[] = {
        {"dvsd", "", "a-KDV.avi", "KDVC"},  // a small Microsoft DV source is offered Korvast AVI 1 first
        {"KDVC", "", "a-MSDV.avi", "dvsd"},
        {"dvsd", "0", "a-KDV.avi", "KDVC"},
        {"KDVC", "0", "a-KDV.avi", "KDVC"},  // -t is honoured: its own format rewrites the index
        {"dvsd", "3", "a-MSDV.avi", "dvsd"},
        {"dvsd", "2", "a-KDV(AVI2).avi", "KDVC"},
        {"KDVC", "3", "a-MSDV.avi", "dvsd"},
        {"KDVC", "4", "a-MSDV(AVI2).avi", "dvsd"},
    };
    for (const Case& c : cases) {
        // Several rows expect the same name, a-KDV.avi for instance. In a shared directory the
        // later ones would find it taken and get a numbered name instead.
        CScratchDir scratch;
        const std::string source = WriteSource(scratch / "a.avi", SmallRecipe(c.sourceFourcc));
        std::vector<std::string> args;
        // An empty format leaves -t off the command line altogether, so the default choice is
        // tested and not an empty value for -t.
        if (*c.format) args = {"-t", c.format};
        args.push_back(source);
        const ToolResult r = RunTool(args);
        const std::string target = scratch / c.target;
        SCOPED_TRACE(std::string(c.sourceFourcc) + " -t " + c.format);
        EXPECT_EQ(r.status, kBatchSucceeded) << r.err;
        // Compared whole: standard output carries the target's path and nothing else, which lets a
        // script read it line by line.
        EXPECT_EQ(r.out, target + "\n");
        EXPECT_TRUE(HoldsFrames(target, fixture::Tv::Pal, 6));
        EXPECT_EQ(VideoFourcc(target), c.videoFourcc);
        EXPECT_TRUE(HasLine(r.err, MessageLine(res::kStrConvertedOne))) << r.err;
    }
}

// Converts one source twice into the same directory and then turns each reference target back into
// an ordinary file. The order of the rounds matters: the -01 names in the second row come about
// only because the first round's files are still there.
TEST_F(BatchTest, AReferenceTargetListsItsSegmentFileAfterItself)
{
    const std::string source = WriteSource(dir / "a.avi", SmallRecipe("dvsd"));
    // The second time the name is numbered before its extension, and its segment file is named after it.
    const struct {
        const char* target;
        const char* segment;
        const char* back;
    } rounds[] = {{"a-KDV(Ref).avi", "a-KDV(Ref).000", "back.avi"},
                  {"a-KDV(Ref)-01.avi", "a-KDV(Ref)-01.000", "back-01.avi"}};
    for (const auto& round : rounds) {
        SCOPED_TRACE(round.target);
        const ToolResult r = RunTool({"-t", "1", source});
        EXPECT_EQ(r.status, kBatchSucceeded) << r.err;
        const std::string target = dir / round.target;
        // The / operator binds tighter than +, so dir / round.segment is a complete path before
        // the strings are joined. The expected output is two lines, target first and segment file
        // second.
        EXPECT_EQ(r.out, target + "\n" + dir / round.segment + "\n");
        // The target's frames are records; converting it back reads them through the segment file.
        const ToolResult back = RunTool({"-t", "4", "-o", dir / round.back, target});
        EXPECT_EQ(back.status, kBatchSucceeded) << back.err;
        // Each round writes back to its own name, back.avi and then back-01.avi, so -o never meets
        // an existing file and no replace question arises.
        EXPECT_TRUE(HoldsFrames(dir / round.back, fixture::Tv::Pal, 6));
    }
}

// The sources differ in length, 4 and 5 frames, so targets that were swapped or both made from one
// source would fail the frame checks.
TEST_F(BatchTest, SeveralSourcesGoIntoTheRootInTheirOrderWithOneProgressLineCountingThem)
{
    const std::string a = WriteSource(dir / "a.avi", SmallRecipe("dvsd", 4));
    const std::string b = WriteSource(dir / "b.avi", SmallRecipe("KDVC", 5));
    const std::string root = dir.Dir("out");
    // Here the options come after the sources, while the quiet run below starts with one; both
    // orders have to be accepted.
    const ToolResult r = RunTool({a, b, "-r", root, "-t", "4"});
    EXPECT_EQ(r.status, kBatchSucceeded) << r.err;
    EXPECT_EQ(r.out, root + "/a-MSDV(AVI2).avi\n" + root + "/b-MSDV(AVI2).avi\n");
    EXPECT_TRUE(HoldsFrames(root + "/a-MSDV(AVI2).avi", fixture::Tv::Pal, 4));
    EXPECT_TRUE(HoldsFrames(root + "/b-MSDV(AVI2).avi", fixture::Tv::Pal, 5));
    EXPECT_TRUE(HasLine(r.err, MessageLine(res::kStrConvertedAll))) << r.err;
    // Off a terminal each source reaches 100 % on a line of its own, with its number.
    EXPECT_NE(r.err.find(FormatNumbers(res::kStrConvertingCount, {1, 2}) + "  100%"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(FormatNumbers(res::kStrConvertingCount, {2, 2}) + "  100%"), std::string::npos) << r.err;

    // Runs again into the same root, where the first run's targets still exist. The exact
    // comparison of standard error shows that --quiet drops the progress lines but keeps the
    // closing message, and that the taken names raise no question.
    const ToolResult quiet = RunTool({"--quiet", a, b, "-r", root, "-t", "4"});
    EXPECT_EQ(quiet.status, kBatchSucceeded);
    EXPECT_EQ(quiet.err, MessageLine(res::kStrConvertedAll) + "\n");
}

// A source of a few frames whose file claims over 1 GB: an AVI 2 target of that size needs a file
// system known to hold it, and planning asks about the target volume.
std::string SparseLargeSource(const CScratchDir& dir)
{
    const std::string path = WriteSource(dir / "big.avi", SmallRecipe("dvsd", 5));
    // Growing the file with truncate adds a hole that reads as zeros, so the size is claimed
    // without writing the data. 1100 << 20 is 1,153,433,600 bytes, above the 1,073,741,824 of 1
    // GiB. EXPECT is used because googletest's ASSERT macros need a function returning void, and
    // this one returns the path.
    EXPECT_EQ(::truncate(path.c_str(), int64_t{1100} << 20), 0);
    return path;
}

// Pairs each planning question with options that do and do not answer it. The options are not
// interchangeable: --proceed leaves the split question declined and --split leaves the space
// question declined, while --yes answers the space question too. Without a fitting option the run
// ends as declined, since nobody is at a terminal to ask.
TEST_F(BatchTest, PlanningQuestionsAreAnsweredByTheirOptionsAndDeclinedOtherwise)
{
    // Each value selects one change to the fake volume in the loop below; the real scratch
    // directory receives the files in every case.
    enum Volume { SmallFat, Unknown, Full };
    struct Case {
        Volume volume;
        const char* option;  // "" : none
        int question;
        int status;
    } cases[] = {
        {SmallFat, "--split", res::kStrSplitQuestion, kBatchSucceeded},
        {SmallFat, "", res::kStrSplitQuestion, kBatchFailed},
        {SmallFat, "--proceed", res::kStrSplitQuestion, kBatchFailed},
        {Unknown, "--split", res::kStrUnknownFsQuestion, kBatchSucceeded},
        {Unknown, "", res::kStrUnknownFsQuestion, kBatchFailed},
        {Full, "--proceed", res::kStrSpaceQuestion, kBatchSucceeded},
        {Full, "--split", res::kStrSpaceQuestion, kBatchFailed},
        {Full, "--yes", res::kStrSpaceQuestion, kBatchSucceeded},
    };
    for (const Case& c : cases) {
        CScratchDir scratch;
        const std::string source = SparseLargeSource(scratch);
        // Made anew for each case, so that one case's volume settings do not carry over into the
        // next.
        ToolSetup setup;
        if (c.volume == SmallFat) {
            setup.volumes.name = "vfat";
            // 1 GiB in total, which is less than the 1100 MiB the source claims.
            setup.volumes.total = uint64_t{1} << 30;
        } else if (c.volume == Unknown) {
            setup.volumes.haveName = false;
        } else {
            // 1 MiB available: far too little for the claimed size, although the few real frames
            // are still written to the scratch directory when the question is accepted.
            setup.volumes.available = 1 << 20;
        }
        std::vector<std::string> args;
        if (*c.option) args.push_back(c.option);
        for (const char* a : {"-t", "4"}) args.emplace_back(a);
        args.push_back(source);
        const ToolResult r = RunTool(args, setup);
        const std::string target = scratch / "big-MSDV(AVI2).avi";
        SCOPED_TRACE(std::to_string(c.question) + " " + c.option);
        EXPECT_EQ(r.status, c.status) << r.err;
        // The question is printed in every case, also when an option has already answered it, so
        // the log shows what was agreed to.
        EXPECT_TRUE(HasLine(r.err, MessageLine(c.question))) << r.err;
        if (c.status == kBatchSucceeded) {
            EXPECT_EQ(r.out, target + "\n");
            EXPECT_TRUE(HoldsFrames(target, fixture::Tv::Pal, 5));
        } else {
            // Declined: nothing is written and nothing more is said.
            EXPECT_EQ(r.out, "");
            EXPECT_FALSE(Exists(target));
            // The single line is the question checked above, so a declined run prints neither
            // progress nor a closing message.
            EXPECT_EQ(Lines(r.err).size(), 1u) << r.err;
        }
    }
}

// Answers the replace question in three ways: by option, by typed text and by no answer at all.
// Only --replace, --yes and a typed y lead to replacement; a missing terminal, n and end of input
// all keep the old file.
TEST_F(BatchTest, AnExistingTargetIsReplacedOnlyWhenTheQuestionIsAnsweredOk)
{
    struct Case {
        const char* option;
        const char* typed;  // nullptr: standard input is no terminal
        bool replaced;
    } cases[] = {
        {"", nullptr, false},
        {"--replace", nullptr, true},
        {"--yes", nullptr, true},
        {"", "y\n", true},
        {"", "n\n", false},
        {"", "", false},  // end of input at the prompt
    };
    for (const Case& c : cases) {
        CScratchDir scratch;
        const std::string source = WriteSource(scratch / "a.avi", SmallRecipe());
        const std::string target = scratch.File("old.avi", "old");
        ToolSetup setup;
        // Tests the pointer and not the text: an empty string still means a terminal, one whose
        // input ends at the prompt, while nullptr leaves standard input without a terminal.
        if (c.typed) {
            setup.inputIsTerminal = true;
            setup.typed = c.typed;
        }
        std::vector<std::string> args;
        if (*c.option) args.push_back(c.option);
        for (const std::string& a : {std::string("-o"), target, source}) args.push_back(a);
        const ToolResult r = RunTool(args, setup);
        SCOPED_TRACE(std::string(c.option) + (c.typed ? std::string(" typed ") + c.typed : ""));
        // The question names the file it is about.
        const std::string question = MessageLine(res::kStrReplaceQuestion) + " " + target;
        // At a terminal the prompt has no line break after it, so later output may follow on the
        // same line and HasLine could not match. rfind with position 0 tests that standard error
        // begins with the prompt. Without a terminal the question is a line of its own.
        if (c.typed)
            EXPECT_EQ(r.err.rfind(question + " [y/N] ", 0), 0u) << r.err;
        else
            EXPECT_TRUE(HasLine(r.err, question)) << r.err;
        if (c.replaced) {
            EXPECT_EQ(r.status, kBatchSucceeded) << r.err;
            EXPECT_EQ(r.out, target + "\n");
            EXPECT_TRUE(HoldsFrames(target, fixture::Tv::Pal, 6));
        } else {
            EXPECT_EQ(r.status, kBatchFailed) << r.err;
            EXPECT_EQ(r.out, "");
            // The three original bytes must still be there: declining must neither truncate the
            // file nor leave part of a new one in its place.
            EXPECT_EQ(ReadAll(target), std::vector<uint8_t>({'o', 'l', 'd'}));
        }
    }
}

// Runs the same reference source with and without --delete-sources. The option alone is enough to
// delete: the confirmation is printed, but no terminal and no --yes is needed to accept it.
TEST_F(BatchTest, DeletingSourcesRemovesAReferenceSourceWithItsSegmentFilesOnlyWhenAsked)
{
    for (const bool remove : {true, false}) {
        CScratchDir scratch;
        const std::string segment = scratch / "clip.000";
        // The braces give the path where the segment file is written, the name recorded for it in
        // the AVI, and its frame count. Here path and name agree, so the segment is found without
        // asking.
        const std::string source = WriteReferenceAvi(scratch / "clip.avi", SmallRecipe(), {{segment, segment, 6}});
        std::vector<std::string> args;
        if (remove) args.push_back("--delete-sources");
        for (const char* a : {"-t", "3"}) args.emplace_back(a);
        args.push_back(source);
        const ToolResult r = RunTool(args);
        SCOPED_TRACE(remove);
        EXPECT_EQ(r.status, kBatchSucceeded) << r.err;
        EXPECT_TRUE(HoldsFrames(scratch / "clip-MSDV.avi", fixture::Tv::Pal, 6));
        EXPECT_EQ(Exists(source), !remove);
        EXPECT_EQ(Exists(segment), !remove);
        // The confirmation names the source, then its segment file.
        EXPECT_EQ(HasLine(r.err, MessageLine(res::kStrDeleteQuestion, source + "\r\n" + segment + "\r\n")), remove)
            << r.err;
    }
}

// Contrasts damage that can be repaired with damage that cannot. With EntryOffset all 10 frames
// are recovered, the run succeeds and the source may go. With ContradictedHeader the run is
// incomplete, and the source must stay because it is still the only full copy.
TEST_F(BatchTest, ADamagedSourceIsNamedOnceAndDeletedOnlyAfterASuccess)
{
    struct Case {
        fixture::Fault fault;
        const char* said;  // the recovery line; "" : none
        int status;
        bool deleted;
    } cases[] = {
        {fixture::Fault::EntryOffset, "index damaged at frame 3; 10 frames recovered from the movi list", kBatchSucceeded, true},
        {fixture::Fault::ContradictedHeader, "", kBatchFailed, false},
    };
    for (const Case& c : cases) {
        CScratchDir scratch;
        fixture::Recipe recipe = SmallRecipe("dvsd", 10);
        recipe.fault = c.fault;
        recipe.faultFrame = 3;
        const std::string source = WriteSource(scratch / "clip.avi", recipe);
        const ToolResult r = RunTool({"--delete-sources", "-t", "3", source});
        SCOPED_TRACE(c.said);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(Exists(source), !c.deleted);
        // For the second case said is empty, so this becomes the bare prefix with the source's
        // name, and the count below requires that no such empty line is printed.
        const std::string line = std::string("zelmar-convert: ") + source + ": " + c.said;
        const std::vector<std::string> lines = Lines(r.err);
        // Counts equal lines where HasLine would only find one, so a recovery message printed
        // twice fails the test.
        EXPECT_EQ(std::count(lines.begin(), lines.end(), line), *c.said ? 1 : 0) << r.err;
        EXPECT_EQ(HasLine(r.err, MessageLine(res::kStrIncomplete)), !c.deleted) << r.err;
    }
}

// What the reader recovered, and a chunk that made the run incomplete, are said in the user's language.
TEST_F(BatchTest, ADamagedSourceIsDescribedInJapanese)
{
    // Set before the first run and held to the end of the test, so both conversions report in
    // Japanese.
    CScopedEnv japanese("LANGUAGE", std::string("ja_JP"));
    fixture::Recipe recipe = SmallRecipe("dvsd", 10);
    recipe.fault = fixture::Fault::EntryOffset;
    recipe.faultFrame = 3;
    const std::string recovered = WriteSource(dir / "recovered.avi", recipe);
    ToolResult r = RunTool({"-t", "3", recovered});
    EXPECT_EQ(r.status, kBatchSucceeded) << r.err;
    EXPECT_TRUE(
        HasLine(r.err, "zelmar-convert: " + recovered +
                           ": インデックスがフレーム 3 で壊れています。movi リストから 10 フレーム を復元しました"))
        << r.err;

    // Only the kind of fault changes; the 10 frames and fault frame 3 stay as they were for the
    // first source.
    recipe.fault = fixture::Fault::ContradictedHeader;
    const std::string contradicted = WriteSource(dir / "contradicted.avi", recipe);
    r = RunTool({"-t", "3", contradicted});
    EXPECT_EQ(r.status, kBatchFailed) << r.err;
    const std::vector<std::string> lines = Lines(r.err);
    // The byte position that follows depends on the layout of the generated file, so it is not
    // spelled out. The line is recognised by this beginning and by the fixed text after the
    // number.
    const std::string cause = "zelmar-convert: " + contradicted + ": バイト ";
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [&](const std::string& l) {
                                return l.rfind(cause, 0) == 0 &&
                                       l.find(" のチャンクはインデックスが示す内容と一致しません。") !=
                                           std::string::npos;
                            }),
              1)
        << r.err;
}

// zelmar-convert's own options are refused in the user's language, as the command line's are.
TEST_F(BatchTest, ARefusedOptionIsSaidInJapanese)
{
    const std::string good = WriteSource(dir / "a.avi", SmallRecipe());
    // Covers --locate as an unknown option's neighbour: value missing at the end of the line,
    // value empty after the equals sign, and value naming a file. In the last case the message
    // shows option and value separated by a space, though they were typed with an equals sign.
    struct Case {
        std::vector<std::string> args;
        std::string line;
    } cases[] = {
        {{"--frobnicate", good}, "コマンドラインの引数 --frobnicate にエラーがあります: 不明なオプションです"},
        {{good, "--locate"}, "コマンドラインの引数 --locate にエラーがあります: 値がありません"},
        {{"--locate=", good}, "コマンドラインの引数 --locate にエラーがあります: 値が空です"},
        {{"--locate=" + good, good},
         "コマンドラインの引数 --locate " + good + " にエラーがあります: ディレクトリではありません"},
    };
    CScopedEnv japanese("LANGUAGE", std::string("ja_JP"));
    for (const Case& c : cases) {
        const ToolResult r = RunTool(c.args);
        EXPECT_EQ(r.status, kBatchRefused) << c.line;
        // The whole of standard error is compared, so a refused option yields one line and no
        // usage text or second complaint.
        EXPECT_EQ(r.err, "zelmar-convert: " + c.line + "\n");
    }
}

// A file named twice, also through a link, is converted and deleted once; the run is a success.
TEST_F(BatchTest, AFileNamedTwiceIsConvertedAndDeletedOnce)
{
    const std::string source = WriteSource(dir / "a.avi", SmallRecipe());
    const std::string link = dir / "link.avi";
    // Fatal on failure, because without the link the run below would be refused for a missing
    // source and say nothing about duplicates.
    ASSERT_EQ(::symlink(source.c_str(), link.c_str()), 0);
    // The same file is given three times: by its path, through the link and by its path again.
    const ToolResult r = RunTool({"--delete-sources", "-r", dir.Path(), source, link, source});
    EXPECT_EQ(r.status, kBatchSucceeded) << r.err;
    EXPECT_EQ(r.out, dir / "a-KDV.avi\n");
    // The confirmation lists the file once, under the path it was first given by.
    EXPECT_TRUE(HasLine(r.err, MessageLine(res::kStrDeleteQuestion, source + "\r\n"))) << r.err;
    EXPECT_FALSE(Exists(source));
    // A second conversion would have found a-KDV.avi taken and left its result under this numbered
    // name.
    EXPECT_FALSE(Exists(dir / "a-KDV-01.avi"));
}

TEST_F(BatchTest, AMovedSegmentFileIsFoundByItsNameInTheLocateDirectories)
{
    struct Case {
        const char* recordName;
        bool locate;
        bool found;
    } cases[] = {
        {"/nowhere/clip.000", true, true},
        {"D:\\captures\\clip.000", true, true},  // a record written on another system
        {"/nowhere/clip.000", false, false},     // no terminal to ask: declined
        {"/nowhere/other.000", true, false},
    };
    for (const Case& c : cases) {
        CScratchDir scratch;
        const std::string empty = scratch.Dir("empty");
        const std::string moved = scratch.Dir("moved");
        const std::string source =
            WriteReferenceAvi(scratch / "clip.avi", SmallRecipe(), {{moved + "/clip.000", c.recordName, 6}});
        std::vector<std::string> args;
        // Uses both spellings of the option and gives it twice. The directory without the file
        // comes first, so the search has to go on to the next one.
        if (c.locate) args = {"--locate", empty, "--locate=" + moved};
        for (const char* a : {"-t", "4"}) args.emplace_back(a);
        args.push_back(source);
        const ToolResult r = RunTool(args);
        const std::string target = scratch / "clip-MSDV(AVI2).avi";
        SCOPED_TRACE(c.recordName + std::string(c.locate ? " located" : ""));
        // Expected in all four cases: the question is printed even when a directory from the
        // command line answers it.
        EXPECT_TRUE(HasLine(r.err, MessageLine(res::kStrLocateQuestion))) << r.err;
        if (c.found) {
            EXPECT_EQ(r.status, kBatchSucceeded) << r.err;
            EXPECT_TRUE(HoldsFrames(target, fixture::Tv::Pal, 6));
        } else {
            EXPECT_EQ(r.status, kBatchFailed) << r.err;
            EXPECT_TRUE(HasLine(r.err, MessageLine(res::kStrFirstFilterError))) << r.err;
        }
    }
}

TEST_F(BatchTest, ARefusedCommandLineOrSourceEndsWithItsOneMessageAndStatusTwo)
{
    const std::string good = WriteSource(dir / "a.avi", SmallRecipe());
    const std::string text = dir.File("b.txt");
    // The .avi extension gets this file past the extension check, so it is refused for its
    // content, unlike b.txt.
    const std::string garbage = dir.File("c.avi", std::string(4096, 'x'));
    const std::string dv50 = WriteSource(dir / "d.avi", SmallRecipe("dv50"));
    const std::string mjpeg = WriteSource(dir / "e.avi", SmallRecipe("MJPG"));
    const std::string missing = dir / "missing.avi";
    // A refused source's message ends with why, on the same line (kStrSourceFileNotConvertible) or a line of its own
    // (kStrSourceNotConvertible).
    const std::string wrongExtension = " " + std::string(LoadString(res::kStrWrongExtension));
    // Each row pairs a command line with the entire standard error it must produce. Some rows fix
    // which complaint wins: with -t x5 and a trailing -t, the missing value is reported and not
    // x5. In -t -1 the -1 is treated as a parameter in its own right, so the message says that -t
    // was due a value.
    struct Case {
        std::vector<std::string> args;
        std::string line;
    } cases[] = {
        {{dv50}, MessageLine(res::kStrDvFlavourRefused, "dv50")},
        {{"-t", "4", dv50}, MessageLine(res::kStrDvFlavourRefused, "dv50")},
        {{good, text}, MessageLine(res::kStrSourceFileNotConvertible, text) + wrongExtension},
        {{"-i", text}, MessageLine(res::kStrSourceFileNotConvertible, "-i " + text) + wrongExtension},
        {{missing}, MessageLine(res::kStrSourceFileNotConvertible, missing) + " No such file or directory"},
        {{dir.Path() + "/"}, MessageLine(res::kStrSourceFileNotConvertible, dir.Path() + "/") + " Is a directory"},
        {{"-t", "9", good}, RefusalLine(res::kStrCommandLineValue, "-t 9", LoadString(res::kStrFormatNumber))},
        {{"-t", "-1", good}, RefusalLine(res::kStrCommandLineParameter, "-1", FormatString(res::kStrValueDue, "-t"))},
        {{good, "-yes"}, RefusalLine(res::kStrCommandLineParameter, "-yes", LoadString(res::kStrUnknownOption))},
        {{"-t", "x5", good, "-t"}, RefusalLine(res::kStrCommandLineParameter, "-t", LoadString(res::kStrValueMissing))},
        {{"-r", dir / "missing", good},
         RefusalLine(res::kStrCommandLineValue, "-r " + dir / "missing", "No such file or directory")},
        {{garbage},
         MessageLine(res::kStrSourceNotConvertible) + "\nzelmar-convert: " + garbage + ": " +
             LoadString(res::kStrNotAviOrDv)},
        {{mjpeg},
         MessageLine(res::kStrSourceNotConvertible) + "\nzelmar-convert: " + mjpeg + ": " +
             FormatString(res::kStrVideoNotDv, "MJPG")},
        {{"-t", "3"}, "zelmar-convert: no source to convert (see --help)"},
        {{"--frobnicate", good},
         RefusalLine(res::kStrCommandLineParameter, "--frobnicate", LoadString(res::kStrUnknownOption))},
        {{"--locate", dir / "missing", good},
         RefusalLine(res::kStrCommandLineValue, "--locate " + dir / "missing", "No such file or directory")},
        {{"--locate=" + good, good}, RefusalLine(res::kStrCommandLineValue, "--locate " + good, "Not a directory")},
        {{good, "--locate"}, RefusalLine(res::kStrCommandLineParameter, "--locate", LoadString(res::kStrValueMissing))},
        {{}, "zelmar-convert: no source to convert (see --help)"},
    };
    CScopedEnv english("LANGUAGE", std::string("en"));
    for (const Case& c : cases) {
        const ToolResult r = RunTool(c.args);
        EXPECT_EQ(r.status, kBatchRefused) << c.line;
        EXPECT_EQ(r.err, c.line + "\n");
        // This also covers the row with a good source before b.txt: an unacceptable extension
        // stops the run before the good source is converted.
        EXPECT_EQ(r.out, "");
    }
}

// Among several sources a refused DV flavour is named too; what was converted before it stays listed.
TEST_F(BatchTest, ARefusedDvFlavourAmongSeveralSourcesIsNamedWithStatusTwo)
{
    const std::string good = WriteSource(dir / "a.avi", SmallRecipe());
    const std::string dv50 = WriteSource(dir / "d.avi", SmallRecipe("dv50"));
    CScopedEnv english("LANGUAGE", std::string("en"));
    // The good source comes first on purpose. The dv50 flavour is refused only when its turn
    // comes, so a-MSDV(AVI2).avi is already finished and listed, yet the status is still
    // kBatchRefused.
    const ToolResult r = RunTool({"-t", "4", good, dv50});
    EXPECT_EQ(r.status, kBatchRefused);
    EXPECT_TRUE(HasLine(r.err, MessageLine(res::kStrDvFlavourRefused, "dv50"))) << r.err;
    // The message names the source it is about.
    EXPECT_TRUE(HasLine(r.err, "zelmar-convert: " + dv50)) << r.err;
    EXPECT_EQ(r.out, dir / "a-MSDV(AVI2).avi" + "\n");
    EXPECT_NE(::access((dir / "d-MSDV(AVI2).avi").c_str(), F_OK), 0);
}

TEST_F(BatchTest, AnInterruptBeforeProcessConvertsNothing)
{
    ToolSetup setup;
    setup.interruptedAtStart = true;
    // With --yes no question could stop the run, so the interrupt alone accounts for the missing
    // target. An interrupt counts as kBatchFailed, not as a refusal.
    const ToolResult r = RunTool({"--yes", WriteSource(dir / "a.avi", SmallRecipe())}, setup);
    EXPECT_EQ(r.status, kBatchFailed);
    EXPECT_EQ(r.err, MessageLine(res::kStrCancelled) + "\n");
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(Exists(dir / "a-KDV.avi"));
}

TEST_F(BatchTest, MessagesFollowTheUsersLanguage)
{
    CScopedEnv japanese("LANGUAGE", std::string("ja_JP"));
    const ToolResult r = RunTool({"-t", "7", WriteSource(dir / "a.avi", SmallRecipe())});
    EXPECT_EQ(r.status, kBatchRefused);
    // Both the sentence and the reason inserted into it are loaded with Language::Japanese, since
    // a mixed message would not match. OneLine joins the text into the single line that the
    // terminal output prints.
    EXPECT_EQ(r.err, "zelmar-convert: " +
                         CTerminalOutput::OneLine(FormatStrings(
                             res::kStrCommandLineValue, {"-t 7", LoadString(res::kStrFormatNumber, Language::Japanese)},
                             Language::Japanese)) +
                         "\n");
    // Still under the Japanese setting, so the help text has to follow the language as the
    // refusals do.
    EXPECT_NE(RunTool({"--help"}).out.find("使い方"), std::string::npos);
}

TEST_F(BatchTest, HelpAndVersionGoToStandardOutput)
{
    CScopedEnv english("LANGUAGE", std::string("en"));
    const ToolResult help = RunTool({"--help"});
    EXPECT_EQ(help.status, kBatchSucceeded);
    // Only the beginning is compared, which lets the list of options grow without touching this
    // test.
    EXPECT_EQ(help.out.rfind("usage: zelmar-convert [OPTION]... ARGUMENT...\n", 0), 0u);
    const ToolResult version = RunTool({"--version"});
    EXPECT_EQ(version.status, kBatchSucceeded);
    // The build's one version, which the About box shows too.
    EXPECT_EQ(version.out, "zelmar-convert " ZELMAR_VERSION "\n");
    EXPECT_EQ(version.err, "");
}

}  // namespace
