// The terminal back end. It keeps the toolkit habits dialog rules rely on (disabled windows and
// controls take no input, auto radios uncheck their group, Escape means Cancel, a modal window disables
// its owner) and puts the user's side on the terminal: lines, prompts and a progress line.
#include "platform/window/terminal/TerminalWindowSystem.h"

#include <algorithm>
#include <cerrno>
#include <cctype>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Upper bound in bytes of what ReadAnswer stores for one line. It still reads on to the line
// break, so the tail of an overlong line never becomes the answer to the next question.
constexpr size_t kMaxAnswer = 4096;

// The control kinds Press accepts a click on; for a control of another kind it returns false and
// no handler runs.
bool Clickable(ControlKind kind)
{
    return kind == ControlKind::PushButton || kind == ControlKind::DefPushButton ||
           kind == ControlKind::RadioButton || kind == ControlKind::CheckBox;
}


// Blanks around the answer and the case of ASCII letters do not matter, so " Yes " is accepted. An
// empty answer is a no, which matches the [y/N] of the prompt.
bool IsYes(const std::string& answer)
{
    std::string a = CTerminalOutput::Trimmed(answer);
    // The cast to unsigned char is required: bytes of a UTF-8 answer can be negative as char, and
    // std::tolower is undefined for those.
    for (char& c : a) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return a == "y" || a == "yes" || a == "\xe3\x81\xaf\xe3\x81\x84";  // "hai"
}

// The file name a chooser looks for: what follows the last separator of either system.
std::string BaseName(const std::string& name)
{
    // "C:\tapes\a.avi" gives "a.avi". A name that ends in a separator gives an empty text, which
    // OpenFile answers with Cancel.
    const size_t at = name.find_last_of("/\\");
    return at == std::string::npos ? name : name.substr(at + 1);
}

bool IsRegularFile(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

// The template and the event handler are kept as references, so both must outlive the view.
CTerminalDialogView::CTerminalDialogView(CTerminalWindowSystem& system, const DialogTemplate& dialog,
                                         IDialogEvents& events, CTerminalDialogView* owner)
    : m_system(system), m_template(dialog), m_events(events), m_owner(owner), m_controls(dialog), m_title(dialog.title)
{
    m_system.Register(this);
}

CTerminalDialogView::~CTerminalDialogView()
{
    // Ends the progress line if it is this view's. Otherwise m_progressView would keep a dead
    // address, and a later view created at the same address would pass for the same display.
    m_system.ProgressClosed(*this);
    m_system.Unregister(this);
}

bool CTerminalDialogView::HasProgressBar() const
{
    return std::any_of(m_template.controls.begin(), m_template.controls.end(),
                       [](const ControlTemplate& c) { return c.kind == ControlKind::ProgressBar; });
}

void CTerminalDialogView::Changed(bool barMoved)
{
    // A hidden or ended window still stores its values but draws nothing; Show makes up for it
    // with a Changed of its own.
    if (m_visible && !m_ended && HasProgressBar()) m_system.ProgressChanged(*this, barMoved);
}

void CTerminalDialogView::SetItemText(int id, const std::string& text)
{
    ControlState* c = Find(id);
    if (!c || c->text == text) return;
    c->text = text;
    Changed(false);
}

std::string CTerminalDialogView::GetItemText(int id) const
{
    const ControlState* c = Find(id);
    return c ? c->text : std::string();
}

void CTerminalDialogView::EnableItem(int id, bool enable)
{
    if (ControlState* c = Find(id)) c->enabled = enable;
}

bool CTerminalDialogView::IsItemEnabled(int id) const
{
    const ControlState* c = Find(id);
    return c && c->enabled;
}

void CTerminalDialogView::SetCheck(int id, bool checked)
{
    if (ControlState* c = Find(id)) c->checked = checked;
}

bool CTerminalDialogView::IsChecked(int id) const
{
    const ControlState* c = Find(id);
    return c && c->checked;
}

void CTerminalDialogView::SetProgressRange(int id, int low, int high)
{
    if (ControlState* c = Find(id)) {
        c->low = low;
        c->high = high;
    }
}

int CTerminalDialogView::SetProgressPos(int id, int pos)
{
    ControlState* c = Find(id);
    if (!c) return 0;
    const int previous = c->pos;
    c->pos = pos;
    // Reported even when the position is the same as before, since setting the bar is what counts
    // as a move.
    Changed(true);
    return previous;
}

int CTerminalDialogView::ProgressPos(int id) const
{
    const ControlState* c = Find(id);
    return c ? c->pos : 0;
}

void CTerminalDialogView::Show()
{
    if (m_visible) return;
    m_visible = true;
    Changed(false);
}

// There is no event loop here: the driver acts on the window synchronously, and the steps after it
// guarantee an end. A driver whose click leads to EndModal(1) makes both fallbacks skip and 1 is
// returned.
int CTerminalDialogView::RunModal()
{
    m_visible = true;
    // Only an owner that was enabled is disabled and later enabled again, so one that was already
    // disabled stays so after this window closes.
    const bool disableOwner = m_owner && m_owner->IsWindowEnabled();
    if (disableOwner) m_owner->EnableWindow(false);
    m_system.m_modalRuns.push_back(m_template.id);
    // A window that was ended before it ran gets no driver and keeps the result it was given.
    if (!m_ended) m_system.RunDriver(*this);
    // Sent straight to the handler, not through PressEscape, so it arrives even if the driver left
    // the window disabled.
    if (!m_ended) m_events.Command(IDCANCEL);
    // The handler may ignore Cancel; the window then ends with -1, so RunModal cannot hang on it.
    if (!m_ended) EndModal(-1);
    if (disableOwner) m_owner->EnableWindow(true);
    m_visible = false;
    return m_result;
}

void CTerminalDialogView::EndModal(int result)
{
    // Only records the end. Control goes back to the driver, and RunModal returns after the driver
    // does; if called twice, the later result stands.
    m_ended = true;
    m_result = result;
}

void CTerminalDialogView::PressEscape()
{
    if (m_enabled) m_events.Command(IDCANCEL);
}

bool CTerminalDialogView::Press(int id)
{
    if (!m_enabled) return false;
    ControlState* c = Find(id);
    // A template without a cancel control can still be cancelled. If it has one, the control must
    // be enabled and clickable like any other.
    if (id == IDCANCEL && !c) {
        m_events.Command(IDCANCEL);
        return true;
    }
    if (!c || !c->enabled || !Clickable(c->kind)) return false;
    const ControlTemplate* t = FindControl(m_template, id);
    // The state changes before Command, so the handler already reads the new check marks. Controls
    // without the Auto style are left for the handler to change.
    if (t && (t->style & ControlStyle::Auto) != 0) {
        if (c->kind == ControlKind::RadioButton) {
            for (int other : RadioGroupOf(m_template, id))
                if (ControlState* member = Find(other)) member->checked = other == id;
        } else if (c->kind == ControlKind::CheckBox) {
            c->checked = !c->checked;
        }
    }
    // The handler may end or destroy the window: nothing of it is touched afterwards.
    m_events.Command(id);
    return true;
}

// The output is built from m_settings because the parameter has been moved from by then. This
// relies on the declaration order in the class: settings first, then the output, then the progress
// line that refers to it.
CTerminalWindowSystem::CTerminalWindowSystem(TerminalSettings settings)
    : m_settings(std::move(settings)), m_output(m_settings.messages, m_settings.messagesAreTerminal),
      m_views(&CTerminalDialogView::m_owner,
              [](const CTerminalDialogView& view) { return view.m_visible && view.m_enabled && !view.m_ended; }),
      m_progressLine(m_output, m_settings.linePrefix)
{
}

std::unique_ptr<IDialogView> CTerminalWindowSystem::CreateView(const DialogTemplate& dialog, IDialogEvents& events,
                                                               IDialogView* owner)
{
    return std::make_unique<CTerminalDialogView>(*this, dialog, events, m_views.OwnerFor(owner));
}

void CTerminalWindowSystem::RunDriver(CTerminalDialogView& view)
{
    // A template without a driver is left untouched, and RunModal then cancels it. The lookup uses
    // find because operator[] would add an empty function, which throws when called.
    auto it = m_drivers.find(view.Template().id);
    if (it != m_drivers.end()) it->second(view);
}

void CTerminalWindowSystem::PumpPendingEvents()
{
    // Served before Active is asked, as a call may open, end or disable windows.
    m_calls.ServePending();
    // An interrupt is the Escape key on the window in front, which stays queued while there is none.
    CTerminalDialogView* view = Active();
    // TakeRequest stands last because it uses the request up; asked earlier, it would lose the
    // interrupt when no window can take it.
    if (view && m_settings.interrupt && m_settings.interrupt->TakeRequest()) view->PressEscape();
}

void CTerminalWindowSystem::Say(const std::string& text)
{
    m_output.WriteLine(m_settings.linePrefix + CTerminalOutput::OneLine(text));
}

bool CTerminalWindowSystem::Shown(int id) const
{
    return std::any_of(m_messages.begin(), m_messages.end(), [id](const ShownMessage& m) { return m.id == id; });
}

// Reads one byte at a time, unbuffered, so nothing after the line break is consumed and poll sees
// all input that remains.
bool CTerminalWindowSystem::ReadAnswer(std::string* answer)
{
    answer->clear();
    const int readyFd = m_settings.interrupt ? m_settings.interrupt->ReadyFd() : -1;
    for (;;) {
        pollfd fds[2] = {{m_settings.inputFd, POLLIN, 0}, {readyFd, POLLIN, 0}};
        if (::poll(fds, readyFd >= 0 ? 2 : 1, -1) < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // Looked at before the input, so an interrupt wins over an answer that arrives with it.
        if (readyFd >= 0 && (fds[1].revents & POLLIN) != 0) return false;
        // A descriptor that is not open is reported at once on each poll, so going on would spin
        // forever.
        if ((fds[0].revents & POLLNVAL) != 0) return false;
        // A hang-up or error also goes on to read, which delivers bytes still waiting before it
        // reports the end.
        if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
        char c = 0;
        const ssize_t n = ::read(m_settings.inputFd, &c, 1);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        // Input that ends in mid-line counts as no answer: a "y" without a line break declines the
        // question.
        if (n <= 0) return false;
        if (c == '\n') return true;
        // An answer is a word or a path; what goes past any path is dropped, not kept.
        if (answer->size() < kMaxAnswer) *answer += c;
    }
}

int CTerminalWindowSystem::MessageBox(IDialogView* /*owner*/, int id, const std::string& text, MessageButtons buttons)
{
    const std::string line = m_settings.linePrefix + CTerminalOutput::OneLine(text);
    int answer = IDOK;
    // Boxes with only OK, and questions accepted in advance, are written but never wait for input.
    if (buttons == MessageButtons::Ok || m_settings.acceptedQuestions.count(id) != 0) {
        m_output.WriteLine(line);
    } else if (m_settings.inputIsTerminal && !Interrupted()) {
        m_output.WritePrompt(line + " [y/N] ");
        std::string typed;
        const bool complete = ReadAnswer(&typed);
        if (!complete) m_output.EndPrompt();
        answer = complete && IsYes(typed) ? IDOK : IDCANCEL;
    } else {
        // Nobody can be asked, or an interrupt came: the question is still written, so the output
        // shows what was declined.
        m_output.WriteLine(line);
        answer = IDCANCEL;
    }
    m_messages.push_back({id, buttons, answer});
    return answer;
}

DialogResult CTerminalWindowSystem::OpenFile(IDialogView* /*owner*/, const OpenFileSettings& settings,
                                             std::vector<std::string>* paths)
{
    // Once directories are set the user is never prompted, even on a terminal. The first directory
    // with a match wins, and on Cancel paths stays as it was.
    if (!m_settings.searchDirectories.empty()) {
        const std::string name = BaseName(settings.initialName);
        if (name.empty()) return DialogResult::Cancel;
        for (const std::string& dir : m_settings.searchDirectories) {
            // "/a" and "b.avi" make "/a/b.avi"; an empty directory leaves the bare name, relative
            // to the working directory.
            const std::string candidate = dir.empty() || dir.back() == '/' ? dir + name : dir + "/" + name;
            if (IsRegularFile(candidate)) {
                *paths = {candidate};
                return DialogResult::Ok;
            }
        }
        return DialogResult::Cancel;
    }
    if (!m_settings.inputIsTerminal || Interrupted()) return DialogResult::Cancel;
    // The question before the chooser said what is wanted; the prompt names the file.
    m_output.WritePrompt(m_settings.linePrefix + settings.initialName + ": ");
    std::string typed;
    if (!ReadAnswer(&typed)) {
        m_output.EndPrompt();
        return DialogResult::Cancel;
    }
    const std::string path = CTerminalOutput::Trimmed(typed);
    // One attempt only: an empty answer, or a missing file where one is required, cancels without
    // asking again.
    if (path.empty() || (settings.fileMustExist && !IsRegularFile(path))) return DialogResult::Cancel;
    *paths = {path};
    return DialogResult::Ok;
}

void CTerminalWindowSystem::ProgressChanged(const CTerminalDialogView& view, bool barMoved)
{
    if (!m_settings.showProgress) return;
    int pos = 0;
    for (const ControlTemplate& c : view.Template().controls)
        if (c.kind == ControlKind::ProgressBar) {
            const ControlState* bar = view.Find(c.id);
            const int span = bar ? bar->high - bar->low : 0;
            // Range 0 to 200 at 50 gives 25. The 64-bit product matters: position 30000000 times
            // 100 would overflow an int. An empty or reversed range gives 0 and avoids dividing by
            // zero.
            pos = span > 0 ? static_cast<int>((int64_t{bar->pos} - bar->low) * 100 / span) : 0;
            break;
        }
    pos = std::clamp(pos, 0, 100);
    const std::string run = m_runKey ? m_runKey(view) : std::string();
    // Another window takes the line over, also from the program's own display; clearing
    // m_ownProgress keeps a later EndProgress from ending this window's line.
    if (m_progressView != &view) {
        m_progressView = &view;
        m_ownProgress = false;
        m_progressLine.Restart(run);
    }
    m_progressLine.Update(m_formatter ? m_formatter(view, pos) : std::to_string(pos) + "%", run, pos, barMoved);
}

void CTerminalWindowSystem::ProgressClosed(const CTerminalDialogView& view)
{
    // A window whose line has been replaced must not end the line now on show.
    if (m_progressView != &view) return;
    m_progressLine.End();
    m_progressView = nullptr;
}

void CTerminalWindowSystem::ShowProgress(const std::string& text, const std::string& run, int percent, bool barMoved)
{
    if (!m_settings.showProgress) return;
    if (!m_ownProgress) {
        m_ownProgress = true;
        // Forgets the window, so its closing leaves the program's line alone; its next change
        // takes the line back.
        m_progressView = nullptr;
        m_progressLine.Restart(run);
    }
    m_progressLine.Update(text, run, std::clamp(percent, 0, 100), barMoved);
}

void CTerminalWindowSystem::EndProgress()
{
    if (!m_ownProgress) return;
    m_progressLine.End();
    m_ownProgress = false;
}
