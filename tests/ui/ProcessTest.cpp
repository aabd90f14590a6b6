// Process end to end on the fake back end over the real engine: every result's message or question, the
// retry of a refused plan, cancel, the completion dialog and the deletion list in its order, and the
// converter's question answered while a conversion runs.
#include "tests/engine/EngineTestSupport.h"
#include "tests/ui/DialogTestSupport.h"
#include "run/ConversionRun.h"
#include "tests/support/FakeVolumeServices.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>

namespace {

using namespace dialogtest;

// Process blocks until the run and its nested modal windows are over, so each test works in one
// order: Select builds the dialog, the Queue calls and onPump lay down what the user will do,
// Press runs it all, and the checks follow. Something queued after Press would come too late for
// that run. The job, engine, volumes and windows belong to the fixture, so messages, template
// counts and the job's targetPath carry over from one Select to the next within a test.
struct Process : DialogFixture {
    // A new dialog with the sources dropped on it.
    void Select(const std::vector<std::string>& sources)
    {
        // Open builds a new dialog on the same job. A job.targetPath assigned before Select
        // therefore acts like a target given on the command line, and clearing it before Select
        // brings back the automatic name.
        Open();
        ASSERT_TRUE(Drop(sources));
        // ASSERT leaves only this helper and not the calling test, so a failed selection is
        // recorded here and the test goes on.
        ASSERT_TRUE(view->IsItemEnabled(IDOK));
    }
    // Presses Process; afterwards the dialog is usable again (Process only while a source is left) and
    // nothing of the run is left.
    void Press()
    {
        // The click returns only when the run has ended, with its questions, completion dialog and
        // deletions dealt with. That is why every check below can look at the final state without
        // waiting.
        ASSERT_TRUE(Click(IDOK));
        EXPECT_TRUE(view->IsWindowEnabled());
        // Deleting the sources can empty the job during the click. With no source left Process has
        // to be disabled, and with one or more left it has to be enabled.
        EXPECT_EQ(view->IsItemEnabled(IDOK), job.SourceCount() > 0);
        EXPECT_TRUE(view->IsItemEnabled(IDCANCEL));
        // Both kinds of progress window are looked for, since one source and several sources use
        // different templates. A window found here would have outlived its run.
        EXPECT_EQ(windows.Find(res::kProgressDialog), nullptr);
        EXPECT_EQ(windows.Find(res::kProgressMultipleDialog), nullptr);
        // The engine is reused by the next run of the same test, so a hook still set here would
        // reach into that run.
        EXPECT_FALSE(engine.Graph().StopWaitHook());
    }
    // The completion dialog's part of the script: its texts and the list of the files written, then the box
    // ticked or not, then OK or Escape.
    void ScriptCompletion(int resultId, int checkId, bool tick, bool ok, const std::vector<std::string>& written)
    {
        // The lambda runs later, inside Press, when this function's parameters are gone, so it
        // captures them by copy. It is queued ahead of the clicks because it has to read the
        // dialog while it is still open and its box untouched.
        windows.QueueAction([=, this] {
            CFakeDialogView* c = windows.Find(res::kCompletionPartsDialog);
            ASSERT_NE(c, nullptr);
            EXPECT_EQ(c->GetItemText(res::kResultText), LoadString(resultId));
            EXPECT_EQ(c->GetItemText(res::kPartList), Lines(written));
            EXPECT_EQ(c->GetItemText(res::kDeleteCheck), LoadString(checkId));
            // The box starts clear, so the single click queued below is enough to tick it. Had it
            // started ticked, that click would clear it.
            EXPECT_FALSE(c->IsChecked(res::kDeleteCheck));
            // The main dialog's own Process and Cancel stay disabled while the completion dialog
            // is up. Press checks afterwards that they come back.
            EXPECT_FALSE(view->IsItemEnabled(IDOK));
            EXPECT_FALSE(view->IsItemEnabled(IDCANCEL));
        });
        // Ticking comes before closing. With Escape the tick must count for nothing, which the
        // case "ticked, closed with Escape" relies on.
        if (tick) windows.QueueClick(res::kDeleteCheck);
        if (ok)
            windows.QueueClick(IDOK);
        else
            windows.QueueEscape();
    }
    // Presses Cancel in the progress window on the run's first poll.
    void CancelOnFirstPoll()
    {
        // The hook is called on polls of the run and looks for whichever progress window exists,
        // so the same helper serves one source and a batch. It stays installed after the run; a
        // test that presses again has to remove it or count on the cancelled flag.
        windows.onPump = [this](int) {
            CFakeDialogView* progress = windows.Find(res::kProgressDialog);
            if (!progress) progress = windows.Find(res::kProgressMultipleDialog);
            // The flag takes the result of the click, so a click that was not accepted is tried
            // again on the next poll, and an accepted one is never repeated.
            if (progress && !cancelled) cancelled = windows.Click(*progress, IDCANCEL);
        };
    }
    // Completion dialogs of either kind.
    int Completions() const { return Created(res::kCompletionDialog) + Created(res::kCompletionPartsDialog); }
    // Messages pile up over a whole test, so a test with several runs notes
    // windows.Messages().size() before each Press and compares only the ids from there on. With 3
    // messages noted and 5 afterwards, the result is the last two.
    std::vector<int> MessagesFrom(size_t first) const
    {
        // The start is held to the size of the list, so an index past the end gives an empty list
        // and not an iterator out of range.
        const std::vector<int> all = MessageIds();
        return std::vector<int>(all.begin() + static_cast<std::ptrdiff_t>(std::min(first, all.size())), all.end());
    }
    // Stays true once Cancel has been accepted, so a test that cancels in more than one run sets
    // it back to false in between.
    bool cancelled = false;
};

// How many of this process's descriptors hold the file open after it was deleted.
int OpenWhileDeleted(const std::string& path)
{
    // Linux shows each open descriptor as a link under /proc/self/fd and appends " (deleted)" to
    // the name once the file is unlinked. The path has to be spelled as the kernel reports it,
    // because the comparison is on text.
    int open = 0;
    std::error_code ec;
    // Descriptors can close while the directory is walked, the walk's own among them. With ec a
    // link that cannot be read gives an empty path that matches nothing, where the other overload
    // would throw.
    for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd", ec))
        open += std::filesystem::read_symlink(fd.path(), ec).string() == path + " (deleted)";
    return open;
}

void ExpectFramesOf(const std::string& target, int frames)
{
    const ReadBack back = ReadTarget(target);
    ASSERT_TRUE(back.ok) << target;
    ASSERT_EQ(back.frames.size(), static_cast<size_t>(frames));
    for (int k = 0; k < frames; ++k) EXPECT_EQ(back.frames[k], fixture::DifFrame(fixture::Tv::Pal, k)) << k;
}

// Each case converts its own clipN.avi, so no target left by an earlier case can raise the replace
// question in the first run of a later one. The four cases cross the tick with the way the dialog
// is closed: only a ticked box together with OK leads to the delete question, and only OK to that
// question deletes.
TEST_F(Process, SuccessOffersTheSourceForDeletionAndArmsTheReplaceQuestion)
{
    struct Case {
        const char* what;
        bool tick;
        bool ok;
        int confirm;  // answer to question kStrDeleteQuestion; 0: not asked
        bool deleted;
    } cases[] = {
        {"ticked, OK, confirmed", true, true, IDOK, true},
        {"ticked, OK, not confirmed", true, true, IDCANCEL, false},
        {"ticked, closed with Escape", true, false, 0, false},
        {"not ticked, OK", false, true, 0, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string source = SmallSource(dir / ("clip" + std::to_string(n++) + ".avi"));
        const std::string target = Beside(source, "-KDV");
        Select({source});
        const size_t first = windows.Messages().size();
        ScriptCompletion(res::kStrConvertedOne, res::kStrDeleteSourceCheck, c.tick, c.ok, {target});
        // Queued after the completion steps because the question follows the closing of that
        // dialog. Where no question is due, no answer is queued.
        if (c.confirm) windows.QueueAnswer(c.confirm);
        Press();
        ExpectFramesOf(target, 6);
        EXPECT_EQ(Exists(source), !c.deleted);
        if (c.confirm) {
            // The comparison covers the whole list since the selection, so an extra message fails
            // just as a missing question does.
            ASSERT_EQ(MessagesFrom(first), std::vector<int>{res::kStrDeleteQuestion});
            EXPECT_EQ(windows.Messages().back().text, FormatString(res::kStrDeleteQuestion, Lines({source})));
            EXPECT_EQ(windows.Messages().back().buttons, MessageButtons::OkCancel);
        } else {
            EXPECT_EQ(MessagesFrom(first), std::vector<int>{});
        }
        // Armed means that the next Process asks before it replaces an existing target. The second
        // Press below depends on it, as the target of the first run is now on disk.
        EXPECT_TRUE(dlg->OverwriteCheckArmed());
        // A deleted source leaves the window, and there is nothing to process again.
        if (c.deleted) {
            ExpectEmpty();
            continue;
        }

        // Process again asks before replacing the target; Cancel converts nothing.
        const int progressWindows = Created(res::kProgressDialog);
        windows.QueueAnswer(IDCANCEL);
        // The source is still selected and its target exists, so the run stops at the question.
        // The unchanged number of progress windows shows that it never reached the conversion.
        Press();
        EXPECT_EQ(windows.Messages().back().id, res::kStrReplaceQuestion);
        EXPECT_EQ(Created(res::kProgressDialog), progressWindows);
    }
}

// A source can vanish in two ways, by the user's choice or through another program while the
// completion dialog is open. Either way the dialog has to drop it from the job, close it, and show
// the state that fits the number left: empty, single or list.
TEST_F(Process, ADeletedSourceIsLetGoAndLeavesTheWindow)
{
    struct Case {
        const char* what;
        int sources;
        bool deleteOne;  // another program deletes the first source while the completion dialog is up
        bool deleteAll;  // the user has the sources deleted
        // Indices into sources of those that must stay selected, in order. For three sources with
        // the first deleted this is {1, 2}, so job.sources has to hold the second and the third.
        std::vector<int> left;
    } cases[] = {
        {"one source, deleted", 1, false, true, {}},
        {"several, deleted", 3, false, true, {}},
        {"several, one of them deleted by another program", 2, true, false, {1}},
        {"several, one of three deleted by another program", 3, true, false, {1, 2}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> sources;
        for (int i = 0; i < c.sources; ++i) sources.push_back(SmallSource(dir / ("s" + std::to_string(n++) + ".avi")));
        Select(sources);
        const bool several = c.sources > 1;
        // Queued before the completion script, so it runs while that dialog is open, after the
        // conversion has read the source. The reference captures hold because Press uses up the
        // queue within this iteration.
        if (c.deleteOne) windows.QueueAction([&] { ::unlink(sources[0].c_str()); });
        std::vector<std::string> written;
        for (const std::string& source : sources) written.push_back(Beside(source, "-KDV"));
        ScriptCompletion(several ? res::kStrConvertedAll : res::kStrConvertedOne,
                         several ? res::kStrDeleteSourcesCheck : res::kStrDeleteSourceCheck, c.deleteAll, true,
                         written);
        if (c.deleteAll) windows.QueueAnswer(IDOK);
        Press();
        // A descriptor still open would keep the data of a deleted file on disk. The count has to
        // be 0 for the sources that were not deleted too, since their names never carry the
        // suffix.
        for (const std::string& source : sources) EXPECT_EQ(OpenWhileDeleted(source), 0) << source;
        std::vector<std::string> left;
        for (int i : c.left) left.push_back(sources[static_cast<size_t>(i)]);
        EXPECT_EQ(job.sources, left);
        // Three outcomes: no source gives the Empty state with a graph without filters and a
        // Process button that takes no click; one gives the Single state with its own description,
        // even though it was selected as one of several; more give the plain list, again with no
        // filters in the graph.
        if (left.empty()) {
            ExpectEmpty();
            EXPECT_TRUE(engine.Graph().Filters().empty());
            EXPECT_FALSE(Click(IDOK));
        } else if (left.size() == 1) {
            ExpectSingle(left[0], KdvAvi1);
        } else {
            EXPECT_EQ(Text(res::kSourceBox), Lines(left));
            EXPECT_TRUE(engine.Graph().Filters().empty());
        }
    }
}

// Enter acts on the button with the focus, so each nested window or question has to hand the focus
// back to Process, whichever button opened it.
TEST_F(Process, AfterEveryDialogAndQuestionEnterPressesProcessAgain)
{
    const std::string source = SmallSource(dir / "clip.avi");
    Select({source});
    // The order matters: the conversion in the third step leaves the target that the question of
    // the fourth step is about. It also leaves the box clear, so the source stays selected for the
    // steps after it.
    struct Step {
        const char* what;
        std::function<void()> script;
        int button;
    } steps[] = {
        {"the open-file dialog, cancelled", [this] { windows.QueueOpenFile(DialogResult::Cancel); },
         res::kBrowseButton},
        {"the save dialog, cancelled", [this] { windows.QueueSaveFile(DialogResult::Cancel); }, res::kSelectButton},
        {"a conversion and its completion dialog",
         [&] { ScriptCompletion(res::kStrConvertedOne, res::kStrDeleteSourceCheck, false, true, {Beside(source, "-KDV")}); },
         IDOK},
        {"the question before replacing, declined", [this] { windows.QueueAnswer(IDCANCEL); }, IDOK},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        // The script is queued before the click because the click returns only after the window it
        // opens has closed.
        step.script();
        ASSERT_TRUE(Click(step.button));
        EXPECT_EQ(view->Focus(), IDOK);
    }
    windows.QueueClick(IDOK);  // the About box's
    ASSERT_TRUE(windows.ChooseMenu(*view, res::kAboutCommand));
    EXPECT_EQ(view->Focus(), IDOK);

    // Enter is Process, which asks about the target the conversion left; the file dialogs stay shut.
    const size_t messages = windows.Messages().size();
    // Declined, so Enter is proved by the question alone and nothing is converted a second time.
    // The one open-file request counted at the end is the cancelled one of the first step; a
    // second would mean that Enter had pressed Browse.
    windows.QueueAnswer(IDCANCEL);
    ASSERT_TRUE(windows.PressEnter(*view));
    ASSERT_EQ(windows.Messages().size(), messages + 1);
    EXPECT_EQ(windows.Messages().back().id, res::kStrReplaceQuestion);
    EXPECT_EQ(windows.OpenFileRequests().size(), 1u);
}

// Each failure is provoked twice in a row. The second press shows that the dialog recovers and
// gives the same message again, preceded by the replace question if a file stands at the target.
TEST_F(Process, EveryFailureEndsInItsOwnMessageAndTheNextProcessAsksBeforeReplacingWhatItLeft)
{
    // answers holds the replies to questions raised during the conversion, and messages all that
    // one press must show, questions included. The replace question is in neither; the loop adds
    // it where a target exists.
    struct Case {
        const char* what;
        std::function<std::string(const std::string& base)> source;  // before the selection
        std::function<void(const std::string& source)> afterSelect;
        std::vector<int> answers;
        std::vector<int> messages;
    } cases[] = {
        {"a source cut short after its probe", [](const std::string& base) { return SmallSource(base + ".avi", "dvsd", 30); },
         [](const std::string& source) {
             // Build gives the same size as the file written from the same recipe, so this cuts
             // the file to half. It happens after the selection, so the dialog has already
             // accepted the complete file and only the conversion meets the short one.
             ASSERT_EQ(::truncate(source.c_str(), static_cast<off_t>(fixture::Build(SmallRecipe("dvsd", 30)).size() / 2)), 0);
         },
         {}, {res::kStrIncomplete}},
        {"a source whose chunk header contradicts its index, found as it is read",
         [](const std::string& base) {
             // The damage sits at frame 5 of 12, so the selection still succeeds and the
             // conversion stops part of the way through the frames. No step after the selection is
             // needed.
             fixture::Recipe recipe = SmallRecipe("dvsd", 12);
             recipe.fault = fixture::Fault::ContradictedHeader;
             recipe.faultFrame = 5;
             EXPECT_TRUE(fixture::Write(base + ".avi", recipe));
             return base + ".avi";
         },
         nullptr, {}, {res::kStrIncomplete}},
        {"a reference source whose segment file is gone",
         [](const std::string& base) { return ReferenceSource(base + ".avi", base + ".000", base + "-gone.000"); }, nullptr,
         {IDCANCEL}, {res::kStrLocateQuestion, kErrReferenceOpen}},
        {"a target that cannot be created",
         [this](const std::string& base) {
             // Set while the source is being made, which is before Select builds the dialog on the
             // job. The directory does not exist, so no file ever stands at the target and neither
             // press expects the replace question.
             job.targetPath = dir / "missing/target.avi";
             return SmallSource(base + ".avi");
         },
         nullptr, {}, {res::kStrConvertFailed}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Only the last case sets a target of its own. Clearing comes before c.source, since that
        // call is where the case sets it.
        job.targetPath.clear();
        const std::string source = c.source(dir / ("source" + std::to_string(n++)));
        Select({source});
        if (c.afterSelect) c.afterSelect(source);
        for (int press = 0; press < 2; ++press) {
            const size_t first = windows.Messages().size();
            // What a failed run left is a file like any other: replacing it needs an OK.
            std::vector<int> expected = c.messages;
            // Looks at the disk just before the press and not at what the case is supposed to
            // leave. If a file can be opened at the target, the question is expected first and its
            // OK is queued ahead of the case's own answers, because the replace question comes
            // before those of the conversion.
            if (CConversionJob::CanOpenFile(view->GetItemText(res::kTargetLine))) {
                windows.QueueAnswer(IDOK);
                expected.insert(expected.begin(), res::kStrReplaceQuestion);
            }
            for (int answer : c.answers) windows.QueueAnswer(answer);
            Press();
            EXPECT_EQ(MessagesFrom(first), expected) << "press " << press;
            EXPECT_TRUE(dlg->OverwriteCheckArmed());
        }
        // Nothing is offered for deletion after a run that did not succeed.
        EXPECT_EQ(Completions(), 0);
        EXPECT_TRUE(Exists(source));
    }
}

TEST_F(Process, AFailureNamesItsFileAndTheSystemsReasonOnALineOfItsOwn)
{
    // A directory that bears the target's name: it exists, yet it cannot be written as a file, so
    // the failure has another reason than the missing directory.
    const std::string existingDirectory = dir.Dir("taken.avi");
    struct Case {
        const char* what;
        std::string target;
        std::string reasonFile;
        const char* language;
        std::string reason;
    } cases[] = {
        {"a target directory that is not there", dir / "missing/t.avi", dir / "missing/", "en",
         "No such file or directory"},
        {"the same in Japanese", dir / "missing/t.avi", dir / "missing/", "ja_JP", "そのようなファイルやディレクトリはありません"},
        {"a directory at the target's name", existingDirectory, existingDirectory, "en", "Is a directory"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Hides the fixture's English setting for this case. It has to exist before Select creates
        // the dialog, and it lives to the end of the loop body so that the expected texts loaded
        // below are in the same language as the message.
        CScopedEnv language("LANGUAGE", std::string(c.language));
        job.targetPath = c.target;
        Select({SmallSource(dir / ("s" + std::to_string(n++) + ".avi"))});
        const size_t first = windows.Messages().size();
        Press();
        // Not a lack of space: the message of its own failure, that nothing was written, the file and the
        // reason under it.
        ASSERT_EQ(MessagesFrom(first), std::vector<int>{res::kStrConvertFailed});
        // Three lines joined by CRLF with none at the end: what failed, that nothing was written,
        // then the file and the reason. For a missing directory the file named is the directory
        // with its slash, not the target inside it.
        EXPECT_EQ(windows.Messages().back().text, std::string(LoadString(res::kStrConvertFailed)) + "\r\n" +
                                                      LoadString(res::kStrNothingWritten) + "\r\n" + c.reasonFile +
                                                      ": " + c.reason);
    }
    job.targetPath.clear();
}

// A target that is the source under any name is refused with that reason before anything is asked.
TEST_F(Process, TheSourceAsItsTargetIsRefusedBeforeAnyQuestion)
{
    const std::string source = SmallSource(dir / "own.avi");
    const std::string link = dir / "own-link.avi";
    ASSERT_EQ(::symlink(source.c_str(), link.c_str()), 0);
    // Kept for comparison after all three runs. A target opened for writing under any of these
    // names would truncate the source itself.
    const std::vector<uint8_t> before = ReadAll(source);
    // Comparing path text would catch only the first of the three. The link and the path with
    // "/./" reach the same file by other spellings, so the refusal has to rest on which file the
    // name leads to.
    for (const std::string& target : {source, link, dir.Path() + "/./own.avi"}) {
        SCOPED_TRACE(target);
        job.targetPath = target;
        Select({source});
        const size_t first = windows.Messages().size();
        Press();
        // The target exists, so without the refusal the replace question would be due. The single
        // message shows that the refusal comes first.
        ASSERT_EQ(MessagesFrom(first), std::vector<int>{res::kStrConvertFailed});
        EXPECT_EQ(windows.Messages().back().text, std::string(LoadString(res::kStrConvertFailed)) + "\r\n" +
                                                      LoadString(res::kStrNothingWritten) + "\r\n" + target + ": " +
                                                      LoadString(res::kStrTargetIsSource));
        EXPECT_EQ(Created(res::kProgressDialog), 0);
    }
    EXPECT_EQ(ReadAll(source), before);
    job.targetPath.clear();
}

TEST_F(Process, AnExistingTargetIsReplacedOnlyAfterAnOkUnlessTheSaveDialogJustConfirmedIt)
{
    const std::string source = SmallSource(dir / "clip.avi");
    const std::string old = dir.File("old.avi", "old");
    // Given with -o: the first Process asks as every later one does.
    job.targetPath = old;
    Select({source});
    // Setting a target before the dialog exists does not count as a confirmation: only the save
    // dialog has asked the user about replacing it.
    EXPECT_TRUE(dlg->OverwriteCheckArmed());
    windows.QueueAnswer(IDCANCEL);
    Press();
    EXPECT_EQ(MessageIds(), std::vector<int>{res::kStrReplaceQuestion});
    // Cancel leaves the old bytes alone, and with no progress window created the run ended before
    // the conversion.
    EXPECT_EQ(ReadAll(old), std::vector<uint8_t>({'o', 'l', 'd'}));
    EXPECT_EQ(Created(res::kProgressDialog), 0);

    // Confirmed in the save dialog: that one Process replaces it without a second question.
    windows.QueueSaveFile(DialogResult::Ok, old);
    ASSERT_TRUE(Click(res::kSelectButton));
    // An OK in the save dialog disarms the question for the next run only. Once that run is over
    // the check below finds it armed again, although the target name is the same.
    EXPECT_FALSE(dlg->OverwriteCheckArmed());
    const size_t first = windows.Messages().size();
    ScriptCompletion(res::kStrConvertedOne, res::kStrDeleteSourceCheck, false, true, {old});
    Press();
    EXPECT_EQ(MessagesFrom(first), std::vector<int>{});
    ExpectFramesOf(old, 6);
    EXPECT_TRUE(dlg->OverwriteCheckArmed());
    job.targetPath.clear();
}

// The completion names every file the conversion put in place: a reference target and its segment file.
TEST_F(Process, AReferenceTargetIsListedWithItsSegmentFileUnderTheCompletionMessage)
{
    Select({SmallSource(dir / "clip.avi")});
    ASSERT_TRUE(Click(res::kFirstFormatRadio + KdvReference));
    const std::string target = Text(res::kTargetLine);
    // The expected segment file below has the same stem with the extension .000, so the name is
    // fixed here first.
    ASSERT_EQ(target, dir / "clip-KDV(Ref).avi");
    ScriptCompletion(res::kStrConvertedOne, res::kStrDeleteSourceCheck, false, true,
                     {target, dir / "clip-KDV(Ref).000"});
    Press();
    EXPECT_EQ(Created(res::kCompletionPartsDialog), 1);
    EXPECT_TRUE(Exists(dir / "clip-KDV(Ref).000"));
}

TEST_F(Process, ASplitConversionListsItsPartFilesUnderTheCompletionMessage)
{
    const std::string source = SmallSource(dir / "big.avi");
    Select({source});
    // Six frames in parts of four stand for a source over 1 GB in 275 s parts.
    const int64_t F = engine.sourceInfo.frameDuration;
    // Frames start at 0, F, 2F, 3F and so on. The fourth starts at 3F, before the limit of 3F +
    // F/3, and the fifth at 4F, after it, so six frames split into 4 and 2. It follows Select
    // because the frame duration is that of the loaded source.
    engine.SetPartDurations(3 * F + F / 3, kAvi2PartDuration);
    const std::string target = Text(res::kTargetLine);
    // Parts take their names from the target name, while no file of the target's own name is
    // written. The replace question at the end therefore has to look for the parts; looking for
    // the target alone would find nothing.
    const std::string part0 = CConversionEngine::PartFileName(target, 0);
    const std::string part1 = CConversionEngine::PartFileName(target, 1);
    windows.QueueAction([&] {
        CFakeDialogView* done = windows.Find(res::kCompletionPartsDialog);
        ASSERT_NE(done, nullptr);
        EXPECT_EQ(done->GetItemText(res::kResultText), LoadString(res::kStrConvertedOne));
        EXPECT_EQ(done->GetItemText(res::kPartList), part0 + "\r\n" + part1 + "\r\n");
    });
    windows.QueueClick(IDOK);
    Press();
    EXPECT_EQ(Created(res::kCompletionPartsDialog), 1);
    EXPECT_EQ(Created(res::kCompletionDialog), 0);
    EXPECT_FALSE(Exists(target));
    EXPECT_EQ(ReadTarget(part0).frames.size(), 4u);
    EXPECT_EQ(ReadTarget(part1).frames.size(), 2u);

    // The parts are what Process again would replace: it asks first.
    const size_t first = windows.Messages().size();
    windows.QueueAnswer(IDCANCEL);
    Press();
    EXPECT_EQ(MessagesFrom(first), std::vector<int>{res::kStrReplaceQuestion});
}

TEST_F(Process, ARecoveredSourceSaysWhatWasRecoveredAndConverts)
{
    fixture::Recipe recipe = SmallRecipe("dvsd", 12);
    // Frame 4 of 12 has an empty chunk. The conversion must keep the count at 12 and put frame 3
    // in its place, so the picture holds for one frame and the length stays the same.
    recipe.fault = fixture::Fault::EmptyChunk;
    recipe.faultFrame = 4;
    const std::string source = dir / "dropped.avi";
    ASSERT_TRUE(fixture::Write(source, recipe));
    Select({source});
    const std::string box = view->GetItemText(res::kSourceBox);
    // The line breaks on both sides make this match a whole line of the box and not part of a
    // longer one.
    EXPECT_NE(box.find("\r\n1 dropped frame repeats the frame before it\r\n"), std::string::npos) << box;
    ScriptCompletion(res::kStrConvertedOne, res::kStrDeleteSourceCheck, false, true, {Beside(source, "-KDV")});
    Press();
    const ReadBack back = ReadTarget(Beside(source, "-KDV"));
    ASSERT_TRUE(back.ok);
    ASSERT_EQ(back.frames.size(), 12u);
    EXPECT_EQ(back.frames[4], fixture::DifFrame(fixture::Tv::Pal, 3));
}

// A file-size limit in a child process stands for a full disk.
TEST_F(Process, AWriteFailureShowsTheGraphMessage)
{
    const std::string source = SmallSource(dir / "full.avi", "dvsd", 20);
    // A file-size limit applies to the whole process, and an ordinary process cannot raise a
    // lowered hard limit again, so it is set in a child. The source is written before the fork,
    // while files may still grow to any size.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The limit is 1048576 bytes. A PAL DV frame takes 144000, so the eighth frame passes it
        // and the 20 frames of this source cannot fit. The write then fails as too large, which is
        // the reason expected in the message.
        rlimit limit{1 << 20, 1 << 20};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        // The dialog is created in the child and not before the fork, because fork carries over
        // only the calling thread and the dialog reads frames in the background.
        dlg = std::make_unique<CConverterDlg>(windows, job);
        // A failed expectation in the child would not reach the parent's test result, so the exit
        // code reports: 0 when the message, its text and the absent target are as expected, 1 when
        // the dialog, the drop or the click failed, 2 when the run ended otherwise. _exit runs no
        // destructors, so the fixture is torn down only in the parent.
        int code = 1;
        if (dlg->Create()) {
            view = static_cast<CFakeDialogView*>(dlg->View());
            if (windows.DropFiles(*view, {source}) && windows.Click(*view, IDOK))
                code = MessageIds() == std::vector<int>{res::kStrGraphError} && dlg->OverwriteCheckArmed() &&
                               windows.Messages().back().text == std::string(LoadString(res::kStrGraphError)) + "\r\n" +
                                                                     LoadString(res::kStrNothingWritten) + "\r\n" +
                                                                     Beside(source, "-KDV") + ": File too large" &&
                               !Exists(Beside(source, "-KDV"))
                           ? 0
                           : 2;
        }
        // The dialog ends before the child does: its background read of the source's frames is joined.
        dlg.reset();
        ::_exit(code);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Tells a child that ended by itself from one killed by a signal, for which the exit status
    // below would mean nothing.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Each refusal runs twice, once accepted and once declined. OK has to lead to a complete
// conversion under the conditions that were refused, Cancel to no target at all.
TEST_F(Process, ARefusedPlanIsAskedAndOnOkConvertedWithoutChecks)
{
    struct Case {
        const char* what;
        std::function<void(CFakeVolumeServices&)> volume;
        int64_t padded;  // source length, for an AVI 2 target that needs a large-file system
        int radio;
        int question;
    } cases[] = {
        {"no space", [](CFakeVolumeServices& v) { v.available = 1000; }, 0, 1005, res::kStrSpaceQuestion},
        {"an unknown file system", [](CFakeVolumeServices& v) { v.name = "nfs"; }, 1200000000, 1009,
         res::kStrUnknownFsQuestion},
        {"FAT",
         [](CFakeVolumeServices& v) {
             v.name = "vfat";
             v.total = uint64_t{1} << 30;
         },
         1200000000, 1009, res::kStrSplitQuestion},
    };
    int n = 0;
    for (const Case& c : cases)
        for (const int answer : {IDOK, IDCANCEL}) {
            SCOPED_TRACE(testing::Message() << c.what << (answer == IDOK ? ", OK" : ", Cancel"));
            // Assigned in place because the engine was built on this object. The reset keeps the
            // space, name and size of one case from reaching the next.
            volumes = CFakeVolumeServices();
            c.volume(volumes);
            const std::string source = SmallSource(dir / ("plan" + std::to_string(n++) + ".avi"));
            // Padded before the selection, so the dialog sees the long file. The extra length is a
            // hole, so a length of 1200000000 bytes takes hardly any disk space, and the frames
            // read back are still the six real ones.
            if (c.padded) Pad(source, c.padded);
            Select({source});
            ASSERT_TRUE(Click(c.radio));
            // Read after the click on the radio, so that it is the name belonging to the chosen
            // format.
            const std::string target = Text(res::kTargetLine);
            const size_t first = windows.Messages().size();
            const int progressWindows = Created(res::kProgressDialog);
            const int completions = Completions();
            windows.QueueAnswer(answer);
            if (answer == IDOK)
                ScriptCompletion(res::kStrConvertedOne, res::kStrDeleteSourceCheck, false, true, {target});
            Press();
            // One question, and after OK no second one: the retry skips every check.
            EXPECT_EQ(MessagesFrom(first), std::vector<int>{c.question});
            EXPECT_EQ(windows.Messages().back().buttons, MessageButtons::OkCancel);
            // One window for either answer: the refusal comes when the progress window has already
            // been created, and the retry after OK does not create another.
            EXPECT_EQ(Created(res::kProgressDialog), progressWindows + 1);
            EXPECT_EQ(Completions(), completions + (answer == IDOK ? 1 : 0));
            EXPECT_EQ(Exists(target), answer == IDOK);
            if (answer == IDOK) ExpectFramesOf(target, 6);
            EXPECT_TRUE(dlg->OverwriteCheckArmed());
        }
}

TEST_F(Process, CancelShowsItsMessageKeepsWhatWasThereAndProcessAgainAsksToReplaceIt)
{
    // The segment file has moved: the converter's question is open when Cancel comes, and its file
    // chooser is served while the stop waits for the streaming thread.
    const std::string source = ReferenceSource(dir / "clip.avi", dir / "moved.000", dir / "gone.000");
    Select({source});
    const std::string target = Text(res::kTargetLine);
    const std::vector<uint8_t> older = {'o', 'l', 'd'};
    ASSERT_TRUE(Save(target, older));
    // Answers are taken in the order the questions come: replacing the older file first, then
    // looking for the segment file. The chooser's reply serves the second OK.
    windows.QueueAnswer(IDOK);  // replace it
    windows.QueueAnswer(IDOK);  // look for the moved segment file
    windows.QueueOpenFile(DialogResult::Ok, {dir / "moved.000"});
    CancelOnFirstPoll();
    Press();
    EXPECT_TRUE(cancelled);
    // A cancelled run ends in its own message, with no converter error and no completion dialog,
    // even though the converter was waiting for an answer.
    EXPECT_EQ(MessageIds(), (std::vector<int>{res::kStrReplaceQuestion, res::kStrLocateQuestion, res::kStrCancelled}));
    EXPECT_EQ(windows.Messages()[1].buttons, MessageButtons::OkCancel);
    EXPECT_EQ(windows.Messages().back().text,
              std::string(LoadString(res::kStrCancelled)) + "\r\n" + LoadString(res::kStrNothingWritten));
    ASSERT_EQ(windows.OpenFileRequests().size(), 1u);
    // The chooser opens on the name recorded in the reference AVI, so the user sees which file is
    // wanted.
    EXPECT_EQ(windows.OpenFileRequests()[0].initialName, dir / "gone.000");
    // The cancelled run put nothing in place: the older file is as it was, and no temporary file is left.
    EXPECT_EQ(ReadAll(target), older);
    EXPECT_EQ(LeftoverTemporaries(dir.Path()), 0);
    EXPECT_TRUE(dlg->OverwriteCheckArmed());
    EXPECT_EQ(Completions(), 0);

    // Without the hook the next press is free of the cancelling. That run is declined at the
    // question, so the progress windows stay at the one of the cancelled run.
    windows.onPump = nullptr;
    windows.QueueAnswer(IDCANCEL);
    Press();
    EXPECT_EQ(windows.Messages().back().id, res::kStrReplaceQuestion);
    EXPECT_EQ(Created(res::kProgressDialog), 1);
}

TEST_F(Process, AConvertedReferenceSourceListsItsSegmentFileAfterItself)
{
    const std::string segment = dir / "ref.000";
    // The recorded name and the real place agree, so the conversion asks for no file and the
    // delete question is the only message.
    const std::string source = ReferenceSource(dir / "ref.avi", segment, segment);
    Select({source});
    const std::string target = Text(res::kTargetLine);
    ScriptCompletion(res::kStrConvertedOne, res::kStrDeleteSourceCheck, true, true, {target});
    windows.QueueAnswer(IDOK);
    Press();
    ASSERT_EQ(MessageIds(), std::vector<int>{res::kStrDeleteQuestion});
    EXPECT_EQ(windows.Messages()[0].text, FormatString(res::kStrDeleteQuestion, Lines({source, segment})));
    EXPECT_FALSE(Exists(source));
    EXPECT_FALSE(Exists(segment));
    // Read after the segment file is gone, so the target must hold the frames itself and not point
    // into the source's files.
    ExpectFramesOf(target, 6);
}

TEST_F(Process, SeveralSourcesAreListedLastFirstThenTheirSegmentFilesInOrder)
{
    // Segment files of each extension rule: listed, "avi" in another case (left out), no extension. Only
    // a file the user picks for a moved segment file may have a name that does not end in digits.
    const std::string a = ReferenceSource(dir / "a.avi", dir / "a.000", dir / "a.000");
    const std::string b = ReferenceSource(dir / "b.avi", dir / "b.AVI", dir / "b-moved.000");
    const std::string c = ReferenceSource(dir / "c.avi", dir / "c-segment", dir / "c-moved.000");
    // Only b and c record a name where no file is, so two pairs of answer and choice are queued,
    // in the order in which the sources are converted. The source a finds its segment file without
    // a question.
    for (const char* picked : {"b.AVI", "c-segment"}) {
        windows.QueueAnswer(IDOK);
        windows.QueueOpenFile(DialogResult::Ok, {dir / picked});
    }
    Select({a, b, c});
    // The hook runs many times per source; keeping a pair only when it differs from the last one
    // leaves one entry per source, in the order of conversion.
    std::vector<std::pair<std::string, std::string>> shown;  // count and path lines, as each run ended
    windows.onPump = [&](int) {
        if (CFakeDialogView* p = windows.Find(res::kProgressMultipleDialog)) {
            std::pair<std::string, std::string> lines{p->GetItemText(res::kCountText), p->GetItemText(res::kSourcePathText)};
            if (shown.empty() || shown.back() != lines) shown.push_back(lines);
        }
    };
    // The files written are listed in the order of the sources, a, b, c, the reverse of how the
    // sources stand in the delete question.
    ScriptCompletion(res::kStrConvertedAll, res::kStrDeleteSourcesCheck, true, true,
                     {Beside(a, "-KDV"), Beside(b, "-KDV"), Beside(c, "-KDV")});
    windows.QueueAnswer(IDOK);
    Press();

    EXPECT_EQ(shown, (std::vector<std::pair<std::string, std::string>>{
                         {"Converting 1/3", a}, {"Converting 2/3", b}, {"Converting 3/3", c}}));
    ASSERT_EQ(MessageIds(),
              (std::vector<int>{res::kStrLocateQuestion, res::kStrLocateQuestion, res::kStrDeleteQuestion}));
    // Sources from last to first, then the segment files from first to last. b.AVI is missing
    // because a referenced file with the extension avi, in any case, is not offered, and so it is
    // still there afterwards.
    EXPECT_EQ(windows.Messages()[2].text,
              FormatString(res::kStrDeleteQuestion, Lines({c, b, a, dir / "a.000", dir / "c-segment"})));
    for (const std::string& gone : {a, b, c, dir / "a.000", dir / "c-segment"}) EXPECT_FALSE(Exists(gone)) << gone;
    EXPECT_TRUE(Exists(dir / "b.AVI"));
    for (const std::string& source : {a, b, c}) ExpectFramesOf(Beside(source, "-KDV"), 6);
    EXPECT_TRUE(dlg->OverwriteCheckArmed());
}

TEST_F(Process, AFileThatWillNotGoIsNamedWithWhyAndTheOthersAreDeleted)
{
    const std::string a = SmallSource(dir / "a.avi");
    const std::string b = SmallSource(dir / "b.avi");
    Select({a, b});
    // Someone else removes b while the completion dialog is open.
    windows.QueueAction([&] { std::remove(b.c_str()); });
    // Both targets were finished before b was removed, so the completion still lists both.
    ScriptCompletion(res::kStrConvertedAll, res::kStrDeleteSourcesCheck, true, true,
                     {dir / "a-KDV.avi", dir / "b-KDV.avi"});
    windows.QueueAnswer(IDOK);
    Press();
    ASSERT_EQ(MessageIds(), (std::vector<int>{res::kStrDeleteQuestion, res::kStrNotDeleted}));
    // The question still names b, which is already gone. Being first in the list, its failure also
    // shows that the deletion goes on to a.
    EXPECT_EQ(windows.Messages()[0].text, FormatString(res::kStrDeleteQuestion, Lines({b, a})));
    EXPECT_EQ(windows.Messages()[1].text,
              FormatString(res::kStrNotDeleted, b) + "\r\n" + b + ": No such file or directory");
    EXPECT_EQ(windows.Messages()[1].buttons, MessageButtons::Ok);
    EXPECT_FALSE(Exists(a));
    EXPECT_TRUE(Exists(dir / "a-KDV.avi"));
    EXPECT_TRUE(Exists(dir / "b-KDV.avi"));
}

// The same file dropped under several names (the path twice, another spelling, a hard and a symbolic
// link) is one source: converted once, into one target, and offered for deletion once.
TEST_F(Process, AFileDroppedUnderSeveralNamesIsConvertedOnce)
{
    const std::string a = SmallSource(dir / "a.avi");
    const std::string hard = dir / "hard.avi";
    const std::string soft = dir / "soft.avi";
    // A hard link has a path of its own that leads nowhere else, so only the identity of the file
    // can show that it is a; resolving links or tidying the path would miss it.
    ASSERT_EQ(::link(a.c_str(), hard.c_str()), 0);
    ASSERT_EQ(::symlink(a.c_str(), soft.c_str()), 0);
    const std::string b = SmallSource(dir / "b.avi");
    // Places 1, 2, 3, 5 and 6 are all a, and place 4 is b. Repeats keep their place in the total,
    // which is why the progress counts run from 1/6 to 4/6.
    Select({a, hard, dir.Path() + "/./a.avi", b, soft, a});
    std::vector<std::string> counts;
    windows.onPump = [&](int) {
        if (CFakeDialogView* p = windows.Find(res::kProgressMultipleDialog))
            if (counts.empty() || counts.back() != p->GetItemText(res::kCountText))
                counts.push_back(p->GetItemText(res::kCountText));
    };
    ScriptCompletion(res::kStrConvertedAll, res::kStrDeleteSourcesCheck, true, true,
                     {dir / "a-KDV.avi", dir / "b-KDV.avi"});
    windows.QueueAnswer(IDCANCEL);
    Press();
    ASSERT_EQ(MessageIds(), std::vector<int>{res::kStrDeleteQuestion});
    EXPECT_EQ(windows.Messages()[0].text, FormatString(res::kStrDeleteQuestion, Lines({b, a})));
    // The first and the fourth source of six, and nothing else.
    EXPECT_EQ(counts, (std::vector<std::string>{"Converting 1/6", "Converting 4/6"}));
    ExpectFramesOf(dir / "a-KDV.avi", 6);
    ExpectFramesOf(dir / "b-KDV.avi", 6);
    // Names that a second conversion of the same file would have produced: a numbered one beside
    // the first target, and one for each link.
    for (const char* other : {"a-KDV-01.avi", "hard-KDV.avi", "soft-KDV.avi"})
        EXPECT_FALSE(Exists(dir / other)) << other;
}

// A batch puts no question of its own about space: where a single source would be asked, the batch
// stops with a failure. Sources converted before the stop keep their targets, and the message
// lists those that were not converted, the failing one included.
TEST_F(Process, ABatchEndsAtTheFirstFailureWithoutAQuestionAndOffersNothing)
{
    struct Case {
        const char* what;
        std::function<std::vector<std::string>(const std::string& in)> sources;
        std::function<void(const std::vector<std::string>&)> afterSelect;
        std::vector<int> answers;
        bool cancel;
        std::vector<int> messages;
        int started;              // sources whose targets were put in place
        // Paths in the reason and in notConverted start at the case's directory, whose name is not
        // known here. The checks put it in front.
        std::string reason = {};  // the line under the last message: the source that ended the batch and why
        bool conversionBegan = true;  // the last source got as far as its conversion
        std::vector<std::string> notConverted = {};  // the sources the message names as not converted
    } cases[] = {
        {"the second no longer probes",
         [](const std::string& in) {
             return std::vector<std::string>{SmallSource(in + "/a.avi"), SmallSource(in + "/b.avi"),
                                             SmallSource(in + "/c.avi")};
         },
         [](const std::vector<std::string>& s) {
             // Replaces the file with four bytes after the selection, so the failure appears only
             // when its turn comes. By then a has been converted, hence one target and the list b,
             // c.
             EXPECT_TRUE(Save(s[1], {'R', 'I', 'F', 'F'}));
         },
         {},
         false,
         {res::kStrConvertFailed},
         1,
         "/b.avi: the file is neither an AVI file nor a DV stream",
         false,
         {"/b.avi", "/c.avi"}},
        // (A dv50 source is refused as it is selected; this one becomes one after its selection.)
        {"the second holds a DV flavour that is refused by name",
         [](const std::string& in) {
             return std::vector<std::string>{SmallSource(in + "/a.avi"), SmallSource(in + "/b.avi"),
                                             SmallSource(in + "/c.avi")};
         },
         [](const std::vector<std::string>& s) { SmallSource(s[1], "dv50"); },
         {},
         false,
         {res::kStrDvFlavourRefused},
         1,
         "/b.avi",
         false,
         {"/b.avi", "/c.avi"}},
        {"no space",
         [](const std::string& in) {
             return std::vector<std::string>{SmallSource(in + "/a.avi"), SmallSource(in + "/b.avi")};
         },
         [this](const std::vector<std::string>&) { volumes.available = 1000; },
         {},
         false,
         {res::kStrConvertFailed},
         0,
         "/a.avi: There is not sufficient space for your target AVI.",
         true,
         {"/a.avi", "/b.avi"}},
        {"a converter error",
         [](const std::string& in) {
             // The first source converts without a question. The second records a segment file
             // that is not there, and the declined search becomes the converter's error that ends
             // the batch.
             return std::vector<std::string>{SmallSource(in + "/a.avi"),
                                             ReferenceSource(in + "/b.avi", in + "/b.000", in + "/gone.000")};
         },
         nullptr,
         {IDCANCEL},
         false,
         {res::kStrLocateQuestion, res::kStrConvertFailed},
         1,
         "/b.avi: The Reference File could not be opened.",
         true,
         {"/b.avi"}},
        {"cancelled",
         [](const std::string& in) {
             // The reference source comes first, so Cancel strikes before any target is finished
             // and both sources are listed as not converted.
             return std::vector<std::string>{ReferenceSource(in + "/a.avi", in + "/moved.000", in + "/gone.000"),
                                             SmallSource(in + "/b.avi")};
         },
         nullptr,
         {IDOK},
         true,
         {res::kStrLocateQuestion, res::kStrCancelled},
         0,
         {},
         true,
         {"/a.avi", "/b.avi"}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Undoes what the case before may have left: little free space, an accepted Cancel and the
        // hook that pressed it.
        volumes = CFakeVolumeServices();
        cancelled = false;
        windows.onPump = nullptr;
        // A directory for each case lets them all use the names a.avi, b.avi and c.avi without
        // meeting the targets of the others.
        const std::string in = dir.Dir("batch" + std::to_string(n++));
        const std::vector<std::string> sources = c.sources(in);
        Select(sources);
        if (c.afterSelect) c.afterSelect(sources);
        for (int answer : c.answers) windows.QueueAnswer(answer);
        if (c.cancel) {
            windows.QueueOpenFile(DialogResult::Ok, {in + "/moved.000"});
            CancelOnFirstPoll();
        }
        const size_t first = windows.Messages().size();
        Press();
        EXPECT_EQ(MessagesFrom(first), c.messages);
        // The refusal of a flavour has a place for its name, so it is formatted; the other texts
        // are used as they are.
        const std::string text = c.messages.back() == res::kStrDvFlavourRefused
                                     ? FormatString(res::kStrDvFlavourRefused, "dv50")
                                     : std::string(LoadString(c.messages.back()));
        // A source whose conversion began says that nothing of it was written.
        const std::string nothing =
            c.conversionBegan ? std::string(LoadString(res::kStrNothingWritten)) + "\r\n" : std::string();
        const std::string reason = c.reason.empty() ? std::string() : in + c.reason + "\r\n";
        // Then every source the batch did not convert.
        std::string notConverted = LoadString(res::kStrNotConvertedList);
        for (const std::string& source : c.notConverted) notConverted += "\r\n" + in + source;
        // The order is the message, the line that nothing was written, the reason, then the list.
        // For the refused flavour the conversion never began, so the path of b.avi follows the
        // message directly.
        EXPECT_EQ(windows.Messages().back().text, text + "\r\n" + nothing + reason + notConverted);
        // Targets are put in place in the order of the sources, so those below started must exist
        // and all later ones must not. With started 1 of three sources, a has its target and b and
        // c have none.
        for (size_t i = 0; i < sources.size(); ++i)
            EXPECT_EQ(Exists(Beside(sources[i], "-KDV")), static_cast<int>(i) < c.started) << sources[i];
        for (const std::string& source : sources) EXPECT_TRUE(Exists(source));
        EXPECT_TRUE(dlg->OverwriteCheckArmed());
    }
    EXPECT_EQ(Completions(), 0);
}

TEST(DeletionList, AReferencedFileIsLeftOutOnlyWhenItsExtensionIsAvi)
{
    // Only the last extension of the file name counts, in any case. A dot in a directory name is
    // no extension, a dot at the end leaves an empty one, and clip.avi.001 ends in 001, so all
    // three are listed.
    const struct {
        const char* name;
        bool listed;
    } cases[] = {{"/v/clip.000", true}, {"/v/clip.avi", false}, {"/v/clip.AVI", false}, {"/v/clip.aVi", false},
                 {"/v/clip", true},     {"/v/clip.", true},     {"/v.avi/clip", true},  {"/v/clip.avi.001", true}};
    for (const auto& c : cases) EXPECT_EQ(IsDeletableReference(c.name), c.listed) << c.name;
}

}  // namespace
