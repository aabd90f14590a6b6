// The progress line's step counting.
#include "platform/window/terminal/TerminalProgressLine.h"

void CTerminalProgressLine::Restart(const std::string& run)
{
    m_text.clear();
    m_run = run;
    m_step = 0;
    m_pos = 0;
}

void CTerminalProgressLine::Update(const std::string& text, const std::string& run, int percent, bool barMoved)
{
    // Until the new run's bar is set, the bar still shows where the last run ended.
    if (run != m_run) {
        m_run = run;
        m_step = 0;
    }
    if (barMoved) {
        if (percent < m_pos) m_step = 0;
        m_pos = percent;
    }
    // On a terminal the line is a display of its own, and the room is better spent on the times; in a
    // log each line says whose it is.
    if (m_output.IsTerminal()) {
        if (text != m_text || !m_output.StatusShown()) m_output.DrawStatus(text);
        m_text = text;
        return;
    }
    const int step = percent / 10;
    if (barMoved && step > m_step) {
        m_step = step;
        m_output.WriteLine(m_linePrefix + text);
    }
}
