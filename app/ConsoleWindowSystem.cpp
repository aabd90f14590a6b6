// Each message is one block of lines prefixed with the program's name.
#include "app/ConsoleWindowSystem.h"

std::string CConsoleWindowSystem::ToLines(const std::string& text)
{
    std::string lines;
    for (size_t i = 0; i < text.size(); ++i) {
        // Drops a '\r' only when a '\n' follows, so "a\r\nb" becomes "a\nb"; a lone '\r', even as
        // the last character, stays.
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        lines += text[i];
    }
    return lines;
}

std::unique_ptr<IDialogView> CConsoleWindowSystem::CreateView(const DialogTemplate&, IDialogEvents&, IDialogView*)
{
    return nullptr;
}

int CConsoleWindowSystem::MessageBox(IDialogView*, int, const std::string& text, MessageButtons buttons)
{
    // Trailing line breaks are stripped because the format adds its own; an empty text still
    // prints the prefix.
    std::string lines = ToLines(text);
    while (!lines.empty() && lines.back() == '\n') lines.pop_back();
    std::fprintf(m_out, "zelmar: %s\n", lines.c_str());
    std::fflush(m_out);
    // Any button set other than Ok counts as a question, so nothing is agreed to unasked.
    return buttons == MessageButtons::Ok ? IDOK : IDCANCEL;
}

DialogResult CConsoleWindowSystem::OpenFile(IDialogView*, const OpenFileSettings&, std::vector<std::string>*)
{
    // The caller's path list is left untouched.
    return DialogResult::Cancel;
}

DialogResult CConsoleWindowSystem::SaveFile(IDialogView*, const SaveFileSettings&, std::string*)
{
    return DialogResult::Cancel;
}

bool CConsoleWindowSystem::BrowseForFolder(IDialogView*, const FolderBrowserSettings&, std::string*) { return false; }
