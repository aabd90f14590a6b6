// The main dialog on the fake back end: the radios each kind and size of source is offered, the three
// display states and the handlers that lead to them, target names and the choices of target, the
// About box and Exit, and start-up handing the job to it.
#include "app/ConverterApp.h"
#include "app/ConverterDlgFactory.h"
#include "engine/TargetFormats.h"
#include "job/TargetNaming.h"
#include "tests/ui/DialogTestSupport.h"

#include <gtest/gtest.h>

namespace {

using namespace dialogtest;

// Drives the main dialog through a fake window system and checks its controls, the job behind it
// and the messages shown. SourceOf writes a file for a kind and size, and FlagsOf gives the flags
// its probe must yield. Most tests open the dialog, drop or browse to files, click controls and
// compare the texts; answers to file, folder and message dialogs are queued beforehand, because a
// modal dialog takes its answer during the click that opens it. The job outlives each opened
// dialog, so what one step leaves in it is the start of the next.
enum class Kind { Msdv, Kdv, Reference };
enum class Size { UpTo1GB, Over1GB, Over2GB, Over4GB };

// A real source of the kind and size class: small ones as they are; larger ones stretched in time, and a
// Korvast DV one padded to a DV data rate so that it does not read as a reference AVI.
std::string SourceOf(Kind kind, Size size, const std::string& path)
{
    // A reference source shares the Korvast fourcc; what sets it apart is being stretched without
    // padding, even in the smallest class.
    const char* fourcc = kind == Kind::Msdv ? "dvsd" : "KDVC";
    if (size == Size::UpTo1GB)
        return kind == Kind::Reference ? StretchedSource(path, fourcc, 1) : SmallSource(path, fourcc);
    // The frame count stays small and the time per frame grows instead, so a source of a large
    // class needs no long recording.
    const uint32_t secondsPerFrame = size == Size::Over1GB ? 30 : size == Size::Over2GB ? 60 : 100;
    // The products are 1,296,000,000 at 30 seconds, 2,592,000,000 at 60 and 4,320,000,000 at 100,
    // just past 2^30, 2^31 and 2^32. The last two do not fit a signed 32-bit integer, so the
    // multiplication starts in int64_t. Zero asks for no padding.
    const int64_t padded = kind == Kind::Kdv ? int64_t{3600000} * 12 * secondsPerFrame : 0;
    return StretchedSource(path, fourcc, secondsPerFrame, padded);
}

// Kind and size are separate parts of the flags, joined by OR. The tests compare the job's flags
// with the result for equality, so an extra bit fails as much as a missing one.
uint32_t FlagsOf(Kind kind, Size size)
{
    const uint32_t k = kind == Kind::Msdv ? SourceFlags::Msdv : kind == Kind::Kdv ? SourceFlags::Kdv
                                                                                   : SourceFlags::KdvReference;
    const uint32_t s = size == Size::UpTo1GB   ? 0
                       : size == Size::Over1GB ? SourceFlags::Over1GB
                       : size == Size::Over2GB ? SourceFlags::Over2GB
                                               : SourceFlags::Over4GB;
    return k | s;
}

using ConverterDlg = DialogFixture;

TEST_F(ConverterDlg, EachKindAndSizeIsOfferedItsFormatsWithOnePreselected)
{
    // enabled has one character per radio in format order, and checked is a control id. A small
    // Korvast source without a given format has 0 in first place, so 1008, format 3, is chosen; a
    // given 1 is offered and leads to 1006. A small Microsoft source given 3 finds the fourth
    // character 0 and falls back to 1005.
    struct Case {
        Kind kind;
        Size size;
        int32_t given;  // the command line's format, -1 for none
        const char* enabled;
        int checked;
    } cases[] = {
        {Kind::Kdv, Size::UpTo1GB, -1, "011111", 1008},       {Kind::Kdv, Size::UpTo1GB, 1, "011111", 1006},
        {Kind::Kdv, Size::UpTo1GB, 4, "011111", 1009},        {Kind::Msdv, Size::UpTo1GB, -1, "111011", 1005},
        {Kind::Msdv, Size::UpTo1GB, 3, "111011", 1005},       {Kind::Reference, Size::UpTo1GB, -1, "111111", 1005},
        {Kind::Reference, Size::UpTo1GB, 3, "111111", 1008},  {Kind::Kdv, Size::Over1GB, -1, "111111", 1005},
        {Kind::Kdv, Size::Over2GB, 3, "111111", 1008},        {Kind::Kdv, Size::Over4GB, 4, "111111", 1009},
        {Kind::Msdv, Size::Over1GB, 3, "111111", 1008},       {Kind::Msdv, Size::Over4GB, -1, "111111", 1005},
        {Kind::Reference, Size::Over2GB, -1, "111111", 1005}, {Kind::Reference, Size::Over4GB, 2, "111111", 1007},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "case " << n << ": flags " << FlagsOf(c.kind, c.size) << ", given " << c.given);
        const std::string source = SourceOf(c.kind, c.size, dir / ("source" + std::to_string(n++) + ".avi"));
        // ClearSources leaves the format alone, so it is set for each case, and before Open, where
        // the dialog takes it from the job as start-up would leave it.
        job.ClearSources();
        job.format = c.given;
        Open();
        // Before there is a source the given format is already marked; -1 marks the first radio.
        ExpectEmpty(res::kFirstFormatRadio + (c.given < 0 ? 0 : c.given));
        ASSERT_TRUE(Drop({source}));
        // Stops here if the file was not classed as meant, since the radios checked below would
        // then say nothing about this case.
        ASSERT_EQ(job.sourceFlags, FlagsOf(c.kind, c.size));

        EXPECT_EQ(EnabledRadios(), c.enabled);
        // The radio ids run on in format order, so the difference is the format number: 1009 minus
        // 1005 is 4.
        const int format = c.checked - res::kFirstFormatRadio;
        ExpectSingle(source, format);
        // Over 1 GB an AVI 1 target may come out as several files, and the labels of the two AVI 1
        // radios change to say so.
        const bool large = c.size != Size::UpTo1GB;
        EXPECT_EQ(Text(1005), LoadString(large ? res::kStrKdvAvi1MultipleRadio : res::kStrKdvAvi1Radio));
        EXPECT_EQ(Text(1008), LoadString(large ? res::kStrMsdvAvi1MultipleRadio : res::kStrMsdvAvi1Radio));
        EXPECT_EQ(Text(res::kTargetLine), Beside(source, kTargetSuffixes[format]));
        EXPECT_TRUE(dlg->AutoName());
        EXPECT_TRUE(windows.Messages().empty());
    }
}

// Each radio shows its format's label (for a source over 1 GB the one that says the target is several
// files) and leads to the format's description and suffix.
TEST_F(ConverterDlg, EachRadioShowsItsFormatsLabelAndLeadsToItsDescriptionAndSuffix)
{
    // Both sizes run through one window system and one job, so the second round also shows that
    // the labels change when a larger source follows a small one.
    for (const Size size : {Size::UpTo1GB, Size::Over1GB}) {
        SCOPED_TRACE(size == Size::UpTo1GB ? "up to 1 GB" : "over 1 GB");
        // A reference source is offered every format.
        const std::string source = SourceOf(Kind::Reference, size, dir / (size == Size::UpTo1GB ? "r1.avi" : "r2.avi"));
        job.ClearSources();
        Open();
        ASSERT_TRUE(Drop({source}));
        ASSERT_EQ(EnabledRadios(), "111111");
        // Walks the program's own table, so a format added there is checked here as well. The
        // target line is compared with the row's extension too, as a format need not be written as
        // .avi.
        for (const TargetFormatRow& row : kTargetFormats) {
            EXPECT_EQ(Text(row.radioId),
                      LoadString(size == Size::UpTo1GB ? row.radioLabelId : row.severalFilesLabelId));
            ASSERT_TRUE(Click(row.radioId));
            EXPECT_EQ(dlg->Format(), row.format);
            EXPECT_EQ(Checked(), row.radioId);
            EXPECT_EQ(Text(res::kTargetBox), LoadString(row.descriptionId));
            EXPECT_EQ(Text(res::kTargetLine), Beside(source, row.suffix, row.extension));
        }
    }
}

TEST_F(ConverterDlg, OnInitDialogShowsWhatStartUpPutInTheJob)
{
    // Nothing given: Empty, with the window menu's About entry and the icon.
    Open();
    ExpectEmpty();
    // The first pair, with id 0 and no text, is the separator above the entry.
    EXPECT_EQ(view->Menu(), (std::vector<std::pair<int, std::string>>{{0, ""}, {16, "&About Zelmar..."}}));
    EXPECT_EQ(view->Icon(), res::kAppIcon);

    // One source that probes: Single.
    const std::string a = SmallSource(dir / "a.avi");
    // Added to the job before Open, as the command line does, not dropped on the dialog: here the
    // dialog itself has to probe what it finds.
    ASSERT_TRUE(job.AddSource(a));
    Open();
    ExpectSingle(a, KdvAvi1);

    // Two sources: Multiple, each probed and let go again.
    const std::string b = SmallSource(dir / "b.avi", "KDVC");
    ASSERT_TRUE(job.AddSource(b));
    Open();
    EXPECT_TRUE(dlg->TargetIsRoot());
    EXPECT_EQ(Text(res::kSourceBox), Lines({a, b}));
    // With two sources there is no single description to show, so the flags are empty and the
    // graph holds nothing open.
    EXPECT_EQ(job.sourceFlags, 0u);
    EXPECT_TRUE(engine.Graph().Filters().empty());

    // Two sources, the second no DV: refused before anything is converted, by name; Empty.
    job.ClearSources();
    const std::string notDv = dir.File("notes.avi", "RIFF but not an AVI");
    ASSERT_TRUE(job.AddSource(a));
    // The good source comes first, so the dialog has accepted one before it meets the bad one; it
    // must then drop both and not stay with a.
    ASSERT_TRUE(job.AddSource(notDv));
    Open();
    ExpectEmpty();
    ASSERT_EQ(MessageIds(), std::vector<int>{res::kStrSourceNotConvertible});
    // The message carries two lines: the general text, then the file's path with the reason it was
    // refused.
    EXPECT_EQ(windows.Messages().back().text, std::string(LoadString(res::kStrSourceNotConvertible)) + "\r\n" + notDv +
                                                  ": " + LoadString(res::kStrNotAviOrDv));

    // One source that does not probe: kStrSourceNotConvertible, sources cleared, Empty.
    job.ClearSources();
    ASSERT_TRUE(job.AddSource(dir.File("broken.avi", "RIFF but not an AVI")));
    Open();
    ExpectEmpty();
    // The list keeps growing over the test: the first entry is from the two sources above, the
    // second from this one, so each refusal gave exactly one message.
    EXPECT_EQ(MessageIds(), (std::vector<int>{res::kStrSourceNotConvertible, res::kStrSourceNotConvertible}));
}

TEST_F(ConverterDlg, AFailedSelectionLeavesTheDialogEmptyWithOneMessage)
{
    // good and other are convertible and are placed around the bad file in the lists of several,
    // so that a refusal has to throw away files already accepted as well as those still to come.
    const std::string good = SmallSource(dir / "good.avi");
    const std::string other = SmallSource(dir / "other.avi");
    const std::string text = dir.File("notes.txt", "not a video");
    const std::string broken = dir.File("broken.avi", "RIFF but not an AVI");
    const std::string dv50 = dir / "dv50.avi";
    ASSERT_TRUE(fixture::Write(dv50, SmallRecipe("dv50")));
    // result is read only when browse is true. message is compared by id in each case, the full
    // text only when reason is given; the single dv50 cases leave it empty.
    struct Case {
        const char* what;
        bool browse;           // through the open-file dialog, else dropped
        DialogResult result;   // the open-file dialog's answer
        std::vector<std::string> paths;
        int message;
        std::string reason;  // the line under the message, "" for none
    } cases[] = {
        {"drop of a file that is no AVI",
         false,
         DialogResult::Ok,
         {text},
         res::kStrSourceNotConvertible,
         text + ": " + LoadString(res::kStrWrongExtension)},
        {"drop of an AVI that does not probe",
         false,
         DialogResult::Ok,
         {broken},
         res::kStrSourceNotConvertible,
         broken + ": " + LoadString(res::kStrNotAviOrDv)},
        {"drop of several, the second no AVI",
         false,
         DialogResult::Ok,
         {good, text, other},
         res::kStrSourceNotConvertible,
         text + ": " + LoadString(res::kStrWrongExtension)},
        {"browse to one that does not probe",
         true,
         DialogResult::Ok,
         {broken},
         res::kStrSourceNotConvertible,
         broken + ": " + LoadString(res::kStrNotAviOrDv)},
        {"browse to several, the second no AVI",
         true,
         DialogResult::Ok,
         {good, text, other},
         res::kStrSourceNotConvertible,
         text + ": " + LoadString(res::kStrWrongExtension)},
        {"browse failing by itself", true, DialogResult::Failed, {}, res::kStrSelectionError, ""},
        {"drop of a dv50 AVI", false, DialogResult::Ok, {dv50}, res::kStrDvFlavourRefused, ""},
        {"browse to a dv50 AVI", true, DialogResult::Ok, {dv50}, res::kStrDvFlavourRefused, ""},
        // Among several, a file that is no DV is refused as it is added, not after the others converted.
        {"drop of several, the second no DV",
         false,
         DialogResult::Ok,
         {good, broken, other},
         res::kStrSourceNotConvertible,
         broken + ": " + LoadString(res::kStrNotAviOrDv)},
        {"browse to several, the second no DV",
         true,
         DialogResult::Ok,
         {good, broken, other},
         res::kStrSourceNotConvertible,
         broken + ": " + LoadString(res::kStrNotAviOrDv)},
        {"drop of several, the last a dv50 AVI",
         false,
         DialogResult::Ok,
         {good, other, dv50},
         res::kStrDvFlavourRefused,
         dv50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Open();
        // Each case starts from a loaded dialog with OK enabled. From an empty one, a failure that
        // changed nothing would look the same as one that cleared the dialog.
        ASSERT_TRUE(Drop({good}));
        ASSERT_TRUE(view->IsItemEnabled(IDOK));
        // Messages pile up over the cases, so each counts from here; exactly one more must come,
        // even when several files were given.
        const size_t before = windows.Messages().size();
        if (c.browse) {
            windows.QueueOpenFile(c.result, c.paths);
            ASSERT_TRUE(Click(res::kBrowseButton));
        } else {
            // Drop returns true for files that are then refused: it tells that the drop was
            // delivered, not that the sources were accepted.
            ASSERT_TRUE(Drop(c.paths));
        }
        ExpectEmpty();
        ASSERT_EQ(windows.Messages().size(), before + 1);
        EXPECT_EQ(windows.Messages().back().id, c.message);
        // The text for a refused flavour has a place for its fourcc and must be formatted; the
        // others are used as loaded.
        const std::string plain =
            c.message == res::kStrDvFlavourRefused ? FormatString(c.message, "dv50") : LoadString(c.message);
        if (!c.reason.empty()) {
            EXPECT_EQ(windows.Messages().back().text, plain + "\r\n" + c.reason);
        }
        // A refused DV flavour is named in the message.
        if (c.message == res::kStrDvFlavourRefused) {
            EXPECT_NE(windows.Messages().back().text.find("dv50"), std::string::npos);
        }
        EXPECT_TRUE(engine.Graph().Filters().empty());
    }
}

TEST_F(ConverterDlg, ACancelledBrowseOrAnEmptyDropChangesNothing)
{
    const std::string source = SmallSource(dir / "clip.avi");
    Open();
    ASSERT_TRUE(Drop({source}));
    // A drop without files must not be taken for a new, empty selection, which would clear the
    // source.
    ASSERT_TRUE(Drop({}));
    ExpectSingle(source, KdvAvi1);
    windows.QueueOpenFile(DialogResult::Cancel);
    ASSERT_TRUE(Click(res::kBrowseButton));
    ExpectSingle(source, KdvAvi1);
    EXPECT_EQ(job.SourceCount(), 1);
    EXPECT_TRUE(windows.Messages().empty());

    // The open-file dialog's settings.
    ASSERT_EQ(windows.OpenFileRequests().size(), 1u);
    const OpenFileSettings& s = windows.OpenFileRequests()[0];
    EXPECT_EQ(s.defaultExtension, "avi");
    EXPECT_EQ(s.initialName, "");
    // Sources are DV AVIs and raw DV streams.
    EXPECT_EQ(ParseFileFilter(s.filter)[0].patterns, (std::vector<std::string>{"*.avi", "*.dv", "*.dif"}));
    EXPECT_TRUE(s.allowMultiSelect && s.fileMustExist && s.pathMustExist && s.hideReadOnly && s.keepCurrentDirectory &&
                s.resizable);
    // Room for the paths of a multiple selection, which share one result buffer.
    EXPECT_EQ(s.resultCapacity, 32000u);
}

TEST_F(ConverterDlg, TheAutomaticNameFollowsTheFormatUntilTheUserPicksAnother)
{
    // Next to the source and named after it, with the format's suffix before the extension:
    // clip.avi becomes clip-KDV.avi. The test follows that name until a path is picked that
    // differs from it.
    const std::string source = SmallSource(dir / "clip.avi");
    Open();
    ASSERT_TRUE(Drop({source}));
    ASSERT_EQ(Text(res::kTargetLine), dir / "clip-KDV.avi");

    // The ids 1005, 1007 and 1009 used here are formats 0, 2 and 4.
    ASSERT_TRUE(Click(1007));
    EXPECT_EQ(Text(res::kTargetLine), dir / "clip-KDV(AVI2).avi");
    EXPECT_EQ(Text(res::kTargetBox), LoadString(res::kStrKdvAvi2Description));
    EXPECT_EQ(job.suffix, "-KDV(AVI2)");

    // Choosing the automatic name itself keeps it automatic.
    windows.QueueSaveFile(DialogResult::Ok, dir / "clip-KDV(AVI2).avi");
    ASSERT_TRUE(Click(res::kSelectButton));
    // job.targetPath holds a name only when it was fixed by the user; empty means that the name is
    // worked out again at each change of format. That is why the next click can still change it.
    EXPECT_TRUE(dlg->AutoName());
    EXPECT_EQ(job.targetPath, "");
    ASSERT_TRUE(Click(1009));
    EXPECT_EQ(Text(res::kTargetLine), dir / "clip-MSDV(AVI2).avi");

    // Another name is fixed: formats change only the description, and the next source keeps it.
    windows.QueueSaveFile(DialogResult::Ok, dir / "mine.avi");
    ASSERT_TRUE(Click(res::kSelectButton));
    EXPECT_FALSE(dlg->AutoName());
    EXPECT_EQ(job.targetPath, dir / "mine.avi");
    ASSERT_TRUE(Click(1005));
    // The click still selects the format and changes the description, but the name the user chose
    // wins over the format's suffix.
    EXPECT_EQ(Text(res::kTargetLine), dir / "mine.avi");
    EXPECT_EQ(Text(res::kTargetBox), LoadString(res::kStrKdvAvi1Description));
    ASSERT_TRUE(Drop({SmallSource(dir / "next.avi")}));
    EXPECT_EQ(Text(res::kTargetLine), dir / "mine.avi");

    // A cancelled save dialog changes nothing.
    windows.QueueSaveFile(DialogResult::Cancel);
    ASSERT_TRUE(Click(res::kSelectButton));
    EXPECT_EQ(job.targetPath, dir / "mine.avi");

    // Three save dialogs were opened: for the automatic name, for mine.avi and the cancelled one.
    // The first starts with the automatic name and the last with the fixed one, so each offers
    // what the target line shows at that moment.
    ASSERT_EQ(windows.SaveFileRequests().size(), 3u);
    const SaveFileSettings& s = windows.SaveFileRequests()[0];
    EXPECT_EQ(s.initialName, dir / "clip-KDV(AVI2).avi");
    EXPECT_EQ(windows.SaveFileRequests()[2].initialName, dir / "mine.avi");
    EXPECT_EQ(s.defaultExtension, "avi");
    EXPECT_EQ(ParseFileFilter(s.filter)[0].patterns, std::vector<std::string>{"*.avi"});
    EXPECT_TRUE(s.confirmOverwrite && s.hideReadOnly && s.keepCurrentDirectory && s.pathMustExist && s.refuseReadOnly);
}

TEST_F(ConverterDlg, FileDialogsStartWhereTheFilesAreWithFiltersInTheUsersLanguage)
{
    // The two sources lie in different folders, so that the start folder of a dialog shows which
    // of them it was taken from.
    const std::string tapes = dir.Dir("tapes");
    const std::string a = SmallSource(tapes + "/a.avi");
    const std::string b = SmallSource(dir / "b.avi");
    Open();
    // Without a source the open-file dialog starts where the toolkit likes; with one, in its folder.
    ASSERT_TRUE(Click(res::kBrowseButton));
    // Nothing was queued for the browse click before this, so it selects no file and the dialog is
    // still without a source; its request is recorded all the same.
    ASSERT_TRUE(Drop({a}));
    ASSERT_TRUE(Click(res::kBrowseButton));
    ASSERT_EQ(windows.OpenFileRequests().size(), 2u);
    EXPECT_EQ(windows.OpenFileRequests()[0].initialDirectory, "");
    EXPECT_EQ(windows.OpenFileRequests()[1].initialDirectory, tapes + "/");
    ASSERT_TRUE(Click(res::kSelectButton));
    EXPECT_EQ(windows.SaveFileRequests().at(0).initialName, Beside(a, "-KDV"));

    // The folder browser starts in the target root: the first source's folder, then the one chosen.
    ASSERT_TRUE(Drop({b, a}));
    const std::string out = dir.Dir("out");
    windows.QueueFolder(out);
    // The first click gets the queued folder and makes it the root. The second has no answer
    // queued and leaves the root, but its request shows that the browser now starts there. As b
    // was dropped first, the first start folder is that of b, not tapes.
    ASSERT_TRUE(Click(res::kSelectButton));
    ASSERT_TRUE(Click(res::kSelectButton));
    ASSERT_EQ(windows.FolderRequests().size(), 2u);
    EXPECT_EQ(windows.FolderRequests()[0].initialFolder, dir.Path() + "/");
    EXPECT_EQ(windows.FolderRequests()[1].initialFolder, out + "/");
    EXPECT_FALSE(windows.FolderRequests()[1].startAtTop);

    // The filters' names are in the user's language; their patterns are the same.
    CScopedEnv japanese("LANGUAGE", "ja");
    // The dialog was opened before the language changed and is not opened again: the filter text
    // has to be loaded when a file dialog opens, not kept from the start.
    ASSERT_TRUE(Click(res::kBrowseButton));
    // Back to one source, because with several the same button opens the folder browser and no
    // save request would be made.
    ASSERT_TRUE(Drop({a}));
    ASSERT_TRUE(Click(res::kSelectButton));
    const std::vector<FileFilter> open = ParseFileFilter(windows.OpenFileRequests().back().filter);
    const std::vector<FileFilter> save = ParseFileFilter(windows.SaveFileRequests().back().filter);
    // Opening offers two filters, all DV files first and then AVI alone; saving offers AVI alone.
    ASSERT_EQ(open.size(), 2u);
    ASSERT_EQ(save.size(), 1u);
    EXPECT_EQ(open[0].label, "DV ファイル (*.avi;*.dv;*.dif)");
    EXPECT_EQ(open[0].patterns, (std::vector<std::string>{"*.avi", "*.dv", "*.dif"}));
    EXPECT_EQ(open[1].label, "AVI ファイル (*.avi)");
    EXPECT_EQ(save[0].label, "AVI ファイル (*.avi)");
    EXPECT_EQ(save[0].patterns, std::vector<std::string>{"*.avi"});
    EXPECT_TRUE(windows.Messages().empty());
}

TEST_F(ConverterDlg, SelectWithoutASourceStoresTheChosenFile)
{
    Open();
    windows.QueueSaveFile(DialogResult::Ok, dir / "later.avi");
    ASSERT_TRUE(Click(res::kSelectButton));
    // Without a source there is nothing to derive a name from, so the save dialog starts with an
    // empty one.
    EXPECT_EQ(windows.SaveFileRequests().at(0).initialName, "");
    EXPECT_EQ(Text(res::kTargetLine), dir / "later.avi");
    EXPECT_EQ(job.targetPath, dir / "later.avi");
    // The path is kept for a source chosen later, but a target alone is not enough to convert: no
    // description is shown and OK stays disabled.
    EXPECT_EQ(Text(res::kTargetBox), "");
    EXPECT_FALSE(view->IsItemEnabled(IDOK));
}

TEST_F(ConverterDlg, SeveralSourcesGetARootAndOneNameEach)
{
    // After a large single source the radio texts stay those of several AVI 1 files.
    Open();
    // A large source first, so that the AVI 1 radios already have their labels for several files
    // when the two small sources arrive.
    ASSERT_TRUE(Drop({SourceOf(Kind::Kdv, Size::Over1GB, dir / "large.avi")}));
    const std::string sub = dir.Dir("sub");
    const std::string a = SmallSource(dir / "a.avi");
    const std::string b = SmallSource(sub + "/b.avi", "KDVC");
    ASSERT_TRUE(Drop({a, b}));

    EXPECT_TRUE(dlg->TargetIsRoot());
    EXPECT_EQ(Text(res::kSourceLine), LoadString(res::kStrMultipleSelected));
    EXPECT_EQ(Text(res::kSourceBox), Lines({a, b}));
    EXPECT_EQ(Text(res::kTargetLabel), LoadString(res::kStrTargetRootLabel));
    // Until a folder is chosen, the root shown is that of the first source, while each target goes
    // beside its own source: b-KDV.avi is listed under sub, not under this root.
    EXPECT_EQ(Text(res::kTargetLine), dir.Path() + "/");
    EXPECT_EQ(Text(res::kTargetBox), Lines({dir / "a-KDV.avi", sub + "/b-KDV.avi"}));
    // Sources of different kinds share one format, so no radio is ruled out by what a single one
    // of them already is.
    EXPECT_EQ(EnabledRadios(), "111111");
    EXPECT_EQ(Text(1005), LoadString(res::kStrKdvAvi1MultipleRadio));
    EXPECT_EQ(Text(1008), LoadString(res::kStrMsdvAvi1MultipleRadio));
    EXPECT_TRUE(view->IsItemEnabled(IDOK));
    EXPECT_EQ(job.sourceDescription, "");
    // Each was probed as it was added, and none is held open.
    EXPECT_TRUE(engine.Graph().Filters().empty());

    // A format lists the names over the description.
    ASSERT_TRUE(Click(1008));
    EXPECT_EQ(Text(res::kTargetBox), Lines({dir / "a-MSDV.avi", sub + "/b-MSDV.avi"}));

    // A chosen folder becomes the root; a file or a cancelled browser leaves it.
    const std::string out = dir.Dir("out");
    windows.QueueFolder(out);
    ASSERT_TRUE(Click(res::kSelectButton));
    EXPECT_EQ(job.targetRoot, out + "/");
    EXPECT_EQ(Text(res::kTargetLine), out + "/");
    // Once a folder was chosen it holds for all sources: b-MSDV.avi moves from sub to out.
    EXPECT_EQ(Text(res::kTargetBox), Lines({out + "/a-MSDV.avi", out + "/b-MSDV.avi"}));
    // The browser answers with a file here and with nothing in the next click. Both must leave the
    // root chosen before, and neither may bring up another dialog.
    windows.QueueFolder(a);
    ASSERT_TRUE(Click(res::kSelectButton));
    windows.QueueFolder(std::nullopt);
    ASSERT_TRUE(Click(res::kSelectButton));
    EXPECT_EQ(job.targetRoot, out + "/");
    EXPECT_EQ(Text(res::kTargetLine), out + "/");

    // One request for each click, those with a refused or missing answer included. The first was
    // made before out was chosen and so starts in the folder of a.
    ASSERT_EQ(windows.FolderRequests().size(), 3u);
    const FolderBrowserSettings& s = windows.FolderRequests()[0];
    EXPECT_EQ(s.title, LoadString(res::kStrSelectTargetDirectory));
    EXPECT_TRUE(s.newStyle && s.fileSystemOnly);
    EXPECT_FALSE(s.editBox);
    // The browser opens on the root shown, not at the top of the name space.
    EXPECT_FALSE(s.startAtTop);
    EXPECT_EQ(s.initialFolder, dir.Path() + "/");
    EXPECT_TRUE(windows.SaveFileRequests().empty());
}

TEST_F(ConverterDlg, TheAboutBoxOpensFromTheWindowMenuAndExitClearsTheGraph)
{
    const std::string source = SmallSource(dir / "clip.avi");
    ASSERT_TRUE(job.AddSource(source));
    // Built directly, not through Open, because DoModal returns only after the dialog has closed.
    // What the user does is therefore queued first and is worked off in order inside DoModal:
    // menu, look, OK, look, Cancel.
    CConverterDlg main(windows, job);
    windows.QueueMenu(res::kAboutCommand);
    windows.QueueAction([&] {
        // Inside a lambda ASSERT leaves only the lambda, not the test; it keeps the next line from
        // using a null view.
        ASSERT_NE(windows.Active(), nullptr);
        EXPECT_EQ(windows.Active()->Template().id, res::kAboutDialog);
        // The About box is modal to the main dialog, which must not take input while the box is
        // open.
        EXPECT_FALSE(windows.Find(res::kMainDialog)->IsWindowEnabled());
    });
    windows.QueueClick(IDOK);
    windows.QueueAction([&] {
        // After OK the main dialog is active and enabled again, and still has its source and the
        // graph built for it: opening the box must not disturb either.
        CFakeDialogView* v = windows.Find(res::kMainDialog);
        EXPECT_EQ(windows.Active(), v);
        EXPECT_TRUE(v->IsWindowEnabled());
        EXPECT_EQ(v->GetItemText(res::kSourceLine), source);
        EXPECT_FALSE(engine.Graph().Filters().empty());
    });
    windows.QueueClick(IDCANCEL);
    EXPECT_EQ(main.DoModal(), IDCANCEL);
    EXPECT_EQ(windows.Find(res::kAboutDialog), nullptr);
    // Closing lets go of the probed file, but the job still lists it and the file on disk is
    // untouched.
    EXPECT_TRUE(engine.Graph().Filters().empty());
    EXPECT_EQ(job.SourceCount(), 1);
    EXPECT_TRUE(Exists(source));
    EXPECT_TRUE(windows.Messages().empty());
}

TEST_F(ConverterDlg, TheAboutBoxOpensFromItsButtonAsFromTheWindowMenu)
{
    Open();
    // Both ways are run by the same loop, so the button and the menu entry are held to the same
    // result.
    const std::function<bool()> ways[] = {[this] { return Click(res::kAboutButton); },
                                          [this] { return windows.ChooseMenu(*view, res::kAboutCommand); }};
    for (const auto& open : ways) {
        bool shown = false;
        windows.QueueAction([&] {
            // Runs while the box is open, since it is queued ahead of the click that closes it.
            // Active is tested first, so that no box at all leaves shown false and does not crash
            // the test.
            shown = windows.Active() && windows.Active()->Template().id == res::kAboutDialog &&
                    windows.Active()->Owner() == view;
        });
        windows.QueueClick(IDOK);
        ASSERT_TRUE(open());
        EXPECT_TRUE(shown);
        EXPECT_EQ(windows.Active(), view);
    }
    // One box for each way: a command handled twice would give more than two.
    EXPECT_EQ(Created(res::kAboutDialog), 2);
    EXPECT_TRUE(windows.Messages().empty());
}

TEST_F(ConverterDlg, StartUpRunsTheMainDialogOnTheCommandLinesJob)
{
    const std::string source = SmallSource(dir / "clip.avi");
    CConverterApp app(engine, windows, ConverterDlgFactory(windows));
    // Queued before InitInstance, which runs the main dialog and returns only when it has closed.
    // The lambda sees what the command line led to: format 4 is radio 1009, and the target name
    // has that format's suffix.
    windows.QueueAction([&] {
        CFakeDialogView* v = windows.Find(res::kMainDialog);
        ASSERT_NE(v, nullptr);
        EXPECT_TRUE(v->IsModal());
        EXPECT_EQ(v->GetItemText(res::kSourceLine), source);
        EXPECT_TRUE(v->IsChecked(1009));
        EXPECT_EQ(v->GetItemText(res::kTargetLine), dir / "clip-MSDV(AVI2).avi");
    });
    windows.QueueClick(IDCANCEL);
    const char* argv[] = {"zelmar", source.c_str(), "-t", "4"};
    // The result is false although nothing failed: the work was done in the dialog, and there is
    // no message loop left to run.
    EXPECT_FALSE(app.InitInstance(4, argv));
    EXPECT_EQ(Created(res::kMainDialog), 1);
    // No view may be left over once start-up has returned.
    EXPECT_TRUE(windows.Views().empty());
}

}  // namespace
