// The back end of a `zelmar` built without Qt 6: it can show no window, so a refused command line still
// gets its message on stderr; questions are answered Cancel and file dialogs are cancelled.
#pragma once

#include "platform/window/WindowSystem.h"

#include <cstdio>

class CConsoleWindowSystem final : public IWindowSystem {
public:
    explicit CConsoleWindowSystem(std::FILE* out = stderr) : m_out(out) {}

    std::unique_ptr<IDialogView> CreateView(const DialogTemplate& dialog, IDialogEvents& events,
                                            IDialogView* owner) override;
    void PumpPendingEvents() override { m_calls.ServePending(); }
    int MessageBox(IDialogView* owner, int id, const std::string& text, MessageButtons buttons) override;
    DialogResult OpenFile(IDialogView* owner, const OpenFileSettings& settings,
                          std::vector<std::string>* paths) override;
    DialogResult SaveFile(IDialogView* owner, const SaveFileSettings& settings, std::string* path) override;
    bool BrowseForFolder(IDialogView* owner, const FolderBrowserSettings& settings, std::string* path) override;
    CUiThreadCalls& UiThreadCalls() override { return m_calls; }

    // "\r\n" line breaks of message texts as terminal lines.
    static std::string ToLines(const std::string& text);

private:
    std::FILE* m_out;
    CUiThreadCalls m_calls;
};
