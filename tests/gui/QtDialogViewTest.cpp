// Windows built from templates by the Qt back end: widgets, places, texts, and the input each one
// turns into commands, drops and menu entries.
#include "platform/window/qt/DialogLayout.h"
#include "platform/window/qt/QtControls.h"
#include "platform/window/qt/QtRowList.h"
#include "resources/ResourceIds.h"
#include "tests/gui/QtTestSupport.h"
#include "ui/templates/DialogTemplates.h"

#include <QCheckBox>
#include <QContextMenuEvent>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTest>
#include <QUrl>
#include <QWindow>

namespace {

// With a second, small screen beside the first.
[[maybe_unused]] testing::Environment* const kQt = testing::AddGlobalTestEnvironment(new CQtTestEnvironment(true));

// The 52 letters whose total width ExpectedRect divides by 52 to get an average character width.
// Changing the string means changing that divisor and the 26 that rounds it.
const QString kLetters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");

// The pixel rectangle a control should get, from the base units of the window's own font.
QRect ExpectedRect(const QFont& font, int x, int y, int width, int height)
{
    // The metrics come from the font handed in, so callers pass the window's own font. A font
    // scaled down to fit a screen then scales the expected rectangle with it.
    const QFontMetrics metrics(font);
    // Adding half the divisor before dividing rounds to the nearest pixel instead of down: a total
    // advance of 340 gives (340 + 26) / 52 = 7, where plain division would give 6.
    const int baseX = (metrics.horizontalAdvance(kLetters) + 26) / 52;
    const int baseY = metrics.height();
    // Horizontal template units are quarters of baseX, rounded to nearest. With baseX 6, x = 5
    // gives (30 + 2) / 4 = 8 pixels.
    auto h = [&](int v) { return (v * baseX + 2) / 4; };
    // Vertical units are eighths of baseY. With baseY 13, y = 5 gives (65 + 4) / 8 = 8 pixels.
    // Position and size are converted separately, so a right or bottom edge may differ by a pixel
    // from converting the sum.
    auto v = [&](int u) { return (u * baseY + 4) / 8; };
    return {h(x), v(y), h(width), v(height)};
}

// Matches a built widget against its template entry by dynamic_cast, so a null widget or one of
// another class gives false instead of undefined behaviour. Some kinds also have properties
// checked that the class alone does not settle.
bool IsKind(QWidget* widget, const ControlTemplate& c)
{
    // The switch has no default label, so a compiler that warns about unhandled enumerators can
    // point here when a ControlKind is added. Until it gets a case, the new kind ends at the final
    // return and fails the test.
    switch (c.kind) {
    case ControlKind::Static:
        return (c.style & ControlStyle::PathEllipsis) != 0 ? dynamic_cast<CQtPathLabel*>(widget) != nullptr
                                                            : dynamic_cast<QLabel*>(widget) != nullptr;
    case ControlKind::Icon: {
        auto* label = dynamic_cast<QLabel*>(widget);
        // The class alone would not tell an icon from a static text, since both are accepted as
        // QLabel. A loaded picture makes the difference.
        return label && !label->pixmap().isNull();
    }
    case ControlKind::Edit: {
        auto* box = dynamic_cast<QPlainTextEdit*>(widget);
        // An edit control counts as built correctly when the user can scroll and read it but not
        // type into it, with the vertical bar shown even for short text.
        return box && box->isReadOnly() && box->verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOn;
    }
    case ControlKind::PushButton:
    case ControlKind::DefPushButton: {
        auto* button = dynamic_cast<QPushButton*>(widget);
        // The comparison works both ways: a DefPushButton must be the default, and an ordinary
        // PushButton must not be. Qt can make buttons default by itself, which the second half
        // would catch.
        return button && button->isDefault() == (c.kind == ControlKind::DefPushButton);
    }
    case ControlKind::RadioButton:
        return dynamic_cast<QRadioButton*>(widget) != nullptr;
    case ControlKind::CheckBox:
        return dynamic_cast<QCheckBox*>(widget) != nullptr;
    case ControlKind::GroupBox:
        return dynamic_cast<QGroupBox*>(widget) != nullptr;
    case ControlKind::ProgressBar:
        return dynamic_cast<QProgressBar*>(widget) != nullptr;
    case ControlKind::RowList:
        return dynamic_cast<CQtRowList*>(widget) != nullptr;
    }
    // Reached just when kind holds a value that none of the cases names.
    return false;
}

// Creates a view through the window system's interface and hands it back as the Qt class, so that
// tests can reach its widgets. Ownership stays with the caller throughout.
std::unique_ptr<CQtDialogView> Build(CQtWindowSystem& windows, const DialogTemplate& t, IDialogEvents& events,
                                     IDialogView* owner = nullptr)
{
    // The unique_ptr is released and wrapped again because it cannot be downcast itself. The
    // static_cast is unchecked and relies on CQtWindowSystem making CQtDialogView objects; a null
    // result stays null, which the first test asserts against.
    auto view = windows.CreateView(t, events, owner);
    return std::unique_ptr<CQtDialogView>(static_cast<CQtDialogView*>(view.release()));
}

// Runs over each template id in both languages, and compares the widgets with the template by
// index. Widgets() must therefore keep the order of t.controls.
TEST(QtDialogView, EveryTemplateBuildsItsControlsAtTheirPlacesInTabOrder)
{
    CQtWindowSystem windows;
    for (Language language : {Language::English, Language::Japanese})
        for (int id : DialogTemplateIds()) {
            SCOPED_TRACE(testing::Message() << "template " << id << (language == Language::Japanese ? " ja" : " en"));
            // The lookup is dereferenced at once, so each id from DialogTemplateIds must have a
            // template in both languages.
            const DialogTemplate& t = *FindDialogTemplate(id, language);
            // Declared before the view so that it is destroyed after it: the view is given a
            // reference to these events.
            CRecordingEvents events;
            auto view = Build(windows, t, events);
            ASSERT_NE(view, nullptr);
            QDialog* window = view->Window();
            // As large as the template makes it, wider only where a text needs it.
            const QSize size = ExpectedRect(window->font(), 0, 0, t.width, t.height).size();
            EXPECT_GE(window->width(), size.width());
            // Height must match exactly while width may grow, since longer texts widen a window
            // but do not make it taller.
            EXPECT_EQ(window->height(), size.height());
            EXPECT_EQ(window->windowTitle().toStdString(), t.title);
            EXPECT_EQ(window->font().pointSize(), t.fontPoints);
            const std::vector<QWidget*> widgets = view->Widgets();
            // A fatal check, because the loop below indexes widgets by the template's positions
            // and would run past the end if there were fewer.
            ASSERT_EQ(widgets.size(), t.controls.size());
            std::vector<QWidget*> tabbable;
            for (size_t i = 0; i < t.controls.size(); ++i) {
                const ControlTemplate& c = t.controls[i];
                SCOPED_TRACE(testing::Message() << "control " << i << " id " << c.id);
                EXPECT_TRUE(IsKind(widgets[i], c));
                const QRect expected = ExpectedRect(window->font(), c.x, c.y, c.width, c.height);
                const QRect placed = widgets[i]->geometry();
                EXPECT_EQ(placed.topLeft(), expected.topLeft());
                EXPECT_EQ(placed.height(), expected.height());
                // TextFitSize is given the expected size and says how much room the text takes. A
                // control 80 pixels wide whose text needs 95 must be placed 95 wide; one whose
                // text needs 60 keeps its 80.
                const int needed = TextFitSize(*widgets[i], c, expected.size()).width();
                EXPECT_EQ(placed.width(), std::max(expected.width(), needed));
                // Controls marked kNoControlId cannot be told apart by id, so a lookup is tested
                // just for the others.
                if (c.id != kNoControlId) {
                    EXPECT_EQ(view->Control(c.id), widgets[i]);
                }
                // The policy is a set of bits, so the mask also catches StrongFocus and
                // WheelFocus, which include TabFocus, and leaves out controls that take focus by
                // click alone.
                if ((widgets[i]->focusPolicy() & Qt::TabFocus) != 0) tabbable.push_back(widgets[i]);
            }
            // Tab walks the focusable controls in template order.
            std::vector<QWidget*> chain;
            // Qt's focus chain is a ring that starts and ends at the window. It also holds widgets
            // that are not template controls, such as the inner parts of a text box, and these are
            // skipped. The size limit stops the walk should the collected widgets repeat without
            // the window coming round.
            for (QWidget* w = window->nextInFocusChain(); w != window && chain.size() < widgets.size();
                 w = w->nextInFocusChain())
                if (std::find(tabbable.begin(), tabbable.end(), w) != tabbable.end()) chain.push_back(w);
            EXPECT_EQ(chain, tabbable);
        }
}

// A text has two forms here: the one the dialog sets and must read back unchanged, and the one the
// widget holds after mnemonics and line ends are converted for it.
TEST(QtDialogView, TextsKeepTheirMnemonicsWhereTheTemplateAsksAndReadBackAsSet)
{
    CQtWindowSystem windows;
    const DialogTemplate& t = *FindDialogTemplate(res::kMainDialog, Language::English);
    CRecordingEvents events;
    auto view = Build(windows, t, events);
    EXPECT_EQ(static_cast<QPushButton*>(view->Control(res::kBrowseButton))->text(), "&Browse");
    EXPECT_EQ(static_cast<QGroupBox*>(view->Control(res::kFormatGroup))->title(), "Target Format");
    // This label is reached by its position in the template, the first control, and not by id.
    EXPECT_EQ(static_cast<QLabel*>(view->Widgets()[0])->text(), "Source AVI :");

    // The id names the control, text is what is set and read back, and shown is what the Qt widget
    // itself must then hold.
    struct Case {
        int id;
        std::string text;
        QString shown;
    };
    const Case cases[] = {
        {res::kTargetLabel, "A && B &Root", "A & B Root"},          // a plain static shows no mnemonic marks
        {res::kSourceLine, "/v/R&D/clip.avi", "/v/R&D/clip.avi"},   // a path line takes "&" as itself
        {1006, "K&dv", "K&dv"},                                      // a radio keeps Qt's own mnemonic
        {res::kSourceBox, "one\r\ntwo\r\n", "one\ntwo\n"},          // a box shows lines
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        view->SetItemText(c.id, c.text);
        EXPECT_EQ(view->GetItemText(c.id), c.text);
        QWidget* w = view->Control(c.id);
        QString shown;
        // FullText is asked for because a path line's text() may be the shortened form, which
        // would make the comparison depend on the width of the control.
        if (auto* path = dynamic_cast<CQtPathLabel*>(w))
            shown = path->FullText();
        else if (auto* label = dynamic_cast<QLabel*>(w))
            shown = label->text();
        else if (auto* button = dynamic_cast<QAbstractButton*>(w))
            shown = button->text();
        else if (auto* box = dynamic_cast<QPlainTextEdit*>(w))
            shown = box->toPlainText();
        EXPECT_EQ(shown, c.shown);
    }
    // An id that the template does not hold reads back as an empty text and is no error.
    EXPECT_EQ(view->GetItemText(4711), "");

    // The marked letters are the buttons' keyboard mnemonics.
    EXPECT_EQ(static_cast<QPushButton*>(view->Control(res::kBrowseButton))->shortcut(), QKeySequence(Qt::ALT | Qt::Key_B));
    // Relies on the loop above, which last gave control 1006 the text "K&dv"; hence D is its
    // letter here.
    EXPECT_EQ(static_cast<QAbstractButton*>(view->Control(1006))->shortcut(), QKeySequence(Qt::ALT | Qt::Key_D));
}

// Follows one path line from too narrow to wide enough. The widget's text and tooltip change with
// the width, while GetItemText returns the same full path.
TEST(QtDialogView, APathLineShortensALongPathInItsMiddleAndKeepsTheWholePath)
{
    CQtWindowSystem windows;
    const DialogTemplate& t = *FindDialogTemplate(res::kMainDialog, Language::English);
    CRecordingEvents events;
    auto view = Build(windows, t, events);
    // Qt delivers a resize at once to a visible widget but puts it off for a hidden one, so the
    // window must be shown for the checks after resize() to hold.
    view->Show();
    // With 120 filler characters the path is 157 long, far more than the line has room for. The
    // filler sits in the middle, so the beginning and the file name can both survive the cut.
    const std::string path = "/media/videos/" + std::string(120, 'x') + "/holiday-2004-final.avi";
    view->SetItemText(res::kSourceLine, path);
    auto* line = static_cast<CQtPathLabel*>(view->Control(res::kSourceLine));
    const QString shown = line->text();
    // Characters are compared with bytes, which works because this path is plain ASCII.
    EXPECT_LT(shown.size(), static_cast<qsizetype>(path.size()));
    EXPECT_TRUE(shown.startsWith("/media/"));
    EXPECT_TRUE(shown.endsWith("final.avi"));
    // U+2026 is the single ellipsis character; three separate dots would fail here.
    EXPECT_TRUE(shown.contains(QChar(0x2026)));
    EXPECT_LE(line->fontMetrics().horizontalAdvance(shown), line->contentsRect().width());
    EXPECT_EQ(view->GetItemText(res::kSourceLine), path);
    // The tooltip carries the full path as long as the line is cut, and is emptied again once
    // nothing is hidden.
    EXPECT_EQ(line->toolTip().toStdString(), path);

    // Room for the whole path shows it whole again.
    line->resize(line->fontMetrics().horizontalAdvance(QString::fromStdString(path)) + 40, line->height());
    EXPECT_EQ(line->text().toStdString(), path);
    EXPECT_TRUE(line->toolTip().isEmpty());
}

// Clicks are sent to the real widgets, and two things are checked apart: which states change by
// themselves, and which clicks reach the dialog as commands.
TEST(QtDialogView, AutoRadiosCheckWithinTheirGroupAndEveryClickIsACommand)
{
    CQtWindowSystem windows;
    // A template made by hand, so that automatic and plain controls and two radio groups stand
    // side by side. A group runs from a control with the Group style up to the next one that has
    // it.
    DialogTemplate t{1,  "", "MS Sans Serif", 8, 200, 100, DialogStyle::Popup, {}};
    t.controls = {
        {11, ControlKind::RadioButton, "a", ControlStyle::Auto | ControlStyle::Group, 5, 5, 40, 10},
        {12, ControlKind::RadioButton, "b", ControlStyle::Auto, 5, 20, 40, 10},
        {13, ControlKind::RadioButton, "c", ControlStyle::Auto | ControlStyle::Group, 5, 35, 40, 10},
        {14, ControlKind::RadioButton, "plain", 0, 5, 50, 40, 10},
        {15, ControlKind::CheckBox, "auto", ControlStyle::Auto, 60, 5, 40, 10},
        {16, ControlKind::CheckBox, "plain", 0, 60, 20, 40, 10},
    };
    CRecordingEvents events;
    auto view = Build(windows, t, events);
    view->Show();
    // Setting a check from code is no user action: neither 11 nor 13 turns up in the commands
    // compared at the end.
    view->SetCheck(11, true);
    view->SetCheck(13, true);
    // With no position given, QTest clicks the middle of the widget.
    auto click = [&](int id) { QTest::mouseClick(view->Control(id), Qt::LeftButton); };

    click(12);  // its group is 11 and 12 only
    EXPECT_FALSE(view->IsChecked(11));
    EXPECT_TRUE(view->IsChecked(12));
    // Radio 13 begins a new group, so choosing 12 leaves it checked although all the radios share
    // one parent window.
    EXPECT_TRUE(view->IsChecked(13));
    click(12);  // a checked radio stays checked
    EXPECT_TRUE(view->IsChecked(12));
    click(14);  // a plain radio leaves its state to the dialog
    EXPECT_FALSE(view->IsChecked(14));
    click(15);
    EXPECT_TRUE(view->IsChecked(15));
    click(15);
    EXPECT_FALSE(view->IsChecked(15));
    // A plain check box behaves like the plain radio: the click is reported, and the box stays as
    // it was until the dialog sets it.
    click(16);
    EXPECT_FALSE(view->IsChecked(16));
    view->EnableItem(13, false);
    EXPECT_FALSE(view->IsItemEnabled(13));
    click(13);  // a disabled control takes no click
    // Six clicks give six commands in order, including the second click on 12, which changed
    // nothing. The click on the disabled 13 is missing.
    EXPECT_EQ(events.commands, (std::vector<int>{12, 12, 14, 15, 15, 16}));
}

// Each case prepares a fresh window, does one user action and compares the commands. The window
// has to remain visible in each, because closing it is left to the dialog logic.
TEST(QtDialogView, KeysAndTheCloseBoxBecomeCommandsAndTheWindowStays)
{
    CQtWindowSystem windows;
    // Its one button is an ordinary push button with id 7, so Enter finds no default button to
    // press.
    const DialogTemplate noDefault{2, "", "MS Sans Serif", 8, 100, 50, DialogStyle::Popup,
                                   {{7, ControlKind::PushButton, "x", ControlStyle::TabStop, 5, 5, 40, 14}}};
    struct Case {
        const char* what;
        const DialogTemplate* dialog;
        std::function<void(CQtDialogView&)> prepare;
        std::function<void(QDialog&)> act;
        std::vector<int> commands;
    };
    // The inner lambda copies key, because press's parameter is gone by the time the case is run.
    auto press = [](Qt::Key key) { return [key](QDialog& w) { QTest::keyClick(&w, key); }; };
    auto none = [](CQtDialogView&) {};
    const DialogTemplate& main = *FindDialogTemplate(res::kMainDialog, Language::English);
    const DialogTemplate& progress = *FindDialogTemplate(res::kProgressDialog, Language::English);
    // Enter falls back to IDOK where a dialog has no default button, yet gives nothing where the
    // default button exists but is disabled. A disabled window turns neither keys, clicks nor its
    // close box into commands.
    const Case cases[] = {
        {"Enter: the default button", &main, none, press(Qt::Key_Return), {IDOK}},
        {"Enter: a disabled default button", &main, [](CQtDialogView& v) { v.EnableItem(IDOK, false); },
         press(Qt::Key_Return), {}},
        {"Enter: Cancel is the default", &progress, none, press(Qt::Key_Enter), {IDCANCEL}},
        {"Enter: no default button", &noDefault, none, press(Qt::Key_Return), {IDOK}},
        {"Escape", &main, none, press(Qt::Key_Escape), {IDCANCEL}},
        {"close box", &progress, none, [](QDialog& w) { w.close(); }, {IDCANCEL}},
        {"Escape: disabled window", &main, [](CQtDialogView& v) { v.EnableWindow(false); }, press(Qt::Key_Escape),
         {}},
        {"close box: disabled window", &main, [](CQtDialogView& v) { v.EnableWindow(false); },
         [](QDialog& w) { w.close(); }, {}},
        {"click: disabled window", &main, [](CQtDialogView& v) { v.EnableWindow(false); },
         [](QDialog& w) { QTest::mouseClick(w.findChildren<QPushButton*>().front(), Qt::LeftButton); }, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // New events for each case, so that the list starts empty and an earlier command cannot
        // satisfy a later case.
        CRecordingEvents events;
        auto view = Build(windows, *c.dialog, events);
        view->Show();
        // Preparation comes after Show, so disabling acts on a window that is already up.
        c.prepare(*view);
        c.act(*view->Window());
        EXPECT_EQ(events.commands, c.commands);
        EXPECT_TRUE(view->Window()->isVisible());
    }
}

TEST(QtDialogView, TheWindowMenuIsAContextMenuAndF1ChoosesItsLastEntry)
{
    CQtWindowSystem windows;
    const DialogTemplate& t = *FindDialogTemplate(res::kMainDialog, Language::English);
    CRecordingEvents events;
    auto view = Build(windows, t, events);
    view->Show();
    view->AppendMenuItem(40, "&First");
    view->AppendMenuSeparator();
    view->AppendMenuItem(res::kAboutCommand, "&About Zelmar...");

    // Entry 40 was added first and the About command last; F1 must report the last one, without
    // the menu being opened.
    QTest::keyClick(view->Window(), Qt::Key_F1);
    EXPECT_EQ(events.menus, std::vector<int>{res::kAboutCommand});

    QContextMenuEvent request(QContextMenuEvent::Mouse, QPoint(5, 5), view->Window()->mapToGlobal(QPoint(5, 5)));
    // sendEvent returns with the menu already made. The test can then look it up and trigger an
    // entry itself, with no nested menu loop to get out of.
    QApplication::sendEvent(view->Window(), &request);
    auto* menu = view->Window()->findChild<QMenu*>();
    ASSERT_NE(menu, nullptr);
    QStringList texts;
    for (QAction* a : menu->actions()) texts.push_back(a->isSeparator() ? "-" : a->text());
    EXPECT_EQ(texts, (QStringList{"&First", "-", "&About Zelmar..."}));
    menu->actions().front()->trigger();
    // Gives anything queued by the trigger its turn before the recorded menu commands are
    // compared.
    QCoreApplication::processEvents();
    EXPECT_EQ(events.menus, (std::vector<int>{res::kAboutCommand, 40}));
}

// Sends the same three URLs to three windows: one that takes drops, the same one disabled, and one
// whose template does not take them.
TEST(QtDialogView, DroppedLocalFilesReachTheDialogInOrderOnlyWhereTheTemplateTakesThem)
{
    CQtWindowSystem windows;
    // The drag events hold a pointer to this object and do not copy it, so it has to outlive each
    // drop.
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile("/video/a.avi"), QUrl("https://example.invalid/b.avi"),
                  QUrl::fromLocalFile("/video/c d.avi")});
    // Sends enter and then drop, as a real drag does, and returns whether the enter was accepted,
    // which is how a window tells the user that it takes files.
    auto drop = [&](CQtDialogView& view) {
        QWidget* target = view.Window();
        const QPoint at(20, 20);
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        QDropEvent dropped(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &dropped);
        // A pump before the caller looks, so that a drop passed on through the event queue has
        // arrived as well.
        windows.PumpPendingEvents();
        return enter.isAccepted();
    };

    CRecordingEvents mainEvents;
    auto main = Build(windows, *FindDialogTemplate(res::kMainDialog, Language::English), mainEvents);
    main->Show();
    EXPECT_TRUE(drop(*main));
    // The two local files arrive in one call and in their original order, and the web address
    // between them is left out.
    ASSERT_EQ(mainEvents.drops.size(), 1u);
    EXPECT_EQ(mainEvents.drops[0], (std::vector<std::string>{"/video/a.avi", "/video/c d.avi"}));

    main->EnableWindow(false);
    drop(*main);
    // The count is still 1 from the first drop, so the disabled window passed nothing on.
    EXPECT_EQ(mainEvents.drops.size(), 1u);

    CRecordingEvents aboutEvents;
    auto about = Build(windows, *FindDialogTemplate(res::kAboutDialog, Language::English), aboutEvents);
    about->Show();
    EXPECT_FALSE(drop(*about));
    EXPECT_TRUE(aboutEvents.drops.empty());
}

// The frame of a shown window as the tests can know it: the window system's, or room for a title bar
// above the window where the platform reports none.
QRect FrameOf(QDialog& window)
{
    // The height the style gives a title bar, used where the platform adds no frame of its own.
    const int title = window.style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, &window);
    const QRect frame = window.frameGeometry();
    // A frame that starts above the client area already includes a title bar. Otherwise just the
    // top edge moves up: a window at y = 30 with a title height of 24 gets a frame from y = 6, its
    // other edges unchanged.
    return frame.top() < window.geometry().top() ? frame : frame.adjusted(0, -title, 0, 0);
}

// Needs the second screen that kQt asks for above. The window goes to the small screen and back,
// and font scale and placement are checked at each stop.
TEST(QtDialogView, AWindowIsPlacedOnItsScreenAndOnAnotherScreenLaysItselfOutAgain)
{
    const QList<QScreen*> screens = QGuiApplication::screens();
    // Fatal, since screens[1] is used from here on.
    ASSERT_EQ(screens.size(), 2);
    ASSERT_EQ(screens[1]->availableGeometry().size(), QSize(kSecondScreenWidth, kSecondScreenHeight));
    CQtWindowSystem windows;
    CRecordingEvents events;
    auto view = Build(windows, *FindDialogTemplate(res::kMainDialog, Language::English), events);
    view->Show();
    QDialog& window = *view->Window();
    const double scale = view->FontScale();
    EXPECT_TRUE(screens[0]->availableGeometry().contains(FrameOf(window)));

    // The second screen is too small for the window as it is: its font is made smaller to fit, and the
    // window is moved onto that screen whole, title bar included; back on the first it is as before.
    window.windowHandle()->setScreen(screens[1]);
    // Lets the window's reaction to the new screen run before the scale and frame are read.
    QCoreApplication::processEvents();
    EXPECT_LT(view->FontScale(), scale);
    EXPECT_TRUE(screens[1]->availableGeometry().contains(FrameOf(window)));
    window.windowHandle()->setScreen(screens[0]);
    QCoreApplication::processEvents();
    // An exact comparison of doubles: the scale has to be the original value again, not one close
    // to it after shrinking and growing.
    EXPECT_EQ(view->FontScale(), scale);
    EXPECT_TRUE(screens[0]->availableGeometry().contains(FrameOf(window)));
}

// SetProgressPos returns the position before the call, so each return value also shows how the
// previous call was clamped.
TEST(QtDialogView, TheProgressBarKeepsItsPositionWithinItsRange)
{
    CQtWindowSystem windows;
    CRecordingEvents events;
    auto view = Build(windows, *FindDialogTemplate(res::kProgressDialog, Language::English), events);
    auto* bar = static_cast<QProgressBar*>(view->Control(res::kProgressBar));
    view->SetProgressRange(res::kProgressBar, 0, 100);
    EXPECT_EQ(view->SetProgressPos(res::kProgressBar, 42), 0);
    EXPECT_EQ(bar->value(), 42);
    // 150 is stored as 100, the top of the range. The call itself returns 42, the position left by
    // the one before, and the next call's return value of 100 proves the clamping.
    EXPECT_EQ(view->SetProgressPos(res::kProgressBar, 150), 42);
    EXPECT_EQ(view->SetProgressPos(res::kProgressBar, -5), 100);
    EXPECT_EQ(view->ProgressPos(res::kProgressBar), 0);
    EXPECT_EQ(bar->value(), 0);
}

// Covers the list from both sides: rows, pictures and checks set from code, which give no
// commands, and then one real click, which does.
TEST(QtDialogView, ARowListShowsItsRowsAndPicturesAndReportsOnlyTheUsersChecks)
{
    CQtWindowSystem windows;
    DialogTemplate t{1, "", "MS Sans Serif", 8, 240, 140, DialogStyle::Popup, {}};
    // The control's text holds the column headings, separated by a tab.
    t.controls = {{21, ControlKind::RowList, "Scene\tRecorded", ControlStyle::TabStop, 5, 5, 230, 130}};
    CRecordingEvents events;
    auto view = Build(windows, t, events);
    view->Show();
    auto* list = static_cast<CQtRowList*>(view->Control(21));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->headerItem()->text(1), "Recorded");

    view->SetListRows(21, {{{"0", "2004-05-06"}, true}, {{"1", "2005-11-12"}, false}}, {32, 24});
    // Fatal, because topLevelItem returns null for a row that is not there and the next line would
    // follow it.
    ASSERT_EQ(view->ListRowCount(21), 2u);
    EXPECT_EQ(list->topLevelItem(1)->text(1), "2005-11-12");
    EXPECT_TRUE(view->IsListChecked(21, 0));
    EXPECT_FALSE(view->IsListChecked(21, 1));
    EXPECT_EQ(list->iconSize(), QSize(32, 24));

    // A red picture half the room's width lands in the middle of the room; a picture too short for its
    // rows leaves the row blank.
    RowPicture red{16, 24, 48, std::vector<uint8_t>(48 * 24)};
    // Three bytes to a pixel, with red first: setting each third byte to 255 makes all 16 x 24
    // pixels pure red. One row takes 16 * 3 = 48 bytes.
    for (size_t at = 0; at < red.rgb.size(); at += 3) red.rgb[at] = 255;
    view->SetListPicture(21, 0, red);
    const QImage shown = list->topLevelItem(0)->icon(0).pixmap(QSize(32, 24)).toImage();
    // The 16-pixel picture centred in a room of 32 covers x = 8 to 23. So x = 16 is red, and x = 2
    // lies in the empty margin.
    EXPECT_EQ(shown.pixelColor(16, 12), QColor(255, 0, 0));
    EXPECT_NE(shown.pixelColor(2, 12), QColor(255, 0, 0));
    EXPECT_TRUE(list->HasPicture(0));
    RowPicture cut = red;
    // 23 rows of 48 bytes are 1104, while the stated height of 24 needs 1152. The picture is
    // refused as a whole and not drawn as far as it goes.
    cut.rgb.resize(48 * 23);
    view->SetListPicture(21, 1, cut);
    EXPECT_NE(list->topLevelItem(1)->icon(0).pixmap(QSize(32, 24)).toImage().pixelColor(16, 12), QColor(255, 0, 0));
    EXPECT_FALSE(list->HasPicture(1));
    view->SetListCheck(21, 1, true);
    EXPECT_TRUE(view->IsListChecked(21, 1));
    // Neither filling the list nor SetListCheck has counted as a command up to here.
    EXPECT_TRUE(events.commands.empty());

    // The user's click on a row's check box changes it and is the list's command.
    QTreeWidgetItem* row = list->topLevelItem(0);
    const QRect at = list->visualItemRect(row);
    QStyleOptionViewItem option;
    option.initFrom(list);
    option.rect = at;
    // Without this feature flag the style reserves no space for a check box, and the rectangle
    // asked for below would not be where the box is drawn.
    option.features |= QStyleOptionViewItem::HasCheckIndicator;
    const QRect box = list->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, list);
    // Item rectangles are in the viewport's coordinates, so the click goes to the viewport and not
    // to the list widget around it.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, box.center());
    EXPECT_FALSE(view->IsListChecked(21, 0));
    // The command carries the list's own id, 21, and not a row number; the dialog finds the
    // changed row by asking IsListChecked.
    EXPECT_EQ(events.commands, (std::vector<int>{21}));
}

}  // namespace
