// The Qt window system. Cross-thread calls are served by every pump and, through a posted wake-up,
// by whatever Qt event loop the user-interface thread sits in (a modal run, a message box, a file
// dialog); a disabled window is one whose input is swallowed here.
#include "platform/window/qt/QtWindowSystem.h"

#include "platform/window/qt/DialogUnits.h"
#include "platform/window/qt/QtControls.h"
#include "platform/window/qt/QtDialogView.h"

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSpacerItem>
#include <QStyle>
#include <QTranslator>

#include <algorithm>

namespace {

// The resource number the templates give the application icon.
constexpr int kApplicationIcon = 128;

// Swallows the user's input to windows that are disabled, leaving their look and their controls' own
// enabled state alone (Qt's own disabling would also disable every window they own).
class CInputFilter final : public QObject {
public:
    // Installed on the application object, this sees each event before its receiver does, and
    // returning true drops it. The switch comes first because painting, timers and the like pass
    // through here too and must reach even a blocked window.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
        case QEvent::Wheel:
        case QEvent::ContextMenu:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::Drop:
            break;
        default:
            return false;
        }
        // Input that Qt first hands to a native window object passes here, and is judged when it
        // is delivered to a widget.
        if (!watched->isWidgetType()) return false;
        // window() climbs to the top-level widget, so a click on a button deep in a dialog is
        // judged by that dialog's flag. A message box or file dialog is a window of its own, the
        // cast gives nullptr for it, and it stays usable over a blocked owner.
        auto* window = dynamic_cast<CQtDialogWindow*>(static_cast<QWidget*>(watched)->window());
        return window && window->InputBlocked();
    }
};

// Paths go through Qt's file name decoding, while labels and titles use ToQtText; keep the two
// apart.
QString ToQtPath(const std::string& path) { return QFile::decodeName(QByteArray::fromStdString(path)); }

// Widens a message box so that its detail lines (file names, mostly) each stay on one line, as far as
// three fifths of the screen allow: the box's own width rule would break a long path at its spaces.
void KeepLinesWhole(QMessageBox& box, const QString& details)
{
    int longest = 0;
    const QFontMetrics metrics(box.font());
    for (const QString& line : details.split(QLatin1Char('\n')))
        longest = std::max(longest, metrics.horizontalAdvance(line));
    const QScreen* screen = box.screen() ? box.screen() : QGuiApplication::primaryScreen();
    const int most = screen ? screen->availableGeometry().width() * 3 / 5 : longest;
    // The icon's column and the margins and spacing around the texts come on top of the text itself.
    const int chrome = box.iconPixmap().width() + 6 * box.style()->pixelMetric(QStyle::PM_LayoutHorizontalSpacing);
    auto* grid = qobject_cast<QGridLayout*>(box.layout());
    if (!grid) return;
    grid->addItem(new QSpacerItem(std::min(longest + chrome, most), 0, QSizePolicy::Minimum, QSizePolicy::Fixed),
                  grid->rowCount(), 0, 1, grid->columnCount());
}

// A message whose first line is a sentence of its own and the lines under it what it is about (files,
// the system's reason) shows them apart, the way desktops set a message above its details; a first line
// that runs on into the next ("The file\n%s\ncould not be deleted") keeps the text whole.
std::pair<QString, QString> MessageAndDetails(const QString& text)
{
    const qsizetype end = text.indexOf(QLatin1Char('\n'));
    if (end < 0) return {text, {}};
    const QString first = text.left(end).trimmed();
    static const QString kSentenceEnds = QStringLiteral(".:?!\u3002\uFF1A\uFF1F\uFF01");
    if (first.isEmpty() || !kSentenceEnds.contains(first.back())) return {text, {}};
    QString details = text.mid(end + 1);
    while (details.startsWith(QLatin1Char('\n'))) details.remove(0, 1);
    while (details.endsWith(QLatin1Char('\n'))) details.chop(1);
    if (details.isEmpty()) return {first, {}};
    return {first, details};
}

// The folder and file the dialog opens on: a name with a folder part opens that folder, else the
// initial directory, when it is one.
void SelectInitialName(QFileDialog& dialog, const std::string& initialName, const std::string& initialDirectory)
{
    const QString name = ToQtPath(initialName);
    const QFileInfo info(name);
    if (name.contains(QLatin1Char('/')))
        dialog.setDirectory(info.absolutePath());
    else if (!initialDirectory.empty() && QFileInfo(ToQtPath(initialDirectory)).isDir())
        dialog.setDirectory(ToQtPath(initialDirectory));
    if (!initialName.empty()) dialog.selectFile(info.fileName());
}

void SetUpFileDialog(QFileDialog& dialog, const std::string& filter, const std::string& defaultExtension,
                     const std::string& initialName, const std::string& initialDirectory = {})
{
    // The process's current directory is never changed by Qt's dialogs, whatever the settings ask.
    const QStringList filters = CQtWindowSystem::NameFilters(filter);
    if (!filters.isEmpty()) dialog.setNameFilters(filters);
    if (!defaultExtension.empty()) dialog.setDefaultSuffix(ToQtText(defaultExtension));
    SelectInitialName(dialog, initialName, initialDirectory);
}

}  // namespace

CQtWindowSystem::CQtWindowSystem()
    : m_wakeTarget(std::make_shared<CUiThreadCalls*>(&m_calls)), m_inputFilter(std::make_unique<CInputFilter>()),
      m_views(&CQtDialogView::m_owner,
              [](const CQtDialogView& view) { return view.Window() && view.Window()->isVisible(); })
{
    // Windows hide and show across a run; none of that may end the program's event loops.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    if (QCoreApplication* app = QCoreApplication::instance()) app->installEventFilter(m_inputFilter.get());
    std::weak_ptr<CUiThreadCalls*> target = m_wakeTarget;
    m_calls.SetWakeUp([target] {
        QCoreApplication* app = QCoreApplication::instance();
        if (!app) return;
        QMetaObject::invokeMethod(
            app,
            [target] {
                if (std::shared_ptr<CUiThreadCalls*> calls = target.lock()) (*calls)->ServePending();
            },
            Qt::QueuedConnection);
    });
}

CQtWindowSystem::~CQtWindowSystem()
{
    // The order matters: first no new wake-ups are posted, then the waiting threads are released,
    // then the target expires so that wake-ups already queued find nothing to lock.
    m_calls.SetWakeUp({});
    m_calls.Close();
    m_wakeTarget.reset();
    if (QCoreApplication* app = QCoreApplication::instance()) {
        if (m_translator) QCoreApplication::removeTranslator(m_translator.get());
        // A saved font exists only if UseToolkitLanguage ran; otherwise the application's font was
        // never touched here.
        if (m_toolkitFont) QApplication::setFont(*m_toolkitFont);
        app->removeEventFilter(m_inputFilter.get());
        // Windows whose deletion waited for their own handlers to return go now.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

bool CQtWindowSystem::UseToolkitLanguage(const std::string& language)
{
    // Saved on the first call only. A later call would otherwise take the font set for an earlier
    // language as the original, and the destructor would restore the wrong one.
    if (!m_toolkitFont) m_toolkitFont = QApplication::font();
    QFont font = *m_toolkitFont;
    // A prefix test, so "ja" and "ja_JP" both match. The Japanese face goes first and the original
    // family stays behind it as the fallback.
    if (language.rfind("ja", 0) == 0)
        if (const QString face = JapaneseFace(); !face.isEmpty()) font.setFamilies({face, font.family()});
    QApplication::setFont(font);
    // The previous language goes before the new one is tried, so a failed load leaves Qt's
    // built-in English texts, not the earlier translation. The font set above stays either way.
    if (m_translator) QCoreApplication::removeTranslator(m_translator.get());
    m_translator = std::make_unique<QTranslator>();
    if (!m_translator->load(QLocale(ToQtText(language)), QStringLiteral("qtbase"), QStringLiteral("_"),
                            QLibraryInfo::path(QLibraryInfo::TranslationsPath)) ||
        !QCoreApplication::installTranslator(m_translator.get())) {
        m_translator.reset();
        return false;
    }
    return true;
}

std::unique_ptr<IDialogView> CQtWindowSystem::CreateView(const DialogTemplate& dialog, IDialogEvents& events,
                                                         IDialogView* owner)
{
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()) || !m_calls.OnUiThread()) return nullptr;
    return std::make_unique<CQtDialogView>(*this, dialog, events, m_views.OwnerFor(owner));
}

void CQtWindowSystem::Unregister(CQtDialogView* view) { m_views.Unregister(view); }

void CQtWindowSystem::PumpPendingEvents()
{
    // Waiting cross-thread calls are served first, then the Qt events that are pending; with none
    // pending it returns without waiting.
    m_calls.ServePending();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

QWidget* CQtWindowSystem::ParentFor(IDialogView* owner) const
{
    CQtDialogView* view = m_views.OwnerFor(owner);
    if (view && view->Window()) return view->Window();
    return QApplication::activeWindow();
}

int CQtWindowSystem::RunModalDialog(QDialog& dialog)
{
    // The hook runs before exec() blocks, so it must queue its answer. A file dialog shown again
    // after a refusal passes through here again, and so does the refusal box itself.
    if (m_modalHook) m_modalHook(dialog);
    return dialog.exec();
}

void CQtWindowSystem::Refuse(QDialog& over, const QString& text)
{
    QMessageBox box(QMessageBox::Warning, over.windowTitle(), text, QMessageBox::Ok, &over);
    // Plain text keeps Qt from reading a path that contains something like "<b>" as markup.
    box.setTextFormat(Qt::PlainText);
    RunModalDialog(box);
}

int CQtWindowSystem::MessageBox(IDialogView* owner, int /*id*/, const std::string& text, MessageButtons buttons)
{
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return IDCANCEL;
    const bool askCancel = buttons == MessageButtons::OkCancel;
    const auto [message, details] = MessageAndDetails(ToQtLines(text));
    QMessageBox box(QMessageBox::Warning, QString::fromUtf8(kMessageCaption), message,
                    askCancel ? QMessageBox::Ok | QMessageBox::Cancel : QMessageBox::Ok, ParentFor(owner));
    box.setTextFormat(Qt::PlainText);
    if (!details.isEmpty()) {
        box.setInformativeText(details);
        KeepLinesWhole(box, details);
    }
    box.setDefaultButton(QMessageBox::Ok);
    box.setEscapeButton(askCancel ? QMessageBox::Cancel : QMessageBox::Ok);
    RunModalDialog(box);
    // A box with OK alone answers OK however it is closed.
    if (!askCancel) return IDOK;
    return box.clickedButton() == box.button(QMessageBox::Ok) ? IDOK : IDCANCEL;
}

DialogResult CQtWindowSystem::OpenFile(IDialogView* owner, const OpenFileSettings& settings,
                                       std::vector<std::string>* paths)
{
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return DialogResult::Failed;
    QFileDialog dialog(ParentFor(owner));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    if (settings.allowMultiSelect)
        dialog.setFileMode(QFileDialog::ExistingFiles);
    else
        dialog.setFileMode(settings.fileMustExist ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    SetUpFileDialog(dialog, settings.filter, settings.defaultExtension, settings.initialName,
                    settings.initialDirectory);
    for (;;) {
        if (RunModalDialog(dialog) != QDialog::Accepted) return DialogResult::Cancel;
        const QStringList chosen = dialog.selectedFiles();
        if (chosen.isEmpty()) return DialogResult::Cancel;
        if (!settings.allowMultiSelect && chosen.size() > 1) return DialogResult::Failed;
        const auto missingFolder = std::find_if(chosen.begin(), chosen.end(), [](const QString& p) {
            return !QFileInfo(QFileInfo(p).absolutePath()).isDir();
        });
        if (settings.pathMustExist && missingFolder != chosen.end()) {
            Refuse(dialog, QFileDialog::tr("%1\nThe folder does not exist.").arg(*missingFolder));
            continue;
        }
        std::vector<std::string> result;
        size_t needed = 1;  // the list's terminator
        for (const QString& p : chosen) {
            result.push_back(FromQtPath(p));
            needed += result.back().size() + 1;
        }
        if (settings.resultCapacity != 0 && needed > settings.resultCapacity) return DialogResult::Failed;
        *paths = std::move(result);
        return DialogResult::Ok;
    }
}

DialogResult CQtWindowSystem::SaveFile(IDialogView* owner, const SaveFileSettings& settings, std::string* path)
{
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return DialogResult::Failed;
    QFileDialog dialog(ParentFor(owner));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // Qt asks before overwriting by default and the option switches that off, hence the negation.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, !settings.confirmOverwrite);
    SetUpFileDialog(dialog, settings.filter, settings.defaultExtension, settings.initialName);
    for (;;) {
        if (RunModalDialog(dialog) != QDialog::Accepted) return DialogResult::Cancel;
        // value(0) gives an empty string for an empty list, which the next line treats as a
        // cancel.
        const QString chosen = dialog.selectedFiles().value(0);
        if (chosen.isEmpty()) return DialogResult::Cancel;
        const QFileInfo file(chosen);
        const QFileInfo folder(file.absolutePath());
        if (settings.pathMustExist && !folder.isDir()) {
            Refuse(dialog, QFileDialog::tr("%1\nThe folder does not exist.").arg(chosen));
            continue;
        }
        // An existing file must be writable, and so must its folder, even when the file itself is.
        // A folder that does not exist counts as not writable, so it is refused here even with
        // pathMustExist off.
        if (settings.refuseReadOnly && ((file.exists() && !file.isWritable()) || !folder.isWritable())) {
            Refuse(dialog, QFileDialog::tr("%1\nThe file is read-only or its folder is write-protected.\n"
                                           "Choose another name.")
                               .arg(chosen));
            continue;
        }
        *path = FromQtPath(chosen);
        return DialogResult::Ok;
    }
}

bool CQtWindowSystem::BrowseForFolder(IDialogView* owner, const FolderBrowserSettings& settings, std::string* path)
{
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return false;
    QFileDialog dialog(ParentFor(owner), ToQtText(settings.title));
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    // Only the new-style browser creates folders.
    dialog.setOption(QFileDialog::ReadOnly, !settings.newStyle);
    // The top of the user's name space here is the home folder; the sidebar reaches the rest.
    const QString given = ToQtPath(settings.initialFolder);
    if (settings.startAtTop)
        dialog.setDirectory(QDir::homePath());
    else
        dialog.setDirectory(!given.isEmpty() && QFileInfo(given).isDir() ? given : QDir::currentPath());
    if (RunModalDialog(dialog) != QDialog::Accepted) return false;
    const QString chosen = dialog.selectedFiles().value(0);
    const QFileInfo info(chosen);
    if (chosen.isEmpty() || (settings.fileSystemOnly && !info.isDir())) return false;
    *path = FromQtPath(info.absoluteFilePath());
    return true;
}

QIcon CQtWindowSystem::IconResource(int iconId)
{
    if (iconId != kApplicationIcon) return {};
    QIcon icon;
    // Each size is registered as its own image, so Qt can pick the nearest one instead of scaling
    // a single picture.
    for (int size : {16, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/zelmar/icons/zelmar-%1.png").arg(size), QSize(size, size));
    return icon;
}

QStringList CQtWindowSystem::NameFilters(const std::string& filter)
{
    QStringList result;
    for (const FileFilter& f : ParseFileFilter(filter)) {
        QStringList patterns;
        for (const std::string& p : f.patterns) patterns.push_back(ToQtText(p));
        QString label = ToQtText(f.label);
        // Qt reads the patterns from the last parentheses, separated by spaces: a label that ends with its
        // patterns separated otherwise ("(*.avi;*.dv)") ends with Qt's form of them instead.
        const QString tail = QLatin1Char('(') + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
        const QString semicolons = QLatin1Char('(') + patterns.join(QLatin1Char(';')) + QLatin1Char(')');
        if (label.endsWith(semicolons)) label.chop(semicolons.size());
        if (!label.endsWith(tail)) label = label.trimmed() + QLatin1Char(' ') + tail;
        result.push_back(label);
    }
    return result;
}
