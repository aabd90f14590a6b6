// Text room per control kind, measured through the style the widget is drawn with, and the growth of a
// fixed layout around the controls that need more room.
#include "platform/window/qt/DialogLayout.h"

#include "platform/window/qt/QtControls.h"

#include <QAbstractButton>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionGroupBox>

#include <algorithm>
#include <climits>

namespace {

constexpr int kUnbounded = INT_MAX / 4;

// Grows size by what text lacks beyond room, in each direction.
QSize Grown(QSize size, QSize room, QSize text)
{
    return {size.width() + std::max(0, text.width() - room.width()),
            size.height() + std::max(0, text.height() - room.height())};
}

QSize LabelFitSize(const QLabel& label, QSize size)
{
    const QString text = label.text();
    if (text.isEmpty()) return size;
    // Frame, margin and indent do not depend on the label's size.
    const QFontMetrics metrics = label.fontMetrics();
    int indent = label.indent();
    if (indent < 0) indent = label.frameWidth() > 0 ? metrics.horizontalAdvance(QLatin1Char('x')) / 2 : 0;
    const QSize chrome(label.width() - label.contentsRect().width() + 2 * label.margin() + indent,
                       label.height() - label.contentsRect().height() + 2 * label.margin());
    const QSize room = size - chrome;
    const int flags = static_cast<int>(label.alignment());
    // A paragraph keeps its width and takes the lines it needs; anything shorter stays on its lines.
    if (label.wordWrap() && room.height() >= 2 * metrics.height()) {
        const QRect column(0, 0, std::max(room.width(), 1), kUnbounded);
        const QRect needed = metrics.boundingRect(column, flags | Qt::TextWordWrap, text);
        return Grown(size, room, needed.size());
    }
    const QRect needed = metrics.boundingRect(QRect(0, 0, kUnbounded, kUnbounded), flags, text);
    return Grown(size, room, needed.size());
}

// A push button: the text's room is the style's contents rectangle (a push button's own hint has a
// minimum width that has nothing to do with its text).
QSize PushButtonFitSize(const QPushButton& button, QSize size)
{
    if (button.text().isEmpty()) return size;
    QStyleOptionButton option;
    option.initFrom(&button);
    option.rect = QRect(QPoint(0, 0), size);
    option.text = button.text();
    if (button.autoDefault()) option.features |= QStyleOptionButton::AutoDefaultButton;
    if (button.isDefault()) option.features |= QStyleOptionButton::DefaultButton;
    const QRect room = button.style()->subElementRect(QStyle::SE_PushButtonContents, &option, &button);
    const QSize text = button.fontMetrics().size(Qt::TextShowMnemonic, button.text());
    return Grown(size, room.size(), text);
}

QSize GroupBoxFitSize(const QGroupBox& box, QSize size)
{
    if (box.title().isEmpty()) return size;
    QStyleOptionGroupBox option;
    option.initFrom(&box);
    option.rect = QRect(QPoint(0, 0), size);
    option.text = box.title();
    option.lineWidth = 1;
    option.textAlignment = box.alignment();
    option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
    option.textColor = box.palette().color(QPalette::WindowText);
    const QRect label = box.style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, &box);
    const int text = box.fontMetrics().size(Qt::TextShowMnemonic, box.title()).width();
    // The title keeps the same distance from the right edge as from the left.
    const int needed = std::max(label.left(), 0) * 2 + std::max(text, label.width());
    return {std::max(size.width(), needed), size.height()};
}

// Where a box starts on one axis and how long it is there.
struct Span {
    int pos = 0;
    int len = 0;
    int End() const { return pos + len; }
};

bool Overlap(const Span& a, const Span& b) { return a.pos < b.End() && b.pos < a.End(); }
bool Inside(const Span& inner, const Span& outer) { return outer.pos <= inner.pos && inner.End() <= outer.End(); }

// Solves one axis. along: the template's spans on the axis; across: the spans on the other axis that
// decide which boxes share a row; want: the lengths needed; spacing: the gap a box that moves up to its
// neighbour keeps (or the template's, when smaller). Returns the new spans and the window's length.
std::vector<Span> FitAxis(const std::vector<Span>& along, const std::vector<Span>& across, const std::vector<int>& want,
                          const std::vector<bool>& holds, int spacing, int window, int* fittedWindow)
{
    const size_t n = along.size();
    std::vector<Span> out(n);
    for (size_t i = 0; i < n; ++i) out[i] = {along[i].pos, std::max(along[i].len, want[i])};
    auto holdsBox = [&](size_t frame, size_t inner) {
        return frame != inner && holds[frame] && Inside(along[inner], along[frame]) &&
               Inside(across[inner], across[frame]);
    };
    // A frame keeps the narrowest margin it has inside to what it holds, the window its narrowest to any box.
    std::vector<int> innerMargin(n, INT_MAX);
    int windowMargin = INT_MAX;
    for (size_t i = 0; i < n; ++i) {
        if (along[i].End() <= window) windowMargin = std::min(windowMargin, window - along[i].End());
        for (size_t j = 0; j < n; ++j)
            if (holdsBox(j, i)) innerMargin[j] = std::min(innerMargin[j], along[j].End() - along[i].End());
    }
    if (windowMargin == INT_MAX) windowMargin = 0;
    // Every rule only moves or grows, and the rules form no cycle (a box is moved only by one before it,
    // a frame only by one it holds), so this settles within n + 1 rounds.
    for (size_t round = 0; round <= n + 1; ++round) {
        bool changed = false;
        auto raise = [&changed](int& value, int atLeast) {
            if (atLeast > value) {
                value = atLeast;
                changed = true;
            }
        };
        for (size_t i = 0; i < n; ++i)
            for (size_t j = 0; j < n; ++j) {
                if (i == j) continue;
                if (holdsBox(j, i)) {
                    raise(out[i].pos, out[j].pos + (along[i].pos - along[j].pos));
                    raise(out[j].len, out[i].End() + innerMargin[j] - out[j].pos);
                } else if (!holdsBox(i, j) && along[i].pos >= along[j].End() && Overlap(across[i], across[j])) {
                    raise(out[i].pos, out[j].End() + std::min(spacing, along[i].pos - along[j].End()));
                }
            }
        if (!changed) break;
    }
    int length = window;
    for (size_t i = 0; i < n; ++i) length = std::max(length, out[i].End() + windowMargin);
    *fittedWindow = length;
    return out;
}

}  // namespace

QSize TextFitSize(const QWidget& widget, const ControlTemplate& control, QSize size)
{
    switch (control.kind) {
    case ControlKind::Static:
        if (dynamic_cast<const CQtPathLabel*>(&widget)) return size;
        if (const auto* label = qobject_cast<const QLabel*>(&widget)) return LabelFitSize(*label, size);
        return size;
    case ControlKind::PushButton:
    case ControlKind::DefPushButton:
        if (const auto* button = qobject_cast<const QPushButton*>(&widget)) return PushButtonFitSize(*button, size);
        return size;
    case ControlKind::RadioButton:
    case ControlKind::CheckBox:
        // The style's own hint: mark, spacing, text and the focus frame around the text.
        if (const auto* button = qobject_cast<const QAbstractButton*>(&widget); button && !button->text().isEmpty())
            return {std::max(size.width(), button->sizeHint().width()), size.height()};
        return size;
    case ControlKind::GroupBox:
        if (const auto* box = qobject_cast<const QGroupBox*>(&widget)) return GroupBoxFitSize(*box, size);
        return size;
    case ControlKind::Icon:
    case ControlKind::Edit:
    case ControlKind::ProgressBar:
    case ControlKind::RowList:  // scrolls
        return size;
    }
    return size;
}

FittedLayout FitLayout(const std::vector<LayoutBox>& boxes, QSize window, QSize spacing)
{
    const size_t n = boxes.size();
    std::vector<Span> xs(n), ys(n);
    std::vector<int> wantW(n), wantH(n);
    std::vector<bool> holds(n);
    for (size_t i = 0; i < n; ++i) {
        xs[i] = {boxes[i].rect.x(), boxes[i].rect.width()};
        ys[i] = {boxes[i].rect.y(), boxes[i].rect.height()};
        wantW[i] = boxes[i].needed.width();
        wantH[i] = boxes[i].needed.height();
        holds[i] = boxes[i].holds;
    }
    FittedLayout fitted;
    int width = 0;
    int height = 0;
    // Widths first, rows by the template; then heights, columns by the widths just found.
    const std::vector<Span> newX = FitAxis(xs, ys, wantW, holds, spacing.width(), window.width(), &width);
    const std::vector<Span> newY = FitAxis(ys, newX, wantH, holds, spacing.height(), window.height(), &height);
    fitted.rects.reserve(n);
    for (size_t i = 0; i < n; ++i) fitted.rects.emplace_back(newX[i].pos, newY[i].pos, newX[i].len, newY[i].len);
    fitted.window = {width, height};
    return fitted;
}
