// zelmar-convert --info in-process: every pack story, raw and in a type-1 AVI, through --info --json,
// whose JSON is parsed and its scenes checked frame for frame against the scene rule over the story's
// frames; files that cannot be read among readable ones; the text in both languages; the option rules;
// the tape reports of a look and of a conversion, and every story converted with reports, checksums and
// verification.
#include "tests/cli/CliTestSupport.h"

#include "platform/dvaudio/DvAudioModule.h"
#include "platform/media/DvScenes.h"
#include "resources/ResourceIds.h"
#include "resources/SystemErrors.h"

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <sys/wait.h>

using namespace cli;
using nlohmann::json;

namespace {

using fixture::Layout;
using fixture::PackStory;
using fixture::Tv;

// The tool's run with the DV module in place, which raw DV and type-1 sources need for their audio.
ToolResult RunInfo(const std::vector<std::string>& args)
{
    ToolSetup setup;
    setup.prepareEngine = [](CConversionEngine& engine) { EnableDvSources(engine.Graph(), ZELMAR_DVAUDIO_MODULE); };
    return RunTool(args, setup);
}

// Malformed text gives a discarded value here instead of an exception. The failure is recorded
// with EXPECT because gtest's ASSERT macros cannot be used in a function that returns a value, so
// the caller goes on and has to check the array's type or size before it indexes the result.
json Parse(const std::string& text)
{
    json parsed = json::parse(text, nullptr, false);
    EXPECT_FALSE(parsed.is_discarded()) << text;
    return parsed;
}

// An absent time becomes the word "null", the same word Text gives for a JSON null, so "not
// recorded" on both sides compares equal. A present one is zero-padded, as in 2004-05-06T07:08:09.
std::string Iso(const std::optional<DvRecordingTime>& t)
{
    if (!t) return "null";
    char text[32];
    std::snprintf(text, sizeof text, "%04u-%02u-%02uT%02u:%02u:%02u", unsigned{t->year}, unsigned{t->month},
                  unsigned{t->day}, unsigned{t->hour}, unsigned{t->minute}, unsigned{t->second});
    return text;
}

// The semicolon before the frames needs both the drop-frame flag and an NTSC source: 01:02:03;04
// there, but 01:02:03:04 for PAL even if the flag is set. An absent timecode becomes "null", as in
// Iso.
std::string Tc(const std::optional<DvTimecode>& t, Tv tv)
{
    if (!t) return "null";
    char text[32];
    std::snprintf(text, sizeof text, "%02u:%02u:%02u%c%02u", unsigned{t->hours}, unsigned{t->minutes},
                  unsigned{t->seconds}, t->dropFrame && tv == Tv::Ntsc ? ';' : ':', unsigned{t->frames});
    return text;
}

// Takes a null or a string; a value of another type, such as a number, makes get throw, which
// gtest reports as a failure of the test.
std::string Text(const json& v) { return v.is_null() ? "null" : v.get<std::string>(); }

// Builds the expected result without opening the written files: each recipe's frames are generated
// again in memory and fed to a CDvTapeLog, and the tool's JSON must agree with that log. The
// literal checks at the end do not depend on the log, so they also hold the scene rule itself to
// known values.
TEST(TapeInfo, EveryPackStoryGivesItsScenesFrameForFrameInTheJson)
{
    const PackStory stories[] = {PackStory::TwoRecordings,   PackStory::DateJumps, PackStory::RecordStartMark,
                                 PackStory::WideAfterNormal, PackStory::Damage,    PackStory::NoPacks};
    CScratchDir dir;
    std::vector<std::string> files;
    // What one file should yield. Entries are pushed in step with the paths in files, so index i
    // means the same file in files, in expected and in the JSON array.
    struct Expected {
        Tv tv;
        Layout layout;
        fixture::Recipe recipe;
        CDvTapeLog log;
    };
    std::vector<Expected> expected;
    // The nesting order fixes the indexes used at the end of the test: an index is 4 * story + 2 *
    // system + layout, with PAL and raw DV counted as 0. Six stories, two systems and two layouts
    // make 24 files.
    for (PackStory story : stories)
        for (Tv tv : {Tv::Pal, Tv::Ntsc})
            for (Layout layout : {Layout::RawDv, Layout::Type1}) {
                fixture::Recipe recipe = fixture::PackStoryRecipe(story, tv);
                recipe.layout = layout;
                // The number is taken before the path is pushed, so the names run from story0 to
                // story23 and match the array indexes.
                const std::string path =
                    dir / ("story" + std::to_string(files.size()) + (layout == Layout::RawDv ? ".dv" : ".avi"));
                ASSERT_TRUE(fixture::Write(path, recipe));
                files.push_back(path);
                // What the rule makes of the story's frames, read here one by one.
                Expected e{tv, layout, recipe, {}};
                for (int k = 0; k < recipe.frames; ++k) {
                    const std::vector<uint8_t> frame = fixture::DvFrameWithAudio(recipe, k);
                    e.log.Add(k, -1, frame.data(), frame.size());
                }
                expected.push_back(std::move(e));
            }
    std::vector<std::string> args = {"--info", "--json"};
    args.insert(args.end(), files.begin(), files.end());
    // One run takes all 24 files, so this also checks that the descriptions come back as one array
    // in the order of the arguments.
    const ToolResult r = RunInfo(args);
    EXPECT_EQ(r.status, kBatchSucceeded) << r.err;
    const json all = Parse(r.out);
    ASSERT_TRUE(all.is_array());
    // Has to stop the test on a mismatch, since the loop below indexes the JSON array by file
    // number.
    ASSERT_EQ(all.size(), files.size());
    for (size_t i = 0; i < files.size(); ++i) {
        const json& o = all[i];
        const Expected& e = expected[i];
        SCOPED_TRACE(files[i]);
        EXPECT_EQ(o["file"], files[i]);
        EXPECT_FALSE(o.contains("error"));
        EXPECT_EQ(o["container"], e.layout == Layout::RawDv ? "raw-dv" : "type-1-avi");
        EXPECT_EQ(o["system"], e.tv == Tv::Pal ? "PAL" : "NTSC");
        EXPECT_EQ(o["frames"], e.recipe.frames);
        const DvTapeSummary s = e.log.Summary();
        EXPECT_EQ(Text(o["recording_start"]), Iso(s.recordingStart));
        EXPECT_EQ(Text(o["recording_end"]), Iso(s.recordingEnd));
        EXPECT_EQ(Text(o["timecode_start"]), Tc(s.timecodeStart, e.tv));
        EXPECT_EQ(Text(o["timecode_end"]), Tc(s.timecodeEnd, e.tv));
        EXPECT_EQ(o["aspect_changes"], s.displayChanges);
        EXPECT_EQ(o["damage"]["concealed_video_frames"], s.concealedFrames);
        EXPECT_EQ(o["damage"]["audio_error_frames"], s.audioErrorFrames);
        EXPECT_EQ(o["damage"]["dropped_frames"], 0);
        const std::vector<DvScene>& scenes = e.log.Scenes();
        ASSERT_EQ(o["scenes"].size(), scenes.size());
        // Adds up the frame counts the JSON gives. The comparisons with the log show that both cut
        // alike; this sum ties the cut to the recipe, so that no frame is left out or counted
        // twice in the total.
        int64_t covered = 0;
        for (size_t k = 0; k < scenes.size(); ++k) {
            const json& scene = o["scenes"][k];
            // Scene indexes count from 0, as --scenes does when it selects them: 1 is the second
            // scene.
            EXPECT_EQ(scene["index"], k);
            EXPECT_EQ(scene["first_frame"], scenes[k].firstFrame);
            EXPECT_EQ(scene["frame_count"], scenes[k].frameCount);
            EXPECT_EQ(Text(scene["recording_start"]), Iso(scenes[k].recorded));
            EXPECT_EQ(Text(scene["timecode_start"]), Tc(scenes[k].timecode, e.tv));
            covered += scene["frame_count"].get<int64_t>();
        }
        EXPECT_EQ(covered, e.recipe.frames);
    }
    // The stories tell what they are told to: two recordings, and damage in every frame but the first.
    EXPECT_EQ(all[0]["scenes"].size(), 2u);
    // Index 0 is the first story, PAL, raw: two recordings, whose second scene must be put down to
    // a new recording and not to some other cause.
    EXPECT_EQ(all[0]["scenes"][1]["cause"], "record-start");
    // Index 16 is 4 * 4 + 0 + 0: the fifth story, Damage, in PAL as raw DV.
    EXPECT_EQ(all[16]["damage"]["concealed_video_frames"], 9);
}

TEST(TapeInfo, AFileThatCannotBeReadGetsItsErrorAndTheOthersAreStillDescribed)
{
    CScratchDir dir;
    const std::string good = WriteSource(dir / "good.avi", SmallRecipe("dvsd", 8));
    const std::string text = dir / "notes.txt";
    std::FILE* f = std::fopen(text.c_str(), "w");
    ASSERT_TRUE(f);
    std::fputs("no frames here\n", f);
    std::fclose(f);
    fixture::Recipe raw = fixture::PackStoryRecipe(PackStory::NoPacks, Tv::Ntsc);
    const std::string dv = dir / "last.dv";
    ASSERT_TRUE(fixture::Write(dv, raw));
    const std::string missing = dir / "missing.avi";

    // The unreadable files stand between readable ones, so a run that stopped at the first failure
    // would miss the last file. The "--" ends the options and must not be counted as a file, hence
    // four results for four paths.
    const ToolResult r = RunInfo({"--info", "--json", good, text, missing, "--", dv});
    EXPECT_EQ(r.status, kBatchFailed);
    const json all = Parse(r.out);
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all[0]["frames"], 8);
    EXPECT_EQ(all[0]["container"], "type-2-avi");
    EXPECT_EQ(all[0]["fourcc"], "dvsd");
    EXPECT_EQ(all[0]["audio_streams"][0]["sample_rate"], 48000);
    EXPECT_FALSE(all[0].contains("error"));
    for (size_t i : {1u, 2u}) {
        // Exactly two members, one of them the error: an unreadable file must not come with a
        // half-filled description.
        EXPECT_EQ(all[i].size(), 2u) << all[i];
        EXPECT_TRUE(all[i]["error"].is_string());
    }
    // The system's reason is expected just for the missing file. The text file exists and can be
    // opened, so its error is checked no further than being a string.
    EXPECT_NE(all[2]["error"].get<std::string>().find(SystemErrorText(ENOENT)), std::string::npos);
    EXPECT_EQ(all[3]["frames"], raw.frames);
    EXPECT_TRUE(all[3]["fourcc"].is_null());

    // As text: each file in turn, the unreadable ones with why.
    const ToolResult t = RunInfo({"--info", good, missing, dv});
    EXPECT_EQ(t.status, kBatchFailed);
    const std::vector<std::string> lines = Lines(t.out);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], good);
    EXPECT_TRUE(HasLine(t.out, missing));
    EXPECT_TRUE(HasLine(t.out, dv));
    // This line has to come from the last file, because the first is a type-2 AVI and the second
    // is missing. It shows that the description goes on after a failure.
    EXPECT_TRUE(HasLine(t.out, "  " + FormatStrings(res::kStrInfoContainer, {LoadString(res::kStrInfoRawDv)})));
}

TEST(TapeInfo, TheTextIsInTheUsersLanguage)
{
    CScratchDir dir;
    fixture::Recipe recipe = fixture::PackStoryRecipe(PackStory::Damage, Tv::Pal);
    const std::string dv = dir / "damaged.dv";
    ASSERT_TRUE(fixture::Write(dv, recipe));
    for (const char* language : {"en", "ja_JP"}) {
        // Set before the language is asked for and before the tool runs, so that the expected
        // texts and the tool's output are made under the same setting.
        CScopedEnv env("LANGUAGE", std::string(language));
        const Language l = CurrentLanguage();
        const ToolResult r = RunInfo({"--info", dv});
        EXPECT_EQ(r.status, kBatchSucceeded) << r.err;
        EXPECT_TRUE(
            HasLine(r.out, "  " + FormatStrings(res::kStrInfoContainer, {LoadString(res::kStrInfoRawDv, l)}, l)))
            << r.out;
        // Start and end are equal because the recorded clock stays within one second over this
        // story. The text puts a space between date and time where the JSON has a T.
        EXPECT_TRUE(HasLine(
            r.out, "  " + FormatStrings(res::kStrInfoRecorded, {"2003-08-09 10:11:12", "2003-08-09 10:11:12"}, l)))
            << r.out;
        EXPECT_TRUE(HasLine(r.out, "  " + FormatStrings(res::kStrInfoConcealed, {"9"}, l))) << r.out;
    }
}

TEST(TapeInfo, JsonWithoutInfoIsRefused)
{
    // The file a.avi is not created by this test; the refusal must come from the options alone,
    // with its own status and not that of a failed file.
    const ToolResult r = RunInfo({"--json", "a.avi"});
    EXPECT_EQ(r.status, kBatchRefused);
    EXPECT_TRUE(
        HasLine(r.err, RefusalLine(res::kStrCommandLineParameter, "--json", LoadString(res::kStrJsonWithoutInfo))))
        << r.err;
}

}  // namespace

namespace {

// A file that cannot be opened gives an empty string and no failure, so two equal texts do not by
// themselves prove that a report was written. The tests therefore also look at line counts or
// known content.
std::string FileText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(TapeInfo, ALookAndAConversionWriteTheSameReportsAndAReportThatCannotBeWrittenLeavesTheConversion)
{
    CScratchDir dir;
    const fixture::Recipe recipe = fixture::PackStoryRecipe(PackStory::TwoRecordings, Tv::Pal);
    const std::string source = dir / "two.dv";
    ASSERT_TRUE(fixture::Write(source, recipe));
    const std::string xml = source + ".dvrescue.xml";
    const std::string csv = source + ".dvrescue.csv";

    const ToolResult look = RunInfo({"--info", "--report", "xml", "--report", "csv", source});
    EXPECT_EQ(look.status, kBatchSucceeded) << look.err;
    const std::string lookXml = FileText(xml);
    const std::string lookCsv = FileText(csv);
    // One line for each frame and one more: this story's 72 PAL frames give 73 lines.
    EXPECT_EQ(Lines(lookCsv).size(), static_cast<size_t>(recipe.frames) + 1);
    EXPECT_NE(lookXml.find("<dvrescue"), std::string::npos);
    // The look's reports are removed after being read into memory. Left in place, they would equal
    // themselves below even if the conversion wrote none.
    ASSERT_EQ(::unlink(xml.c_str()), 0);
    ASSERT_EQ(::unlink(csv.c_str()), 0);

    // The conversion's reports, from the frames as they passed, are the look's; both are listed as written.
    const std::string target = dir / "two.avi";
    const ToolResult converted = RunInfo({"--report", "xml", "--report", "csv", "-t", "4", "-o", target, source});
    EXPECT_EQ(converted.status, kBatchSucceeded) << converted.err;
    EXPECT_EQ(FileText(xml), lookXml);
    EXPECT_EQ(FileText(csv), lookCsv);
    EXPECT_TRUE(HasLine(converted.out, target)) << converted.out;
    EXPECT_TRUE(HasLine(converted.out, xml)) << converted.out;
    EXPECT_TRUE(HasLine(converted.out, csv)) << converted.out;

    // A directory where a report goes: the reason is said, and the conversion stands; the request that was
    // not carried out ends the tool with status 1, as a framemd5 report that cannot be written does.
    ASSERT_EQ(::unlink(csv.c_str()), 0);
    // A directory at the name makes the write fail for root as well, which permission bits would
    // not. The report had to be unlinked first, as mkdir fails on a name that exists.
    ASSERT_EQ(::mkdir(csv.c_str(), 0755), 0);
    const std::string second = dir / "again.avi";
    const ToolResult blocked = RunInfo({"--report", "csv", "-t", "4", "-o", second, source});
    EXPECT_EQ(blocked.status, kBatchFailed) << blocked.err;
    EXPECT_TRUE(HasLine(blocked.out, second)) << blocked.out;
    EXPECT_NE(blocked.err.find(csv), std::string::npos) << blocked.err;
    // And --info says so in its exit status, its description still given.
    const ToolResult lookBlocked = RunInfo({"--info", "--report", "csv", source});
    EXPECT_EQ(lookBlocked.status, 1);
    EXPECT_NE(lookBlocked.err.find(csv), std::string::npos) << lookBlocked.err;
    EXPECT_NE(lookBlocked.out.find(source), std::string::npos);
}

}  // namespace

namespace {

// Gives the command's exit status, or -1 when it was ended by a signal or could not be started, so
// 0 always means that the command ran and succeeded.
int Shell(const std::string& command)
{
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(TapeInfo, EveryPackStoryConvertsWithItsReportsChecksumsAndVerification)
{
    // The schema check needs xmllint, which may not be installed. Without it that check is skipped
    // and the rest of the test still runs.
    const bool haveXmllint = Shell("command -v xmllint >/dev/null 2>&1") == 0;
    const PackStory stories[] = {PackStory::TwoRecordings,   PackStory::DateJumps, PackStory::RecordStartMark,
                                 PackStory::WideAfterNormal, PackStory::Damage,    PackStory::NoPacks};
    CScratchDir dir;
    int n = 0;
    for (PackStory story : stories)
        for (Tv tv : {Tv::Pal, Tv::Ntsc}) {
            const fixture::Recipe recipe = fixture::PackStoryRecipe(story, tv);
            const std::string source = dir / ("story" + std::to_string(n++) + ".dv");
            SCOPED_TRACE(source);
            ASSERT_TRUE(fixture::Write(source, recipe));
            const std::string xml = source + ".dvrescue.xml";
            const std::string csv = source + ".dvrescue.csv";
            // The look must run first and be read into memory before the conversion, which writes
            // its reports under the same names.
            ASSERT_EQ(RunInfo({"--info", "--report", "xml", "--report", "csv", source}).status, kBatchSucceeded);
            const std::string lookXml = FileText(xml);
            const std::string lookCsv = FileText(csv);

            // The counter was already raised for the source's name, so story0.dv is converted to
            // story1-target.avi; the two numbers differ by one.
            const std::string target = dir / ("story" + std::to_string(n) + "-target.avi");
            const ToolResult r = RunInfo({"--report", "xml", "--report", "csv", "--framemd5", "--verify", "--yes", "-t",
                                          "4", "-o", target, source});
            EXPECT_EQ(r.status, kBatchSucceeded) << r.err;
            // The frames as they passed tell what the look read; the target has its checksums and read
            // back equal.
            EXPECT_EQ(FileText(xml), lookXml);
            EXPECT_EQ(FileText(csv), lookCsv);
            EXPECT_EQ(Lines(FileText(csv)).size(), static_cast<size_t>(recipe.frames) + 1);
            const std::string md5 = FileText(CConversionEngine::FrameMd5Name(target));
            EXPECT_NE(md5.find("#software: Zelmar"), std::string::npos);
            const std::string verified = LoadString(res::kStrVerified);
            // Compares just the words before the first placeholder, because the numbers that
            // follow vary with the story.
            EXPECT_NE(r.err.find(verified.substr(0, verified.find("%s"))), std::string::npos) << r.err;
            if (haveXmllint) {
                EXPECT_EQ(Shell("xmllint --noout --schema '" + std::string(ZELMAR_DVRESCUE_XSD) + "' '" + xml +
                                "' >/dev/null 2>&1"),
                          0);
            }
        }
}

}  // namespace
