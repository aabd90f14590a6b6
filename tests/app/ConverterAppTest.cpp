// Start-up and the command line: the parser's state table and option matching, every refusal with its
// message, the job that reaches the main dialog, and the order of shut-down. The main dialog is a
// stand-in on the fake back end.
#include "app/ConverterApp.h"
#include "app/ConverterCommandLineInfo.h"
#include "app/FormatHelp.h"
#include "platform/window/Dialog.h"
#include "platform/window/fake/FakeWindowSystem.h"
#include "resources/ResourceIds.h"
#include "resources/StringTable.h"
#include "tests/fixtures/FixtureBuilder.h"
#include "tests/support/FakeVolumeServices.h"
#include "tests/ui/TestFiles.h"
#include "ui/templates/DialogTemplates.h"

#include <gtest/gtest.h>

namespace {

using Options = std::vector<std::pair<int32_t, std::string>>;

// Parses the arguments (without the program's name) and gives what was recorded.
CConverterCommandLineInfo Parse(const std::vector<std::string>& args)
{
    // A program name goes in front because parsing starts after argv[0]. The pointers borrow the
    // strings of args, which must stay unchanged until ParseCommandLine returns.
    std::vector<const char*> argv = {"zelmar"};
    for (const std::string& a : args) argv.push_back(a.c_str());
    CConverterCommandLineInfo info(kOptionTable);
    ParseCommandLine(info, static_cast<int>(argv.size()), argv.data());
    return info;
}

// Flattens the record to (id, value) pairs in the order given, so one comparison checks ids,
// values and order together. In the expected lists below, 1 is a bare argument, 2 is "-i", 3 is
// "-o" and 5 is "-t".
Options Recorded(const CConverterCommandLineInfo& info)
{
    Options out;
    for (const ParsedOption& o : info.m_options) out.emplace_back(o.id, o.value);
    return out;
}

// A switch is matched by its one letter and the rest of the argument is its value, so "-input.avi"
// records "nput.avi" for "-i". A refusal does not end the parse: in "-i -o x.avi" the "-o" is
// refused, yet "-i" goes on waiting and takes "x.avi". In "-i -o -r" the later refusal replaces
// the earlier one, and running out of arguments then does not replace "-r". An unknown switch
// still uses up its value, so "-x foo" records no source.
TEST(CommandLine, TheParserRecordsOptionsAndRefusesBadSwitchesByItsStateTable)
{
    struct Case {
        std::vector<std::string> args;
        Options recorded;
        std::string error;     // "" : no refusal
        std::string due = {};  // the switch whose value the refused one stood in place of
    } cases[] = {
        {{}, {}, ""},
        {{"-i", "a.avi"}, {{2, "a.avi"}}, ""},
        {{"-ia.avi"}, {{2, "a.avi"}}, ""},
        {{"-input.avi"}, {{2, "nput.avi"}}, ""},
        {{"/video/a.avi"}, {{1, "/video/a.avi"}}, ""},  // a leading "/" is a path
        {{"-i", "/video/a.avi", "-o", "/out/a.avi", "-t", "3"}, {{2, "/video/a.avi"}, {3, "/out/a.avi"}, {5, "3"}}, ""},
        {{"-t3"}, {{5, "3"}}, ""},
        {{"-x", "foo"}, {}, ""},
        {{"-xfoo"}, {}, ""},
        {{"-I", "a.avi"}, {}, ""},
        {{"-"}, {}, ""},
        {{"-", "a.avi"}, {{1, "a.avi"}}, ""},
        {{"-i", ""}, {{2, ""}}, ""},
        {{"-t"}, {}, "-t"},
        {{"-i", "-o", "x.avi"}, {{2, "x.avi"}}, "-o", "-i"},
        {{"-i", "-o", "-r"}, {}, "-r", "-i"},
        {{"-t", "-1"}, {}, "-1", "-t"},  // a value written apart must not begin with "-"
        {{"-t-1"}, {{5, "-1"}}, ""},
        {{"a.avi", "-t"}, {{1, "a.avi"}}, "-t"},
        {{"-tt"}, {{5, "t"}}, ""},
        // "--" ends the switches: a file may then begin with "-".
        {{"--", "-i", "-x.avi"}, {{1, "-i"}, {1, "-x.avi"}}, ""},
        {{"-t", "3", "--", "--"}, {{5, "3"}, {1, "--"}}, ""},
    };
    for (const Case& c : cases) {
        const CConverterCommandLineInfo info = Parse(c.args);
        std::string joined;
        // Brackets keep an empty argument visible in a failure message: "-i" followed by "" prints
        // as "[-i][]".
        for (const std::string& a : c.args) joined += "[" + a + "]";
        EXPECT_EQ(Recorded(info), c.recorded) << joined;
        // The flag and the text are checked against each other as well: the flag must be set
        // exactly when a refused argument is expected.
        EXPECT_EQ(info.m_bError, !c.error.empty()) << joined;
        EXPECT_EQ(info.m_strError, c.error) << joined;
        EXPECT_EQ(info.m_valueDue, c.due) << joined;
    }
}

TEST(CommandLine, LookupsGiveTheFirstValueEveryValueOrTheSwitchText)
{
    // Bare arguments and "-i" values are interleaved, so a lookup that ignored the id or took the
    // last match would give a wrong answer.
    const CConverterCommandLineInfo info = Parse({"A.avi", "-i", "B.avi", "C.avi", "-i", "D.avi"});
    std::string value;
    EXPECT_TRUE(info.GetOption(kOptionInput, &value));
    // "-i" was given twice; the single lookup gives the earlier value, not "D.avi".
    EXPECT_EQ(value, "B.avi");
    EXPECT_FALSE(info.GetOption(kOptionTarget, &value));
    // The list starts with an entry to show that GetOptionList appends to what the caller holds
    // instead of clearing it.
    std::vector<std::string> list = {"kept"};
    EXPECT_TRUE(info.GetOptionList(kOptionSource, &list));
    EXPECT_EQ(list, (std::vector<std::string>{"kept", "A.avi", "C.avi"}));
    // With no match the result is false and the list keeps its three entries.
    EXPECT_FALSE(info.GetOptionList(kOptionFormat, &list));
    EXPECT_EQ(list.size(), 3u);
    EXPECT_EQ(info.GetOptionSwitch(kOptionTargetRoot), "-r");
    EXPECT_EQ(info.GetOptionSwitch(kOptionSource), "-#~def~#");
    // An id without a row gives nullopt, not an empty switch. 0 and 6 lie just outside 1 and 5,
    // the lowest and highest ids recorded in these tests.
    EXPECT_EQ(info.GetOptionSwitch(0), std::nullopt);
    EXPECT_EQ(info.GetOptionSwitch(6), std::nullopt);

    // RecordOption is called here without the parser. It returns true for text that matches no row
    // too, so its result does not tell whether anything was recorded; the options have to be
    // looked at for that.
    CConverterCommandLineInfo direct(kOptionTable);
    EXPECT_TRUE(direct.RecordOption("nothing matches"));
    EXPECT_TRUE(direct.m_options.empty());
    // A switch with nothing after its letter is recorded with an empty value. Refusing an empty
    // value is left to start-up, which answers "-o" with "" by message 130.
    EXPECT_TRUE(direct.RecordOption("o"));
    EXPECT_EQ(Recorded(direct), (Options{{3, ""}}));
}

// A format number is digits and nothing else: what follows or precedes them is not half read.
TEST(CommandLine, FormatNumbersAreDigitsAndNothingElse)
{
    // Leading zeros are accepted, so "007" is 7, while a blank or a sign on either side makes the
    // whole text no number.
    const std::optional<int64_t> none = std::nullopt;
    struct Case {
        std::string text;
        std::optional<int64_t> value;
    } cases[] = {{"3", 3},     {"0", 0},     {"007", 7},    {"3x", none},
                 {"x", none},  {"", none},   {"  4", none}, {"4 ", none},
                 {"+2", none}, {"-1", none}, {"1.0", none}, {"99999999999999999999", int64_t{1} << 40}};
    for (const Case& c : cases) {
        const std::optional<int64_t> v = ReadDecimal(c.text);
        // Twenty nines do not fit into an int64_t. The exact result is left open, but it must be a
        // value of at least 2^40 (1099511627776): nullopt becomes 0 here and fails, and so would a
        // value wrapped to a small number that could pass for a format.
        if (c.value == int64_t{1} << 40)
            EXPECT_GE(v.value_or(0), *c.value) << c.text;
        else
            EXPECT_EQ(v, c.value) << c.text;
    }
}

// What the main dialog found in the job when it opened.
struct Seen {
    bool opened = false;
    std::vector<std::string> sources;
    std::string targetPath;
    std::string targetRoot;
    // Differs from -1, which the job holds when no "-t" was given, so a format that was not copied
    // from the job cannot be mistaken for that.
    int32_t format = -2;
    // Filled in by the dialog's destructor, not when it opens, so it can be read only after the
    // dialog is gone.
    size_t graphFiltersAtDestruction = 0;
};

// Stands in for the main dialog: a window from template kMainDialog on the fake back end that notes the job,
// probes a single source as the real one does, and is left with Exit.
class CStandInDialog final : public CDialog, public IMainDialog {
public:
    // Keeps references only: the window system, the job and the Seen must all outlive the dialog.
    // The window system is kept a second time as the fake, whose click queue OnInitDialog uses.
    CStandInDialog(CFakeWindowSystem& windows, CConversionJob& job, Seen& seen)
        : CDialog(windows, *FindDialogTemplate(res::kMainDialog, Language::English)), m_fake(windows), m_job(job),
          m_seen(seen)
    {
    }
    // Reads the job while the dialog is being destroyed, so the job has to be alive still. The
    // count shows whether the graph was cleared before or after this moment.
    ~CStandInDialog() override { m_seen.graphFiltersAtDestruction = m_job.Engine().Graph().Filters().size(); }
    int DoModal() override { return CDialog::DoModal(); }

protected:
    bool OnInitDialog() override
    {
        m_seen.opened = true;
        // The job is copied before the probe below works on it, so the tests compare what the
        // command line left there.
        m_seen.sources = m_job.sources;
        m_seen.targetPath = m_job.targetPath;
        m_seen.targetRoot = m_job.targetRoot;
        m_seen.format = m_job.format;
        // The probe's result is not looked at; what matters is that a source it can read leaves
        // filters in the engine's graph, which the shut-down test counts.
        if (m_job.SourceCount() == 1) m_job.ProbeSource(0);
        // Queued during initialisation because no user is there to close the dialog; this click is
        // what lets DoModal return.
        m_fake.QueueClick(IDCANCEL);
        return true;
    }

private:
    CFakeWindowSystem& m_fake;
    CConversionJob& m_job;
    Seen& m_seen;
};

// The request is found among other arguments and must match as a whole word: "-help" and
// "--helpful" are not requests, and neither is anything after "--".
TEST(StartUpInfo, HelpAndVersionAreFoundBeforeTheEndOfTheSwitches)
{
    struct Case {
        std::vector<std::string> args;
        InfoRequest request;
    } cases[] = {
        {{}, InfoRequest::None},
        {{"a.avi", "-t", "3"}, InfoRequest::None},
        {{"--help"}, InfoRequest::Help},
        {{"a.avi", "-o", "b.avi", "--version"}, InfoRequest::Version},
        {{"--version", "--help"}, InfoRequest::Version},  // the first counts
        {{"--", "--help"}, InfoRequest::None},            // a source named "--help"
        {{"-help"}, InfoRequest::None},
        {{"--helpful"}, InfoRequest::None},
    };
    for (const Case& c : cases) {
        std::vector<const char*> argv = {"zelmar"};
        for (const std::string& a : c.args) argv.push_back(a.c_str());
        EXPECT_EQ(RequestedInfo(static_cast<int>(argv.size()), argv.data()), c.request)
            << testing::PrintToString(c.args);
    }
    CScopedEnv english("LANGUAGE", "en");
    // Searching backwards from position 0 can match at the start alone, so this checks that the
    // text begins with the words without comparing the rest.
    EXPECT_EQ(UsageText().rfind("usage: zelmar ", 0), 0u);
    // ZELMAR_VERSION is joined to its neighbours as adjacent literals, so it has to be defined as
    // a quoted string.
    EXPECT_EQ(VersionText(), "zelmar " ZELMAR_VERSION "\n");
    // The language is looked up at each call, so changing LANGUAGE between two calls is enough to
    // change the text.
    CScopedEnv japanese("LANGUAGE", "ja");
    EXPECT_EQ(UsageText().rfind("使い方: zelmar ", 0), 0u);
}

// The help texts list the formats of the table by their numbers, broken where the next would pass the
// columns of a help text, in each language's punctuation.
TEST(FormatHelp, ListsEveryFormatByItsNumberAndBreaksBeforeTheColumnsRunOut)
{
    // Widths are counted in display columns. The English indent of 16 is the width of "  -t FORMAT
    // "; the Japanese one is 18 because each of its two characters takes two columns. The first
    // expected line is 99 columns wide and is kept whole; in the last case the second line ends at
    // 87, since " 5 DV stream (.dv)" would bring it to 105. The separator stays at the end of the
    // broken line, and none follows the last format.
    struct Case {
        Language language;
        std::string lead, indent, expected;
    } cases[] = {
        {Language::English, "  -t FORMAT     the format to preselect: ", std::string(16, ' '),
         "  -t FORMAT     the format to preselect: 0 Korvast AVI 1, 1 Korvast reference AVI, 2 Korvast AVI 2,\n"
         "                3 Microsoft DV AVI 1, 4 Microsoft DV AVI 2, 5 DV stream (.dv)"},
        {Language::English, "usage:\n-t FORMAT (", "",
         "usage:\n-t FORMAT (0 Korvast AVI 1, 1 Korvast reference AVI, 2 Korvast AVI 2, 3 Microsoft DV AVI 1,\n"
         "4 Microsoft DV AVI 2, 5 DV stream (.dv)"},
        {Language::Japanese, "  -t 形式         選んでおく形式: ", std::string(18, ' '),
         "  -t 形式         選んでおく形式: 0 Korvast AVI 1、1 Korvast 参照 AVI、2 Korvast AVI 2、\n"
         "                  3 Microsoft DV AVI 1、4 Microsoft DV AVI 2、5 DV ストリーム (.dv)"},
        {Language::Japanese, "-t 形式 (", "",
         "-t 形式 (0 Korvast AVI 1、1 Korvast 参照 AVI、2 Korvast AVI 2、3 Microsoft DV AVI 1、\n4 Microsoft DV AVI 2、"
         "5 DV ストリーム (.dv)"},
        // A lead that fills its line leaves the first format on it and breaks after each.
        {Language::English, std::string(90, '.'), "  ",
         std::string(90, '.') + "0 Korvast AVI 1,\n  1 Korvast reference AVI, 2 Korvast AVI 2, 3 Microsoft DV AVI 1, 4 "
                                "Microsoft DV AVI 2,\n  5 DV stream (.dv)"},
    };
    for (const Case& c : cases) EXPECT_EQ(FormatListHelp(c.language, c.lead, c.indent), c.expected) << c.lead;

    // zelmar's own help holds the first.
    CScopedEnv english("LANGUAGE", "en");
    // The newline in front and the "--help" line behind pin the list to its place: it starts a
    // line of its own and the next option follows at once.
    EXPECT_NE(UsageText().find("\n" + cases[0].expected + "\n  --help        show this text\n"), std::string::npos)
        << UsageText();
}

// A platform that is named decides before the display variables: with DISPLAY ":1" and platform
// "vnc" the name is "vnc", and with platform "wayland" it is the value of WAYLAND_DISPLAY. Without
// a platform, DISPLAY comes before WAYLAND_DISPLAY. "-platform" after "--" is a source like any
// other and opens nothing.
TEST(StartUpInfo, WithoutADisplayOrAnotherPlatformTheWindowCannotOpen)
{
    struct Case {
        std::optional<std::string> display, wayland, platform;
        std::vector<std::string> args;
        bool opens;
        std::string name;  // the display named when the toolkit cannot open it
    } cases[] = {
        {std::nullopt, std::nullopt, std::nullopt, {}, false, ""},
        {"", "", "", {}, false, ""},  // empty counts as unset
        {":0", std::nullopt, std::nullopt, {}, true, ":0"},
        {std::nullopt, "wayland-0", std::nullopt, {}, true, "wayland-0"},
        {":1", "wayland-0", std::nullopt, {}, true, ":1"},
        {":1", "wayland-0", "wayland", {}, true, "wayland-0"},
        {std::nullopt, std::nullopt, "offscreen", {}, true, "offscreen"},
        {":1", std::nullopt, "vnc", {}, true, "vnc"},
        {std::nullopt, std::nullopt, std::nullopt, {"-platform", "offscreen"}, true, "offscreen"},
        {std::nullopt, std::nullopt, std::nullopt, {"--", "-platform", "offscreen"}, false, ""},
    };
    for (const Case& c : cases) {
        // All three variables are set for each case, also where the case has none, so the desktop
        // the tests run on cannot change a result.
        CScopedEnv display("DISPLAY", c.display);
        CScopedEnv wayland("WAYLAND_DISPLAY", c.wayland);
        CScopedEnv platform("QT_QPA_PLATFORM", c.platform);
        CScopedEnv english("LANGUAGE", "en");
        std::vector<const char*> argv = {"zelmar"};
        for (const std::string& a : c.args) argv.push_back(a.c_str());
        const int argc = static_cast<int>(argv.size());
        // An unset variable prints as "-" and an empty one as nothing, which keeps the first two
        // cases apart in a failure message.
        const std::string what =
            c.display.value_or("-") + " " + c.wayland.value_or("-") + " " + c.platform.value_or("-");
        EXPECT_EQ(NoDisplayReason(argc, argv.data()), c.opens ? "" : LoadString(res::kStrNoDisplay, Language::English))
            << what;
        // The name is compared only where the window can open; the other cases leave it empty.
        if (c.opens) {
            EXPECT_EQ(DisplayName(argc, argv.data()), c.name) << what;
        }
    }
}

// The order of the members matters: the engine takes volumes and ticks by reference, so they are
// declared before it and destroyed after it. Everything here outlives the application object,
// which is local to Run, so the tests can examine the engine, the windows and seen after
// shut-down. The language is fixed because the expected messages are English.
struct StartUpFixture : testing::Test {
    CScratchDir dir;
    CFakeVolumeServices volumes;
    CSteadyTickSource ticks;
    CConversionEngine engine{volumes, ticks};
    CFakeWindowSystem windows;
    Seen seen;
    CScopedEnv language{"LANGUAGE", "en"};

    // A fatal failure here keeps the test body from running without its directory.
    void SetUp() override { ASSERT_TRUE(dir.Ok()); }

    // Runs start-up on the arguments; "$" in an argument stands for the scratch directory.
    bool Run(std::vector<std::string> args)
    {
        // Works on the test's own copy of the arguments, so "$/a.avi" becomes a full path and a
        // plain "$" the directory itself.
        for (std::string& a : args)
            for (size_t at; (at = a.find('$')) != std::string::npos;) a.replace(at, 1, dir.Path());
        std::vector<const char*> argv = {"zelmar"};
        for (const std::string& a : args) argv.push_back(a.c_str());
        // The dialog is made on the job the application hands over, and reports into the fixture's
        // seen, which is still there when the dialog and the application are gone.
        CConverterApp app(engine, windows, [this](CConversionJob& job) {
            return std::make_unique<CStandInDialog>(windows, job, seen);
        });
        // The tests expect false both after a refusal and after a dialog that opened and closed,
        // so they tell the two apart by seen.opened and the messages. The application is destroyed
        // before Run returns to the test.
        return app.InitInstance(static_cast<int>(argv.size()), argv.data());
    }
};

TEST_F(StartUpFixture, EveryRefusalShowsItsOneMessageAndTheDialogNeverOpens)
{
    // "b.txt" exists and is refused for its extension, "file.avi" serves as a path that is no
    // directory, and "missing.avi" is deliberately not made.
    dir.File("a.avi");
    dir.File("b.txt");
    dir.File("file.avi");
    // One refusal ends start-up: of "$/b.txt" and "$/missing.avi" in one command line only the
    // first is named. The text puts a space between switch and value however they were typed, so
    // "-t-1" is shown as "-t -1", and a repeated switch is shown with its second value. A source
    // given with "-i" is named with the switch, a bare one without.
    struct Case {
        std::vector<std::string> args;
        int id;
        std::string text;
    } cases[] = {
        // The parser's refusals: a switch without its value, or a switch where a value was due.
        {{"-t"}, 121, "Error in command line parameter -t: the value is missing"},
        {{"-i", "-o", "x.avi"}, 121, "Error in command line parameter -o: the value of -i was expected here"},
        {{"-i", "-o", "-r"}, 121, "Error in command line parameter -r: the value of -i was expected here"},
        {{"-t", "-1"}, 121, "Error in command line parameter -1: the value of -t was expected here"},
        {{"$/a.avi", "$/b.txt", "$/missing.avi"},
         145,
         "The source file\r\n$/b.txt\r\ncan not be converted by this application.\r\n"
         "only .avi, .dv and .dif files can be converted"},
        {{"-i", "$/b.txt"},
         145,
         "The source file\r\n-i $/b.txt\r\ncan not be converted by this application.\r\n"
         "only .avi, .dv and .dif files can be converted"},
        {{"-i", "$/missing.avi"},
         145,
         "The source file\r\n-i $/missing.avi\r\ncan not be converted by this application.\r\n"
         "No such file or directory"},
        // A value that is refused names its switch, as given, and why, in one form.
        {{"-r", "$/missing"}, 130, "Error in command line parameter -r $/missing: No such file or directory"},
        {{"-r", "$/file.avi"}, 130, "Error in command line parameter -r $/file.avi: Not a directory"},
        {{"-t", "7"}, 130, "Error in command line parameter -t 7: the format is a number from 0 to 5"},
        {{"-t-1"}, 130, "Error in command line parameter -t -1: the format is a number from 0 to 5"},
        {{"-t6"}, 130, "Error in command line parameter -t 6: the format is a number from 0 to 5"},
        {{"-t", "x"}, 130, "Error in command line parameter -t x: the format is a number from 0 to 5"},
        {{"-t", "3x"}, 130, "Error in command line parameter -t 3x: the format is a number from 0 to 5"},
        {{"-t", "", "$/a.avi"}, 130, "Error in command line parameter -t: the value is empty"},
        {{"-o", "", "$/a.avi"}, 130, "Error in command line parameter -o: the value is empty"},
        {{"-i", ""}, 130, "Error in command line parameter -i: the value is empty"},
        {{"-r", "", "$/a.avi"}, 130, "Error in command line parameter -r: the value is empty"},
        {{"-o", "$/t.avi", "-o", "$/u.avi", "$/a.avi"},
         130,
         "Error in command line parameter -o $/u.avi: it is given more than once"},
        {{"-i", "$/a.avi", "-i", "$/file.avi"},
         130,
         "Error in command line parameter -i $/file.avi: it is given more than once"},
        {{"-t", "3", "-t3"}, 130, "Error in command line parameter -t 3: it is given more than once"},
        {{"-r", "$", "-r", "$"}, 130, "Error in command line parameter -r $: it is given more than once"},
        {{"-o", "$/t.avi", "$/a.avi", "$/file.avi"},
         130,
         "Error in command line parameter -o $/t.avi: a target file takes one source; several sources go into a "
         "directory given with -r"},
    };
    for (const Case& c : cases) {
        seen = Seen{};
        // The fixture's messages pile up over the cases, so each case is measured by the increase:
        // exactly one more.
        const size_t before = windows.Messages().size();
        EXPECT_FALSE(Run(c.args));
        std::string text = c.text;
        for (size_t at; (at = text.find('$')) != std::string::npos;) text.replace(at, 1, dir.Path());
        // Fatal, because without a new message back() would give the message of the case before,
        // or read an empty list in the first case.
        ASSERT_EQ(windows.Messages().size(), before + 1) << text;
        const CFakeWindowSystem::ShownMessage& shown = windows.Messages().back();
        EXPECT_EQ(shown.id, c.id) << text;
        EXPECT_EQ(shown.text, text);
        EXPECT_EQ(shown.buttons, MessageButtons::Ok);
        EXPECT_FALSE(seen.opened) << text;
    }
    // Checked once after the loop: in none of the cases was a window made from a template, not
    // even one that was closed again.
    EXPECT_TRUE(windows.CreatedTemplates().empty());
}

TEST_F(StartUpFixture, TheDialogOpensOnTheJobTheCommandLineFilled)
{
    const std::string a = dir.File("a.avi");
    const std::string b = dir.File("B.AVI");
    const std::string out = dir.Dir("out");
    // A hard link and a symbolic link to the same file have different paths, so the cases that use
    // them show that a source is recognised by the file behind the name and not by its spelling.
    const std::string hardLink = dir / "hard.avi";
    const std::string symbolicLink = dir / "soft.avi";
    ASSERT_EQ(::link(a.c_str(), hardLink.c_str()), 0);
    ASSERT_EQ(::symlink(a.c_str(), symbolicLink.c_str()), 0);
    // The target root ends in exactly one "/": it is added to out and not doubled when out already
    // has it. A format of -1 means that none was given. A target file and a target root may be
    // given together, and neither needs a source.
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> sources;
        std::string targetPath;
        std::string targetRoot;
        int32_t format;
    } cases[] = {
        {{}, {}, "", "", -1},
        {{a}, {a}, "", "", -1},
        {{"-i", a, "-o", "/out/a.avi", "-t", "3"}, {a}, "/out/a.avi", "", 3},
        {{a, b, "-r", out, "-t", "4"}, {a, b}, "", out + "/", 4},
        {{a, "-r", out + "/"}, {a}, "", out + "/", -1},
        {{a, "-i", b}, {a}, "", "", -1},  // "-i" is ignored beside bare arguments
        // A file named twice, under any of its names, is one source, listed under its first name.
        {{a, b, a}, {a, b}, "", "", -1},
        {{a, dir.Path() + "/./a.avi", hardLink, symbolicLink}, {a}, "", "", -1},
        {{symbolicLink, b, a}, {symbolicLink, b}, "", "", -1},
        {{"-t", "03"}, {}, "", "", 3},
        {{"-o", "/out/a.avi", "-r", out}, {}, "/out/a.avi", out + "/", -1},
        {{"-o-x"}, {}, "-x", "", -1},     // a value written together may begin with "-"
        {{"-xfoo", a}, {a}, "", "", -1},  // a switch that matches no row is dropped
        {{"-x", "foo", a}, {a}, "", "", -1},
    };
    for (const Case& c : cases) {
        seen = Seen{};
        EXPECT_FALSE(Run(c.args));
        // Fatal, since the comparisons below would otherwise run against the defaults of Seen. The
        // first argument is read only when there is one.
        ASSERT_TRUE(seen.opened) << (c.args.empty() ? "" : c.args[0]);
        EXPECT_EQ(seen.sources, c.sources);
        EXPECT_EQ(seen.targetPath, c.targetPath);
        EXPECT_EQ(seen.targetRoot, c.targetRoot);
        EXPECT_EQ(seen.format, c.format);
    }
    EXPECT_TRUE(windows.Messages().empty());
    EXPECT_TRUE(windows.faults.empty());
    // One main dialog for each case and no other window; the parentheses make a vector of that
    // many equal ids.
    EXPECT_EQ(windows.CreatedTemplates(), std::vector<int>(std::size(cases), res::kMainDialog));
}

TEST_F(StartUpFixture, ASourceAnotherProcessIsWritingIsRefused)
{
    const std::string path = dir.File("busy.avi");
    CHoldingChild writer(path, O_WRONLY);
    // Start-up must not run before the child has the file open for writing, or the file would be
    // free and nothing would be refused.
    ASSERT_TRUE(writer.Holding());
    EXPECT_FALSE(Run({path}));
    ASSERT_EQ(windows.Messages().size(), 1u);
    EXPECT_EQ(windows.Messages()[0].id, res::kStrSourceFileNotConvertible);
    EXPECT_FALSE(seen.opened);
    // The same path is accepted once the writer lets go, which shows that the open file was the
    // reason for the refusal and not the file itself.
    writer.Release();
    EXPECT_FALSE(Run({path}));
    EXPECT_EQ(seen.sources, std::vector<std::string>{path});
}

TEST_F(StartUpFixture, ShutDownDestroysTheDialogFirstThenTheJobWhichClearsTheGraph)
{
    // A real clip of three frames is written here because the probe has to build something in the
    // graph for this test to have anything to count.
    fixture::Recipe recipe;
    recipe.frames = 3;
    const std::string source = dir / "clip.avi";
    ASSERT_TRUE(fixture::Write(source, recipe));
    EXPECT_FALSE(Run({source}));
    EXPECT_GT(seen.graphFiltersAtDestruction, 0u);  // the job still held the probe when the dialog went
    // The engine belongs to the fixture and is still alive, so an empty graph here comes from the
    // shut-down itself and not from the engine's own destruction.
    EXPECT_TRUE(engine.Graph().Filters().empty());
}

}  // namespace
