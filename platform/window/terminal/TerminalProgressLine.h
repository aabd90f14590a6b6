// A progress display as terminal output: on a terminal one status line that rewrites itself; in a log
// a line for each 10 % step, so the log says how far a run got without filling up.
#pragma once

#include "platform/window/terminal/TerminalOutput.h"

#include <string>

class CTerminalProgressLine {
public:
    // output outlives the object; linePrefix goes before every logged line.
    CTerminalProgressLine(CTerminalOutput& output, std::string linePrefix)
        : m_output(output), m_linePrefix(std::move(linePrefix))
    {
    }

    // Counts from nothing: the display shown is a new one.
    void Restart(const std::string& run);
    // text: the line; run: what tells one run from the next (the next source, a retry), whose steps count
    // afresh; percent: the bar's position, 0 .. 100; barMoved: the bar was set, not only a text.
    void Update(const std::string& text, const std::string& run, int percent, bool barMoved);
    // Leaves a drawn status line where it stands.
    void End() { m_output.EndStatus(); }

private:
    CTerminalOutput& m_output;
    std::string m_linePrefix;
    std::string m_text;
    std::string m_run;
    int m_step = 0;
    int m_pos = 0;
};
