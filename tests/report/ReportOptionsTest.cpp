// zelmar-convert's --report: the kinds asked for, once each in the order first given, and the refusals of
// a value that names no report, in both languages.
#include "app/BatchOptions.h"
#include "resources/StringTable.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Hands args to ParseBatchOptions in the shape main receives them. args is taken by value, so
// putting the program name in front leaves the test table as it was.
bool Parse(std::vector<std::string> args, BatchOptions* options, LocalText* error)
{
    args.insert(args.begin(), "zelmar-convert");
    // The pointers borrow the strings' storage, so the program name has to be inserted before they
    // are taken: a later insert could move the strings and leave the pointers dangling. The list
    // has no closing null pointer, and argv.size() is what bounds it.
    std::vector<const char*> argv;
    for (const std::string& a : args) argv.push_back(a.c_str());
    return ParseBatchOptions(static_cast<int>(argv.size()), argv.data(), options, error);
}

TEST(ReportOption, TheKindsAskedForAreTakenOnceEach)
{
    struct Case {
        std::vector<std::string> args;
        std::vector<ReportKind> reports;
        // What is left once --report and its value are taken out. A "--" stays in this list,
        // together with what follows it.
        std::vector<std::string> arguments;
    } cases[] = {
        {{"a.avi"}, {}, {"a.avi"}},
        {{"--report", "xml", "a.avi"}, {ReportKind::DvRescueXml}, {"a.avi"}},
        {{"a.avi", "--report=csv"}, {ReportKind::FrameCsv}, {"a.avi"}},
        {{"--report=csv", "--report", "xml", "--report", "csv", "a.avi"},
         {ReportKind::FrameCsv, ReportKind::DvRescueXml},
         {"a.avi"}},
        // After "--" every argument is a source.
        {{"--", "--report", "xml"}, {}, {"--", "--report", "xml"}},
    };
    for (const Case& c : cases) {
        BatchOptions options;
        LocalText error;
        ASSERT_TRUE(Parse(c.args, &options, &error)) << Render(error, Language::English);
        // The comparison is ordered: csv, xml, csv has to give csv, xml, with the repeat dropped
        // and the first mention keeping its place.
        EXPECT_EQ(options.reports, c.reports);
        EXPECT_EQ(options.arguments, c.arguments);
    }
}

TEST(ReportOption, AValueThatNamesNoReportIsRefused)
{
    // The message repeats the value as it was typed, after a space even when it was given with
    // "=". XML in capitals is refused, so the names are matched by case.
    struct Case {
        std::vector<std::string> args;
        const char* english;
        const char* japanese;
    } cases[] = {
        {{"a.avi", "--report"},
         "Error in command line parameter --report: the value is missing",
         "コマンドラインの引数 --report にエラーがあります: 値がありません"},
        {{"--report=", "a.avi"},
         "Error in command line parameter --report: the value is empty",
         "コマンドラインの引数 --report にエラーがあります: 値が空です"},
        {{"--report", "pdf", "a.avi"},
         "Error in command line parameter --report pdf: the report is xml or csv",
         "コマンドラインの引数 --report pdf にエラーがあります: レポートは xml か csv です"},
        {{"--report=XML", "a.avi"},
         "Error in command line parameter --report XML: the report is xml or csv",
         "コマンドラインの引数 --report XML にエラーがあります: レポートは xml か csv です"},
    };
    for (const Case& c : cases) {
        BatchOptions options;
        LocalText error;
        EXPECT_FALSE(Parse(c.args, &options, &error)) << c.english;
        EXPECT_EQ(Render(error, Language::English), c.english);
        EXPECT_EQ(Render(error, Language::Japanese), c.japanese);
    }
}

TEST(ReportOption, TheHelpTellsIt)
{
    // BatchUsage takes no language, so LANGUAGE chooses it, and the text is fetched anew after
    // each change.
    for (const char* language : {"en", "ja"}) {
        ::setenv("LANGUAGE", language, 1);
        // The newline and the spaces around the option tie the match to an entry at the start of a
        // help line, so a mention within a sentence would not do.
        EXPECT_NE(BatchUsage().find("\n  --report xml|csv  "), std::string::npos) << language;
        EXPECT_NE(BatchUsage().find("SOURCE.dvrescue.csv"), std::string::npos) << language;
    }
    ::unsetenv("LANGUAGE");
}

}  // namespace
