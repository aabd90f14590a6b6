// The control widgets that need more than Qt's own: a path line that shortens long paths in their
// middle, and radios and check boxes whose click follows the template's rule instead of Qt's. Also the
// text conversions between the boundary's byte strings and Qt's texts.
#pragma once

#include <QCheckBox>
#include <QLabel>
#include <QRadioButton>
#include <QString>

#include <functional>
#include <string>

// UTF-8 bytes to a Qt text.
QString ToQtText(const std::string& text);
// The same with "\r\n" line breaks as Qt's "\n".
QString ToQtLines(const std::string& text);
// A path from Qt (a file dialog, a dropped URL) as the file system's bytes.
std::string FromQtPath(const QString& path);
// "&x" marks a mnemonic and "&&" is a literal "&": the text as a label without mnemonics shows it.
QString WithoutMnemonics(const QString& text);

// A single-line static whose text is elided in the middle to fit, again on every resize and font change.
// The whole text stays available (and is the tool tip while it is shortened).
class CQtPathLabel final : public QLabel {
public:
    explicit CQtPathLabel(QWidget* parent);
    void SetFullText(const QString& text);
    const QString& FullText() const { return m_full; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void Elide();

    QString m_full;
};

// A radio button or check box whose change of state on a click is decided by its owner: a template's
// Auto style changes the state, a plain one leaves it for the dialog logic.
template <typename Base>
class CQtRuleButton final : public Base {
public:
    CQtRuleButton(QWidget* parent, std::function<void()> onClickState) : Base(parent), m_onClickState(std::move(onClickState))
    {
    }

protected:
    // Qt calls this on a click, before it reports the click.
    void nextCheckState() override
    {
        if (m_onClickState) m_onClickState();
    }
    // The whole control takes the click, not only its mark and text.
    bool hitButton(const QPoint& pos) const override { return this->rect().contains(pos); }

private:
    std::function<void()> m_onClickState;
};

using CQtRadioButton = CQtRuleButton<QRadioButton>;
using CQtCheckBox = CQtRuleButton<QCheckBox>;
