// Lookups over a dialog template shared by every back end, so radio groups and the default button
// behave the same in all of them.
#include "platform/window/DialogTemplate.h"

const ControlTemplate* FindControl(const DialogTemplate& dialog, int id)
{
    if (id == kNoControlId) return nullptr;
    for (const ControlTemplate& c : dialog.controls)
        if (c.id == id) return &c;
    return nullptr;
}

std::vector<int> RadioGroupOf(const DialogTemplate& dialog, int id)
{
    std::vector<int> group;
    bool found = false;
    for (const ControlTemplate& c : dialog.controls) {
        const bool radio = c.kind == ControlKind::RadioButton;
        if (!radio || (c.style & ControlStyle::Group) != 0) {
            if (found) break;
            group.clear();
        }
        if (!radio) continue;
        group.push_back(c.id);
        if (c.id == id && id != kNoControlId) found = true;
    }
    if (!found) group.clear();
    return group;
}

int DefaultButtonId(const DialogTemplate& dialog)
{
    for (const ControlTemplate& c : dialog.controls)
        if (c.kind == ControlKind::DefPushButton) return c.id;
    return IDOK;
}
