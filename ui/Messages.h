// Message boxes by string id: the text in the user's language, filled as printf fills one "%s".
#pragma once

#include "platform/window/WindowSystem.h"

#include <string>

int ShowMessage(IWindowSystem& windows, int id, MessageButtons buttons = MessageButtons::Ok);
int ShowMessage(IWindowSystem& windows, int id, const std::string& arg, MessageButtons buttons = MessageButtons::Ok);
