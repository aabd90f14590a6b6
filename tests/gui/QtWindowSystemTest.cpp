// The Qt back end's runs and services: modal runs and owners, the progress window's pump, message boxes,
// file dialogs and the folder browser, and questions asked from a streaming thread.
#include "platform/media/StreamingThread.h"
#include "platform/window/qt/DialogUnits.h"
#include "tests/gui/QtTestSupport.h"
#include "tests/ui/TestFiles.h"
#include "ui/ProgressDlg.h"
#include "ui/WindowReferenceLocator.h"
#include "ui/templates/DialogTemplates.h"
#include "resources/ResourceIds.h"
#include "resources/StringTable.h"

#include <QFileDialog>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>

#include <filesystem>
#include <thread>

namespace {

// Looks up the English template by id and returns the view as the Qt class. The owner is passed on
// as a plain pointer, so the caller decides which of the two windows is destroyed first.
std::unique_ptr<CQtDialogView> Build(CQtWindowSystem& windows, int templateId, IDialogEvents& events,
                                     IDialogView* owner = nullptr)
{
    auto view = windows.CreateView(*FindDialogTemplate(templateId, Language::English), events, owner);
    return std::unique_ptr<CQtDialogView>(static_cast<CQtDialogView*>(view.release()));
}

// Runs fn once the current or next event loop gets to it.
template <typename Fn>
void Later(Fn fn)
{
    // The call is queued even when made on the same thread. That lets a test prepare actions
    // before it enters RunModal, which does not return until the run is over.
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(fn), Qt::QueuedConnection);
}

// A press and release queued for the widget, as a user's click waits in the event queue.
void QueueClick(QWidget* widget)
{
    // The middle of the widget as it is laid out now. Both positions are fixed when the click is
    // queued, so a later move of the widget would not be followed.
    const QPointF at(widget->width() / 2.0, widget->height() / 2.0);
    const QPointF global = widget->mapToGlobal(at);
    // postEvent takes ownership of the event, which is why it is made with new and not deleted
    // here.
    QCoreApplication::postEvent(
        widget, new QMouseEvent(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier));
    // On release the button is named as the one that changed, but it is no longer among the
    // buttons held down, hence NoButton.
    QCoreApplication::postEvent(
        widget, new QMouseEvent(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier));
}

// A plain dialog that notes the commands it gets, standing in as the owner of a progress window.
class COwnerDialog final : public CDialog {
public:
    using CDialog::CDialog;
    std::vector<int> commands;

protected:
    void OnCommand(int id) override { commands.push_back(id); }
};

// Runs a message box from Browse, and from Process with Process and Exit disabled meanwhile, as the main
// dialog's Process does.
class CBoxingDialog final : public CDialog {
public:
    using CDialog::CDialog;
    // Counts how often Process ran. It is raised before the message box opens, so it also covers a
    // run whose box has not been answered yet.
    int processed = 0;

protected:
    void OnOK() override
    {
        ++processed;
        // With both buttons disabled the focus cannot stay on Process while the box is up. This is
        // the state from which the test expects the focus to come back.
        EnableDlgItem(IDOK, false);
        EnableDlgItem(IDCANCEL, false);
        MessageBox(105, "done");
        EnableDlgItem(IDCANCEL, true);
        // Enter can press Process again just when this has run; the focus must by then be back on
        // it, or the next key goes elsewhere.
        EnableDlgItem(IDOK, true);
    }
    void OnCommand(int id) override
    {
        if (id == res::kBrowseButton) MessageBox(105, "browsed");
    }
};

// Tries the focus after a box opened from another button, and then after boxes opened by Process
// itself, which is disabled while they are up.
TEST(QtWindowSystem, AfterAMessageBoxEnterPressesTheDefaultButtonAgain)
{
    CQtWindowSystem windows;
    CModalAnswers answers(windows);
    CBoxingDialog dialog(windows, *FindDialogTemplate(res::kMainDialog, Language::English));
    ASSERT_TRUE(dialog.Create());
    auto* view = static_cast<CQtDialogView*>(dialog.View());
    QWidget* process = view->Control(IDOK);
    // The answer has to be waiting before the click, because the click does not return until the
    // box has been answered.
    answers.QueueButton(QMessageBox::Ok);
    QTest::mouseClick(view->Control(res::kBrowseButton), Qt::LeftButton);
    // Browse was clicked, yet the focus belongs to the default button once the box has closed.
    EXPECT_EQ(view->Window()->focusWidget(), process);
    // Two rounds: the first starts from the focus left by Browse, the second from the focus left
    // by Process after it was disabled and enabled again.
    for (int expected : {1, 2}) {
        answers.QueueButton(QMessageBox::Ok);
        // The key is sent to whatever widget holds the focus, as a keyboard would, and not
        // straight to Process. A lost focus would therefore show up as a missing run.
        QWidget* focused = view->Window()->focusWidget();
        ASSERT_NE(focused, nullptr);
        QTest::keyClick(focused, Qt::Key_Return);
        EXPECT_EQ(dialog.processed, expected);
        EXPECT_EQ(view->Window()->focusWidget(), process);
    }
    // One box came from Browse and two from Process.
    ASSERT_EQ(answers.boxes.size(), 3u);
    EXPECT_EQ(answers.boxes[0].text, "browsed");
    EXPECT_EQ(answers.unanswered, 0);
}

// Looks at both windows from inside the run, through a queued step, and again after it. A second
// run then starts from an owner that is already disabled.
TEST(QtWindowSystem, AModalRunDisablesOnlyItsOwnerAndEnablesItAgain)
{
    CQtWindowSystem windows;
    CRecordingEvents ownerEvents;
    CRecordingEvents childEvents;
    auto owner = Build(windows, res::kMainDialog, ownerEvents);
    owner->Show();
    auto child = Build(windows, res::kAboutDialog, childEvents, owner.get());
    EXPECT_EQ(child->Window()->parentWidget(), owner->Window());
    // Adding 40 makes the result differ from the button's id, so the check on RunModal proves that
    // it returns the value given to EndModal.
    childEvents.onCommand = [&](int id) { child->EndModal(id + 40); };
    bool ownerDisabled = false;
    bool childShown = false;
    // Queued before RunModal and run by its loop. Called directly, it would see the windows before
    // the run had begun.
    Later([&] {
        ownerDisabled = !owner->IsWindowEnabled();
        // The states are stored and checked after the run, once the modal loop has returned.
        childShown = child->IsModal() && child->Window()->isVisible();
        QTest::mouseClick(owner->Control(res::kBrowseButton), Qt::LeftButton);  // swallowed
        QTest::mouseClick(child->Control(IDOK), Qt::LeftButton);                // ends the run
    });
    EXPECT_EQ(child->RunModal(), IDOK + 40);
    EXPECT_TRUE(ownerDisabled);
    EXPECT_TRUE(childShown);
    // The click on Browse reached a disabled owner, so it was neither reported then nor kept until
    // the owner was enabled again.
    EXPECT_TRUE(ownerEvents.commands.empty());
    EXPECT_EQ(childEvents.commands, std::vector<int>{IDOK});
    EXPECT_TRUE(owner->IsWindowEnabled());
    EXPECT_FALSE(child->Window()->isVisible());

    // An owner that was disabled before stays disabled; an ended run returns at once, never shown.
    auto second = Build(windows, res::kAboutDialog, childEvents, owner.get());
    owner->EnableWindow(false);
    // The result is set before the run starts, and RunModal must then return 5 without waiting for
    // an event that would never come.
    second->EndModal(5);
    EXPECT_EQ(second->RunModal(), 5);
    EXPECT_FALSE(second->Window()->isVisible());
    // The run restores the state it found. Enabling the owner regardless would open up a window
    // that someone else had disabled.
    EXPECT_FALSE(owner->IsWindowEnabled());
}

// Destroying the owner's view must cut the link to the owned window without taking that window
// along, although Qt normally deletes children with their parent.
TEST(QtWindowSystem, AWindowOutlivesItsOwnersView)
{
    CQtWindowSystem windows;
    CRecordingEvents events;
    auto owner = Build(windows, res::kMainDialog, events);
    owner->Show();
    auto owned = Build(windows, res::kProgressDialog, events, owner.get());
    owned->Show();
    EXPECT_EQ(owned->Owner(), owner.get());
    owner.reset();
    // Owner() gives null and not a pointer to the destroyed view, so code that asks for it later
    // can test for that.
    EXPECT_EQ(owned->Owner(), nullptr);
    ASSERT_NE(owned->Window(), nullptr);
    EXPECT_TRUE(owned->Window()->isVisible());
    // The controls can still be written and read, so the window is not just visible but intact.
    owned->SetItemText(res::kPercentText, "7%");
    EXPECT_EQ(owned->GetItemText(res::kPercentText), "7%");
}

// A progress window is modeless, so no modal loop delivers its events. They arrive while
// SetPercent pumps, and TakeCancel then tells whether Cancel was among them.
TEST(QtWindowSystem, TheProgressPumpLetsAQueuedCancelThroughAndDestroyingTheWindowEnablesTheOwner)
{
    CQtWindowSystem windows;
    COwnerDialog owner(windows, *FindDialogTemplate(res::kMainDialog, Language::English));
    ASSERT_TRUE(owner.Create());
    auto* ownerView = static_cast<CQtDialogView*>(owner.View());
    {
        // The inner block ends the progress window's life at a known point, and the owner is
        // checked right after it.
        CProgressDlg progress(windows);
        ASSERT_TRUE(progress.CreateModeless(&owner, res::kProgressDialog));
        auto* view = static_cast<CQtDialogView*>(progress.View());
        ASSERT_NE(view, nullptr);
        EXPECT_TRUE(view->Window()->isVisible());
        EXPECT_FALSE(owner.IsWindowEnabled());
        EXPECT_TRUE(progress.IsWindowEnabled());
        EXPECT_TRUE(view->Control(IDCANCEL)->isEnabled());

        QueueClick(ownerView->Control(res::kBrowseButton));  // the disabled owner ignores it
        // No Cancel has been clicked yet. This shows that the flag starts out false and that the
        // click queued for the owner does not set it.
        EXPECT_FALSE(progress.TakeCancel());
        // The run loops: each step pumps, and the click queued meanwhile arrives at the next one.
        QueueClick(view->Control(IDCANCEL));
        int steps = 0;
        bool cancelled = false;
        // The limit of three steps turns a Cancel that never arrives into a failed check instead
        // of an endless loop.
        while (!cancelled && steps < 3) {
            // The first step sets 0 percent and pumps, which delivers the press and release queued
            // above.
            progress.SetPercent(steps * 10);
            cancelled = progress.TakeCancel();
            ++steps;
        }
        EXPECT_TRUE(cancelled);
        // The click was waiting before the first step, so that step has to deliver it. A count of
        // 2 would mean the pump runs one step behind.
        EXPECT_EQ(steps, 1);
        // TakeCancel clears the request as it reports it, so one click cancels once.
        EXPECT_FALSE(progress.TakeCancel());
        // Cancel leaves the window standing; taking it down is up to whoever runs the work.
        EXPECT_TRUE(view->Window()->isVisible());
        EXPECT_EQ(view->ProgressPos(res::kProgressBar), 0);
    }
    EXPECT_TRUE(owner.IsWindowEnabled());
    QTest::mouseClick(ownerView->Control(res::kBrowseButton), Qt::LeftButton);
    // Exactly one command, from the click made just now. The earlier one was used up while the
    // owner was disabled and did not come back later.
    EXPECT_EQ(owner.commands, std::vector<int>{res::kBrowseButton});
}

// The view is destroyed while its button is still handling the click. The Qt window has to live
// until that handling is over, or the button would return into freed memory.
TEST(QtWindowSystem, AHandlerMayDestroyItsOwnWindowFromInsideAClick)
{
    CQtWindowSystem windows;
    CRecordingEvents events;
    auto view = Build(windows, res::kAboutDialog, events);
    view->Show();
    // A QPointer becomes null by itself when the object is deleted, so the window's life can be
    // followed after the view is gone.
    QPointer<QDialog> window = view->Window();
    // CRecordingEvents notes the command before it calls this, so the id is on record even though
    // the view is reset here.
    events.onCommand = [&](int) { view.reset(); };
    QTest::mouseClick(window->findChild<QPushButton*>(), Qt::LeftButton);
    EXPECT_EQ(events.commands, std::vector<int>{IDOK});
    EXPECT_EQ(view, nullptr);
    ASSERT_FALSE(window.isNull());
    // The user sees the window go at once, while the object behind it waits for its deferred
    // deletion.
    EXPECT_FALSE(window->isVisible());
    // Deferred deletions are not carried out by a plain event pass at this level, so they are
    // asked for by type.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window.isNull());
}

// Goes through the button sets and the ways of closing a box, and checks the returned id together
// with what the box showed.
TEST(QtWindowSystem, MessageBoxesWarnUnderTheProgramsCaptionAndAnswerOkOrCancel)
{
    CQtWindowSystem windows;
    CModalAnswers answers(windows);
    struct Case {
        MessageButtons buttons;
        std::function<void(QDialog&)> answer;
        int expected;
        QMessageBox::StandardButtons shown;
    };
    // Makes an answer that presses one standard button. The button is captured by value, since the
    // answer runs long after this call has returned.
    auto click = [](QMessageBox::StandardButton b) {
        return [b](QDialog& d) { static_cast<QMessageBox&>(d).button(b)->click(); };
    };
    // Escape gives IDOK where OK is the one button and IDCANCEL where there is a Cancel, so a
    // caller gets one of the ids it offered even when the user presses no button.
    const Case cases[] = {
        {MessageButtons::Ok, click(QMessageBox::Ok), IDOK, QMessageBox::Ok},
        {MessageButtons::Ok, [](QDialog& d) { QTest::keyClick(&d, Qt::Key_Escape); }, IDOK, QMessageBox::Ok},
        {MessageButtons::OkCancel, click(QMessageBox::Ok), IDOK, QMessageBox::Ok | QMessageBox::Cancel},
        {MessageButtons::OkCancel, click(QMessageBox::Cancel), IDCANCEL, QMessageBox::Ok | QMessageBox::Cancel},
        {MessageButtons::OkCancel, [](QDialog& d) { QTest::keyClick(&d, Qt::Key_Escape); }, IDCANCEL,
         QMessageBox::Ok | QMessageBox::Cancel},
    };
    for (const Case& c : cases) {
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QString caption;
        QString text;
        QMessageBox::StandardButtons shown;
        // Capturing by reference works because the answer runs inside the MessageBox call below,
        // while these locals are alive. The box is read before c.answer closes it.
        answers.Queue([&](QDialog& d) {
            auto& box = static_cast<QMessageBox&>(d);
            icon = box.icon();
            caption = box.windowTitle();
            text = box.text();
            shown = box.standardButtons();
            c.answer(d);
        });
        EXPECT_EQ(windows.MessageBox(nullptr, 139, "first\r\nsecond", c.buttons), c.expected);
        EXPECT_EQ(icon, QMessageBox::Warning);
        EXPECT_EQ(caption, "Zelmar");
        // Carriage returns are removed for Qt. Both lines stay in the main text, because "first"
        // does not end as a sentence.
        EXPECT_EQ(text, "first\nsecond");
        EXPECT_EQ(shown, c.shown);
    }
    EXPECT_EQ(answers.unanswered, 0);
}

// A first line that ends like a sentence becomes the box's text, and the lines below it become the
// details. The blank lines around a file name are dropped, so "...files:\r\n\r\n/v/a.avi\r\n\r\n"
// gives just "/v/a.avi".
TEST(QtWindowSystem, AMessageShowsTheLinesUnderItsFirstSentenceApartAndLongLinesWhole)
{
    CQtWindowSystem windows;
    CModalAnswers answers(windows);
    // Long and with spaces in it, so a label that wraps its text would have places to break the
    // path.
    const std::string path = "/home/user/Videos/Summer holiday in the mountains, tapes 1 to 3/tape 1 - arrival-KDV.avi";
    struct Case {
        std::string text;
        std::string shown;
        std::string details;
    } cases[] = {
        {"Do you want to replace the existing file?\r\n" + path + "\r\n/v/b.avi",
         "Do you want to replace the existing file?", path + "\n/v/b.avi"},
        {"Do you want to delete the following files:\r\n\r\n/v/a.avi\r\n\r\n",
         "Do you want to delete the following files:", "/v/a.avi"},
        {"既存のファイルを置き換えますか?\r\n/v/a.avi", "既存のファイルを置き換えますか?", "/v/a.avi"},
        {"変換できません。\r\n/v/a.avi: 理由", "変換できません。", "/v/a.avi: 理由"},
        // A first line that is no sentence of its own runs on into the next: the text stays whole.
        {"The file\r\n/v/a.avi\r\ncould not be deleted.", "The file\n/v/a.avi\ncould not be deleted.", ""},
        {"first\r\nsecond", "first\nsecond", ""},
        {"Done.", "Done.", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string shown;
        std::string details;
        bool whole = false;  // the details label is as wide as its longest line
        answers.Queue([&](QDialog& d) {
            auto& box = static_cast<QMessageBox&>(d);
            shown = box.text().toStdString();
            details = box.informativeText().toStdString();
            // Qt keeps the details in a label with this object name and offers no accessor for it.
            // When a box has no details the label is not found, and whole stays false.
            if (auto* label = d.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"))) {
                int longest = 0;
                // The longest line is measured in the label's own font, and the inside of the
                // label must be at least that wide, so no line is wrapped or cut.
                for (const QString& line : label->text().split('\n'))
                    longest = std::max(longest, QFontMetrics(label->font()).horizontalAdvance(line));
                whole = label->isVisible() && label->contentsRect().width() >= longest;
            }
            // The click comes last, since it ends the run and with it the life of the label
            // measured above.
            box.button(QMessageBox::Ok)->click();
        });
        windows.MessageBox(nullptr, 113, c.text, MessageButtons::Ok);
        EXPECT_EQ(shown, c.shown);
        EXPECT_EQ(details, c.details);
        // Ties the two cases together: details must be shown unwrapped, and without details there
        // must be no such label on show.
        EXPECT_EQ(whole, !c.details.empty());
    }
    EXPECT_EQ(answers.unanswered, 0);
}

// Follows the application's font through a switch to Japanese, back to English, and to Japanese
// again just before the window system is destroyed.
TEST(QtWindowSystem, InJapaneseQtsOwnWindowsUseTheJapaneseFaceOfTheTemplatesWindows)
{
    // Taken before the window system exists, so it is the platform's own font that is compared
    // with later.
    const QString before = QApplication::font().family();
    {
        CQtWindowSystem windows;
        CModalAnswers answers(windows);
        windows.UseToolkitLanguage("ja");
        QString family;
        answers.Queue([&](QDialog& d) {
            // QFontInfo gives the family that is really used after font matching, which may differ
            // from the one asked for. The expected family is resolved in the same way below.
            family = QFontInfo(d.font()).family();
            d.accept();
        });
        windows.MessageBox(nullptr, 105, LoadString(105, Language::Japanese), MessageButtons::Ok);
        const QFont japanese = DialogFont(*FindDialogTemplate(res::kMainDialog, Language::Japanese));
        const QString expected = QFontInfo(japanese).family();
        EXPECT_EQ(family.toStdString(), expected.toStdString());
        // Equal names alone would also hold if both fell back to a face without Japanese, so the
        // face is asked for its writing systems too.
        EXPECT_TRUE(QFontDatabase::writingSystems(family).contains(QFontDatabase::Japanese));
        windows.UseToolkitLanguage("en");
        EXPECT_EQ(QApplication::font().family(), before);
        // Leaves the Japanese font in place at the end of the block, so the destructor has
        // something to undo.
        windows.UseToolkitLanguage("ja");
    }
    // And the application's font is the platform's again once the window system is gone.
    EXPECT_EQ(QApplication::font().family(), before);
}

// Drives the real file dialogs through queued answers: opening with different capacities,
// cancelling, choosing the start folder, and saving after a first try that is refused.
TEST(QtWindowSystem, FileDialogsTakeTheirSettingsAndHonourTheResultCapacity)
{
    CQtWindowSystem windows;
    CModalAnswers answers(windows);
    CScratchDir dir;
    ASSERT_TRUE(dir.Ok());
    const std::string file = dir.File("clip.avi");
    const QString folder = QString::fromStdString(dir.Path());
    // Compared again at the end: browsing through folders must not move the process's working
    // directory, on which relative paths depend.
    const std::filesystem::path workingDirectory = std::filesystem::current_path();
    OpenFileSettings open;
    open.defaultExtension = "avi";
    open.filter = "AVI Files (*.avi)|*.avi||";
    open.allowMultiSelect = true;
    open.fileMustExist = true;
    open.pathMustExist = true;

    struct Case {
        size_t capacity;
        DialogResult expected;
    };
    // Capacity 0 sets no limit. Otherwise the result needs two places more than the path has
    // characters: a path of 20 fits in 22 and fails in 21.
    for (const Case& c : {Case{0, DialogResult::Ok}, Case{file.size() + 2, DialogResult::Ok},
                          Case{file.size() + 1, DialogResult::Failed}}) {
        SCOPED_TRACE(c.capacity);
        open.resultCapacity = c.capacity;
        // Starts with a value other than the expected one, so an answer that never ran cannot pass
        // the check.
        QFileDialog::FileMode mode = QFileDialog::AnyFile;
        QStringList filters;
        answers.Queue([&](QDialog& d) {
            auto& dialog = static_cast<QFileDialog&>(d);
            mode = dialog.fileMode();
            filters = dialog.nameFilters();
            // The folder has to be set first, because the name selected next is relative to it.
            dialog.setDirectory(folder);
            dialog.selectFile("clip.avi");
            d.accept();
        });
        std::vector<std::string> paths;
        EXPECT_EQ(windows.OpenFile(nullptr, open, &paths), c.expected);
        // A result that does not fit leaves the list empty; no shortened path is handed out.
        EXPECT_EQ(paths, c.expected == DialogResult::Ok ? std::vector<std::string>{file} : std::vector<std::string>{});
        EXPECT_EQ(mode, QFileDialog::ExistingFiles);
        EXPECT_EQ(filters, QStringList{"AVI Files (*.avi)"});
    }
    std::vector<std::string> none;
    // The capacity is still the one that failed in the last round, but a cancelled dialog has no
    // result to measure, so it does not matter from here on.
    answers.Queue([](QDialog& d) { d.reject(); });
    EXPECT_EQ(windows.OpenFile(nullptr, open, &none), DialogResult::Cancel);

    // Without an initial name the dialog opens on the initial directory, when that is one.
    const std::string tapes = dir.Dir("tapes");
    // One folder that exists and one that does not. The missing one must not be opened, and the
    // dialog must still come up.
    for (const std::string& start : {tapes, dir / "missing"}) {
        SCOPED_TRACE(start);
        open.initialDirectory = start;
        std::string opened;
        answers.Queue([&](QDialog& d) {
            opened = static_cast<QFileDialog&>(d).directory().absolutePath().toStdString();
            d.reject();
        });
        EXPECT_EQ(windows.OpenFile(nullptr, open, &none), DialogResult::Cancel);
        // One check for both rounds: the dialog stands in the start folder exactly when that
        // folder is the existing one.
        EXPECT_EQ(opened == start, start == tapes);
    }

    // Saving: opens on the initial name's folder, adds the default extension, refuses a missing folder
    // and runs again.
    SaveFileSettings save;
    save.defaultExtension = "avi";
    save.filter = open.filter;
    // The name carries its folder, and that is where the dialog is expected to open; no initial
    // directory is set for saving.
    save.initialName = dir / "clip-MSDV.avi";
    save.confirmOverwrite = true;
    save.pathMustExist = true;
    QString startFolder;
    bool confirms = false;
    // Three answers are queued for a single SaveFile call and used in order: a name in a missing
    // folder, the warning about it, and a good name in the second run.
    answers.Queue([&](QDialog& d) {
        auto& dialog = static_cast<QFileDialog&>(d);
        startFolder = dialog.directory().absolutePath();
        // Qt's option is worded as a refusal, so the question about overwriting is on when the
        // option is off.
        confirms = !dialog.testOption(QFileDialog::DontConfirmOverwrite);
        dialog.selectFile(folder + "/missing/x.avi");
        d.accept();
    });
    answers.QueueButton(QMessageBox::Ok);
    answers.Queue([&](QDialog& d) {
        auto& dialog = static_cast<QFileDialog&>(d);
        dialog.setDirectory(folder);
        // Given without an extension, so the .avi in the saved path must come from
        // defaultExtension.
        dialog.selectFile("converted");
        d.accept();
    });
    std::string saved;
    EXPECT_EQ(windows.SaveFile(nullptr, save, &saved), DialogResult::Ok);
    EXPECT_EQ(saved, dir / "converted.avi");
    EXPECT_EQ(startFolder, folder);
    EXPECT_TRUE(confirms);
    // One warning for the missing folder and none for the second try, since converted.avi does not
    // exist and needs no question about overwriting.
    ASSERT_EQ(answers.boxes.size(), 1u);
    EXPECT_EQ(answers.boxes[0].icon, QMessageBox::Warning);
    EXPECT_EQ(answers.unanswered, 0);
    EXPECT_EQ(std::filesystem::current_path(), workingDirectory);
}

// Three runs with one settings object: a folder picked by name, the start folder accepted as it
// is, and a cancel.
TEST(QtWindowSystem, TheFolderBrowserYieldsOnlyAFolder)
{
    CQtWindowSystem windows;
    CModalAnswers answers(windows);
    CScratchDir dir;
    ASSERT_TRUE(dir.Ok());
    const std::string sub = dir.Dir("target");
    FolderBrowserSettings settings;
    settings.title = LoadString(res::kStrSelectTargetDirectory, Language::English);
    QString title;
    bool dirsOnly = false;
    answers.Queue([&](QDialog& d) {
        auto& dialog = static_cast<QFileDialog&>(d);
        title = dialog.windowTitle();
        // Directory mode makes the dialog return folders, and ShowDirsOnly keeps files out of the
        // view. Both are needed.
        dirsOnly = dialog.fileMode() == QFileDialog::Directory && dialog.testOption(QFileDialog::ShowDirsOnly);
        dialog.setDirectory(QString::fromStdString(dir.Path()));
        dialog.selectFile("target");
        d.accept();
    });
    std::string path;
    EXPECT_TRUE(windows.BrowseForFolder(nullptr, settings, &path));
    EXPECT_EQ(path, sub);
    EXPECT_EQ(title.toStdString(), settings.title);
    EXPECT_TRUE(dirsOnly);

    // Not at the top: at the folder given.
    settings.startAtTop = false;
    settings.initialFolder = sub;
    QString opened;
    answers.Queue([&](QDialog& d) {
        opened = static_cast<QFileDialog&>(d).directory().absolutePath();
        // Accepted without a selection, the dialog yields the folder it stands in.
        d.accept();
    });
    EXPECT_TRUE(windows.BrowseForFolder(nullptr, settings, &path));
    EXPECT_EQ(opened.toStdString(), sub);
    EXPECT_EQ(path, sub);

    answers.Queue([](QDialog& d) { d.reject(); });
    // A marker value: a cancelled browser must leave the caller's string alone and not empty it.
    std::string cancelled = "unchanged";
    EXPECT_FALSE(windows.BrowseForFolder(nullptr, settings, &cancelled));
    EXPECT_EQ(cancelled, "unchanged");
}

// The input holds pairs of label and patterns, separated by bars and ended by two. Qt reads the
// patterns from the brackets at the end of each label, so a label that does not show them properly
// gets them added.
TEST(QtWindowSystem, NameFiltersKeepALabelThatShowsItsPatterns)
{
    EXPECT_EQ(CQtWindowSystem::NameFilters("AVI Files (*.avi)|*.avi||"), QStringList{"AVI Files (*.avi)"});
    // This label has a bracket that is closed by the wrong sign and so does not count, and the
    // patterns are added after it with spaces between them. The expected string escapes its
    // question marks because two of them before a closing bracket form a trigraph.
    EXPECT_EQ(CQtWindowSystem::NameFilters("Reference AVI Files (*.avi, *.0]|*.avi;*.0??||"),
              QStringList{"Reference AVI Files (*.avi, *.0] (*.avi *.0\?\?)"});
    EXPECT_EQ(CQtWindowSystem::NameFilters("A|*.a|All|*||"), (QStringList{"A (*.a)", "All (*)"}));
    // Patterns shown with semicolons are shown as Qt reads them.
    EXPECT_EQ(CQtWindowSystem::NameFilters("DV Files (*.avi;*.dv)|*.avi;*.dv|AVI ファイル (*.avi)|*.avi||"),
              (QStringList{"DV Files (*.avi *.dv)", "AVI ファイル (*.avi)"}));
    EXPECT_TRUE(CQtWindowSystem::NameFilters("").isEmpty());
}

// The locator asks from a worker thread, while its dialogs have to run on the user interface
// thread. The worker waits for each answer as the main thread sits in a modal run.
TEST(QtWindowSystem, AQuestionFromAStreamingThreadIsAnsweredWhileTheUserInterfaceIdles)
{
    CQtWindowSystem windows;
    CModalAnswers answers(windows);
    answers.QueueButton(QMessageBox::Ok);
    CScratchDir dir;
    ASSERT_TRUE(dir.Ok());
    const std::string moved = dir.File("clip.001");
    // Second in the queue, after the OK for the question, which is the order in which the worker
    // asks.
    answers.Queue([&](QDialog& d) {
        auto& dialog = static_cast<QFileDialog&>(d);
        dialog.setDirectory(QString::fromStdString(dir.Path()));
        dialog.selectFile("clip.001");
        d.accept();
    });
    CRecordingEvents events;
    auto idle = Build(windows, res::kAboutDialog, events);
    CWindowReferenceLocator locator(windows);
    bool confirmed = false;
    bool chosen = false;
    std::string path;
    // The worker writes to this function's locals by reference; they are read below just after the
    // join, so no lock is needed.
    std::thread streaming([&] {
        confirmed = locator.ConfirmLocate();
        chosen = locator.ChooseFile("/old/clip.001", &path);
        // Ending the run touches a window, so it is handed to the user interface thread as well.
        // It also comes last, so both questions have been answered by then.
        windows.UiThreadCalls().Call([&] { idle->EndModal(IDOK); });
    });
    // Nothing pumps here but Qt's own loop of the modal run.
    EXPECT_EQ(idle->RunModal(), IDOK);
    // Without the join the results could be read while the worker still runs, and destroying a
    // joinable std::thread ends the program.
    streaming.join();
    EXPECT_TRUE(confirmed);
    EXPECT_TRUE(chosen);
    EXPECT_EQ(path, moved);
    ASSERT_EQ(answers.boxes.size(), 1u);
    EXPECT_EQ(answers.boxes[0].caption, "Zelmar");
    // The box splits the question into text and details, so the two are joined again and compared
    // with the resource text after its line ends are converted.
    EXPECT_EQ(QString::fromStdString(answers.boxes[0].text + "\n" + answers.boxes[0].details),
              QString::fromUtf8(LoadString(res::kStrLocateQuestion)).replace("\r\n", "\n"));
    EXPECT_EQ(answers.boxes[0].buttons, QMessageBox::Ok | QMessageBox::Cancel);
}

// The main thread waits for the worker to end while the worker waits for the main thread to
// answer. The hook given to Join breaks this circle by serving the pending call during the wait.
TEST(QtWindowSystem, AStopWhileTheQuestionIsPendingServesItInsteadOfDeadlocking)
{
    CQtWindowSystem windows;
    CModalAnswers answers(windows);
    answers.QueueButton(QMessageBox::Cancel);
    CWindowReferenceLocator locator(windows);
    // Starts as true, so the false expected below must come from the Cancel answer.
    bool confirmed = true;
    CStreamingThread streaming;
    streaming.Start([&] { confirmed = locator.ConfirmLocate(); });
    // The stop is requested without waiting for the question to come up, so the question may be
    // asked before or after it. Either way it has to be answered and not dropped.
    streaming.RequestStop();
    // What a conversion installs as its graph's stop-wait hook.
    streaming.Join([&windows] { windows.UiThreadCalls().ServePending(); });
    EXPECT_FALSE(confirmed);
    // The question was really shown and answered once, and not cut short by the stop.
    EXPECT_EQ(answers.boxes.size(), 1u);
    EXPECT_EQ(answers.unanswered, 0);
}

}  // namespace
