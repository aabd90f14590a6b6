// The converter's question about a moved segment file, asked on the user-interface thread: the
// streaming thread waits while the window system shows question kStrLocateQuestion and the file chooser.
#pragma once

#include "filter/ReferenceLocator.h"
#include "platform/window/WindowSystem.h"

class CWindowReferenceLocator final : public IReferenceLocator {
public:
    // The window system outlives the locator.
    explicit CWindowReferenceLocator(IWindowSystem& windows) : m_windows(windows) {}

    // False also when the user-interface thread no longer serves calls.
    bool ConfirmLocate() override;
    bool ChooseFile(const std::string& missingName, std::string* path) override;

    // The chooser's settings for a missing file.
    static OpenFileSettings ChooserSettings(const std::string& missingName);

private:
    IWindowSystem& m_windows;
};
