// What the batch tool writes for the user: whole lines, prompts, and one status line that rewrites itself
// on a terminal. A line or prompt first clears the status line, so the two never mix.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

class CTerminalOutput {
public:
    // out outlives the object. isTerminal: out is a terminal, where the status line is drawn.
    CTerminalOutput(std::FILE* out, bool isTerminal) : m_out(out), m_terminal(isTerminal) {}

    void WriteLine(const std::string& line);
    // Text without an ending line break, for an answer typed after it.
    void WritePrompt(const std::string& text);
    // Ends a prompt whose answer did not end the line itself (end of input, an interrupt).
    void EndPrompt();
    // On a terminal: replaces the status line with text, cut to the terminal's width. Elsewhere nothing.
    void DrawStatus(const std::string& text);
    // Leaves the status line as it stands and goes to the next line.
    void EndStatus();
    bool IsTerminal() const { return m_terminal; }
    // The status line is on the screen (no line or prompt has cleared it since it was drawn).
    bool StatusShown() const { return m_statusShown; }

    // A message text as one line: every line break ("\r\n", "\n" or "\r") becomes a blank; blanks at
    // the end go.
    static std::string OneLine(const std::string& text);
    // The longest start of a UTF-8 text that fits the columns; characters beyond ASCII count two, as
    // the wide characters of Japanese texts do.
    static std::string FitColumns(const std::string& text, size_t columns);
    // The text without blanks at either end (typed answers, control texts).
    static std::string Trimmed(const std::string& text);

private:
    void ClearStatus();
    size_t Columns() const;

    std::FILE* m_out;
    bool m_terminal;
    bool m_statusShown = false;
};
