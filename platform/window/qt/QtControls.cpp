// Text conversions and the path line.
#include "platform/window/qt/QtControls.h"

#include <QEvent>
#include <QFile>
#include <QFontMetrics>

// The length is passed along, so a text with zero bytes inside it is converted whole.
QString ToQtText(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

QString ToQtLines(const std::string& text)
{
    QString result = ToQtText(text);
    result.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    return result;
}

std::string FromQtPath(const QString& path) { return QFile::encodeName(path).toStdString(); }

// Walks the text once: "&Save && exit" becomes "Save & exit". A lone "&" at the very end marks
// nothing and is dropped.
QString WithoutMnemonics(const QString& text)
{
    QString result;
    result.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != QLatin1Char('&')) {
            result += text[i];
        } else if (i + 1 < text.size()) {
            result += text[i + 1];  // the marked character, or the second "&" of "&&"
            ++i;
        }
    }
    return result;
}

CQtPathLabel::CQtPathLabel(QWidget* parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
}

void CQtPathLabel::SetFullText(const QString& text)
{
    m_full = text;
    Elide();
}

void CQtPathLabel::resizeEvent(QResizeEvent* event)
{
    // The base class goes first, so Elide measures the label in its new size.
    QLabel::resizeEvent(event);
    Elide();
}

void CQtPathLabel::changeEvent(QEvent* event)
{
    QLabel::changeEvent(event);
    // A new font changes every width, so the whole text is shortened afresh from m_full.
    if (event->type() == QEvent::FontChange) Elide();
}

void CQtPathLabel::Elide()
{
    // The label's indent applies on the side it aligns to; leave it on both to stay clear of the frame.
    const int gap = indent() < 0 ? fontMetrics().horizontalAdvance(QLatin1Char('x')) / 2 : indent();
    // For a framed label with contents 198 wide, no margin and a gap of 3, 192 pixels are left for
    // the text.
    const int room = contentsRect().width() - 2 * margin() - (frameWidth() > 0 ? 2 * gap : 0);
    const QString shown = fontMetrics().elidedText(m_full, Qt::ElideMiddle, room > 0 ? room : 0);
    setText(shown);
    // An empty tool tip removes the one left by an earlier, longer text.
    setToolTip(shown == m_full ? QString() : m_full);
}
