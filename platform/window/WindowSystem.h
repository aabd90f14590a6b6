// The window boundary: what dialog logic needs of a window toolkit, as abstract interfaces. A back end
// (Qt for the GUI, a terminal for the batch tool, an in-memory fake for tests) implements them; the
// dialog logic never sees the toolkit.
#pragma once

#include "platform/window/DialogTemplate.h"
#include "platform/window/RowList.h"
#include "platform/window/UiThreadCalls.h"

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

// The caption of every message box: the program's name as its window shows it.
inline constexpr const char* kMessageCaption = "Zelmar";

// What a back end reports to the dialog that owns a window. Called on the user-interface thread.
class IDialogEvents {
public:
    virtual ~IDialogEvents() = default;
    // A button, radio or check box was clicked (radios and check boxes with the Auto style have already
    // changed state); IDOK for Enter without a default button; IDCANCEL for Escape and the close box.
    virtual void Command(int id) = 0;
    // Files were dropped on a window with the AcceptFiles style: their full paths, in the toolkit's order.
    virtual void FilesDropped(const std::vector<std::string>& paths) = 0;
    // An entry added with AppendMenuItem was chosen.
    virtual void MenuCommand(int commandId) = 0;
};

// One window built from a template. Control operations on an id the template does not hold do nothing
// (text reads as "", state as false); a back end may record them as faults.
class IDialogView {
public:
    virtual ~IDialogView() = default;

    virtual const DialogTemplate& Template() const = 0;

    virtual void SetItemText(int id, const std::string& text) = 0;
    virtual std::string GetItemText(int id) const = 0;
    virtual void EnableItem(int id, bool enable) = 0;
    virtual bool IsItemEnabled(int id) const = 0;
    // A radio's or check box's state. Setting one does not touch the others; group rules live above.
    virtual void SetCheck(int id, bool checked) = 0;
    virtual bool IsChecked(int id) const = 0;

    virtual void SetProgressRange(int id, int low, int high) = 0;
    virtual void SetProgressStep(int id, int step) = 0;
    // Moves the bar; returns its previous position.
    virtual int SetProgressPos(int id, int pos) = 0;
    virtual int ProgressPos(int id) const = 0;

    virtual void SetTitle(const std::string& title) = 0;
    virtual std::string Title() const = 0;
    // The window as a whole: a disabled window takes no input.
    virtual void EnableWindow(bool enable) = 0;
    virtual bool IsWindowEnabled() const = 0;
    virtual void SetIcon(int iconId) = 0;
    // The window menu: where the toolkit has none, a context menu (and F1 for the last item).
    virtual void AppendMenuSeparator() = 0;
    virtual void AppendMenuItem(int commandId, const std::string& text) = 0;
    // Gives the control the keyboard focus, at once or when its window is next active; a missing or
    // disabled control, or one that takes no focus, leaves the focus where it is. A back end without a
    // keyboard has nothing to do.
    virtual void SetFocus(int /*id*/) {}

    // A row list's rows. SetListRows replaces them all, each with a blank picture in room's size; a click
    // on a row's check box changes it and reports Command(id). Rows are counted from 0; a row the list does
    // not hold is left alone (and reads as unchecked). A back end that draws no lists has nothing to do.
    virtual void SetListRows(int /*id*/, const std::vector<ListRow>& /*rows*/, RowPictureRoom /*room*/) {}
    // The row's picture, fitted into the room (a larger one is scaled down, keeping its shape).
    virtual void SetListPicture(int /*id*/, size_t /*row*/, const RowPicture& /*picture*/) {}
    virtual void SetListCheck(int /*id*/, size_t /*row*/, bool /*checked*/) {}
    virtual bool IsListChecked(int /*id*/, size_t /*row*/) const { return false; }
    virtual size_t ListRowCount(int /*id*/) const { return 0; }

    // Shows a modeless window (a template with the Visible style shows itself on creation).
    virtual void Show() = 0;
    // Runs the window modally: shows it, disables its owner, dispatches events until EndModal, enables
    // the owner again. Returns EndModal's result at once when EndModal came first.
    virtual int RunModal() = 0;
    virtual void EndModal(int result) = 0;
};

enum class DialogResult { Ok, Cancel, Failed };
enum class MessageButtons { Ok, OkCancel };

// Filters are written as "label|patterns|label|patterns||", patterns separated by ";".
struct OpenFileSettings {
    std::string defaultExtension;  // without the dot; added to a typed name that has none
    std::string initialName;
    // The folder the dialog opens on when initialName names none; "": the toolkit's choice.
    std::string initialDirectory;
    std::string filter;
    bool allowMultiSelect = false;
    bool fileMustExist = false;
    bool pathMustExist = false;
    bool hideReadOnly = false;
    bool keepCurrentDirectory = false;
    bool resizable = false;
    // Room for the selected names (each path and a terminator); a larger selection fails the dialog.
    // 0: no limit.
    size_t resultCapacity = 0;
};

struct SaveFileSettings {
    std::string defaultExtension;
    std::string initialName;
    std::string filter;
    bool confirmOverwrite = false;
    bool hideReadOnly = false;
    bool keepCurrentDirectory = false;
    bool pathMustExist = false;
    bool refuseReadOnly = false;  // a read-only file or one in a write-protected directory is refused
};

struct FolderBrowserSettings {
    std::string title;
    bool startAtTop = true;  // at the top of the name space, not at a given folder
    // With startAtTop false: the folder it opens on, when it exists.
    std::string initialFolder;
    bool newStyle = true;    // resizable, with folder creation
    bool editBox = false;    // a box for typing a name
    bool fileSystemOnly = true;
};

struct FileFilter {
    std::string label;
    std::vector<std::string> patterns;
};
// Splits a filter text into its label/patterns pairs; stops at the empty pair that ends it.
std::vector<FileFilter> ParseFileFilter(const std::string& filter);

class IWindowSystem {
public:
    virtual ~IWindowSystem() = default;

    // Builds a window from the template, hidden unless the template is Visible; nullptr on failure.
    // owner nullptr: the back end's active window, if any, owns it.
    virtual std::unique_ptr<IDialogView> CreateView(const DialogTemplate& dialog, IDialogEvents& events,
                                                    IDialogView* owner) = 0;

    // Dispatches the events pending now, and the queued cross-thread calls; never waits.
    virtual void PumpPendingEvents() = 0;

    // A modal box with the exclamation icon and the caption kMessageCaption. id is the text's string id,
    // for the record. Returns IDOK or IDCANCEL.
    virtual int MessageBox(IDialogView* owner, int id, const std::string& text, MessageButtons buttons) = 0;

    // Ok with the chosen full paths (one or more), Cancel, or Failed when the dialog failed by itself.
    virtual DialogResult OpenFile(IDialogView* owner, const OpenFileSettings& settings,
                                  std::vector<std::string>* paths) = 0;
    virtual DialogResult SaveFile(IDialogView* owner, const SaveFileSettings& settings, std::string* path) = 0;
    // True with a file-system folder; false on cancel or when the chosen item has no path.
    virtual bool BrowseForFolder(IDialogView* owner, const FolderBrowserSettings& settings, std::string* path) = 0;

    // How other threads reach the user-interface thread; served by PumpPendingEvents and modal loops.
    virtual CUiThreadCalls& UiThreadCalls() = 0;
};
