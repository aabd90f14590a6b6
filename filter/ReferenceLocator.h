// How the converter asks the user for a moved segment file: the question, then a file chooser.
// Called on the streaming thread; the window side answers from the user-interface thread.
#pragma once

#include <string>

class IReferenceLocator {
public:
    virtual ~IReferenceLocator() = default;
    // Shows question kStrLocateQuestion (OK / Cancel); true for OK.
    virtual bool ConfirmLocate() = 0;
    // The open-file dialog for the missing file: default extension "avi", initial name missingName, the
    // filter "Reference AVI Files (*.avi, *.0]|*.avi;*.0??||", an existing file required. True with its path.
    virtual bool ChooseFile(const std::string& missingName, std::string* path) = 0;
};
