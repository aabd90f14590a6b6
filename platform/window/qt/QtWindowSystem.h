// The Qt 6 Widgets back end of the window boundary: windows from templates, message boxes, file
// dialogs and the folder browser, and the user-interface thread's service of cross-thread calls.
#pragma once

#include "platform/window/ViewRegistry.h"
#include "platform/window/WindowSystem.h"

#include <QFont>
#include <QIcon>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class CQtDialogView;
class QDialog;
class QObject;
class QTranslator;
class QWidget;

class CQtWindowSystem final : public IWindowSystem {
public:
    // A QApplication exists; its thread becomes the user-interface thread.
    CQtWindowSystem();
    // Views must be gone before the system. Threads still waiting for a call are released unserved.
    ~CQtWindowSystem() override;
    CQtWindowSystem(const CQtWindowSystem&) = delete;
    CQtWindowSystem& operator=(const CQtWindowSystem&) = delete;

    // nullptr without a QApplication or off its thread.
    std::unique_ptr<IDialogView> CreateView(const DialogTemplate& dialog, IDialogEvents& events,
                                            IDialogView* owner) override;
    void PumpPendingEvents() override;
    int MessageBox(IDialogView* owner, int id, const std::string& text, MessageButtons buttons) override;
    DialogResult OpenFile(IDialogView* owner, const OpenFileSettings& settings,
                          std::vector<std::string>* paths) override;
    DialogResult SaveFile(IDialogView* owner, const SaveFileSettings& settings, std::string* path) override;
    bool BrowseForFolder(IDialogView* owner, const FolderBrowserSettings& settings, std::string* path) override;
    CUiThreadCalls& UiThreadCalls() override { return m_calls; }

    // Qt's own texts (standard buttons, file dialogs) in the language ("ja"), where Qt's translations are
    // installed; false when there are none for it, and Qt keeps its English texts. Qt's own windows
    // (message boxes, file dialogs) show Japanese in the Japanese face the templates' windows get.
    bool UseToolkitLanguage(const std::string& language);

    // The icon of a resource number (res::kAppIcon is the application's); a null icon for any other.
    static QIcon IconResource(int iconId);
    // Qt's name filters ("label (patterns)") for a "label|patterns||" filter text.
    static QStringList NameFilters(const std::string& filter);

    // Called with each message box and file dialog once it is set up, just before its modal run: where a
    // test or a scripted run answers it (for instance by queueing a click for the running dialog).
    void SetModalHook(std::function<void(QDialog&)> hook) { m_modalHook = std::move(hook); }

    // The newest visible window; nullptr when none.
    CQtDialogView* Active() const { return m_views.Active(); }
    const std::vector<CQtDialogView*>& Views() const { return m_views.Views(); }

private:
    friend class CQtDialogView;
    void Register(CQtDialogView* view) { m_views.Register(view); }
    void Unregister(CQtDialogView* view);

    // The window a box or file dialog belongs to: the owner's, else the active one's.
    QWidget* ParentFor(IDialogView* owner) const;
    int RunModalDialog(QDialog& dialog);
    // A refusal from inside a file dialog, shown over it; the dialog then runs again.
    void Refuse(QDialog& over, const QString& text);

    CUiThreadCalls m_calls;
    // Wake-up events carry weak copies, so one arriving after the system is gone serves nothing.
    std::shared_ptr<CUiThreadCalls*> m_wakeTarget;
    std::unique_ptr<QObject> m_inputFilter;
    std::unique_ptr<QTranslator> m_translator;
    std::optional<QFont> m_toolkitFont;  // the application's font before a language changed it
    std::function<void(QDialog&)> m_modalHook;
    CViewRegistry<CQtDialogView> m_views;
};
