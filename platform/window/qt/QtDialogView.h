// A window built from a template with Qt widgets: controls at their converted positions, the template's
// texts, keyboard and mouse routed to the dialog's handlers as the boundary describes them.
#pragma once

#include "platform/window/WindowSystem.h"
#include "platform/window/qt/DialogLayout.h"
#include "platform/window/qt/DialogUnits.h"

#include <QDialog>
#include <QFont>
#include <QMargins>
#include <QPointer>
#include <QSize>

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

class CQtDialogView;
class CQtWindowSystem;
class QEventLoop;
class QMimeData;
class QScreen;
class QScrollArea;

// The top-level widget of a view. It outlives its view while one of its own reports is running (it is
// then deleted later), so a handler may destroy its window from inside a click.
class CQtDialogWindow final : public QDialog {
public:
    CQtDialogWindow(CQtDialogView& view, QWidget* parent, Qt::WindowFlags flags);

    // Runs fn on the view unless the view is gone; fn may destroy the view.
    void Report(const std::function<void(CQtDialogView&)>& fn);
    // The same once the current event has been handled (drops and menu entries: the toolkit finishes
    // the gesture before a handler runs a modal loop).
    void ReportLater(std::function<void(CQtDialogView&)> fn);
    void Detach() { m_view = nullptr; }
    bool Reporting() const { return m_depth > 0; }

    // A disabled window keeps its look but takes no input (its controls keep their own enabled state).
    void SetInputBlocked(bool blocked) { m_inputBlocked = blocked; }
    bool InputBlocked() const { return m_inputBlocked; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    // Anything that would reject the dialog is the cancel command instead; the window stays.
    void reject() override;

private:
    bool TakesDrop(const QMimeData* data) const;

    CQtDialogView* m_view;
    int m_depth = 0;
    bool m_inputBlocked = false;
};

class CQtDialogView final : public IDialogView {
public:
    // owner nullptr: no owner. The template, events and system outlive the view.
    CQtDialogView(CQtWindowSystem& system, const DialogTemplate& dialog, IDialogEvents& events, CQtDialogView* owner);
    ~CQtDialogView() override;
    CQtDialogView(const CQtDialogView&) = delete;
    CQtDialogView& operator=(const CQtDialogView&) = delete;

    const DialogTemplate& Template() const override { return m_template; }
    void SetItemText(int id, const std::string& text) override;
    std::string GetItemText(int id) const override;
    void EnableItem(int id, bool enable) override;
    bool IsItemEnabled(int id) const override;
    void SetCheck(int id, bool checked) override;
    bool IsChecked(int id) const override;
    void SetProgressRange(int id, int low, int high) override;
    void SetProgressStep(int id, int step) override;
    int SetProgressPos(int id, int pos) override;
    int ProgressPos(int id) const override;
    void SetTitle(const std::string& title) override;
    std::string Title() const override { return m_title; }
    void EnableWindow(bool enable) override;
    bool IsWindowEnabled() const override { return m_enabled; }
    void SetIcon(int iconId) override;
    void AppendMenuSeparator() override { m_menu.emplace_back(0, std::string()); }
    void AppendMenuItem(int commandId, const std::string& text) override { m_menu.emplace_back(commandId, text); }
    void SetFocus(int id) override;
    void SetListRows(int id, const std::vector<ListRow>& rows, RowPictureRoom room) override;
    void SetListPicture(int id, size_t row, const RowPicture& picture) override;
    void SetListCheck(int id, size_t row, bool checked) override;
    bool IsListChecked(int id, size_t row) const override;
    size_t ListRowCount(int id) const override;
    void Show() override;
    int RunModal() override;
    void EndModal(int result) override;

    // The widgets, for the back end, tests and screenshots. Control: nullptr for an id the template lacks.
    QDialog* Window() const { return m_window; }
    QWidget* Control(int id) const;
    // Every control's widget in template order (controls without an id too).
    std::vector<QWidget*> Widgets() const;
    const DialogBaseUnits& BaseUnits() const { return m_base; }
    // The part of the window that shows the controls: it scrolls only when the window could not be made
    // small enough for the screen.
    QScrollArea* ScrollArea() const { return m_scroll; }
    // How far the template's font (and so its dialog units) was scaled down to fit the screen; 1 when not.
    double FontScale() const { return m_scale; }
    CQtDialogView* Owner() const { return m_owner; }
    bool IsModal() const { return m_loop != nullptr; }
    int Icon() const { return m_icon; }
    // The window menu; a separator is {0, ""}.
    const std::vector<std::pair<int, std::string>>& Menu() const { return m_menu; }

private:
    struct Item {
        const ControlTemplate* control = nullptr;
        QWidget* widget = nullptr;  // owned by the window
        std::string text;
        int low = 0;
        int high = 100;
        int step = 10;
        int pos = 0;
    };

    void Build(const ControlTemplate& control);
    void ShowText(Item& item);
    // Places every control where its template puts it, grown where its text needs more room, and sizes
    // the window to match and to fit the screen: the font is scaled down first, and the controls scroll
    // when even the smallest legible font does not fit.
    void LayOut();
    // The template's layout in the current font, grown where texts need it.
    FittedLayout FitTexts() const;
    void ScaleFont(double scale);
    // The screen the window is fitted to: its owner's, else its own.
    QScreen* Screen() const;
    QSize ScreenRoom() const;
    QMargins FrameAllowance() const;
    // Moves the window so that its frame, title bar first, lies inside the screen's available area:
    // centred over its owner (or on the screen) when centre, else as near to where it is as that allows.
    void Place(bool centre);
    // From the first time the window is shown: on another screen it is laid out and placed again.
    void WatchScreen();
    Item* Find(int id);
    const Item* Find(int id) const;
    void Activate();

    // From the window and its controls.
    void OnClickState(int index);
    void OnEnter();
    void OnHelpKey();
    void ShowWindowMenu(const QPoint& globalPos);
    IDialogEvents& Events() const { return m_events; }

    CQtWindowSystem& m_system;
    const DialogTemplate& m_template;
    IDialogEvents& m_events;
    CQtDialogView* m_owner;
    QPointer<CQtDialogWindow> m_window;
    QWidget* m_content = nullptr;   // holds the controls; owned by the scroll area
    QScrollArea* m_scroll = nullptr;  // owned by the window
    QFont m_font;                     // the template's font, before any scaling
    double m_scale = 1.0;
    bool m_built = false;
    bool m_placed = false;
    bool m_screenWatched = false;
    DialogBaseUnits m_base;
    std::vector<Item> m_items;      // template order
    std::map<int, size_t> m_index;  // control id -> m_items
    std::string m_title;
    bool m_enabled = true;
    int m_icon = 0;
    std::vector<std::pair<int, std::string>> m_menu;
    QEventLoop* m_loop = nullptr;  // the modal run's loop while it runs
    bool m_ended = false;
    int m_result = 0;

    friend class CQtDialogWindow;
    friend class CQtWindowSystem;
};
