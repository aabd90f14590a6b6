// Terminal output with plain escape codes: carriage return and "erase to end of line" are all a status
// line needs, and every terminal emulator has them.
#include "platform/window/terminal/TerminalOutput.h"

#include <cctype>

#include <sys/ioctl.h>
#include <unistd.h>

namespace {

// Writes lines, prompts and a self-rewriting status line to one stream, and prepares texts for it.
// m_statusShown ties the writers together: DrawStatus sets it, and lines and prompts go through
// ClearStatus, which erases the drawn text before they print. EndStatus drops the flag without
// erasing, so the last state stays readable above later output.
constexpr const char* kEraseLine = "\r\033[K";
constexpr size_t kDefaultColumns = 80;

}  // namespace

void CTerminalOutput::ClearStatus()
{
    if (!m_statusShown) return;
    std::fputs(kEraseLine, m_out);
    m_statusShown = false;
}

void CTerminalOutput::WriteLine(const std::string& line)
{
    ClearStatus();
    std::fputs(line.c_str(), m_out);
    std::fputc('\n', m_out);
    std::fflush(m_out);
}

void CTerminalOutput::WritePrompt(const std::string& text)
{
    ClearStatus();
    std::fputs(text.c_str(), m_out);
    std::fflush(m_out);
}

void CTerminalOutput::EndPrompt()
{
    std::fputc('\n', m_out);
    std::fflush(m_out);
}

void CTerminalOutput::DrawStatus(const std::string& text)
{
    if (!m_terminal) return;
    // One column stays free: a line that fills the last column makes some terminals wrap at once.
    const size_t columns = Columns();
    // Erasing first matters when the new text is shorter, as the tail of the old one would stay
    // visible.
    std::fputs(kEraseLine, m_out);
    std::fputs(FitColumns(text, columns > 1 ? columns - 1 : columns).c_str(), m_out);
    std::fflush(m_out);
    m_statusShown = true;
}

void CTerminalOutput::EndStatus()
{
    if (!m_statusShown) return;
    std::fputc('\n', m_out);
    std::fflush(m_out);
    m_statusShown = false;
}

size_t CTerminalOutput::Columns() const
{
    winsize size{};
    // Asked at each draw, so a resized window counts from the next one on. A failed call or a
    // width of 0 gives 80.
    if (::ioctl(::fileno(m_out), TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return kDefaultColumns;
}

std::string CTerminalOutput::OneLine(const std::string& text)
{
    std::string line;
    line.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' || text[i] == '\n') {
            // Skips the "\n" of a "\r\n" so the pair gives one blank: "a\r\nb" becomes "a b",
            // while "a\n\nb" keeps two.
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            line += ' ';
        } else {
            line += text[i];
        }
    }
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.pop_back();
    return line;
}

std::string CTerminalOutput::FitColumns(const std::string& text, size_t columns)
{
    size_t used = 0;
    size_t i = 0;
    while (i < text.size()) {
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        size_t length = 1;
        if (lead >= 0xF0)
            length = 4;
        else if (lead >= 0xE0)
            length = 3;
        else if (lead >= 0xC0)
            length = 2;
        const size_t width = lead < 0x80 ? 1 : 2;
        // Stops before a character that does not fit or whose bytes are cut off. With 4 columns,
        // "a" and two wide characters of three bytes would need 5, so "a" and the first one, 4
        // bytes, are returned.
        if (used + width > columns || i + length > text.size()) break;
        used += width;
        i += length;
    }
    return text.substr(0, i);
}

std::string CTerminalOutput::Trimmed(const std::string& text)
{
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
    return text.substr(begin, end - begin);
}
