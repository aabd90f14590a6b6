// Windows from templates. Each control kind maps to one Qt widget; the window reports clicks, keys, the
// close box, drops and the window menu to the dialog's events and never closes or checks anything by
// itself beyond what the template's styles ask for.
#include "platform/window/qt/QtDialogView.h"

#include "platform/window/qt/DialogLayout.h"
#include "platform/window/qt/QtControls.h"
#include "platform/window/qt/QtRowList.h"
#include "platform/window/qt/QtWindowSystem.h"

#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEventLoop>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QUrl>
#include <QWindow>

#include <algorithm>
#include <climits>
#include <cstdlib>

namespace {

bool Has(uint32_t style, uint32_t flag) { return (style & flag) != 0; }

// Below this share of its size a dialog's font is no longer read comfortably: the window scrolls instead.
constexpr double kMinFontScale = 0.7;
// The gap, in dialog units, that a control moved on by a wider neighbour keeps to it.
constexpr int kSpacing = 4;

// CustomizeWindowHint turns off Qt's default title bar hints, so the window has just the parts the
// template's style asks for.
Qt::WindowFlags FlagsFor(const DialogTemplate& dialog, bool topLevel)
{
    Qt::WindowFlags flags = topLevel ? Qt::Window : Qt::Dialog;
    flags |= Qt::CustomizeWindowHint;
    if (Has(dialog.style, DialogStyle::Caption))
        flags |= Qt::WindowTitleHint;
    else
        flags |= Qt::FramelessWindowHint;
    if (Has(dialog.style, DialogStyle::SysMenu)) flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    return flags;
}

// The local files among dropped URLs, in their order.
std::vector<std::string> LocalFiles(const QMimeData* data)
{
    std::vector<std::string> paths;
    if (!data || !data->hasUrls()) return paths;
    for (const QUrl& url : data->urls())
        if (url.isLocalFile()) paths.push_back(FromQtPath(url.toLocalFile()));
    return paths;
}

// A button's text: Qt reads "&" as a mnemonic as the templates do; without mnemonics it is doubled.
QString ButtonText(const ControlTemplate& control, const std::string& text)
{
    QString shown = ToQtLines(text);
    if (Has(control.style, ControlStyle::NoPrefix)) shown.replace(QLatin1String("&"), QLatin1String("&&"));
    return shown;
}

// The top-left corner that keeps a frame of that size inside the area, as near to wanted as it can; in an
// area too small for it the top-left corner, and with it the title bar, stays inside.
QPoint KeptInside(QPoint wanted, QSize frame, const QRect& area)
{
    const int x = std::max(area.left(), std::min(wanted.x(), area.left() + area.width() - frame.width()));
    const int y = std::max(area.top(), std::min(wanted.y(), area.top() + area.height() - frame.height()));
    return {x, y};
}

// An icon control's text is the decimal number of its icon: "12" loads icon 12, while "12a" gives
// an empty pixmap because strtol stops before the end. The empty text needs its own test, since
// there strtol stops at the terminating zero as it does after a good number.
QPixmap IconPixmap(const std::string& number, int size)
{
    char* end = nullptr;
    const long id = std::strtol(number.c_str(), &end, 10);
    if (number.empty() || *end != '\0') return {};
    return CQtWindowSystem::IconResource(static_cast<int>(id)).pixmap(size, size);
}

}  // namespace

// ---- CQtDialogWindow ----

CQtDialogWindow::CQtDialogWindow(CQtDialogView& view, QWidget* parent, Qt::WindowFlags flags)
    : QDialog(parent, flags), m_view(&view)
{
}

// The way from the window to its view: every key, click, menu request and drop passes through
// here, and nothing happens once there is no view. The depth counts the calls under way, since fn
// may start further reports. As fn may also destroy the view, nothing after the call touches
// m_view.
void CQtDialogWindow::Report(const std::function<void(CQtDialogView&)>& fn)
{
    if (!m_view) return;
    ++m_depth;
    fn(*m_view);
    --m_depth;
}

// Runs fn from the event loop, after the current Qt handler has returned. The call is tied to the
// window, so Qt drops it if the window is destroyed first; Report tests for the view only when the
// call runs.
void CQtDialogWindow::ReportLater(std::function<void(CQtDialogView&)> fn)
{
    QMetaObject::invokeMethod(this, [this, fn = std::move(fn)] { Report(fn); }, Qt::QueuedConnection);
}

// The window sees the keys that the focused control did not take. Enter, Escape and F1 go to the
// view and stop here, or QDialog would act on them as well. Enter on the number pad arrives with
// KeypadModifier and counts as plain; with Shift, Ctrl or Alt the key goes to QDialog.
void CQtDialogWindow::keyPressEvent(QKeyEvent* event)
{
    const bool plain = event->modifiers() == Qt::NoModifier ||
                       (event->modifiers() == Qt::KeypadModifier && event->key() == Qt::Key_Enter);
    if (plain) {
        switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            Report([](CQtDialogView& view) { view.OnEnter(); });
            return;
        case Qt::Key_Escape:
            Report([](CQtDialogView& view) { view.Events().Command(IDCANCEL); });
            return;
        case Qt::Key_F1:
            Report([](CQtDialogView& view) { view.OnHelpKey(); });
            return;
        default:
            break;
        }
    }
    QDialog::keyPressEvent(event);
}

void CQtDialogWindow::closeEvent(QCloseEvent* event)
{
    // Ignoring the event keeps the window open whatever the handler does: the close box only sends
    // IDCANCEL, and the dialog logic decides whether the window goes.
    event->ignore();
    if (!m_inputBlocked) Report([](CQtDialogView& view) { view.Events().Command(IDCANCEL); });
}

void CQtDialogWindow::contextMenuEvent(QContextMenuEvent* event)
{
    // Without a menu the event is passed on, so that no empty menu pops up.
    if (!m_view || m_view->m_menu.empty()) {
        event->ignore();
        return;
    }
    const QPoint at = event->globalPos();
    Report([at](CQtDialogView& view) { view.ShowWindowMenu(at); });
}

// All three drag handlers ask this same question, so the cursor shows a drop as possible exactly
// when dropEvent would take it. A drag without a single local file, such as a web link, is
// refused.
bool CQtDialogWindow::TakesDrop(const QMimeData* data) const
{
    return m_view && !m_inputBlocked && Has(m_view->m_template.style, DialogStyle::AcceptFiles) &&
           !LocalFiles(data).empty();
}

void CQtDialogWindow::dragEnterEvent(QDragEnterEvent* event)
{
    if (TakesDrop(event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void CQtDialogWindow::dragMoveEvent(QDragMoveEvent* event)
{
    if (TakesDrop(event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void CQtDialogWindow::dropEvent(QDropEvent* event)
{
    if (!TakesDrop(event->mimeData())) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    // The paths are copied out now, because the mime data belongs to the event. The dialog hears
    // of them later, so that a handler that takes long or opens another window does not hold up
    // the drag's source.
    ReportLater([paths = LocalFiles(event->mimeData())](CQtDialogView& view) { view.Events().FilesDropped(paths); });
}

// QDialog's own reject would hide the window. Here it becomes the same IDCANCEL command as Escape
// and the close box.
void CQtDialogWindow::reject()
{
    if (!m_inputBlocked) Report([](CQtDialogView& view) { view.Events().Command(IDCANCEL); });
}

// ---- CQtDialogView ----

CQtDialogView::CQtDialogView(CQtWindowSystem& system, const DialogTemplate& dialog, IDialogEvents& events,
                             CQtDialogView* owner)
    : m_system(system), m_template(dialog), m_events(events), m_owner(owner), m_title(dialog.title)
{
    // A window shown on the task bar stands alone; any other is a dialog kept above its owner.
    const bool appWindow = Has(dialog.style, DialogStyle::AppWindow);
    // Without a parent the window is not tied to the owner's life or stacking; m_owner still
    // remembers the owner for activation and for the choice of screen.
    QWidget* parent = appWindow || !owner ? nullptr : owner->m_window.data();
    m_window = new CQtDialogWindow(*this, parent, FlagsFor(dialog, appWindow));
    m_window->setWindowTitle(ToQtText(m_title));
    m_window->setWindowIcon(QApplication::windowIcon());
    // m_font stays at the template's full size for good. ScaleFont derives each smaller font from
    // it.
    m_font = DialogFont(dialog);
    m_window->setFont(m_font);
    m_base = BaseUnitsOf(m_font);
    m_window->setAcceptDrops(Has(dialog.style, DialogStyle::AcceptFiles));
    // The controls live on one page that scrolls only when the screen is too small for it.
    m_scroll = new QScrollArea(m_window);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setFocusPolicy(Qt::NoFocus);
    m_scroll->setAcceptDrops(false);
    m_scroll->viewport()->setAcceptDrops(false);
    // The page keeps the size LayOut gives it and is not stretched to the visible area.
    m_scroll->setWidgetResizable(false);
    m_content = new QWidget;
    m_content->setAcceptDrops(false);
    m_scroll->setWidget(m_content);
    m_items.reserve(dialog.controls.size());
    // Items keep pointers into dialog.controls, so the template must outlive the view and its
    // control list must not change. While m_built is still false, ShowText skips the layout; one
    // LayOut after the loop then serves all the controls.
    for (const ControlTemplate& control : dialog.controls) Build(control);
    m_built = true;
    LayOut();
    m_system.Register(this);
}

CQtDialogView::~CQtDialogView()
{
    m_system.Unregister(this);
    // The window can be gone before its view, which is why the other methods test m_window too.
    if (!m_window) return;
    // Read before the window is hidden, because hiding it takes the activation away.
    const bool wasActive = m_window->isActiveWindow();
    m_window->Detach();
    m_window->hide();
    // Windows it owns belong to live views: they stay, on their own.
    for (CQtDialogView* other : m_system.Views())
        if (QDialog* owned = other->Window(); owned && owned->parentWidget() == m_window) {
            // Changing the parent hides a widget, so a visible window has to be shown again. The
            // flags are passed along because setParent without them would turn the window into a
            // plain child widget. Left as it was, the owned window would be deleted together with
            // this one.
            const bool shown = owned->isVisible();
            owned->setParent(nullptr, owned->windowFlags());
            if (shown) owned->show();
        }
    if (wasActive && m_owner) m_owner->Activate();
    // Deleting a widget inside one of its own event handlers would pull it from under Qt.
    if (m_window->Reporting())
        m_window->deleteLater();
    else
        delete m_window.data();
}

void CQtDialogView::Build(const ControlTemplate& control)
{
    using namespace ControlStyle;
    QWidget* widget = nullptr;
    const size_t index = m_items.size();
    CQtDialogWindow* window = m_window.data();
    QWidget* page = m_content;
    const int id = control.id;
    auto reportClick = [window, id] { window->Report([id](CQtDialogView& view) { view.Events().Command(id); }); };
    auto clickState = [window, index] { window->Report([index](CQtDialogView& view) { view.OnClickState(index); }); };

    switch (control.kind) {
    case ControlKind::Static: {
        QLabel* label = Has(control.style, PathEllipsis) ? new CQtPathLabel(page) : new QLabel(page);
        label->setTextFormat(Qt::PlainText);
        Qt::Alignment align = Has(control.style, CenterH) ? Qt::AlignHCenter : Qt::AlignLeft;
        align |= Has(control.style, CenterV) || Has(control.style, Sunken) ? Qt::AlignVCenter : Qt::AlignTop;
        label->setAlignment(align);
        // Plain statics wrap at word breaks; a path line and a vertically centred line stay on one line.
        label->setWordWrap(!Has(control.style, PathEllipsis) && !Has(control.style, CenterV));
        if (Has(control.style, Sunken)) label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        widget = label;
        break;
    }
    case ControlKind::Icon: {
        auto* label = new QLabel(page);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        widget = label;
        break;
    }
    case ControlKind::Edit:
        if (Has(control.style, MultiLine)) {
            auto* edit = new QPlainTextEdit(page);
            edit->setReadOnly(Has(control.style, ReadOnly));
            edit->setVerticalScrollBarPolicy(Has(control.style, VScroll) ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
            edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            edit->setLineWrapMode(QPlainTextEdit::WidgetWidth);
            edit->setTabChangesFocus(true);
            edit->viewport()->setAcceptDrops(false);
            widget = edit;
        } else {
            auto* edit = new QLineEdit(page);
            edit->setReadOnly(Has(control.style, ReadOnly));
            widget = edit;
        }
        if (Has(control.style, ReadOnly)) {
            // A read-only box has the window's background, so it does not look like it takes typing.
            QPalette palette = widget->palette();
            palette.setColor(QPalette::Base, palette.color(QPalette::Window));
            widget->setPalette(palette);
        }
        break;
    case ControlKind::PushButton:
    case ControlKind::DefPushButton: {
        auto* button = new QPushButton(page);
        button->setAutoDefault(true);
        button->setDefault(control.kind == ControlKind::DefPushButton);
        QObject::connect(button, &QPushButton::clicked, button, reportClick);
        widget = button;
        break;
    }
    case ControlKind::RadioButton: {
        auto* radio = new CQtRadioButton(page, clickState);
        radio->setAutoExclusive(false);
        QObject::connect(radio, &QAbstractButton::clicked, radio, reportClick);
        widget = radio;
        break;
    }
    case ControlKind::CheckBox: {
        auto* check = new CQtCheckBox(page, clickState);
        QObject::connect(check, &QAbstractButton::clicked, check, reportClick);
        widget = check;
        break;
    }
    case ControlKind::GroupBox:
        widget = new QGroupBox(page);
        break;
    case ControlKind::ProgressBar: {
        auto* bar = new QProgressBar(page);
        bar->setTextVisible(false);
        bar->setRange(0, 100);
        bar->setValue(0);
        widget = bar;
        break;
    }
    case ControlKind::RowList:
        widget = new CQtRowList(page, reportClick);
        break;
    }

    if (!widget) widget = new QWidget(page);
    widget->setGeometry(DialogRectToPixels(control.x, control.y, control.width, control.height, m_base));
    widget->setAcceptDrops(false);  // drops go to the window
    switch (control.kind) {
    case ControlKind::Static:
    case ControlKind::Icon:
    case ControlKind::GroupBox:
    case ControlKind::ProgressBar:
        widget->setFocusPolicy(Qt::NoFocus);
        break;
    case ControlKind::RadioButton:
        // Every radio is reachable with Tab: there is no arrow-key walk through a group here.
        widget->setFocusPolicy(Qt::StrongFocus);
        break;
    default:
        widget->setFocusPolicy(Has(control.style, TabStop) ? Qt::StrongFocus : Qt::ClickFocus);
        break;
    }

    Item item;
    item.control = &control;
    item.widget = widget;
    item.text = control.text;
    m_items.push_back(std::move(item));
    if (control.id != kNoControlId) m_index.emplace(control.id, index);
    ShowText(m_items.back());
}

void CQtDialogView::ShowText(Item& item)
{
    const ControlTemplate& c = *item.control;
    const bool noPrefix = Has(c.style, ControlStyle::NoPrefix);
    switch (c.kind) {
    case ControlKind::Static: {
        const QString lines = ToQtLines(item.text);
        const QString shown = noPrefix ? lines : WithoutMnemonics(lines);
        if (auto* path = dynamic_cast<CQtPathLabel*>(item.widget))
            path->SetFullText(shown);
        else
            static_cast<QLabel*>(item.widget)->setText(shown);
        break;
    }
    case ControlKind::Icon: {
        const int size = item.widget->style()->pixelMetric(QStyle::PM_LargeIconSize);
        static_cast<QLabel*>(item.widget)->setPixmap(IconPixmap(item.text, size));
        break;
    }
    case ControlKind::Edit:
        if (auto* box = dynamic_cast<QPlainTextEdit*>(item.widget))
            box->setPlainText(ToQtLines(item.text));
        else
            static_cast<QLineEdit*>(item.widget)->setText(ToQtText(item.text));
        break;
    case ControlKind::PushButton:
    case ControlKind::DefPushButton:
    case ControlKind::RadioButton:
    case ControlKind::CheckBox:
        static_cast<QAbstractButton*>(item.widget)->setText(ButtonText(c, item.text));
        break;
    case ControlKind::GroupBox:
        static_cast<QGroupBox*>(item.widget)->setTitle(ButtonText(c, item.text));
        break;
    case ControlKind::ProgressBar:
        break;
    case ControlKind::RowList:
        static_cast<CQtRowList*>(item.widget)->SetHeadings(ToQtText(item.text));
        break;
    }
    // A new text may need more room than the one before, or less.
    if (m_built) LayOut();
}

// Measures only, and moves nothing: the template's places in the current base units, with the room
// each text needs in its widget's current font. ScaleFont must therefore come first. The boxes are
// in the order of m_items, so rects[i] of the result belongs to m_items[i].
FittedLayout CQtDialogView::FitTexts() const
{
    std::vector<LayoutBox> boxes;
    boxes.reserve(m_items.size());
    for (const Item& item : m_items) {
        const ControlTemplate& c = *item.control;
        const QRect rect = DialogRectToPixels(c.x, c.y, c.width, c.height, m_base);
        boxes.push_back({rect, TextFitSize(*item.widget, c, rect.size()), c.kind == ControlKind::GroupBox});
    }
    const QSize window(DialogXToPixels(m_template.width, m_base), DialogYToPixels(m_template.height, m_base));
    // With base units of 7 by 15 pixels, the spacing of 4 units is 7 pixels across (4 * 7 / 4) and
    // 8 down (4 * 15 / 8 = 7.5, rounded up).
    return FitLayout(boxes, window, QSize(DialogXToPixels(kSpacing, m_base), DialogYToPixels(kSpacing, m_base)));
}

void CQtDialogView::LayOut()
{
    if (!m_window) return;
    const QSize room = ScreenRoom();
    auto fits = [&room](const FittedLayout& f) {
        return f.window.width() <= room.width() && f.window.height() <= room.height();
    };
    // From the template's own font each time, so that the same texts always give the same window.
    ScaleFont(1.0);
    FittedLayout fitted = FitTexts();
    if (!fits(fitted)) {
        // Scale by what the window lacks until it fits (metrics do not scale exactly, so this may take
        // a few rounds), then find the largest scale between that and the last one that did not fit.
        double tooLarge = 1.0;
        double fitting = 0.0;
        for (int round = 0; round < 8 && m_scale > kMinFontScale; ++round) {
            const double lack = std::min(double(room.width()) / std::max(1, fitted.window.width()),
                                         double(room.height()) / std::max(1, fitted.window.height()));
            ScaleFont(std::max(kMinFontScale, std::min(m_scale * lack, m_scale - 0.02)));
            fitted = FitTexts();
            if (fits(fitted)) {
                fitting = m_scale;
                break;
            }
            tooLarge = m_scale;
        }
        if (fitting > 0.0) {
            for (int round = 0; round < 5 && tooLarge - fitting > 0.005; ++round) {
                ScaleFont((fitting + tooLarge) / 2);
                (fits(FitTexts()) ? fitting : tooLarge) = m_scale;
            }
            ScaleFont(fitting);
            fitted = FitTexts();
        }
    }
    for (size_t i = 0; i < m_items.size(); ++i) m_items[i].widget->setGeometry(fitted.rects[i]);
    m_content->setFixedSize(fitted.window);
    // What still does not fit scrolls; a scroll bar takes room from the other direction.
    QSize shown = fitted.window;
    const int bar = m_scroll->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_scroll);
    if (shown.height() > room.height()) shown = {shown.width() + bar, room.height()};
    if (shown.width() > room.width())
        shown = {room.width(), std::min(shown.height() + bar, std::max(room.height(), 1))};
    shown = shown.expandedTo(QSize(1, 1));
    m_window->setFixedSize(shown);
    m_scroll->setGeometry(QRect(QPoint(0, 0), shown));
    // A window that grew stays on the screen.
    if (m_placed && m_window->isVisible()) Place(false);
}

// Sets the font to a share of m_font, not of the current font, so that repeated tries do not add
// up rounding errors. The base units change with it, which makes the next FitTexts shrink places
// and sizes along with the letters.
void CQtDialogView::ScaleFont(double scale)
{
    if (scale == m_scale) return;
    m_scale = scale;
    QFont font = m_font;
    // A font sized in pixels reports a point size of -1, so its pixel size is scaled instead, cut
    // to a whole number: 13 at 0.8 gives 10.
    if (m_font.pointSizeF() > 0)
        font.setPointSizeF(m_font.pointSizeF() * scale);
    else if (m_font.pixelSize() > 0)
        font.setPixelSize(std::max(1, static_cast<int>(m_font.pixelSize() * scale)));
    m_window->setFont(font);
    m_base = BaseUnitsOf(font);
}

QScreen* CQtDialogView::Screen() const
{
    const QWidget* placed = m_owner && m_owner->m_window ? m_owner->m_window.data() : m_window.data();
    QScreen* screen = placed ? placed->screen() : nullptr;
    return screen ? screen : QGuiApplication::primaryScreen();
}

QSize CQtDialogView::ScreenRoom() const
{
    QScreen* screen = Screen();
    if (!screen) return {INT_MAX / 4, INT_MAX / 4};
    const QRect available = screen->availableGeometry();
    const QMargins frame = FrameAllowance();
    return {std::max(1, available.width() - frame.left() - frame.right()),
            std::max(1, available.height() - frame.top() - frame.bottom())};
}

QMargins CQtDialogView::FrameAllowance() const
{
    if (m_window->windowFlags().testFlag(Qt::FramelessWindowHint)) return {};
    const QStyle* style = m_window->style();
    const int edge = style->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, m_window);
    // Desktops draw title bars taller than the style's own, about two lines of the desktop's font.
    const int title = std::max(style->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, m_window),
                               2 * QFontMetrics(QApplication::font()).height());
    QMargins frame(edge, title + edge, edge, edge);
    // A window manager reports a shown window's frame only once it has framed it; until then (and where
    // its frame is slimmer) the estimate stands.
    for (const CQtDialogView* view : m_system.Views()) {
        const QDialog* window = view->m_window.data();
        // A window that is not on screen, or has no native window yet, has no real frame to
        // report.
        if (!window || !window->isVisible() || !window->windowHandle()) continue;
        const QMargins shown = window->windowHandle()->frameMargins();
        // Each side takes the larger value: an estimated top of 34 and a reported one of 38 give
        // 38. The allowance never falls below the estimate.
        frame = {std::max(frame.left(), shown.left()), std::max(frame.top(), shown.top()),
                 std::max(frame.right(), shown.right()), std::max(frame.bottom(), shown.bottom())};
    }
    return frame;
}

void CQtDialogView::Place(bool centre)
{
    QScreen* screen = Screen();
    if (!m_window || !screen) return;
    const QRect available = screen->availableGeometry();
    // The frame the window system drew, once it has; until then room for the largest frame it may draw.
    const QWindow* handle = m_window->windowHandle();
    const QMargins drawn = handle ? handle->frameMargins() : QMargins();
    const bool known = !drawn.isNull();
    const QMargins frame = known ? drawn : FrameAllowance();
    const QSize outer = m_window->size().grownBy(frame);
    const QPoint margin(frame.left(), frame.top());
    QPoint corner = m_window->geometry().topLeft() - margin;
    if (centre) {
        const QWidget* over =
            m_owner && m_owner->m_window && m_owner->m_window->isVisible() ? m_owner->m_window.data() : nullptr;
        const QRect around = over ? over->frameGeometry() : available;
        corner =
            around.topLeft() + QPoint((around.width() - outer.width()) / 2, (around.height() - outer.height()) / 2);
    }
    corner = KeptInside(corner, outer, available);
    // Qt moves a window by its frame, except one it has made and shown but whose frame the window system
    // has not reported yet: that one it moves by its client area.
    const bool byClientArea = m_window->testAttribute(Qt::WA_WState_Created) && !known;
    const QPoint target = byClientArea ? corner + margin : corner;
    if (!m_placed || target != m_window->pos()) m_window->move(target);
    m_placed = true;
}

void CQtDialogView::WatchScreen()
{
    QWindow* handle = m_window ? m_window->windowHandle() : nullptr;
    if (m_screenWatched || !handle) return;
    m_screenWatched = true;
    CQtDialogWindow* window = m_window.data();
    QObject::connect(handle, &QWindow::screenChanged, window,
                     [window](QScreen*) { window->Report([](CQtDialogView& view) { view.LayOut(); }); });
}

// The lookup behind all access by id. It gives null for an unknown id and also once the window is
// gone, because the widgets went with it and the items' pointers would dangle. Callers turn null
// into no action or a neutral result.
CQtDialogView::Item* CQtDialogView::Find(int id)
{
    auto it = m_index.find(id);
    if (it == m_index.end() || !m_window) return nullptr;
    return &m_items[it->second];
}

// The cast is harmless because the other overload changes nothing; the result is const again.
const CQtDialogView::Item* CQtDialogView::Find(int id) const { return const_cast<CQtDialogView*>(this)->Find(id); }

QWidget* CQtDialogView::Control(int id) const
{
    const Item* item = Find(id);
    return item ? item->widget : nullptr;
}

std::vector<QWidget*> CQtDialogView::Widgets() const
{
    std::vector<QWidget*> widgets;
    if (!m_window) return widgets;
    for (const Item& item : m_items) widgets.push_back(item.widget);
    return widgets;
}

void CQtDialogView::SetItemText(int id, const std::string& text)
{
    if (Item* item = Find(id)) {
        // The text is kept as given, with its "&" marks and "\r\n" breaks; the widget shows a
        // converted form.
        item->text = text;
        ShowText(*item);
    }
}

std::string CQtDialogView::GetItemText(int id) const
{
    const Item* item = Find(id);
    if (!item) return {};
    // Only a single-line edit that is not read-only holds text the user typed.
    if (auto* line = dynamic_cast<QLineEdit*>(item->widget); line && !line->isReadOnly())
        return line->text().toStdString();
    return item->text;
}

void CQtDialogView::EnableItem(int id, bool enable)
{
    if (Item* item = Find(id)) item->widget->setEnabled(enable);
}

// An unknown id counts as disabled.
bool CQtDialogView::IsItemEnabled(int id) const
{
    const Item* item = Find(id);
    return item && item->widget->isEnabled();
}

// Sets just this one control. No click is reported, and checking a radio does not clear the others
// of its group; that happens only on a click, in OnClickState. Push buttons are not checkable and
// are left alone.
void CQtDialogView::SetCheck(int id, bool checked)
{
    Item* item = Find(id);
    if (!item) return;
    if (auto* button = dynamic_cast<QAbstractButton*>(item->widget); button && button->isCheckable())
        button->setChecked(checked);
}

bool CQtDialogView::IsChecked(int id) const
{
    const Item* item = Find(id);
    if (!item) return false;
    auto* button = dynamic_cast<QAbstractButton*>(item->widget);
    return button && button->isCheckable() && button->isChecked();
}

namespace {

CQtRowList* RowListOf(QWidget* widget) { return dynamic_cast<CQtRowList*>(widget); }

}  // namespace

void CQtDialogView::SetListRows(int id, const std::vector<ListRow>& rows, RowPictureRoom room)
{
    if (Item* item = Find(id))
        if (CQtRowList* list = RowListOf(item->widget)) list->SetRows(rows, room);
}

void CQtDialogView::SetListPicture(int id, size_t row, const RowPicture& picture)
{
    if (Item* item = Find(id))
        if (CQtRowList* list = RowListOf(item->widget)) list->SetPicture(row, picture);
}

void CQtDialogView::SetListCheck(int id, size_t row, bool checked)
{
    if (Item* item = Find(id))
        if (CQtRowList* list = RowListOf(item->widget)) list->SetChecked(row, checked);
}

bool CQtDialogView::IsListChecked(int id, size_t row) const
{
    const Item* item = Find(id);
    const CQtRowList* list = item ? RowListOf(item->widget) : nullptr;
    return list && list->IsChecked(row);
}

size_t CQtDialogView::ListRowCount(int id) const
{
    const Item* item = Find(id);
    const CQtRowList* list = item ? RowListOf(item->widget) : nullptr;
    return list ? list->RowCount() : 0;
}

void CQtDialogView::SetProgressRange(int id, int low, int high)
{
    Item* item = Find(id);
    if (!item) return;
    item->low = low;
    item->high = high;
    // A bar keeps its position within its range, as the widget does.
    item->pos = std::clamp(item->pos, std::min(low, high), std::max(low, high));
    if (auto* bar = dynamic_cast<QProgressBar*>(item->widget)) {
        // The range goes first, because QProgressBar ignores a value outside its range.
        bar->setRange(std::min(low, high), std::max(low, high));
        bar->setValue(item->pos);
    }
}

void CQtDialogView::SetProgressStep(int id, int step)
{
    if (Item* item = Find(id)) item->step = step;
}

// Returns the position before the call, or 0 for an unknown id. In a range of 0 to 100 with the
// bar at 40, a request for 130 moves it to 100 and returns 40.
int CQtDialogView::SetProgressPos(int id, int pos)
{
    Item* item = Find(id);
    if (!item) return 0;
    const int previous = item->pos;
    item->pos = std::clamp(pos, std::min(item->low, item->high), std::max(item->low, item->high));
    if (auto* bar = dynamic_cast<QProgressBar*>(item->widget)) bar->setValue(item->pos);
    return previous;
}

int CQtDialogView::ProgressPos(int id) const
{
    const Item* item = Find(id);
    return item ? item->pos : 0;
}

void CQtDialogView::SetTitle(const std::string& title)
{
    m_title = title;
    if (m_window) m_window->setWindowTitle(ToQtText(title));
}

void CQtDialogView::EnableWindow(bool enable)
{
    m_enabled = enable;
    if (m_window) m_window->SetInputBlocked(!enable);
}

void CQtDialogView::SetIcon(int iconId)
{
    m_icon = iconId;
    const QIcon icon = CQtWindowSystem::IconResource(iconId);
    // When no icon is found for the number, the window keeps the one it has.
    if (m_window && !icon.isNull()) m_window->setWindowIcon(icon);
}

void CQtDialogView::SetFocus(int id)
{
    Item* item = Find(id);
    if (!item || !item->widget->isEnabled() || item->widget->focusPolicy() == Qt::NoFocus) return;
    item->widget->setFocus(Qt::OtherFocusReason);
}

void CQtDialogView::Activate()
{
    // A hidden window is left alone: activating must not bring it on screen.
    if (!m_window || !m_window->isVisible()) return;
    m_window->raise();
    m_window->activateWindow();
}

void CQtDialogView::Show()
{
    if (!m_window) return;
    if (!m_placed) Place(true);
    m_window->show();
    // A platform that frames the window at once may have framed it wider than it was thought to be: a
    // window that had to be fitted to the screen is fitted again to the frame it got.
    const bool fitted = m_scale < 1.0 || m_content->size() != m_scroll->size();
    if (fitted) LayOut();
    Place(false);
    WatchScreen();
    Activate();
}

// Shows the window and runs a nested event loop until EndModal, with the owner disabled meanwhile.
// Returns EndModal's result, or -1 when there is no window or the loop stopped for another reason.
int CQtDialogView::RunModal()
{
    // EndModal may have been called before the dialog ran; then its result counts and the window
    // is never shown.
    if (m_ended) return m_result;
    if (!m_window) return -1;
    // Only an owner that was enabled is disabled here and enabled again later. One already
    // disabled by something else stays so.
    const bool disableOwner = m_owner && m_owner->IsWindowEnabled();
    if (disableOwner) m_owner->EnableWindow(false);
    Show();
    QEventLoop loop;
    m_loop = &loop;
    // Show may already have led to EndModal while m_loop was not set and could not be stopped, so
    // the flag is tested before waiting.
    if (!m_ended) loop.exec(QEventLoop::DialogExec);
    // The loop is a local object, so a later EndModal must not reach it.
    m_loop = nullptr;
    // The owner again first, so it becomes the active window when this one hides.
    if (disableOwner && m_owner) m_owner->EnableWindow(true);
    if (m_window) m_window->hide();
    if (disableOwner && m_owner) m_owner->Activate();
    return m_ended ? m_result : -1;
}

// The result travels in m_result; the loop's own exit code is not used. The flag is set first, so
// the call also works when no loop is running yet.
void CQtDialogView::EndModal(int result)
{
    m_ended = true;
    m_result = result;
    if (m_loop) m_loop->exit(0);
}

// Called by the button on a click, before Qt emits clicked. By the time the dialog gets the
// Command for that click, an Auto control already has its new state and a plain one still has its
// old state.
void CQtDialogView::OnClickState(int index)
{
    if (index < 0 || static_cast<size_t>(index) >= m_items.size()) return;
    const Item& item = m_items[static_cast<size_t>(index)];
    if (!Has(item.control->style, ControlStyle::Auto)) return;  // a plain radio or check box waits for the dialog
    auto* button = static_cast<QAbstractButton*>(item.widget);
    if (item.control->kind == ControlKind::CheckBox) {
        button->setChecked(!button->isChecked());
        return;
    }
    // The rest of the group is cleared before the clicked radio is checked. Clicking a radio that
    // is already on leaves it on.
    for (int other : RadioGroupOf(m_template, item.control->id))
        if (Item* member = Find(other); member && member != &item)
            static_cast<QAbstractButton*>(member->widget)->setChecked(false);
    button->setChecked(true);
}

void CQtDialogView::OnEnter()
{
    const int id = DefaultButtonId(m_template);
    const Item* item = Find(id);
    // The default id need not belong to a control in the template; the command is sent all the
    // same.
    if (!item) {
        m_events.Command(id);
        return;
    }
    // A disabled or hidden default button swallows Enter: no command goes out.
    if (!item->widget->isEnabled() || !item->widget->isVisible()) return;
    if (auto* button = dynamic_cast<QAbstractButton*>(item->widget))
        button->click();
    else
        m_events.Command(id);
}

// F1 runs the last real command of the window menu. Entries with id 0 are separators and are
// skipped: ids 10, 20, 0 give 20. An empty menu does nothing.
void CQtDialogView::OnHelpKey()
{
    for (auto it = m_menu.rbegin(); it != m_menu.rend(); ++it)
        if (it->first != 0) {
            m_events.MenuCommand(it->first);
            return;
        }
}

void CQtDialogView::ShowWindowMenu(const QPoint& globalPos)
{
    if (!m_window) return;
    auto* menu = new QMenu(m_window);
    // popup returns at once while the menu is still open, so the menu lives on the heap and
    // deletes itself when it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    CQtDialogWindow* window = m_window.data();
    for (const auto& [commandId, text] : m_menu) {
        if (commandId == 0) {
            menu->addSeparator();
            continue;
        }
        QAction* action = menu->addAction(ToQtText(text));
        const int command = commandId;
        QObject::connect(action, &QAction::triggered, window, [window, command] {
            // Sent later, so that the menu can close before the command runs, which may open
            // another window or destroy the view.
            window->ReportLater([command](CQtDialogView& view) { view.Events().MenuCommand(command); });
        });
    }
    menu->popup(globalPos);
}
