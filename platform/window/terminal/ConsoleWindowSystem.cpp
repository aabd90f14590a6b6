// Each message is one line, in the layout of the batch tool's messages, so that both programs' lines
// read alike and a multi-line text never leaves lines without the program's name in front.
#include "platform/window/terminal/ConsoleWindowSystem.h"

#include <utility>

CConsoleWindowSystem::CConsoleWindowSystem(std::FILE* out, std::string linePrefix)
    : m_output(out, false), m_linePrefix(std::move(linePrefix))
{
}

std::unique_ptr<IDialogView> CConsoleWindowSystem::CreateView(const DialogTemplate&, IDialogEvents&, IDialogView*)
{
    return nullptr;
}

int CConsoleWindowSystem::MessageBox(IDialogView*, int, const std::string& text, MessageButtons buttons)
{
    m_output.WriteLine(m_linePrefix + CTerminalOutput::OneLine(text));
    return buttons == MessageButtons::Ok ? IDOK : IDCANCEL;
}

DialogResult CConsoleWindowSystem::OpenFile(IDialogView*, const OpenFileSettings&, std::vector<std::string>*)
{
    return DialogResult::Cancel;
}

DialogResult CConsoleWindowSystem::SaveFile(IDialogView*, const SaveFileSettings&, std::string*)
{
    return DialogResult::Cancel;
}

bool CConsoleWindowSystem::BrowseForFolder(IDialogView*, const FolderBrowserSettings&, std::string*) { return false; }
