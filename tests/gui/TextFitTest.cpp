// Texts that fit their controls and windows that fit the screen, on the Qt back end, for every template in
// both languages. CTest runs this suite once per font set (ZELMAR_EXPECT_JAPANESE_FACE names the face the
// Japanese windows must get there) and per screen (ZELMAR_TEST_SCREEN, QT_SCALE_FACTOR).
#include "platform/window/qt/DialogLayout.h"
#include "platform/window/qt/QtControls.h"
#include "tests/gui/QtTestSupport.h"
#include "ui/templates/DialogTemplates.h"
#include "resources/ResourceIds.h"
#include "resources/StringTable.h"

#include <QCheckBox>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>

#include <cstdlib>
#include <sstream>

namespace {

// Registered while static objects are initialised, so googletest sets the environment up before
// the first test builds a widget; googletest also owns and deletes it. The variable exists to
// carry that initialiser and is not read afterwards, hence maybe_unused.
[[maybe_unused]] testing::Environment* const kQt = testing::AddGlobalTestEnvironment(new CQtTestEnvironment);

// Builds the dialog without an owner window and hands it back as the Qt class, since the tests
// need its Qt accessors (Widgets, ScrollArea, FontScale). The cast is unchecked and relies on
// CQtWindowSystem making CQtDialogView objects; a null view passes through as null. The view is
// given events by reference, so callers declare events before the view, which then is destroyed
// first.
std::unique_ptr<CQtDialogView> Build(CQtWindowSystem& windows, const DialogTemplate& t, IDialogEvents& events)
{
    auto view = windows.CreateView(t, events, nullptr);
    return std::unique_ptr<CQtDialogView>(static_cast<CQtDialogView*>(view.release()));
}

const char* Name(Language language) { return language == Language::Japanese ? "ja" : "en"; }

// The texts the dialogs put into controls while they run, besides the templates' own.
struct RuntimeTexts {
    // Template id, matched against the ids DialogTemplateIds() yields; texts for an id that is not
    // in that list would go untested.
    int dialog;
    int control;
    std::vector<std::string> texts;
};

// Loads the strings in the given language and fills the formatted ones with wide values, such as
// 999 of 999, so that the layout is tried near its limits. A new text that a dialog sets while it
// runs needs an entry here, or ExpectFits sees that control with its template text alone.
std::vector<RuntimeTexts> TextsSetAtRunTime(Language l)
{
    auto s = [l](int id) { return std::string(LoadString(id, l)); };
    const std::string longTime = "99:59:59";
    std::vector<RuntimeTexts> all = {
        {res::kMainDialog, res::kFirstFormatRadio, {s(res::kStrKdvAvi1Radio), s(res::kStrKdvAvi1MultipleRadio)}},
        {res::kMainDialog, res::kFirstFormatRadio + 3, {s(res::kStrMsdvAvi1Radio), s(res::kStrMsdvAvi1MultipleRadio)}},
        {res::kMainDialog, res::kTargetLabel, {s(res::kStrTargetAviLabel), s(res::kStrTargetRootLabel)}},
        {res::kCompletionDialog, res::kDeleteCheck, {s(res::kStrDeleteSourceCheck), s(res::kStrDeleteSourcesCheck)}},
        {res::kCompletionDialog,
         res::kResultText,
         {s(res::kStrConvertedOne), s(res::kStrConvertedAll), s(res::kStrIncomplete)}},
        {res::kProgressMultipleDialog, res::kCountText, {FormatNumbers(res::kStrConvertingCount, {999, 999}, l)}},
        {res::kScenesDialog,
         res::kSceneStatus,
         {s(res::kStrTapeReading), FormatStrings(res::kStrScenesChosen, {"999", "999"}, l), s(res::kStrScenesNone),
          s(res::kStrScenesUnreadable) + "\r\n" + FormatStrings(res::kStrScenesChosen, {"999", "999"}, l)}},
    };
    // Both progress dialogs use the same four control ids, so this adds two times four entries to
    // the seven above.
    for (int progress : {res::kProgressDialog, res::kProgressMultipleDialog}) {
        all.push_back({progress, res::kPercentText, {"100%"}});
        for (int id : {res::kElapsedText, res::kRemainingText, res::kTotalText})
            all.push_back({progress, id, {longTime}});
    }
    return all;
}

// What of a control's text its widget cannot show, measured with Qt's own size hints; empty when all of
// it shows. Path lines and edit boxes elide or scroll by design and are not asked.
std::string Cut(QWidget* widget)
{
    std::ostringstream why;
    // Formats the failure text: what the widget shows, the size it needs and the size it has.
    // Callers compare Cut's result with an empty string, so googletest prints this as the reason.
    auto report = [&](const QString& text, QSize needed) {
        why << "\"" << text.toStdString() << "\" needs " << needed.width() << "x" << needed.height() << ", has "
            << widget->width() << "x" << widget->height();
        return why.str();
    };
    // Has to stay ahead of the QLabel branch: a path label that is a QLabel too would otherwise be
    // measured there and reported for text it elides on purpose.
    if (dynamic_cast<CQtPathLabel*>(widget)) return {};
    if (auto* label = qobject_cast<QLabel*>(widget)) {
        if (label->text().isEmpty()) return {};
        if (label->wordWrap()) {
            // Wrapped onto more lines than the label holds, the last ones are cut.
            const int height = label->heightForWidth(label->width());
            // The label's own width is passed as the needed width, so the message differs from the
            // actual size in height alone.
            if (height > label->height()) return report(label->text(), {label->width(), height});
            return {};
        }
        // Without word wrap a label cannot trade height for width, so both dimensions of its hint
        // must fit.
        const QSize hint = label->sizeHint();
        if (hint.width() > label->width() || hint.height() > label->height()) return report(label->text(), hint);
        return {};
    }
    if (auto* button = qobject_cast<QPushButton*>(widget)) {
        // Measures the bare text instead of asking sizeHint(), which adds the style's padding and
        // would fail a button whose text shows whole. TextShowMnemonic leaves the ampersand of a
        // shortcut out of the width: "&OK" counts as "OK". The frame is added on both sides below.
        const QSize text = button->fontMetrics().size(Qt::TextShowMnemonic, button->text());
        const int frame = button->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, button);
        if (text.width() + 2 * frame > button->width()) return report(button->text(), text);
        return {};
    }
    // Here the hint is the right measure, because it includes the indicator and its spacing beside
    // the text. The static_cast holds since both classes derive from QAbstractButton.
    if (qobject_cast<QCheckBox*>(widget) || qobject_cast<QRadioButton*>(widget)) {
        auto* button = static_cast<QAbstractButton*>(widget);
        if (button->text().isEmpty()) return {};
        const QSize hint = button->sizeHint();
        if (hint.width() > button->width()) return report(button->text(), hint);
        return {};
    }
    if (auto* box = qobject_cast<QGroupBox*>(widget)) {
        // A group box's minimum hint covers its title, which is the text that could be cut.
        const QSize hint = box->minimumSizeHint();
        if (hint.width() > box->width()) return report(box->title(), hint);
        return {};
    }
    // Widgets of other kinds, edit boxes among them, count as showing everything.
    return {};
}

// In the template's own units, not pixels, so these rectangles may be compared with one another
// but not with a widget's geometry.
QRect TemplateRect(const ControlTemplate& c) { return {c.x, c.y, c.width, c.height}; }

// Every text shows whole, every control stays on the window's page, and controls the template keeps
// apart stay apart.
void ExpectFits(const CQtDialogView& view, const DialogTemplate& t)
{
    const std::vector<QWidget*> widgets = view.Widgets();
    // Widgets and template controls are paired by index below, so the counts must agree first. The
    // assertion leaves this function only; the calling test goes on.
    ASSERT_EQ(widgets.size(), t.controls.size());
    const QRect page(QPoint(0, 0), view.ScrollArea()->widget()->size());
    for (size_t i = 0; i < widgets.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "control " << i << " id " << t.controls[i].id);
        EXPECT_EQ(Cut(widgets[i]), "");
        EXPECT_TRUE(page.contains(widgets[i]->geometry()))
            << "at " << widgets[i]->x() << "," << widgets[i]->y() << " " << widgets[i]->width() << "x"
            << widgets[i]->height() << " on a page of " << page.width() << "x" << page.height();
        // Each pair is looked at once. Pairs that overlap in the template, such as a frame and
        // what it holds, are exempt. Touching is no overlap: 10 wide at x 0 ends in column 9, so a
        // neighbour at x 10 passes.
        for (size_t j = i + 1; j < widgets.size(); ++j)
            if (!TemplateRect(t.controls[i]).intersects(TemplateRect(t.controls[j]))) {
                EXPECT_FALSE(widgets[i]->geometry().intersects(widgets[j]->geometry())) << "overlaps control " << j;
            }
    }
}

TEST(DialogTextFit, EveryControlShowsItsWholeTextInEveryTemplateAndLanguage)
{
    CQtWindowSystem windows;
    for (Language language : {Language::English, Language::Japanese}) {
        const std::vector<RuntimeTexts> runtime = TextsSetAtRunTime(language);
        for (int id : DialogTemplateIds()) {
            SCOPED_TRACE(testing::Message() << "template " << id << " " << Name(language));
            const DialogTemplate& t = *FindDialogTemplate(id, language);
            CRecordingEvents events;
            auto view = Build(windows, t, events);
            ASSERT_NE(view, nullptr);
            ExpectFits(*view, t);
            // The texts are set one after another on the same view and not put back, so each check
            // also sees what earlier entries left in the other controls. In a progress dialog the
            // percentage stays at 100% while the times are filled in.
            for (const RuntimeTexts& r : runtime) {
                if (r.dialog != id) continue;
                for (const std::string& text : r.texts) {
                    SCOPED_TRACE(testing::Message() << "control " << r.control << " set to \"" << text << "\"");
                    view->SetItemText(r.control, text);
                    ExpectFits(*view, t);
                }
            }
        }
    }
}

// Compares exact geometry before and after: a longer text may move its neighbours, and putting the
// short one back must restore the first layout to the pixel. That fails if a layout starts from
// the previous result instead of the template. The check box is restored before the paragraph is
// tried, so both steps share one baseline.
TEST(DialogTextFit, ControlsGrowOnlyAsFarAsTheirTextsNeedAndShrinkBackForShorterOnes)
{
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    if (available.width() < 1024 || available.height() < 700) GTEST_SKIP() << "a screen this small scales the window";
    CQtWindowSystem windows;
    const DialogTemplate& t = *FindDialogTemplate(res::kCompletionDialog, Language::English);
    CRecordingEvents events;
    auto view = Build(windows, t, events);
    QWidget* check = view->Control(res::kDeleteCheck);
    QWidget* ok = view->Control(IDOK);
    // Kept as copies, because the widgets' own geometry changes with each SetItemText below.
    const QRect checkBefore = check->geometry();
    const QRect okBefore = ok->geometry();
    const QRect resultBefore = view->Control(res::kResultText)->geometry();
    QWidget* page = view->ScrollArea()->widget();
    const QSize pageBefore = page->size();

    // A text far longer than the box: the box widens, OK beside it moves out of its way and the window's
    // edge keeps its margin to OK; what is above them stays.
    auto rightMargin = [&](const QRect& r, QSize pageSize) { return pageSize.width() - (r.x() + r.width()); };
    const std::string longText = "&Delete Source AVI on Exit, and every segment file it used, once the window closes";
    view->SetItemText(res::kDeleteCheck, longText);
    EXPECT_GT(check->width(), checkBefore.width());
    EXPECT_EQ(Cut(check), "");
    EXPECT_EQ(check->x(), checkBefore.x());
    // QRect::right() is the last column inside the box, x + width - 1, so a greater x means that
    // the two do not overlap.
    EXPECT_GT(ok->x(), check->geometry().right());
    EXPECT_EQ(rightMargin(ok->geometry(), page->size()), rightMargin(okBefore, pageBefore));
    EXPECT_EQ(view->Control(res::kResultText)->geometry(), resultBefore);

    view->SetItemText(res::kDeleteCheck, LoadString(res::kStrDeleteSourceCheck, Language::English));
    EXPECT_EQ(check->geometry(), checkBefore);
    EXPECT_EQ(ok->geometry(), okBefore);

    // A paragraph that needs more lines grows downwards and moves the row below it out of its way.
    std::string paragraph;
    // Twelve sentences of 37 characters, 444 in all, so the label has to wrap onto more lines.
    for (int i = 0; i < 12; ++i) paragraph += "The file was converted successfully. ";
    view->SetItemText(res::kResultText, paragraph);
    QWidget* result = view->Control(res::kResultText);
    EXPECT_EQ(Cut(result), "");
    // The width must hold, since a wrapping label is meant to gain lines and not to push the
    // window wider.
    EXPECT_EQ(result->width(), resultBefore.width());
    EXPECT_GT(result->height(), resultBefore.height());
    EXPECT_GT(ok->y(), result->geometry().bottom());
    EXPECT_GT(check->y(), result->geometry().bottom());
    // bottom() is one less than y + height on both sides of the comparison, so the offset cancels
    // out and the margins compare exactly.
    EXPECT_EQ(page->height() - ok->geometry().bottom(), pageBefore.height() - okBefore.bottom());

    view->SetItemText(res::kResultText, LoadString(res::kStrConvertedOne, Language::English));
    EXPECT_EQ(check->geometry(), checkBefore);
    EXPECT_EQ(ok->geometry(), okBefore);
    EXPECT_EQ(page->size(), pageBefore);
}

TEST(DialogTextFit, AFrameGrowsWithWhatItHoldsAndMovesItOn)
{
    // Pixels: a frame holding a label that needs 40 more, a button beside the frame, a line below both.
    const std::vector<LayoutBox> boxes = {
        {QRect(10, 10, 200, 100), QSize(200, 100), true},
        {QRect(20, 20, 100, 10), QSize(140, 10), false},
        {QRect(230, 10, 60, 20), QSize(60, 20), false},
        {QRect(10, 120, 280, 10), QSize(280, 10), false},
    };
    // The arguments are the boxes (place, size needed, whether it is a frame), the window size and
    // the smallest gaps. The label now ends at 20 + 140 = 160; with the 90 to the frame's edge
    // that gives 250, a width of 240. The button goes to 250 + 8 = 258, using up its former gap of
    // 20, and ends at 318; the margin of 10 makes the window 328.
    const FittedLayout fitted = FitLayout(boxes, QSize(300, 140), QSize(8, 8));
    ASSERT_EQ(fitted.rects.size(), boxes.size());
    EXPECT_EQ(fitted.rects[1], QRect(20, 20, 140, 10));
    EXPECT_EQ(fitted.rects[0], QRect(10, 10, 240, 100));  // keeps its inner margin of 90 to the label
    EXPECT_EQ(fitted.rects[2], QRect(258, 10, 60, 20));   // moved on, 8 from the frame
    EXPECT_EQ(fitted.rects[3], QRect(10, 120, 280, 10));  // another row: untouched
    EXPECT_EQ(fitted.window, QSize(328, 140));            // keeps its narrowest margin, 10

    // Room inside the frame and in the gap is used before anything moves.
    const std::vector<LayoutBox> roomy = {
        {QRect(10, 10, 200, 100), QSize(200, 100), true},
        {QRect(20, 20, 100, 10), QSize(170, 10), false},
        {QRect(20, 40, 180, 10), QSize(180, 10), false},
        {QRect(230, 10, 60, 20), QSize(60, 20), false},
    };
    // The label grows to 20 + 170 = 190, still short of the second control's edge at 200, which
    // sets the frame's inner margin of 10. So the frame keeps ending at 210, and the button at 230
    // and the window stay as they were.
    const FittedLayout same = FitLayout(roomy, QSize(300, 140), QSize(8, 8));
    EXPECT_EQ(same.rects[1], QRect(20, 20, 170, 10));
    EXPECT_EQ(same.rects[0], roomy[0].rect);
    EXPECT_EQ(same.rects[3], roomy[3].rect);
    EXPECT_EQ(same.window, QSize(300, 140));
}

TEST(DialogFont, JapaneseWindowsUseTheFaceTheSystemPrefersForJapanese)
{
    CQtWindowSystem windows;
    const DialogTemplate& t = *FindDialogTemplate(res::kMainDialog, Language::Japanese);
    CRecordingEvents events;
    auto view = Build(windows, t, events);
    // QFontInfo reports the face the system really matched, whereas font().family() would repeat
    // the name that was asked for, even if it is not installed.
    const QString family = QFontInfo(view->Window()->font()).family();
    EXPECT_TRUE(QFontDatabase::writingSystems(family).contains(QFontDatabase::Japanese)) << family.toStdString();
    // Without the variable the exact face is not checked, and support for Japanese writing is the
    // one requirement left.
    if (const char* expected = std::getenv("ZELMAR_EXPECT_JAPANESE_FACE")) {
        EXPECT_EQ(family.toStdString(), expected);
    }
    // The English windows keep the platform's face.
    auto english = Build(windows, *FindDialogTemplate(res::kMainDialog, Language::English), events);
    EXPECT_EQ(english->Window()->font().family(), QFontDatabase::systemFont(QFontDatabase::GeneralFont).family());
}

// Runs on whatever screen the environment gives, so the expectations depend on its size: from
// 1024x700 no scaling, from 640x480 no scroll bars, and below that scrolling is allowed if the
// font has already shrunk to 0.7 or less.
TEST(DialogScreenFit, EveryWindowFitsTheScreenOrScrollsAndItsButtonsStayInReach)
{
    CQtWindowSystem windows;
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    const bool roomy = available.width() >= 1024 && available.height() >= 700;
    for (Language language : {Language::English, Language::Japanese})
        for (int id : DialogTemplateIds()) {
            SCOPED_TRACE(testing::Message() << "template " << id << " " << Name(language) << " on "
                                            << available.width() << "x" << available.height());
            const DialogTemplate& t = *FindDialogTemplate(id, language);
            CRecordingEvents events;
            auto view = Build(windows, t, events);
            QDialog* window = view->Window();
            // window->height() leaves out the title bar, and the window is not shown yet, so the
            // style's value stands in for the real frame.
            const int title = window->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, window);
            EXPECT_LE(window->width(), available.width());
            EXPECT_LE(window->height() + title, available.height());
            // On a screen of a common desktop size nothing is scaled.
            if (roomy) {
                EXPECT_EQ(view->FontScale(), 1.0);
            }
            ExpectFits(*view, t);
            // Needed before the checks that follow: scroll bars report themselves as not visible
            // until the window is shown, and the frame has its real size only then.
            view->Show();
            // Tests the size alone: the framed window is laid at the available area's corner,
            // wherever it really opened.
            EXPECT_TRUE(available.contains(QRect(available.topLeft(), window->frameGeometry().size())));
            QScrollArea* scroll = view->ScrollArea();
            // A smaller font comes first; only a screen too small for a legible one scrolls.
            const bool scrolls = scroll->horizontalScrollBar()->isVisible() || scroll->verticalScrollBar()->isVisible();
            if (available.width() >= 640 && available.height() >= 480) {
                EXPECT_FALSE(scrolls);
            }
            if (scrolls) {
                EXPECT_LE(view->FontScale(), 0.7);
            }
            for (const ControlTemplate& c : t.controls) {
                if (c.kind != ControlKind::PushButton && c.kind != ControlKind::DefPushButton) continue;
                QWidget* button = view->Control(c.id);
                // Scrolls just as far as the button needs, with no extra margin. Its rectangle is
                // then mapped into the viewport, and a button larger than the viewport, or one the
                // scroll range cannot reach, fails the check.
                scroll->ensureWidgetVisible(button, 0, 0);
                const QRect shown(button->mapTo(scroll->viewport(), QPoint(0, 0)), button->size());
                EXPECT_TRUE(scroll->viewport()->rect().contains(shown)) << "button " << c.id;
            }
            view.reset();
        }
}

}  // namespace
