// What a conversion run needs of the progress window, so the engine can drive it without the dialogs.
#pragma once

#include <string>

class IProgressWindow {
public:
    virtual ~IProgressWindow() = default;
    // Dispatches pending events, moves the bar; returns the previous position.
    virtual int SetPercent(int percent) = 0;
    // Dispatches pending events; true once per Cancel, which it clears.
    virtual bool TakeCancel() = 0;
    // controlId: one of the time texts, res::kElapsedText, res::kTotalText, res::kRemainingText.
    virtual void SetItemText(int controlId, const std::string& text) = 0;
};
