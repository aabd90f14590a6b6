// Each question crosses to the user-interface thread as one call; the answer comes back by value.
#include "ui/WindowReferenceLocator.h"

#include "ui/Messages.h"
#include "resources/ResourceIds.h"

// Brings two modal windows, an OK/Cancel question and a file chooser, before the user for a caller
// on another thread. Both methods hand a lambda to the window system's call queue and fold the
// outcome into a bool, so a call that was never served counts the same as a refusal.
bool CWindowReferenceLocator::ConfirmLocate()
{
    bool ok = false;
    const bool served = m_windows.UiThreadCalls().Call([&] {
        ok = ShowMessage(m_windows, res::kStrLocateQuestion, MessageButtons::OkCancel) == IDOK;
    });
    return served && ok;
}

OpenFileSettings CWindowReferenceLocator::ChooserSettings(const std::string& missingName)
{
    OpenFileSettings s;
    s.defaultExtension = "avi";
    s.initialName = missingName;
    s.filter = "Reference AVI Files (*.avi, *.0]|*.avi;*.0??||";
    s.fileMustExist = true;
    s.pathMustExist = true;
    return s;
}

// *path is written only on success; after a cancel or an unserved call it keeps its old value.
bool CWindowReferenceLocator::ChooseFile(const std::string& missingName, std::string* path)
{
    bool chosen = false;
    std::string result;
    const bool served = m_windows.UiThreadCalls().Call([&] {
        std::vector<std::string> paths;
        if (m_windows.OpenFile(nullptr, ChooserSettings(missingName), &paths) == DialogResult::Ok && !paths.empty()) {
            result = paths.front();
            chosen = true;
        }
    });
    if (!served || !chosen) return false;
    *path = result;
    return true;
}
