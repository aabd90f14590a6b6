// The dvrescue XML of every pack story, in both systems, validated against the DVRescue schema 1.2.1
// (tests/report/dvrescue.xsd) by xmllint, as archives check the files they take in.
#include "report/TapeReport.h"
#include "tests/report/TapeReportFixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/wait.h>

namespace {

using fixture::Tv;

std::string Quote(const std::string& s)
{
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

int Shell(const std::string& command)
{
    const int status = std::system(command.c_str());
    return status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool HaveXmllint() { return Shell("command -v xmllint >/dev/null 2>&1") == 0; }

// xmllint's exit status for the document against the schema; its findings go to the test's output.
int Validate(const std::string& path)
{
    return Shell("xmllint --noout --schema " + Quote(ZELMAR_DVRESCUE_XSD) + " " + Quote(path) + " 2>&1");
}

TEST(DvRescueSchema, EveryStoryValidates)
{
    if (!HaveXmllint()) GTEST_SKIP() << "xmllint is not installed (Debian: libxml2-utils)";
    const std::string dir = NewDir("schema");
    for (Tv tv : {Tv::Pal, Tv::Ntsc})
        for (fixture::PackStory story : kPackStories) {
            const std::string source = dir + StoryName(story) + (tv == Tv::Pal ? "-pal.dv" : "-ntsc.dv");
            SCOPED_TRACE(source);
            ASSERT_TRUE(
                WriteTapeReport(ReportKind::DvRescueXml, source, RawDvSource(story, tv), StoryLog(story, tv), nullptr));
            EXPECT_EQ(Validate(TapeReportPath(ReportKind::DvRescueXml, source)), 0);
        }
    // A log without frames, of a source whose name no XML text could hold as it is.
    const std::string odd = dir + "tape\xff\x01<&>.dv";
    ASSERT_TRUE(WriteTapeReport(ReportKind::DvRescueXml, odd, ReportSource{}, CDvTapeLog{}, nullptr));
    EXPECT_EQ(Validate(TapeReportPath(ReportKind::DvRescueXml, odd)), 0);
}

TEST(DvRescueSchema, TheSchemaRefusesWhatItDoesNotAllow)
{
    if (!HaveXmllint()) GTEST_SKIP() << "xmllint is not installed (Debian: libxml2-utils)";
    // So that the check above means something: the same document with a value the schema has no room for.
    const std::string source = NewDir("refused") + "tape.dv";
    const fixture::PackStory story = fixture::PackStory::WideAfterNormal;
    ASSERT_TRUE(WriteTapeReport(ReportKind::DvRescueXml, source, RawDvSource(story, Tv::Pal), StoryLog(story, Tv::Pal),
                                nullptr));
    const std::string path = TapeReportPath(ReportKind::DvRescueXml, source);
    ASSERT_EQ(Shell("sed -i 's|aspect_ratio=\"16/9\"|aspect_ratio=\"2.39\"|' " + Quote(path)), 0);
    EXPECT_NE(Validate(path), 0);
}

}  // namespace
