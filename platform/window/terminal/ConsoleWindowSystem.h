// The back end of a window program that has no toolkit (`zelmar` built without Qt 6): it can show no
// window, so a refused command line still gets its message on stderr; questions are answered Cancel and
// file dialogs are cancelled.
#pragma once

#include "platform/window/WindowSystem.h"
#include "platform/window/terminal/TerminalOutput.h"

#include <cstdio>
#include <string>

class CConsoleWindowSystem final : public IWindowSystem {
public:
    // out outlives the object. linePrefix goes before every message line, e.g. "zelmar: ".
    CConsoleWindowSystem(std::FILE* out, std::string linePrefix);

    // No window can be built: always nullptr.
    std::unique_ptr<IDialogView> CreateView(const DialogTemplate& dialog, IDialogEvents& events,
                                            IDialogView* owner) override;
    void PumpPendingEvents() override { m_calls.ServePending(); }
    // The text as one line, as the batch tool writes its messages; IDOK for an OK box, else IDCANCEL.
    int MessageBox(IDialogView* owner, int id, const std::string& text, MessageButtons buttons) override;
    DialogResult OpenFile(IDialogView* owner, const OpenFileSettings& settings,
                          std::vector<std::string>* paths) override;
    DialogResult SaveFile(IDialogView* owner, const SaveFileSettings& settings, std::string* path) override;
    bool BrowseForFolder(IDialogView* owner, const FolderBrowserSettings& settings, std::string* path) override;
    CUiThreadCalls& UiThreadCalls() override { return m_calls; }

private:
    CTerminalOutput m_output;
    std::string m_linePrefix;
    CUiThreadCalls m_calls;
};
