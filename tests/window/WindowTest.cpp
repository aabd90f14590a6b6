// The window boundary on the fake back end: radio groups, input rules, modal runs and owners, the
// scripted answers and records, the pending-event pump and calls from other threads.
#include "platform/window/Dialog.h"
#include "platform/window/ViewRegistry.h"
#include "platform/window/fake/FakeWindowSystem.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

namespace {

using K = ControlKind;
using namespace ControlStyle;

// Two radio groups (10-12, then 20-21 started by a Group radio), a static between, buttons, a check box.
DialogTemplate TestTemplate(uint32_t style = DialogStyle::AcceptFiles | DialogStyle::SysMenu)
{
    // The leading 7 is the template id by which later tests find the window (`Find(7)`) and read
    // the creation record. The order of the controls matters too: groups, tab order and
    // wrap-around of the focus all follow it, so a control inserted here shifts what several tests
    // expect.
    return {7,
            "Test",
            "Sans",
            8,
            100,
            100,
            style,
            {
                {10, K::RadioButton, "a", Auto, 0, 0, 1, 1},
                {11, K::RadioButton, "b", Auto, 0, 0, 1, 1},
                {12, K::RadioButton, "c", Auto, 0, 0, 1, 1},
                {20, K::RadioButton, "d", Auto | Group, 0, 0, 1, 1},
                {21, K::RadioButton, "e", Auto, 0, 0, 1, 1},
                {kNoControlId, K::Static, "label", 0, 0, 0, 1, 1},
                {30, K::RadioButton, "f", Auto, 0, 0, 1, 1},
                {40, K::PushButton, "&Go", TabStop, 0, 0, 1, 1},
                {41, K::CheckBox, "&Tick", Auto, 0, 0, 1, 1},
                {42, K::Edit, "", ReadOnly, 0, 0, 1, 1},
                {IDOK, K::DefPushButton, "OK", TabStop, 0, 0, 1, 1},
                {IDCANCEL, K::PushButton, "Cancel", TabStop, 0, 0, 1, 1},
            }};
}

// Records what reaches the handlers.
class CRecordingDialog : public CDialog {
public:
    using CDialog::CDialog;
    // Tests compare this list whole, so a handler that fires once too often, or in another order,
    // fails them just as a missing one does.
    std::vector<std::string> log;
    // Runs inside OnInitDialog, after "init" is logged. Left empty, it is skipped.
    std::function<void(CRecordingDialog&)> onInit;
    std::function<void(CRecordingDialog&)> onCommand;  // runs in the handler of every other command

protected:
    bool OnInitDialog() override
    {
        log.push_back("init");
        if (onInit) onInit(*this);
        return true;
    }
    // Logged before the base handler, which ends a modal run with IDOK. A modeless dialog keeps
    // its window afterwards and goes on taking input.
    void OnOK() override
    {
        log.push_back("ok");
        CDialog::OnOK();
    }
    void OnCancel() override
    {
        log.push_back("cancel");
        CDialog::OnCancel();
    }
    // OK and Cancel have handlers of their own, so their ids do not come through here. The hook
    // gets the dialog but not the id, so it runs alike for whichever control sent the command.
    void OnCommand(int id) override
    {
        log.push_back("command " + std::to_string(id));
        if (onCommand) onCommand(*this);
    }
    // Only the number of paths is logged, not the names: two files give "drop 2".
    void OnDropFiles(const std::vector<std::string>& paths) override
    {
        log.push_back("drop " + std::to_string(paths.size()));
    }
    void OnSysCommand(int id) override { log.push_back("menu " + std::to_string(id)); }
};

TEST(DialogTemplateLookups, RadioGroupsAreRunsOfRadiosBrokenByOtherControlsOrGroupStyle)
{
    const DialogTemplate t = TestTemplate();
    // Radio 20 stands right after 12 and starts a new group only through its Group style. Radio 30
    // has no such style but follows the static, so it is alone. A push button, an unknown id and
    // the no-id value give an empty group.
    struct Case {
        int id;
        std::vector<int> group;
    } cases[] = {{10, {10, 11, 12}}, {12, {10, 11, 12}}, {20, {20, 21}}, {21, {20, 21}},
                 {30, {30}},         {40, {}},           {99, {}},       {kNoControlId, {}}};
    for (const Case& c : cases) EXPECT_EQ(RadioGroupOf(t, c.id), c.group) << c.id;
    EXPECT_EQ(DefaultButtonId(t), IDOK);
    // The static in the template carries this very value, yet a lookup by it finds nothing:
    // controls without an id cannot be addressed.
    EXPECT_EQ(FindControl(t, kNoControlId), nullptr);
    ASSERT_NE(FindControl(t, 41), nullptr);
    EXPECT_EQ(FindControl(t, 41)->kind, K::CheckBox);
}

TEST(DialogBase, CheckingARadioLeavesItTheOnlyCheckedOneOfItsGroup)
{
    CFakeWindowSystem windows;
    const DialogTemplate t = TestTemplate();
    CRecordingDialog dialog(windows, t);
    ASSERT_TRUE(dialog.Create());
    dialog.SetCheck(10, true);
    dialog.SetCheck(20, true);
    // Checking 12 has to clear 10, which is in its group, and leave 20, which is not.
    dialog.SetCheck(12, true);
    EXPECT_FALSE(dialog.IsChecked(10));
    EXPECT_TRUE(dialog.IsChecked(12));
    EXPECT_TRUE(dialog.IsChecked(20));  // another group
    EXPECT_EQ(dialog.GetCheckedRadioButton(10, 12), 12);
    // The range spans both groups, where 12 and 20 are checked.
    EXPECT_EQ(dialog.GetCheckedRadioButton(10, 21), 12);  // the lowest checked id
    dialog.SetCheck(12, false);
    // Clearing a radio checks no other in its place, so a group can be without a choice, reported
    // as 0.
    EXPECT_EQ(dialog.GetCheckedRadioButton(10, 12), 0);
    // Unlike SetCheck, this works on the id range and not on the group: with 10 to 21 given, 11 is
    // checked and 20 is cleared although it belongs to the other group.
    dialog.CheckRadioButton(10, 21, 11);
    EXPECT_EQ(dialog.GetCheckedRadioButton(10, 21), 11);
    EXPECT_FALSE(dialog.IsChecked(20));
    EXPECT_TRUE(windows.faults.empty());
}

TEST(DialogBase, ControlOperationsWithoutAWindowDoNothingAndUnknownIdsAreFaults)
{
    CFakeWindowSystem windows;
    const DialogTemplate t = TestTemplate();
    CRecordingDialog dialog(windows, t);
    // There is no window yet, so the text is dropped, not kept for later: after Create the control
    // starts from its template. The check for an empty fault list further down covers these early
    // calls as well.
    dialog.SetDlgItemText(42, "x");
    EXPECT_EQ(dialog.GetDlgItemText(42), "");
    EXPECT_FALSE(dialog.IsDlgItemEnabled(42));
    ASSERT_TRUE(dialog.Create());
    EXPECT_EQ(dialog.GetDlgItemText(40), "&Go");  // the template's text
    dialog.SetDlgItemText(42, "x");
    EXPECT_EQ(dialog.GetDlgItemText(42), "x");
    EXPECT_TRUE(windows.faults.empty());
    // No control has the id 43. With a window present this is a mistake of the caller, recorded as
    // one fault, whereas the same kind of call without a window passes silently.
    dialog.SetDlgItemText(43, "y");
    EXPECT_EQ(windows.faults.size(), 1u);
}

TEST(FakeInput, ClicksReachOnlyEnabledClickableControlsOfEnabledVisibleWindows)
{
    CFakeWindowSystem windows;
    const DialogTemplate t = TestTemplate();
    CRecordingDialog dialog(windows, t);
    ASSERT_TRUE(dialog.Create());
    EXPECT_EQ(windows.Active(), nullptr);  // hidden windows are never active
    // Found by template id, because a hidden window is not returned by Active().
    CFakeDialogView& view = *windows.Find(7);
    EXPECT_FALSE(windows.Click(view, 40));
    dialog.ShowWindow();
    EXPECT_TRUE(windows.Click(view, 40));
    dialog.EnableDlgItem(40, false);
    EXPECT_FALSE(windows.Click(view, 40));
    EXPECT_FALSE(windows.Click(view, 42));  // an edit box is not clicked into a command
    EXPECT_FALSE(windows.Click(view, 99));
    dialog.EnableDlgItem(40, true);
    // Button 40 is enabled again by now, so the refusal that follows comes from the disabled
    // window alone.
    dialog.EnableWindow(false);
    EXPECT_FALSE(windows.Click(view, 40));
    // Of all the clicks tried, just the accepted one left a command; a refused click must not
    // reach a handler.
    EXPECT_EQ(dialog.log, (std::vector<std::string>{"init", "command 40"}));
}

TEST(FakeInput, AutoRadiosAndCheckBoxesChangeStateBeforeTheirCommand)
{
    CFakeWindowSystem windows;
    const DialogTemplate t = TestTemplate();
    CRecordingDialog dialog(windows, t);
    ASSERT_TRUE(dialog.Create());
    dialog.ShowWindow();
    CFakeDialogView& view = *windows.Active();
    dialog.SetCheck(10, true);
    dialog.SetCheck(20, true);
    // The click itself moves the check from 10 to 11, with no help from the handler, which only
    // logs. Radio 20 is in another group and stays checked.
    ASSERT_TRUE(windows.Click(view, 11));
    EXPECT_FALSE(dialog.IsChecked(10));
    EXPECT_TRUE(dialog.IsChecked(11));
    EXPECT_TRUE(dialog.IsChecked(20));
    ASSERT_TRUE(windows.Click(view, 41));
    EXPECT_TRUE(dialog.IsChecked(41));
    ASSERT_TRUE(windows.Click(view, 41));
    EXPECT_FALSE(dialog.IsChecked(41));
    // The SetCheck calls left no entries: a state changed by the program sends no command, a click
    // does. Both clicks on the check box are logged, the one that sets it and the one that clears
    // it.
    EXPECT_EQ(dialog.log, (std::vector<std::string>{"init", "command 11", "command 41", "command 41"}));
}

TEST(FakeInput, KeysCloseBoxDropsAndMenuFollowTheToolkitsRules)
{
    CFakeWindowSystem windows;
    const DialogTemplate t = TestTemplate();
    CRecordingDialog dialog(windows, t);
    ASSERT_TRUE(dialog.Create());
    dialog.ShowWindow();
    CFakeDialogView& view = *windows.Active();
    EXPECT_TRUE(windows.PressEnter(view));  // the default button
    dialog.EnableDlgItem(IDOK, false);
    EXPECT_FALSE(windows.PressEnter(view));  // a disabled default button takes no Enter
    EXPECT_TRUE(windows.PressEscape(view));
    // The close box ends in the same handler as Escape, hence two "cancel" entries in the log
    // below.
    EXPECT_TRUE(windows.CloseBox(view));
    EXPECT_TRUE(windows.DropFiles(view, {"/a.avi", "/b.avi"}));
    EXPECT_FALSE(windows.ChooseMenu(view, 16));  // not offered yet
    view.AppendMenuSeparator();
    view.AppendMenuItem(16, "&About");
    EXPECT_FALSE(windows.ChooseMenu(view, 0));  // the separator
    EXPECT_TRUE(windows.ChooseMenu(view, 16));
    EXPECT_EQ(dialog.log, (std::vector<std::string>{"init", "ok", "cancel", "cancel", "drop 2", "menu 16"}));

    // Style 0 lacks AcceptFiles, so this window must refuse the same kind of drop the first one
    // took. It is shown last and is therefore the active one.
    const DialogTemplate noDrops = TestTemplate(0);
    CRecordingDialog other(windows, noDrops);
    ASSERT_TRUE(other.Create());
    other.ShowWindow();
    EXPECT_FALSE(windows.DropFiles(*windows.Active(), {"/a.avi"}));
}

TEST(FakeInput, EnterPressesTheFocusedPushButtonAndAFocusedControlThatIsDisabledPassesItOn)
{
    CFakeWindowSystem windows;
    const DialogTemplate t = TestTemplate();
    CRecordingDialog dialog(windows, t);
    ASSERT_TRUE(dialog.Create());
    dialog.ShowWindow();
    CFakeDialogView& view = *windows.Active();
    EXPECT_EQ(view.Focus(), kNoControlId);
    // A click on a push button also gives it the focus, which decides where the next Enter goes.
    ASSERT_TRUE(windows.Click(view, 40));
    EXPECT_EQ(view.Focus(), 40);
    EXPECT_TRUE(windows.PressEnter(view));  // the focused push button, not the default one
    ASSERT_TRUE(windows.Click(view, 41));
    EXPECT_EQ(view.Focus(), 41);
    EXPECT_TRUE(windows.PressEnter(view));  // a check box takes no Enter: the default button
    // "command 40" appears twice, once for the click and once for Enter on the focused button. The
    // Enter on the check box shows up as "ok".
    EXPECT_EQ(dialog.log, (std::vector<std::string>{"init", "command 40", "command 40", "command 41", "ok"}));

    // Disabling the focused control moves the focus to the next enabled one in tab order, round to the start.
    dialog.GotoDlgCtrl(40);
    EXPECT_EQ(view.Focus(), 40);
    struct Step {
        int disabled;
        // The steps build on each other, as nothing is enabled again in between. From 40 the focus
        // passes over 41 and 42, which have no TabStop style, to OK and then to Cancel. Once all
        // three tab stops are disabled it comes round to 10, the first control, although that has
        // no TabStop either.
        int focus;
    } steps[] = {{40, IDOK}, {IDOK, IDCANCEL}, {IDCANCEL, 10}};
    for (const Step& step : steps) {
        dialog.EnableDlgItem(step.disabled, false);
        EXPECT_EQ(view.Focus(), step.focus) << step.disabled;
    }
    dialog.GotoDlgCtrl(40);  // disabled: the focus stays
    EXPECT_EQ(view.Focus(), 10);
    EXPECT_TRUE(windows.faults.empty());
}

TEST(DialogBase, AfterAHandlerRanAModalWindowTheFocusIsOnTheDefaultButtonAgain)
{
    CFakeWindowSystem windows;
    const DialogTemplate t = TestTemplate();
    using Act = std::function<void(CRecordingDialog&)>;
    // Targets for the file dialogs' results. Nothing is scripted for those dialogs, so they count
    // as cancelled; the focus has to return to the default button all the same.
    std::vector<std::string> paths;
    std::string path;
    struct Case {
        const char* what;
        // Runs once the window is shown and before the click, which then puts the focus on button
        // 40. Null where a case needs no preparation.
        Act before;  // outside the handler
        Act during;  // in the handler of the click on button 40
        int focus;
    } cases[] = {
        {"a message box", nullptr, [](CRecordingDialog& d) { d.MessageBox(105, "x"); }, IDOK},
        {"the open-file dialog", nullptr, [&](CRecordingDialog& d) { d.OpenFile({}, &paths); }, IDOK},
        {"the save dialog", nullptr, [&](CRecordingDialog& d) { d.SaveFile({}, &path); }, IDOK},
        {"the folder browser", nullptr, [&](CRecordingDialog& d) { d.BrowseForFolder({}, &path); }, IDOK},
        {"a modal dialog it owns", nullptr,
         [&](CRecordingDialog& d) {
             CRecordingDialog child(windows, t);
             // Queued before DoModal, which does not return until a step ends the run; with no
             // step left the run would be closed and recorded as a fault.
             windows.QueueEscape();
             child.DoModal(&d);
         },
         IDOK},
        {"a box while the default button is disabled, as Process does", nullptr,
         [](CRecordingDialog& d) {
             // The box closes while OK is still disabled and cannot take the focus. It has to be
             // there once the handler has enabled the button again.
             d.EnableDlgItem(IDOK, false);
             d.EnableDlgItem(IDCANCEL, false);
             d.MessageBox(105, "x");
             d.EnableDlgItem(IDCANCEL, true);
             d.EnableDlgItem(IDOK, true);
         },
         IDOK},
        {"the default button enabled", [](CRecordingDialog& d) { d.EnableDlgItem(IDOK, false); },
         [](CRecordingDialog& d) { d.EnableDlgItem(IDOK, true); }, IDOK},
        {"a box with the default button left disabled", nullptr,
         [](CRecordingDialog& d) {
             // Focus starts on 40, moves to OK when 40 is disabled and to Cancel when OK is. With
             // the default button unable to take it, Cancel still has it after the box.
             d.EnableDlgItem(40, false);
             d.EnableDlgItem(IDOK, false);
             d.MessageBox(105, "x");
         },
         IDCANCEL},
        {"no modal window", nullptr, [](CRecordingDialog&) {}, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh dialog for each case, since some handlers leave buttons disabled.
        CRecordingDialog dialog(windows, t);
        ASSERT_TRUE(dialog.Create());
        dialog.ShowWindow();
        CFakeDialogView& view = *static_cast<CFakeDialogView*>(dialog.View());
        if (c.before) c.before(dialog);
        dialog.onCommand = c.during;
        ASSERT_TRUE(windows.Click(view, 40));
        EXPECT_EQ(view.Focus(), c.focus);
    }
    EXPECT_TRUE(windows.faults.empty());
}

TEST(FakeModal, InitRunsFirstTheOwnerIsDisabledMeanwhileAndTheResultComesBack)
{
    CFakeWindowSystem windows;
    const DialogTemplate t = TestTemplate();
    CRecordingDialog owner(windows, t);
    ASSERT_TRUE(owner.Create());
    owner.ShowWindow();
    CRecordingDialog modal(windows, t);
    // Starts as true, so the check fails also if the queued action never ran.
    bool ownerEnabledDuringRun = true;
    // DoModal blocks this thread, so the owner's state during the run can be seen only from a step
    // that the modal loop itself carries out.
    windows.QueueAction([&] { ownerEnabledDuringRun = owner.IsWindowEnabled(); });
    windows.QueueClick(40);
    windows.QueueClick(IDOK);
    EXPECT_EQ(modal.DoModal(&owner), IDOK);
    EXPECT_FALSE(ownerEnabledDuringRun);
    EXPECT_TRUE(owner.IsWindowEnabled());
    EXPECT_FALSE(modal.HasWindow());
    EXPECT_EQ(modal.log, (std::vector<std::string>{"init", "command 40", "ok"}));
    // One entry for the owner and one for the modal dialog, both made from template 7.
    EXPECT_EQ(windows.CreatedTemplates(), (std::vector<int>{7, 7}));
    EXPECT_TRUE(windows.faults.empty());

    // An owner that was disabled before stays disabled.
    owner.EnableWindow(false);
    // The same dialog object runs a second time, which works because the first run left it without
    // a window.
    windows.QueueEscape();
    EXPECT_EQ(modal.DoModal(&owner), IDCANCEL);
    EXPECT_FALSE(owner.IsWindowEnabled());
}

TEST(FakeModal, EndingInInitReturnsAtOnceAndAStarvedRunIsClosedAsAFault)
{
    CFakeWindowSystem windows;
    const DialogTemplate t = TestTemplate();
    CRecordingDialog early(windows, t);
    // Ending the dialog during initialisation means the loop takes no step at all: 5 comes back
    // and the click queued below stays in the queue for the next run.
    early.onInit = [](CRecordingDialog& d) { d.EndDialog(5); };
    windows.QueueClick(40);
    EXPECT_EQ(early.DoModal(), 5);
    EXPECT_EQ(early.log, (std::vector<std::string>{"init"}));

    CRecordingDialog starved(windows, t);  // takes the step left over from above, then has none
    EXPECT_EQ(starved.DoModal(), IDCANCEL);
    // The forced close goes through OnCancel, so the dialog sees an ordinary cancel; only the
    // fault list tells the two apart.
    EXPECT_EQ(starved.log, (std::vector<std::string>{"init", "command 40", "cancel"}));
    EXPECT_EQ(windows.faults.size(), 1u);
}

TEST(FakeModal, NestedModalRunsTakeStepsInOrderOnTheActiveWindow)
{
    CFakeWindowSystem windows;
    const DialogTemplate t = TestTemplate();
    CRecordingDialog outer(windows, t);
    CRecordingDialog inner(windows, t);
    int innerResult = 0;
    // The first step of the outer run starts the inner one from inside itself. Both loops draw on
    // the same queue, so the inner run takes the next two steps, and the outer run goes on with
    // the last two after it returns.
    windows.QueueAction([&] { innerResult = inner.DoModal(&outer); });
    windows.QueueClick(41);  // lands on inner
    windows.QueueEnter();    // ends inner
    windows.QueueClick(40);  // lands on outer again
    windows.QueueEscape();
    EXPECT_EQ(outer.DoModal(), IDCANCEL);
    EXPECT_EQ(innerResult, IDOK);
    EXPECT_EQ(inner.log, (std::vector<std::string>{"init", "command 41", "ok"}));
    EXPECT_EQ(outer.log, (std::vector<std::string>{"init", "command 40", "cancel"}));
    EXPECT_TRUE(windows.faults.empty());
}

TEST(FakeModeless, AVisibleTemplateShowsAtOnceAndADialogMayBeCreatedFromAnotherTemplate)
{
    CFakeWindowSystem windows;
    const DialogTemplate hidden = TestTemplate();
    DialogTemplate visible = TestTemplate(DialogStyle::Visible);
    // A different id from the hidden template's 7, so that the checks can tell which of the two
    // was used.
    visible.id = 8;
    CRecordingDialog dialog(windows, hidden);
    ASSERT_TRUE(dialog.Create(visible, nullptr));
    EXPECT_FALSE(dialog.Create());  // one window at a time
    EXPECT_EQ(windows.Active(), dialog.View());
    EXPECT_EQ(dialog.Template().id, 8);
    dialog.DestroyWindow();
    EXPECT_FALSE(dialog.HasWindow());
    EXPECT_TRUE(windows.Views().empty());
    // Created without arguments, the dialog uses the template it was last given, not the one from
    // its constructor: the record shows 8 twice.
    ASSERT_TRUE(dialog.Create());
    EXPECT_EQ(windows.CreatedTemplates(), (std::vector<int>{8, 8}));
    EXPECT_EQ(dialog.log, (std::vector<std::string>{"init", "init"}));
}

// The smallest view the registry can keep: an owner link and a flag for being in front.
struct RegistryView {
    RegistryView* owner = nullptr;
    bool shown = false;
};

TEST(ViewRegistry, TheNewestActiveViewIsInFrontAndAViewThatGoesLeavesWhatItOwnedOnItsOwn)
{
    // The registry is told where a view keeps its owner link and how to tell whether it can be
    // active. It needs the link to clear it when an owner goes.
    CViewRegistry<RegistryView> views(&RegistryView::owner, [](const RegistryView& v) { return v.shown; });
    RegistryView a;
    RegistryView b{&a};
    RegistryView c{&a};
    RegistryView d{&b};
    // Registration order is what makes a view newer: d is the newest, a the oldest.
    for (RegistryView* v : {&a, &b, &c, &d}) views.Register(v);
    EXPECT_EQ(views.Active(), nullptr);  // none passes the test
    a.shown = true;
    b.shown = true;
    // View c is newer than b but not shown, so it is passed over.
    EXPECT_EQ(views.Active(), &b);  // the newest of those that pass
    d.shown = true;
    EXPECT_EQ(views.Active(), &d);

    // Both b and c belonged to a and lose their owner, but stay registered in their old order.
    views.Unregister(&a);
    EXPECT_EQ(views.Views(), (std::vector<RegistryView*>{&b, &c, &d}));
    EXPECT_EQ(b.owner, nullptr);
    EXPECT_EQ(c.owner, nullptr);
    EXPECT_EQ(d.owner, &b);  // owned by a view that stays
    views.Unregister(&d);
    EXPECT_EQ(views.Active(), &b);
    views.Unregister(&d);  // a second time changes nothing
    EXPECT_EQ(views.Views(), (std::vector<RegistryView*>{&b, &c}));
}

TEST(FakeModeless, ANewWindowIsOwnedByTheNamedOneElseTheActiveOneAndIsLeftOnItsOwnWhenItsOwnerGoes)
{
    CFakeWindowSystem windows;
    const DialogTemplate t = TestTemplate();
    CRecordingDialog first(windows, t);
    CRecordingDialog second(windows, t);
    CRecordingDialog byDefault(windows, t);
    CRecordingDialog named(windows, t);
    ASSERT_TRUE(first.Create());
    first.ShowWindow();
    ASSERT_TRUE(second.Create());
    second.ShowWindow();
    // Second is visible and newest at this point, so it becomes the owner. This window and the
    // next are never shown, which keeps second the active one.
    ASSERT_TRUE(byDefault.Create());
    ASSERT_TRUE(named.Create(&first));
    auto ownerOf = [](const CRecordingDialog& d) { return static_cast<CFakeDialogView*>(d.View())->Owner(); };
    EXPECT_EQ(ownerOf(byDefault), second.View());
    EXPECT_EQ(ownerOf(named), first.View());

    // An owned window is not destroyed along with its owner; only its link is cleared. The link of
    // byDefault, which points to second, must not change.
    first.DestroyWindow();
    EXPECT_EQ(ownerOf(named), nullptr);
    EXPECT_EQ(ownerOf(byDefault), second.View());
    second.DestroyWindow();
    EXPECT_EQ(ownerOf(byDefault), nullptr);
    EXPECT_EQ(windows.Active(), nullptr);  // the two left are hidden
    EXPECT_TRUE(windows.faults.empty());
}

TEST(FakeServices, QuestionsTakeScriptedAnswersAndEveryMessageIsRecorded)
{
    CFakeWindowSystem windows;
    windows.QueueAnswer(IDOK);
    windows.QueueAnswer(IDCANCEL);
    // A plain OK box takes nothing from the answer queue. If it did, the first question below
    // would get IDCANCEL in place of IDOK.
    EXPECT_EQ(windows.MessageBox(nullptr, 105, "report", MessageButtons::Ok), IDOK);  // needs no answer
    EXPECT_EQ(windows.MessageBox(nullptr, 113, "first", MessageButtons::OkCancel), IDOK);
    EXPECT_EQ(windows.MessageBox(nullptr, 119, "second", MessageButtons::OkCancel), IDCANCEL);
    EXPECT_TRUE(windows.faults.empty());
    // The queue is empty by now: the question counts as cancelled and one fault is recorded, so a
    // test that forgot to script an answer shows up.
    EXPECT_EQ(windows.MessageBox(nullptr, 128, "third", MessageButtons::OkCancel), IDCANCEL);
    EXPECT_EQ(windows.faults.size(), 1u);
    ASSERT_EQ(windows.Messages().size(), 4u);
    EXPECT_EQ(windows.Messages()[0].id, 105);
    EXPECT_EQ(windows.Messages()[0].text, "report");
    EXPECT_EQ(windows.Messages()[2].buttons, MessageButtons::OkCancel);
    EXPECT_EQ(windows.Messages()[2].answer, IDCANCEL);
}

TEST(FakeServices, FileDialogsAndFolderBrowserAnswerFromTheirQueues)
{
    CFakeWindowSystem windows;
    OpenFileSettings single;
    // The room for the returned names counts one extra character for each: "/abcd.avi" and
    // "/b.avi" need 9 + 6 + 2 = 17 and do not fit in 12, while "/a.avi" and "/b" need 6 + 2 + 2 =
    // 10 and do.
    single.resultCapacity = 12;
    OpenFileSettings multiple = single;
    multiple.allowMultiSelect = true;
    std::vector<std::string> paths;

    EXPECT_EQ(windows.OpenFile(nullptr, single, &paths), DialogResult::Cancel);  // nothing scripted
    windows.QueueOpenFile(DialogResult::Ok, {"/a.avi", "/b.avi"});
    EXPECT_EQ(windows.OpenFile(nullptr, single, &paths), DialogResult::Failed);  // two names, one allowed
    windows.QueueOpenFile(DialogResult::Ok, {"/abcd.avi", "/b.avi"});
    EXPECT_EQ(windows.OpenFile(nullptr, multiple, &paths), DialogResult::Failed);  // 17 characters, room for 12
    windows.QueueOpenFile(DialogResult::Ok, {"/a.avi", "/b"});
    EXPECT_EQ(windows.OpenFile(nullptr, multiple, &paths), DialogResult::Ok);
    EXPECT_EQ(paths, (std::vector<std::string>{"/a.avi", "/b"}));
    // Each request is recorded whatever its outcome: one cancelled, two failed and one accepted.
    EXPECT_EQ(windows.OpenFileRequests().size(), 4u);

    std::string path;
    windows.QueueSaveFile(DialogResult::Ok, "/out.avi");
    windows.QueueSaveFile(DialogResult::Failed);
    SaveFileSettings save;
    save.initialName = "/in.avi";
    EXPECT_EQ(windows.SaveFile(nullptr, save, &path), DialogResult::Ok);
    EXPECT_EQ(path, "/out.avi");
    EXPECT_EQ(windows.SaveFile(nullptr, save, &path), DialogResult::Failed);
    EXPECT_EQ(windows.SaveFileRequests().back().initialName, "/in.avi");

    windows.QueueFolder("/video");
    // No value stands for a cancelled browser. The third request below finds an empty queue and
    // gives the same result.
    windows.QueueFolder(std::nullopt);
    EXPECT_TRUE(windows.BrowseForFolder(nullptr, {}, &path));
    EXPECT_EQ(path, "/video");
    EXPECT_FALSE(windows.BrowseForFolder(nullptr, {}, &path));
    EXPECT_FALSE(windows.BrowseForFolder(nullptr, {}, &path));
    EXPECT_EQ(windows.FolderRequests().size(), 3u);
}

TEST(FakePump, DeliversWhatIsPendingNowAndNeverWaits)
{
    CFakeWindowSystem windows;
    std::vector<int> seen;
    // Pump numbers are stored negative to keep them apart from the events' own numbers in one
    // list.
    windows.onPump = [&](int n) { seen.push_back(-n); };
    windows.PumpPendingEvents();  // nothing pending: returns
    windows.PostEvent([&] {
        seen.push_back(1);
        // Posted while events are being delivered, this one has to wait for the next pump.
        // Otherwise a handler that keeps posting could hold a pump for good.
        windows.PostEvent([&] { seen.push_back(2); });
    });
    windows.PumpPendingEvents();
    windows.PumpPendingEvents();
    // The first pump leaves only its mark, -1. The second writes -2 and delivers 1, which posts
    // the other event; the third writes -3 and delivers 2. The hook therefore runs before the
    // events of its pump.
    EXPECT_EQ(seen, (std::vector<int>{-1, -2, 1, -3, 2}));
    EXPECT_EQ(windows.PumpCount(), 3);
}

TEST(FileFilters, SplitIntoLabelsAndPatterns)
{
    // Labels and patterns alternate between the bars, and the double bar at the end adds no empty
    // entry.
    const std::vector<FileFilter> avi = ParseFileFilter("AVI Files (*.avi)|*.avi||");
    ASSERT_EQ(avi.size(), 1u);
    EXPECT_EQ(avi[0].label, "AVI Files (*.avi)");
    EXPECT_EQ(avi[0].patterns, (std::vector<std::string>{"*.avi"}));

    // Several patterns of one filter are separated by semicolons. The label is plain text: its
    // unmatched bracket and its own list of patterns have no effect on the result.
    const std::vector<FileFilter> two = ParseFileFilter("Reference (*.avi, *.0]|*.avi;*.0??|All|*||");
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[0].patterns, (std::vector<std::string>{"*.avi", "*.0??"}));
    EXPECT_EQ(two[1].label, "All");
    EXPECT_TRUE(ParseFileFilter("").empty());
    // A label with no pattern after it makes no filter.
    EXPECT_TRUE(ParseFileFilter("only a label").empty());
}

TEST(UiThreadCalls, ACallFromAnotherThreadRunsOnTheUiThreadWhenServed)
{
    CUiThreadCalls calls;
    std::thread::id ranOn;
    bool served = false;
    // Call holds this thread until the test's thread, acting as the user-interface thread, has
    // served it; its result tells whether the function ran.
    std::thread other([&] { served = calls.Call([&] { ranOn = std::this_thread::get_id(); }); });
    int count = 0;
    while (count == 0) count = calls.WaitAndServe(std::chrono::seconds(10));
    // Joined before the results are read, because the other thread writes `served` only after its
    // call has been served.
    other.join();
    EXPECT_TRUE(served);
    EXPECT_EQ(ranOn, std::this_thread::get_id());
    EXPECT_EQ(count, 1);

    // On the user-interface thread itself the call runs at once instead of waiting for itself.
    bool direct = false;
    EXPECT_TRUE(calls.Call([&] { direct = true; }));
    EXPECT_TRUE(direct);
}

TEST(UiThreadCalls, ClosingReleasesAWaitingCallerWithoutRunningItsCall)
{
    CUiThreadCalls calls;
    std::promise<void> queued;
    // Signals that the call is in the queue, so that Close meets a caller already waiting. Without
    // it Close could come first, and the test would cover only calls refused after closing. A
    // promise can be set once, so a second wake-up would throw.
    calls.SetWakeUp([&] { queued.set_value(); });
    bool ran = false;
    // Starts as true, so that only a refused call can make it false.
    bool served = true;
    std::thread other([&] { served = calls.Call([&] { ran = true; }); });
    queued.get_future().wait();
    calls.Close();
    other.join();
    EXPECT_FALSE(served);
    EXPECT_FALSE(ran);
    // After closing, even a call from the test's own thread is refused, not run directly.
    EXPECT_FALSE(calls.Call([&] { ran = true; }));
    EXPECT_FALSE(ran);
}

TEST(UiThreadCalls, TheFakeServesCallsWhileItPumpsAndInModalLoops)
{
    CFakeWindowSystem windows;
    std::promise<void> queued;
    windows.UiThreadCalls().SetWakeUp([&] { queued.set_value(); });
    int answer = 0;
    std::thread other([&] {
        windows.UiThreadCalls().Call(
            [&] { answer = windows.MessageBox(nullptr, 144, "locate?", MessageButtons::OkCancel); });
    });
    // Waits until the call is queued, so that it is there when the modal loop starts.
    queued.get_future().wait();
    // Has to be queued before DoModal, since the message box opens inside that loop and would
    // otherwise be cancelled with a fault.
    windows.QueueAnswer(IDOK);
    const DialogTemplate t = TestTemplate();
    CRecordingDialog dialog(windows, t);
    windows.QueueEscape();
    dialog.DoModal();  // the modal loop serves the waiting call before its first step
    // Must come after DoModal: the other thread is blocked until this one serves its call, so
    // joining earlier would leave each waiting for the other.
    other.join();
    EXPECT_EQ(answer, IDOK);
    ASSERT_EQ(windows.Messages().size(), 1u);
    EXPECT_EQ(windows.Messages()[0].id, 144);
}

}  // namespace
