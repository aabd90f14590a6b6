// A dialog as data: its size in dialog units, font, title and style, and its controls in tab order.
// Back ends build their windows from this; the dialog logic addresses controls by id.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Ids the dialogs share: the OK and Cancel commands, and the id of controls nobody addresses.
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int kNoControlId = -1;

// RowList: rows of a picture, a check box and texts in columns (platform/window/RowList.h); its text is
// the column headings, separated by "\t".
enum class ControlKind {
    Static,
    Icon,
    Edit,
    PushButton,
    DefPushButton,
    RadioButton,
    CheckBox,
    GroupBox,
    ProgressBar,
    RowList
};

namespace ControlStyle {
constexpr uint32_t TabStop = 1u << 0;
constexpr uint32_t Group = 1u << 1;         // starts a new group (of radios, or for the keyboard)
constexpr uint32_t Sunken = 1u << 2;
constexpr uint32_t NoPrefix = 1u << 3;      // "&" is shown as itself, not as a mnemonic
constexpr uint32_t PathEllipsis = 1u << 4;  // a long path is shortened with "..." in its middle
constexpr uint32_t MultiLine = 1u << 5;
constexpr uint32_t ReadOnly = 1u << 6;
constexpr uint32_t VScroll = 1u << 7;
constexpr uint32_t Auto = 1u << 8;  // a radio or check box changes its own state when clicked
constexpr uint32_t CenterH = 1u << 9;
constexpr uint32_t CenterV = 1u << 10;
constexpr uint32_t Left = 1u << 11;
constexpr uint32_t Border = 1u << 12;
}  // namespace ControlStyle

namespace DialogStyle {
constexpr uint32_t Popup = 1u << 0;
constexpr uint32_t Visible = 1u << 1;  // shown as soon as it is created
constexpr uint32_t Caption = 1u << 2;
constexpr uint32_t SysMenu = 1u << 3;  // has the window menu (offered as a context menu where none exists)
constexpr uint32_t ModalFrame = 1u << 4;
constexpr uint32_t AcceptFiles = 1u << 5;  // files may be dropped on it
constexpr uint32_t AppWindow = 1u << 6;    // shown on the task bar
}  // namespace DialogStyle

struct ControlTemplate {
    int id = kNoControlId;
    ControlKind kind = ControlKind::Static;
    const char* text = "";  // for an Icon control: its icon resource number, in decimal
    uint32_t style = 0;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

struct DialogTemplate {
    int id = 0;
    const char* title = "";
    const char* fontName = "";
    int fontPoints = 0;
    int width = 0;
    int height = 0;
    uint32_t style = 0;
    std::vector<ControlTemplate> controls;
};

// The control with that id, or nullptr (also for kNoControlId).
const ControlTemplate* FindControl(const DialogTemplate& dialog, int id);

// The ids of the radio group that holds id, in template order: a run of consecutive radio buttons,
// broken by any other control or by a radio with the Group style. Empty when id is no radio.
std::vector<int> RadioGroupOf(const DialogTemplate& dialog, int id);

// The id Enter activates: the default push button, else IDOK.
int DefaultButtonId(const DialogTemplate& dialog);
