// Buffered sequential writes of a report.
#include "report/ReportOutput.h"

void CReportOutput::Write(std::string_view bytes)
{
    if (m_failed) return;
    m_buffer.append(bytes);
    // Checked after appending, so one flush can exceed kBufferBytes.
    if (m_buffer.size() >= kBufferBytes) Flush();
}

bool CReportOutput::Flush()
{
    if (m_failed) return false;
    if (m_buffer.empty()) return true;
    if (!m_sink.WriteAt(m_offset, m_buffer.data(), m_buffer.size())) {
        m_failed = true;
        return false;
    }
    // Advanced only once the sink has taken the bytes, so Written() leaves out a failed write.
    m_offset += static_cast<int64_t>(m_buffer.size());
    m_buffer.clear();
    return true;
}
