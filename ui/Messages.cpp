// Messages without an owner window are owned by the back end's active window.
#include "ui/Messages.h"

#include "resources/StringTable.h"

int ShowMessage(IWindowSystem& windows, int id, MessageButtons buttons)
{
    return windows.MessageBox(nullptr, id, LoadString(id), buttons);
}

int ShowMessage(IWindowSystem& windows, int id, const std::string& arg, MessageButtons buttons)
{
    return windows.MessageBox(nullptr, id, FormatString(id, arg), buttons);
}
