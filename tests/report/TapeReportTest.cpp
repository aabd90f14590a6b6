// The tape reports over the fixture builder's pack stories: the dvrescue XML read back says what each
// story holds (its groups, and the frames it names with their jumps, marks and damage), the CSV holds the
// frames row for row, and a report that cannot be written says why and leaves what stood at its name.
#include "report/TapeReport.h"
#include "resources/ResourceIds.h"
#include "resources/StringTable.h"
#include "tests/report/TapeReportFixture.h"

#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using fixture::PackStory;
using fixture::Tv;

// An element of a document read back: its name, attributes, child elements and text.
struct Element {
    std::string name;
    // The namespace's URI, not its prefix; empty when the element has none.
    std::string ns;
    std::map<std::string, std::string> attributes;
    // Elements alone, in document order: the white space between tags does not shift the indexes.
    std::vector<Element> children;
    std::string text;

    // An absent attribute reads as an empty one, which keeps comparisons short. Has tells the two
    // apart.
    std::string operator[](const std::string& attribute) const
    {
        const auto it = attributes.find(attribute);
        return it == attributes.end() ? std::string() : it->second;
    }
    bool Has(const std::string& attribute) const { return attributes.count(attribute) != 0; }
    // The first child of that name, or null. The pointer leads into this element's own children,
    // so it holds only while this element lives and its list is unchanged.
    const Element* Child(const std::string& childName) const
    {
        for (const Element& c : children)
            if (c.name == childName) return &c;
        return nullptr;
    }
};

std::string Str(const xmlChar* s) { return s ? reinterpret_cast<const char*>(s) : ""; }

// Copies a node and, by recursion, all elements below it into plain values, so that nothing in the
// result depends on the libxml2 document any more.
Element Convert(xmlNode* node)
{
    Element e;
    e.name = Str(node->name);
    e.ns = node->ns ? Str(node->ns->href) : "";
    for (xmlAttr* a = node->properties; a != nullptr; a = a->next) {
        // libxml2 keeps an attribute's value as a list of nodes. This joins them with entities
        // replaced by their text, in a new string the caller has to free. An empty value can come
        // back as null, which Str turns into "".
        xmlChar* value = xmlNodeListGetString(node->doc, a->children, 1);
        e.attributes[Str(a->name)] = Str(value);
        xmlFree(value);
    }
    for (xmlNode* c = node->children; c != nullptr; c = c->next) {
        // Node kinds other than elements and text, such as comments, are passed over. Text of
        // child elements stays with them and is not added here.
        if (c->type == XML_ELEMENT_NODE) e.children.push_back(Convert(c));
        if (c->type == XML_TEXT_NODE) e.text += Str(c->content);
    }
    return e;
}

// The document at path; an element named "" when it is no well-formed XML.
Element ReadXml(const std::string& path)
{
    // NONET keeps the parser from fetching anything over the network.
    xmlDoc* doc = xmlReadFile(path.c_str(), nullptr, XML_PARSE_NONET);
    if (doc == nullptr) return {};
    // The copy must be complete before the document is freed on the next line. A document that
    // parsed has a root element, so the node is not null.
    Element root = Convert(xmlDocGetRootElement(doc));
    xmlFreeDoc(doc);
    return root;
}

// The groups of a document and the frames it names, with what each says beyond its place and its values:
// "[count=72 720x576 25 4/3 48000x2: 0 rec_start; 35 rec_end; ...]".
std::string Described(const Element& media)
{
    std::string text;
    for (const Element& group : media.children) {
        text += "[count=" + group["count"];
        // The attributes are asked for in a fixed order, so the text does not depend on their
        // order in the file. A missing one leaves no gap: the PAL stories expect "720x576 25 4/3",
        // with no chroma subsampling between.
        for (const char* a : {"size", "video_rate", "chroma_subsampling", "aspect_ratio"})
            if (group.Has(a)) text += " " + group[a];
        if (group.Has("audio_rate")) text += " " + group["audio_rate"] + "x" + group["channels"];
        text += ":";
        bool first = true;
        for (const Element& frame : group.children) {
            text += first ? " " : "; ";
            first = false;
            text += frame["n"];
            for (const char* a : {"tc_r", "tc_nc", "rdt_nc", "rec_start", "rec_end", "full_conceal", "full_conceal_vid",
                                  "full_conceal_aud"}) {
                if (!frame.Has(a)) continue;
                const std::string value = frame[a];
                // A mark with the value 1 is written as its bare name, such as rec_start. The _nc
                // attributes keep their number even when it is 1, because 1 and 2 tell different
                // jumps apart: the date jumps story expects rdt_nc=2 at frame 70 and rdt_nc=1 at
                // frame 85.
                text += std::string(" ") + a +
                        (value == "1" && std::string(a).find("_nc") == std::string::npos ? "" : "=" + value);
            }
            // A child's name is joined with its t and n attributes: a sta element with t="2" and
            // n="10" gives "sta2=10".
            for (const Element& child : frame.children) text += " " + child.name + child["t"] + "=" + child["n"];
        }
        text += "]";
    }
    return text;
}

// The search goes on behind the inserted text, so a replacement that contains the searched text is
// not replaced again. The searched text must not be empty, as that would match at every place.
std::string Replaced(std::string text, const std::string& what, const std::string& with)
{
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
    return text;
}

// The destructor also runs when a failed ASSERT returns from the test early, so the setting does
// not reach later tests.
struct ScopedEnglish {
    ScopedEnglish() { ::setenv("LANGUAGE", "en", 1); }
    ~ScopedEnglish() { ::unsetenv("LANGUAGE"); }
};

TEST(DvRescueXml, EachStoryGivesItsGroupsAndTheFramesWorthNaming)
{
    // "{tv}" stands for what the system says of the picture.
    struct Case {
        PackStory story;
        // In the form Described gives. The first and last frame of a group are named even when
        // nothing happens in them, as "0; 14" shows for the story without packs. A change of
        // aspect ratio starts a new group: 20 frames in 4/3, then 20 in 16/9 from frame 20 on,
        // numbered through.
        const char* described;
    } cases[] = {
        {PackStory::TwoRecordings,
         "[count=72 {tv} 4/3 48000x2: 0 rec_start; 35 rec_end; 36 tc_nc=2 rdt_nc=1 rec_start; 71]"},
        {PackStory::DateJumps, "[count=100 {tv} 4/3 48000x2: 0; 70 rdt_nc=2; 85 rdt_nc=1; 99]"},
        {PackStory::RecordStartMark, "[count=60 {tv} 4/3 48000x2: 0 rec_start; 29 rec_end; 30 rec_start; 59]"},
        {PackStory::WideAfterNormal, "[count=20 {tv} 4/3 48000x2: 0; 19][count=20 {tv} 16/9 48000x2: 20; 39]"},
        {PackStory::Damage,
         "[count=10 {tv} 4/3 48000x2: 0; 1 sta2=10 sta15=1; 2 sta2=20 sta15=2; 3 sta2=30 sta15=3; "
         "4 sta2=40 sta15=4; 5 sta2=50 sta15=5; 6 sta2=60 sta15=6; 7 sta2=70 sta15=7; 8 sta2=80 sta15=8; "
         "9 full_conceal]"},
        {PackStory::NoPacks, "[count=15 {tv} 4/3 48000x2: 0; 14]"},
    };
    const std::string dir = NewDir("stories");
    // One table serves both systems: frame numbers, jumps and marks must agree, and only the
    // picture's description is put in per system.
    for (Tv tv : {Tv::Pal, Tv::Ntsc})
        for (const Case& c : cases) {
            const std::string source = dir + StoryName(c.story) + (tv == Tv::Pal ? "-pal.dv" : "-ntsc.dv");
            SCOPED_TRACE(source);
            LocalText why;
            ASSERT_TRUE(
                WriteTapeReport(ReportKind::DvRescueXml, source, RawDvSource(c.story, tv), StoryLog(c.story, tv), &why))
                << Render(why, Language::English);
            const Element root = ReadXml(source + ".dvrescue.xml");
            // ReadXml gives an element without a name for a document that does not parse, so that
            // case ends here.
            ASSERT_EQ(root.name, "dvrescue");
            EXPECT_EQ(root.ns, "https://mediaarea.net/dvrescue");
            EXPECT_EQ(root["version"], "1.2.1");
            ASSERT_NE(root.Child("media"), nullptr);
            const Element& media = *root.Child("media");
            EXPECT_EQ(media["ref"], source);
            EXPECT_EQ(media["format"], "DV");
            EXPECT_EQ(media["size"],
                      std::to_string(int64_t{fixture::PackStoryFrames(c.story)} * fixture::FrameBytes(tv)));
            EXPECT_EQ(Described(media),
                      Replaced(c.described, "{tv}", tv == Tv::Pal ? "720x576 25" : "720x480 30000/1001 4:1:1"));
        }
}

TEST(DvRescueXml, FramesCarryTheirPlaceTimeTimecodeAndRecordingTime)
{
    const std::string dir = NewDir("values");
    // Frame 36 starts at 36 / 25 = 1.44 s in PAL and at 36 * 1001 / 30000 = 1.2012 s in NTSC. The
    // group ends where a frame 72 would start: 72 / 25 = 2.88 s and 72 * 1001 / 30000 = 2.4024 s.
    struct Case {
        Tv tv;
        const char* pts;     // of frame 36
        const char* tc;      // its timecode, drop-frame in NTSC
        const char* endPts;  // of the group, after frame 71
    } cases[] = {
        {Tv::Pal, "00:00:01.440000", "00:20:00:00", "00:00:02.880000"},
        {Tv::Ntsc, "00:00:01.201200", "00:20:00;00", "00:00:02.402400"},
    };
    for (const Case& c : cases) {
        const std::string source = dir + (c.tv == Tv::Pal ? "pal.dv" : "ntsc.dv");
        const PackStory story = PackStory::TwoRecordings;
        ASSERT_TRUE(
            WriteTapeReport(ReportKind::DvRescueXml, source, RawDvSource(story, c.tv), StoryLog(story, c.tv), nullptr));
        const Element root = ReadXml(source + ".dvrescue.xml");
        const Element* creator = root.Child("creator");
        ASSERT_NE(creator, nullptr);
        EXPECT_EQ(creator->Child("program")->text, "Zelmar");
        EXPECT_EQ(creator->Child("version")->text, ZELMAR_VERSION);
        const Element& group = root.Child("media")->children.at(0);
        EXPECT_EQ(group["pts"], "00:00:00.000000");
        EXPECT_EQ(group["end_pts"], c.endPts);
        // This story names the frames 0, 35, 36 and 71, so the third child is frame 36, the first
        // of the second recording. The number is checked before the values are.
        const Element& frame = group.children.at(2);
        ASSERT_EQ(frame["n"], "36");
        EXPECT_EQ(frame["pos"], std::to_string(36 * fixture::FrameBytes(c.tv)));
        EXPECT_EQ(frame["pts"], c.pts);
        EXPECT_EQ(frame["tc"], c.tc);
        EXPECT_EQ(frame["rdt"], "2005-11-12 18:30:00");
    }
}

TEST(DvRescueXml, AnEmptyLogAndASourceNameOfAnyBytesStillGiveADocument)
{
    const std::string dir = NewDir("odd");
    // Invalid UTF-8, a control character XML cannot hold, markup characters.
    const std::string source = dir + "tape\xff\x01<&\">.dv";
    // With no frames and a default source there is no format or size to tell. Those attributes
    // have to be left out rather than written empty, and the error attribute says why the document
    // has no groups.
    ASSERT_TRUE(WriteTapeReport(ReportKind::DvRescueXml, source, ReportSource{}, CDvTapeLog{}, nullptr));
    const Element root = ReadXml(source + ".dvrescue.xml");
    ASSERT_EQ(root.name, "dvrescue");
    const Element& media = *root.Child("media");
    // The two bytes XML cannot hold come back as U+FFFD, one for each. The markup characters come
    // back as themselves, since the parser undoes their escaping.
    EXPECT_EQ(media["ref"], dir + "tape\xEF\xBF\xBD\xEF\xBF\xBD<&\">.dv");
    EXPECT_EQ(media["error"], "no DV frame was read");
    EXPECT_FALSE(media.Has("format"));
    EXPECT_FALSE(media.Has("size"));
    EXPECT_TRUE(media.children.empty());
}

// The CSV's rows, each split at its commas.
std::vector<std::vector<std::string>> CsvRows(const std::string& text)
{
    std::vector<std::vector<std::string>> rows;
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = text.find('\n', at);
        // Without a closing newline, end is npos and the length runs past the text; substr cuts it
        // at the end. A closing newline gives no extra empty row.
        const std::string line = text.substr(at, end - at);
        at = end == std::string::npos ? text.size() : end + 1;
        std::vector<std::string> fields;
        size_t from = 0;
        // Splits at every comma, quoted or not, so it suits only fields without commas. The rest
        // behind the last comma is added after the loop: "a,,b," gives four fields, the second and
        // fourth empty.
        for (size_t comma; (comma = line.find(',', from)) != std::string::npos; from = comma + 1)
            fields.push_back(line.substr(from, comma - from));
        fields.push_back(line.substr(from));
        rows.push_back(fields);
    }
    return rows;
}

// The result is cut at 63 characters, which the short fields built here stay below. The values
// must match the format's specifiers in type and number.
std::string Text(const char* format, auto... values)
{
    char text[64];
    std::snprintf(text, sizeof text, format, values...);
    return text;
}

// Start of frame k, cut to whole microseconds. Multiplying before dividing keeps the fraction:
// NTSC frame 1 gives 1001 * 1000000 / 30000 = 33366. Hours and minutes are fixed at zero, so k
// must lie within the first minute.
std::string TimeOf(int64_t k, Tv tv)
{
    const int64_t micros = k * fixture::FrameScale(tv) * 1000000 / fixture::FrameRate(tv);
    return Text("00:00:%02lld.%06lld", static_cast<long long>(micros / 1000000),
                static_cast<long long>(micros % 1000000));
}

std::string TimecodeOf(const fixture::Timecode& t)
{
    // A semicolon before the frames marks drop-frame timecode, as in 00:20:00;00.
    return Text("%02d:%02d:%02d%c%02d", t.hours, t.minutes, t.seconds, t.dropFrame ? ';' : ':', t.frames);
}

std::string ClockOf(const fixture::ClockTime& c)
{
    return Text("%04d-%02d-%02d %02d:%02d:%02d", c.year, c.month, c.day, c.hour, c.minute, c.second);
}

// Takes a share from 0 to 1 and rounds to two decimals: 11 / 1620 gives "0.68".
std::string PercentOf(double share) { return Text("%.2f", 100 * share); }

TEST(FrameCsv, TwoRecordingsRowForRow)
{
    const Tv tv = Tv::Ntsc;
    const PackStory story = PackStory::TwoRecordings;
    const std::string source = NewDir("csv-two") + "tape.dv";
    ASSERT_TRUE(WriteTapeReport(ReportKind::FrameCsv, source, RawDvSource(story, tv), StoryLog(story, tv), nullptr));
    const std::vector<std::vector<std::string>> rows = CsvRows(ReadText(source + ".dvrescue.csv"));
    // The heading and 72 frames. Checking the number first keeps the row indexes below within
    // bounds.
    ASSERT_EQ(rows.size(), 73u);
    EXPECT_EQ(rows[0], (std::vector<std::string>{"frame", "byte_offset", "time", "timecode", "timecode_jump",
                                                 "recorded", "recorded_jump", "rec_start", "rec_end", "video_error_pct",
                                                 "audio_error_pct"}));
    // The expected values come from what the fixture builder puts on the tape, not from the log,
    // so an error in reading the packs shows up as a difference.
    const auto packs = fixture::PackStoryPacks(story, tv);
    for (int k = 0; k < 72; ++k) {
        SCOPED_TRACE("frame " + std::to_string(k));
        const fixture::FramePacks p = packs(k);
        // Frame 36 opens the second recording: its timecode falls back while its recording time
        // leaps ahead. The XML of the same story says this as tc_nc=2 and rdt_nc=1.
        const std::vector<std::string> expected = {
            std::to_string(k),
            std::to_string(int64_t{k} * fixture::FrameBytes(tv)),
            TimeOf(k, tv),
            TimecodeOf(*p.timecode),
            k == 36 ? "backward" : "",
            ClockOf(*p.vauxDate),
            k == 36 ? "forward" : "",
            p.recordStart ? "1" : "0",
            p.recordEnd ? "1" : "0",
            "0.00",
            "0.00",
        };
        EXPECT_EQ(rows[static_cast<size_t>(k) + 1], expected);
    }
}

TEST(FrameCsv, DamageRowForRow)
{
    const Tv tv = Tv::Pal;
    const PackStory story = PackStory::Damage;
    const std::string source = NewDir("csv-damage") + "tape.dv";
    ASSERT_TRUE(WriteTapeReport(ReportKind::FrameCsv, source, RawDvSource(story, tv), StoryLog(story, tv), nullptr));
    const std::vector<std::vector<std::string>> rows = CsvRows(ReadText(source + ".dvrescue.csv"));
    ASSERT_EQ(rows.size(), 11u);
    const fixture::Recipe recipe = fixture::PackStoryRecipe(story, tv);
    const auto packs = fixture::PackStoryPacks(story, tv);
    for (int k = 0; k < 10; ++k) {
        SCOPED_TRACE("frame " + std::to_string(k));
        const fixture::FramePacks p = packs(k);
        // The error count is compared with the samples of both channels together. The number of
        // samples is asked for per frame rather than taken as fixed, and is a double so that the
        // division keeps its fraction.
        const double samples = 2.0 * static_cast<double>(fixture::DvAudioSamples(recipe, k));
        // Concealed and erroneous blocks count alike towards the video share: 10 and 1 of them
        // give 11 / 1620, or 0.68. Frame 9 is the one the XML calls full_conceal, and it counts as
        // wholly lost in picture and sound.
        const std::vector<std::string> expected = {
            std::to_string(k),
            std::to_string(int64_t{k} * fixture::FrameBytes(tv)),
            TimeOf(k, tv),
            TimecodeOf(*p.timecode),
            "",
            ClockOf(*p.vauxDate),
            "",
            "0",
            "0",
            k == 9 ? "100.00" : PercentOf((p.concealedBlocks + p.errorBlocks) / 1620.0),
            k == 9 ? "100.00" : PercentOf(p.audioErrorSamples / samples),
        };
        EXPECT_EQ(rows[static_cast<size_t>(k) + 1], expected);
    }
}

// What stands at a report's name, and what writing it then does.
struct Standing {
    const char* what;
    // Puts something at the report's path before the write. It does nothing for the older report,
    // which the loop links into place itself because it needs the file made there.
    std::function<void(const std::string& report)> put;
    bool written;
    const char* reason;  // English, after "The report PATH can not be written ("
};

TEST(TapeReport, WhatStandsAtItsNameDecides)
{
    const ScopedEnglish english;
    const CDvTapeLog log = StoryLog(PackStory::NoPacks, Tv::Pal);
    const ReportSource source = RawDvSource(PackStory::NoPacks, Tv::Pal);
    // The link is refused although it leads to a genuine report: what counts is the thing at the
    // name, not its target. The other program's file is likewise refused for both kinds of report.
    const Standing cases[] = {
        {"nothing", [](const std::string&) {}, true, ""},
        {"a directory", [](const std::string& r) { ::mkdir(r.c_str(), 0755); }, false, "Is a directory"},
        {"another program's file",
         [](const std::string& r) {
             std::FILE* f = std::fopen(r.c_str(), "w");
             std::fputs("<?xml version=\"1.0\"?><dvrescue><creator><program>dvrescue</program>", f);
             std::fclose(f);
         },
         false, "a file that is not a Zelmar report has that name"},
        {"a link to a report of ours", [](const std::string& r) { (void)!::symlink((r + ".old").c_str(), r.c_str()); },
         false, "a file that is not a Zelmar report has that name"},
        {"an older report of ours", [](const std::string&) {}, true, ""},
    };
    // Gives each case a directory of its own, which the count of entries at the end relies on.
    int n = 0;
    for (ReportKind kind : {ReportKind::DvRescueXml, ReportKind::FrameCsv})
        for (const Standing& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (kind == ReportKind::FrameCsv ? ", csv" : ", xml"));
            const std::string dir = NewDir("standing" + std::to_string(n++));
            const std::string sourcePath = dir + "tape.dv";
            const std::string report = TapeReportPath(kind, sourcePath);
            // An older report of ours, of another log, stands beside the name (and at it, for that case).
            ASSERT_TRUE(WriteTapeReport(kind, dir + "old.dv", source, StoryLog(PackStory::Damage, Tv::Pal), nullptr));
            // Written by the report writer itself and then renamed, so that it is a true report of
            // the same kind with different contents.
            ASSERT_EQ(::rename(TapeReportPath(kind, dir + "old.dv").c_str(), (report + ".old").c_str()), 0);
            if (std::string(c.what) == "an older report of ours") {
                // A hard link makes both names one file. Were the new report written into that
                // file in place, the .old name would show it too, and the comparison after the
                // write would fail; the new report has to arrive as a separate file.
                ASSERT_EQ(::link((report + ".old").c_str(), report.c_str()), 0);
            }
            c.put(report);
            struct stat before {};
            // lstat looks at a link itself, where stat would follow it to the old report.
            const bool existed = ::lstat(report.c_str(), &before) == 0;
            // Contents are kept for regular files only: a directory has none, and reading a link
            // would read its target.
            const std::string held = existed && S_ISREG(before.st_mode) ? ReadText(report) : "";

            LocalText why;
            EXPECT_EQ(WriteTapeReport(kind, sourcePath, source, log, &why), c.written);
            if (c.written) {
                // A successful write must leave the reason untouched.
                EXPECT_TRUE(why.Empty());
                EXPECT_TRUE(IsZelmarReport(kind, ReadText(report)));
                EXPECT_NE(ReadText(report), ReadText(report + ".old"));  // this log's report, not the old one
            } else {
                EXPECT_EQ(Render(why, Language::English),
                          "The report " + report + " can not be written (" + c.reason + ").");
                struct stat after {};
                ASSERT_EQ(::lstat(report.c_str(), &after), 0);
                // The same inode means that what stood there was not removed and made again; for a
                // regular file the contents are compared as well.
                EXPECT_EQ(after.st_ino, before.st_ino);
                if (S_ISREG(after.st_mode)) {
                    EXPECT_EQ(ReadText(report), held);
                }
            }
            // No temporary file is left: the directory holds the old report and what has the name.
            int entries = 0;
            for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir)) ++entries;
            // Holds for refused and written cases alike, as something has the report's name in
            // both. The listing does not go into subdirectories.
            EXPECT_EQ(entries, 2) << "in " << dir;
        }
}

// Runs write in a child process that first enters dir and then calls prepare (which may end the child with
// 126: not possible here); gives the child's exit status (0: not written) and the reason it rendered.
struct ChildResult {
    // Stays -1 when the pipe or the child could not be made, or when a signal ended the child, so
    // a crash is not taken for a refused write.
    int status = -1;
    std::string reason;
};
ChildResult WriteInChild(const std::string& dir, const std::function<void()>& prepare,
                         const std::function<bool(LocalText*)>& write)
{
    int out[2];
    if (::pipe(out) != 0) return {};
    const pid_t child = ::fork();
    if (child < 0) return {};
    if (child == 0) {
        ::close(out[0]);
        ::setenv("LANGUAGE", "en", 1);
        // The tests pass relative paths, which count from here on. 125 sets this failure apart
        // from 0 and 1, the results of the write. _exit leaves without running the parent's exit
        // handlers or flushing its copied output buffers.
        if (::chdir(dir.c_str()) != 0) ::_exit(125);
        // Limits, signal settings and namespaces changed here end with the child, which is why the
        // write is not made in the test process.
        prepare();
        LocalText why;
        const bool written = write(&why);
        const std::string text = Render(why, Language::English);
        (void)!::write(out[1], text.data(), text.size());
        ::_exit(written ? 1 : 0);
    }
    ::close(out[1]);
    ChildResult result;
    char buffer[512];
    // The read gives 0 once no write end is open, so the parent has to close its own copy first or
    // it would wait forever. Reading comes before waitpid, as a child with more text than the pipe
    // holds would otherwise block while the parent waits for it.
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;)
        result.reason.append(buffer, static_cast<size_t>(n));
    ::close(out[0]);
    int status = 0;
    if (::waitpid(child, &status, 0) == child && WIFEXITED(status)) result.status = WEXITSTATUS(status);
    return result;
}

TEST(TapeReport, ADirectoryThatRefusesTheFileGivesTheSystemsReason)
{
    const std::string dir = NewDir("refusing");
    // Mode 0555 lets the directory be entered and listed, but no file be created in it.
    ASSERT_EQ(::mkdir((dir + "ro").c_str(), 0555), 0);
    const ChildResult r = WriteInChild(
        dir,
        [] {
            // Root writes anywhere; in a user namespace of its own the directory's mode holds for it too.
            // The paths are taken from inside the scratch directory, which only its owner may enter.
            if (::geteuid() == 0 && ::unshare(CLONE_NEWUSER) != 0) ::_exit(126);
        },
        [](LocalText* why) {
            return WriteTapeReport(ReportKind::FrameCsv, "ro/tape.dv", ReportSource{}, CDvTapeLog{}, why);
        });
    // The child could not give up root's rights, so the refusal cannot be brought about here. That
    // is skipped rather than failed.
    if (r.status == 126) GTEST_SKIP() << "no user namespace for root to lose its rights in";
    EXPECT_EQ(r.status, 0);
    // The path appears as it was passed, relative, followed by the system's own words for the
    // error.
    EXPECT_EQ(r.reason, "The report ro/tape.dv.dvrescue.csv can not be written (Permission denied).");
    EXPECT_TRUE(std::filesystem::is_empty(dir + "ro"));
}

TEST(TapeReport, AWriteThatFailsLeavesNothing)
{
    for (ReportKind kind : {ReportKind::DvRescueXml, ReportKind::FrameCsv}) {
        const std::string dir = NewDir(kind == ReportKind::FrameCsv ? "full-csv" : "full-xml");
        const ChildResult r = WriteInChild(
            dir,
            [] {
                // Files of this process end at 400 bytes, and a write past that fails instead of killing it.
                ::signal(SIGXFSZ, SIG_IGN);
                // The limit holds for regular files, not for pipes, so the reason still gets
                // through to the parent. The report must be longer than 400 bytes to run into it,
                // which the ten frames of the damage story see to.
                const rlimit limit{400, 400};
                if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(126);
            },
            [kind](LocalText* why) {
                const fixture::PackStory story = fixture::PackStory::Damage;
                return WriteTapeReport(kind, "tape.dv", RawDvSource(story, Tv::Pal), StoryLog(story, Tv::Pal), why);
            });
        ASSERT_NE(r.status, 126);
        // 0 means the write returned false. Had the signal ended the child, the status would be
        // -1.
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.reason, "The report " + TapeReportPath(kind, "tape.dv") + " can not be written (File too large).");
        // Neither the report nor a partly written temporary file may remain after the failure.
        EXPECT_TRUE(std::filesystem::is_empty(dir));
    }
}

}  // namespace
