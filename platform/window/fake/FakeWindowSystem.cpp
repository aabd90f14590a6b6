// The in-memory back end. It keeps the toolkit's habits that dialog rules depend on: disabled windows
// and controls take no input, auto radios uncheck their group, Enter means the default button, Escape
// and the close box mean Cancel, a modal window disables its owner while it runs.
#include "platform/window/fake/FakeWindowSystem.h"

#include <algorithm>

namespace {

// Plays a window toolkit in memory: views hold control state that dialog code sets and reads, and
// a script of queued steps stands in for the user. A modal run drives it: each turn delivers
// cross-thread calls and posted events, then takes one scripted step, which acts on the view in
// front and reports to its IDialogEvents. Message boxes and file dialogs return at once with an
// answer queued beforehand, and record what was asked. Misuse and script gaps do not stop the run;
// they are added as text to the system's faults.
bool Clickable(ControlKind kind)
{
    return kind == ControlKind::PushButton || kind == ControlKind::DefPushButton ||
           kind == ControlKind::RadioButton || kind == ControlKind::CheckBox;
}

bool TakesFocus(ControlKind kind)
{
    return Clickable(kind) || kind == ControlKind::Edit || kind == ControlKind::RowList;
}

bool IsPushButton(ControlKind kind) { return kind == ControlKind::PushButton || kind == ControlKind::DefPushButton; }

}  // namespace

// The view registers itself once its members are built and unregisters in its destructor, so the
// system must outlive the views it creates. The events object is held for later reports too and
// has to last as long as input can reach the view.
CFakeDialogView::CFakeDialogView(CFakeWindowSystem& system, const DialogTemplate& dialog, IDialogEvents& events,
                                 CFakeDialogView* owner)
    : m_system(system), m_template(dialog), m_events(events), m_owner(owner), m_controls(dialog), m_title(dialog.title)
{
    m_system.Register(this);
}

CFakeDialogView::~CFakeDialogView() { m_system.Unregister(this); }

// The lookup behind the control operations: an id the template lacks leaves a fault naming the
// operation, such as "SetItemText: template 5 has no control 9", and the caller gets nullptr and
// falls back to a neutral result.
ControlState* CFakeDialogView::Find(int id, const char* operation)
{
    if (ControlState* c = m_controls.Find(id)) return c;
    m_system.faults.push_back(std::string(operation) + ": template " + std::to_string(m_template.id) +
                              " has no control " + std::to_string(id));
    return nullptr;
}

const ControlState* CFakeDialogView::Find(int id, const char* operation) const
{
    // Casting const away lets reads record a fault through the same path as writes; the lookup
    // itself changes nothing in the view.
    return const_cast<CFakeDialogView*>(this)->Find(id, operation);
}

void CFakeDialogView::SetItemText(int id, const std::string& text)
{
    if (ControlState* c = Find(id, "SetItemText")) c->text = text;
}

std::string CFakeDialogView::GetItemText(int id) const
{
    const ControlState* c = Find(id, "GetItemText");
    return c ? c->text : std::string();
}

void CFakeDialogView::EnableItem(int id, bool enable)
{
    ControlState* c = Find(id, "EnableItem");
    if (!c) return;
    c->enabled = enable;
    // Focus may not rest on a disabled control, or a later Enter would be judged by a button that
    // takes no input.
    if (!enable && m_focus == id) MoveFocusOn();
}

// A disabled control, or a kind that takes no focus, leaves m_focus as it was and records no
// fault; an unknown id does record one.
void CFakeDialogView::SetFocus(int id)
{
    const ControlState* c = Find(id, "SetFocus");
    if (c && c->enabled && TakesFocus(c->kind)) m_focus = id;
}

// Moves the focus to the next usable control in template order, wrapping past the end. With five
// controls and the focus at index 3, it tries 4, 0, 1 and 2, and never the control it started
// from.
void CFakeDialogView::MoveFocusOn()
{
    const std::vector<ControlTemplate>& controls = m_template.controls;
    const auto at =
        std::find_if(controls.begin(), controls.end(), [this](const ControlTemplate& c) { return c.id == m_focus; });
    // Cleared before the search, so the window ends up with no focus when no other control
    // qualifies.
    m_focus = kNoControlId;
    if (at == controls.end()) return;
    const size_t from = static_cast<size_t>(at - controls.begin());
    for (size_t step = 1; step < controls.size(); ++step) {
        const ControlTemplate& c = controls[(from + step) % controls.size()];
        const ControlState* state = m_controls.Find(c.id);
        // Radio buttons count even without the TabStop style; other kinds need it.
        const bool inTabOrder = (c.style & ControlStyle::TabStop) != 0 || c.kind == ControlKind::RadioButton;
        if (state && state->enabled && inTabOrder && TakesFocus(c.kind)) {
            m_focus = c.id;
            return;
        }
    }
}

bool CFakeDialogView::IsItemEnabled(int id) const
{
    const ControlState* c = Find(id, "IsItemEnabled");
    return c && c->enabled;
}

void CFakeDialogView::SetCheck(int id, bool checked)
{
    if (ControlState* c = Find(id, "SetCheck")) c->checked = checked;
}

bool CFakeDialogView::IsChecked(int id) const
{
    const ControlState* c = Find(id, "IsChecked");
    return c && c->checked;
}

void CFakeDialogView::SetProgressRange(int id, int low, int high)
{
    if (ControlState* c = Find(id, "SetProgressRange")) {
        c->low = low;
        c->high = high;
    }
}

void CFakeDialogView::SetProgressStep(int id, int step)
{
    if (ControlState* c = Find(id, "SetProgressStep")) c->step = step;
}

// The position is stored as given, without fitting it to the range. A return of 0 can mean a
// previous position of 0 or a missing control.
int CFakeDialogView::SetProgressPos(int id, int pos)
{
    ControlState* c = Find(id, "SetProgressPos");
    if (!c) return 0;
    const int previous = c->pos;
    c->pos = pos;
    return previous;
}

int CFakeDialogView::ProgressPos(int id) const
{
    const ControlState* c = Find(id, "ProgressPos");
    return c ? c->pos : 0;
}

void CFakeDialogView::SetListRows(int id, const std::vector<ListRow>& rows, RowPictureRoom room)
{
    ControlState* c = Find(id, "SetListRows");
    if (!c) return;
    // Rows given to another kind of control are a fault and change nothing.
    if (c->kind != ControlKind::RowList) {
        m_system.faults.push_back("SetListRows: control " + std::to_string(id) + " is no row list");
        return;
    }
    c->rows = rows;
    // pictures is kept the same length as rows, one blank entry a row, so a row number valid for
    // one is valid for the other.
    c->pictures.assign(rows.size(), RowPicture());
    c->room = room;
}

// A row past the end is ignored without a fault. For a 2 by 2 picture with a stride of 6, 12 bytes
// are kept as they are, while 11 give 11 / 6 = 1 whole row and store a blank picture instead.
void CFakeDialogView::SetListPicture(int id, size_t row, const RowPicture& picture)
{
    ControlState* c = Find(id, "SetListPicture");
    if (!c || row >= c->pictures.size()) return;
    // What a toolkit would draw: a picture whose bytes do not cover it stays blank.
    c->pictures[row] = picture.Whole() ? picture : RowPicture();
}

void CFakeDialogView::SetListCheck(int id, size_t row, bool checked)
{
    ControlState* c = Find(id, "SetListCheck");
    if (c && row < c->rows.size()) c->rows[row].checked = checked;
}

bool CFakeDialogView::IsListChecked(int id, size_t row) const
{
    const ControlState* c = Find(id, "IsListChecked");
    return c && row < c->rows.size() && c->rows[row].checked;
}

size_t CFakeDialogView::ListRowCount(int id) const
{
    const ControlState* c = Find(id, "ListRowCount");
    return c ? c->rows.size() : 0;
}

std::vector<ListRow> CFakeDialogView::ListRows(int id) const
{
    const ControlState* c = Find(id, "ListRows");
    return c ? c->rows : std::vector<ListRow>();
}

RowPicture CFakeDialogView::ListPicture(int id, size_t row) const
{
    const ControlState* c = Find(id, "ListPicture");
    return c && row < c->pictures.size() ? c->pictures[row] : RowPicture();
}

RowPictureRoom CFakeDialogView::ListRoom(int id) const
{
    const ControlState* c = Find(id, "ListRoom");
    return c ? c->room : RowPictureRoom();
}

CFakeDialogView::Progress CFakeDialogView::ProgressOf(int id) const
{
    const ControlState* c = Find(id, "ProgressOf");
    return c ? Progress{c->low, c->high, c->step, c->pos} : Progress{};
}

// Runs until EndModal sets m_ended, and returns at once if that came first. The view is visible
// for the length of the run, which puts it in front for scripted steps, and hidden again
// afterwards.
int CFakeDialogView::RunModal()
{
    m_visible = true;
    m_modal = true;
    // Remembers whether this run is the one that disables the owner: an owner that was already
    // disabled is left so at the end.
    const bool disableOwner = m_owner && m_owner->IsWindowEnabled();
    if (disableOwner) m_owner->EnableWindow(false);
    while (!m_ended) {
        m_system.DeliverPending();
        // A delivered call or event may have ended the run; without this check the loop would use
        // up a scripted step meant for whatever window comes next.
        if (m_ended) break;
        if (!m_system.TakeAction()) {
            m_system.faults.push_back("modal run of template " + std::to_string(m_template.id) +
                                      " had no step left; closed");
            // With the script used up, nothing else would end the loop. The dialog first gets a
            // Cancel, so its own closing logic can run; if it does not end the run, -1 is forced
            // as the result.
            m_events.Command(IDCANCEL);
            if (!m_ended) EndModal(-1);
        }
    }
    if (disableOwner) m_owner->EnableWindow(true);
    m_modal = false;
    m_visible = false;
    return m_result;
}

void CFakeDialogView::EndModal(int result)
{
    m_ended = true;
    m_result = result;
}

// Being visible is the whole test for being in front. A disabled window still counts, so a step
// aimed at it is refused and reported instead of passing to an older window.
CFakeWindowSystem::CFakeWindowSystem()
    : m_views(&CFakeDialogView::m_owner, [](const CFakeDialogView& view) { return view.m_visible; })
{
}

std::unique_ptr<IDialogView> CFakeWindowSystem::CreateView(const DialogTemplate& dialog, IDialogEvents& events,
                                                           IDialogView* owner)
{
    m_created.push_back(dialog.id);
    // OwnerFor is evaluated before the new view registers itself, so a view cannot become its own
    // owner.
    return std::make_unique<CFakeDialogView>(*this, dialog, events, m_views.OwnerFor(owner));
}

void CFakeWindowSystem::DeliverPending()
{
    m_calls.ServePending();
    // Only what is pending now: an event that posts another leaves it for the next pump.
    for (size_t n = m_pending.size(); n > 0 && !m_pending.empty(); --n) {
        // Taken off the queue before it runs, because an event may pump again. If the first of
        // three events does so, the inner pump delivers the other two, and the empty test ends
        // this loop although n has not reached 0.
        std::function<void()> event = std::move(m_pending.front());
        m_pending.pop_front();
        event();
    }
}

// Runs one scripted step; false means the script is used up. The step leaves the queue first,
// since it may open a modal window whose own loop takes the steps that follow: after a click that
// opens a dialog, a queued Enter goes to that dialog.
bool CFakeWindowSystem::TakeAction()
{
    if (m_actions.empty()) return false;
    std::function<void()> action = std::move(m_actions.front());
    m_actions.pop_front();
    action();
    return true;
}

// onPump gets the count with this pump included, and runs before delivery, so events it posts
// arrive in the same pump. Scripted steps are not taken here.
void CFakeWindowSystem::PumpPendingEvents()
{
    ++m_pumps;
    if (onPump) onPump(m_pumps);
    DeliverPending();
}

// A box with just an OK button answers IDOK and uses up no scripted answer. An OK/Cancel question
// takes the next one; with none left it is a fault and counts as Cancel. Either way the box is
// recorded with its answer.
int CFakeWindowSystem::MessageBox(IDialogView* /*owner*/, int id, const std::string& text, MessageButtons buttons)
{
    int answer = IDOK;
    if (buttons == MessageButtons::OkCancel) {
        if (m_answers.empty()) {
            faults.push_back("unscripted question " + std::to_string(id));
            answer = IDCANCEL;
        } else {
            answer = m_answers.front();
            m_answers.pop_front();
        }
    }
    m_messages.push_back({id, text, buttons, answer});
    return answer;
}

// The settings are recorded even when no answer is queued, which counts as Cancel. *paths is
// written only on Ok.
DialogResult CFakeWindowSystem::OpenFile(IDialogView* /*owner*/, const OpenFileSettings& settings,
                                         std::vector<std::string>* paths)
{
    m_openRequests.push_back(settings);
    if (m_openAnswers.empty()) return DialogResult::Cancel;
    auto [result, chosen] = std::move(m_openAnswers.front());
    m_openAnswers.pop_front();
    if (result != DialogResult::Ok) return result;
    if (!settings.allowMultiSelect && chosen.size() > 1) return DialogResult::Failed;
    if (settings.resultCapacity != 0) {
        // Each path takes its length plus a terminator, and one more closes the list. Paths of 4
        // and 6 characters need 1 + 5 + 7 = 13, so a capacity of 13 passes and 12 fails.
        size_t needed = 1;
        for (const std::string& p : chosen) needed += p.size() + 1;
        if (needed > settings.resultCapacity) return DialogResult::Failed;
    }
    *paths = std::move(chosen);
    return DialogResult::Ok;
}

DialogResult CFakeWindowSystem::SaveFile(IDialogView* /*owner*/, const SaveFileSettings& settings, std::string* path)
{
    m_saveRequests.push_back(settings);
    if (m_saveAnswers.empty()) return DialogResult::Cancel;
    auto [result, chosen] = std::move(m_saveAnswers.front());
    m_saveAnswers.pop_front();
    if (result == DialogResult::Ok) *path = std::move(chosen);
    return result;
}

bool CFakeWindowSystem::BrowseForFolder(IDialogView* /*owner*/, const FolderBrowserSettings& settings,
                                        std::string* path)
{
    m_folderRequests.push_back(settings);
    if (m_folderAnswers.empty()) return false;
    // An empty optional is a scripted cancel; like an empty queue, it returns false and leaves
    // *path alone.
    std::optional<std::string> chosen = std::move(m_folderAnswers.front());
    m_folderAnswers.pop_front();
    if (!chosen) return false;
    *path = std::move(*chosen);
    return true;
}

void CFakeWindowSystem::QueueAction(std::function<void()> action) { m_actions.push_back(std::move(action)); }

namespace {

// A scripted step on the active window; a step with no window to act on is a fault of the script.
template <typename Act>
std::function<void()> OnActive(CFakeWindowSystem& system, const char* what, Act act)
{
    // The view is looked up when the step runs, not when it is queued, so a script can be written
    // before its windows exist. what is kept as a bare pointer and must outlive the step; string
    // literals do.
    return [&system, what, act] {
        CFakeDialogView* view = system.Active();
        if (!view || !act(*view)) system.faults.push_back(std::string("scripted ") + what + " was not delivered");
    };
}

}  // namespace

void CFakeWindowSystem::QueueClick(int id)
{
    QueueAction(OnActive(*this, "click", [this, id](CFakeDialogView& v) { return Click(v, id); }));
}

void CFakeWindowSystem::QueueDrop(std::vector<std::string> paths)
{
    QueueAction(OnActive(*this, "drop", [this, paths](CFakeDialogView& v) { return DropFiles(v, paths); }));
}

void CFakeWindowSystem::QueueEnter()
{
    QueueAction(OnActive(*this, "Enter", [this](CFakeDialogView& v) { return PressEnter(v); }));
}

void CFakeWindowSystem::QueueEscape()
{
    QueueAction(OnActive(*this, "Escape", [this](CFakeDialogView& v) { return PressEscape(v); }));
}

void CFakeWindowSystem::QueueCloseBox()
{
    QueueAction(OnActive(*this, "close box", [this](CFakeDialogView& v) { return CloseBox(v); }));
}

void CFakeWindowSystem::QueueMenu(int commandId)
{
    QueueAction(OnActive(*this, "menu", [this, commandId](CFakeDialogView& v) { return ChooseMenu(v, commandId); }));
}

void CFakeWindowSystem::PostEvent(std::function<void()> event) { m_pending.push_back(std::move(event)); }

void CFakeWindowSystem::QueueAnswer(int answer) { m_answers.push_back(answer); }

void CFakeWindowSystem::QueueOpenFile(DialogResult result, std::vector<std::string> paths)
{
    m_openAnswers.emplace_back(result, std::move(paths));
}

void CFakeWindowSystem::QueueSaveFile(DialogResult result, std::string path)
{
    m_saveAnswers.emplace_back(result, std::move(path));
}

void CFakeWindowSystem::QueueFolder(std::optional<std::string> path) { m_folderAnswers.push_back(std::move(path)); }

// Acts as a user's click: refused with false when the window or control could not take it. The
// lookup goes straight to m_controls, so a refusal records no fault here; for a queued click,
// OnActive records it.
bool CFakeWindowSystem::Click(CFakeDialogView& view, int id)
{
    if (!view.m_visible || !view.m_enabled) return false;
    ControlState* state = view.m_controls.Find(id);
    if (state == nullptr || !state->enabled || !Clickable(state->kind)) return false;
    // The clicked control takes the focus, so a push button clicked here is the one a later Enter
    // presses.
    view.m_focus = id;
    const ControlTemplate* c = FindControl(view.m_template, id);
    if (c && (c->style & ControlStyle::Auto) != 0) {
        if (c->kind == ControlKind::RadioButton) {
            // With a group of 10, 11 and 12, a click on 11 checks 11 and unchecks the other two.
            // State changes before Command, so the handler reads the new state.
            for (int other : RadioGroupOf(view.m_template, id))
                if (ControlState* member = view.m_controls.Find(other)) member->checked = other == id;
        } else if (c->kind == ControlKind::CheckBox) {
            state->checked = !state->checked;
        }
    }
    // The handler may destroy the window: nothing of the view is touched after it.
    view.m_events.Command(id);
    return true;
}

bool CFakeWindowSystem::PressEnter(CFakeDialogView& view)
{
    if (!view.m_visible || !view.m_enabled) return false;
    const ControlState* focused = view.m_controls.Find(view.m_focus);
    // A focused, enabled push button wins over the default button.
    const int id =
        focused && focused->enabled && IsPushButton(focused->kind) ? view.m_focus : DefaultButtonId(view.m_template);
    const ControlState* button = view.m_controls.Find(id);
    // A disabled button swallows Enter, but an id with no control behind it is still reported, as
    // when a template has no default button.
    if (button != nullptr && !button->enabled) return false;
    view.m_events.Command(id);
    return true;
}

bool CFakeWindowSystem::PressEscape(CFakeDialogView& view)
{
    if (!view.m_visible || !view.m_enabled) return false;
    view.m_events.Command(IDCANCEL);
    return true;
}

bool CFakeWindowSystem::CloseBox(CFakeDialogView& view) { return PressEscape(view); }

bool CFakeWindowSystem::DropFiles(CFakeDialogView& view, const std::vector<std::string>& paths)
{
    if (!view.m_visible || !view.m_enabled || (view.m_template.style & DialogStyle::AcceptFiles) == 0) return false;
    view.m_events.FilesDropped(paths);
    return true;
}

bool CFakeWindowSystem::ChooseMenu(CFakeDialogView& view, int commandId)
{
    if (!view.m_visible || !view.m_enabled) return false;
    // Command 0 is never accepted, even if a menu entry carries it.
    const bool offered = std::any_of(view.m_menu.begin(), view.m_menu.end(),
                                     [&](const auto& item) { return item.first == commandId && commandId != 0; });
    if (!offered) return false;
    view.m_events.MenuCommand(commandId);
    return true;
}

// Toggles the row's check box and then reports the list's id; the handler is not told which row,
// and finds out by reading the checks.
bool CFakeWindowSystem::ClickListRow(CFakeDialogView& view, int id, size_t row)
{
    if (!view.m_visible || !view.m_enabled) return false;
    ControlState* state = view.m_controls.Find(id);
    if (state == nullptr || !state->enabled || state->kind != ControlKind::RowList || row >= state->rows.size())
        return false;
    view.m_focus = id;
    state->rows[row].checked = !state->rows[row].checked;
    view.m_events.Command(id);
    return true;
}

// Searches from the newest view back, so of several open views from one template the latest is
// returned; nullptr when none is open. Hidden views are found too.
CFakeDialogView* CFakeWindowSystem::Find(int templateId) const
{
    const std::vector<CFakeDialogView*>& views = m_views.Views();
    for (auto it = views.rbegin(); it != views.rend(); ++it)
        if ((*it)->m_template.id == templateId) return *it;
    return nullptr;
}
