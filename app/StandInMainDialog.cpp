// The job as text lines, one field per line.
#include "app/StandInMainDialog.h"

#include "app/ConsoleWindowSystem.h"

int CStandInMainDialog::DoModal()
{
    for (const std::string& source : m_job.sources) std::fprintf(m_out, "source: %s\n", source.c_str());
    // A single source is probed, and only a probe that succeeds has its description printed;
    // several sources, or none, are just listed by the loop above.
    if (m_job.SourceCount() == 1) {
        if (m_job.ProbeSource(0))
            std::fprintf(m_out, "%s", CConsoleWindowSystem::ToLines(m_job.sourceDescription).c_str());
        else
            std::fprintf(m_out, "the source does not probe\n");
    }
    if (!m_job.targetPath.empty()) std::fprintf(m_out, "target file: %s\n", m_job.targetPath.c_str());
    if (!m_job.targetRoot.empty()) std::fprintf(m_out, "target root: %s\n", m_job.targetRoot.c_str());
    // Format 0 is a real choice, so the line is left out just for negative values.
    if (m_job.format >= 0) std::fprintf(m_out, "format: %d\n", static_cast<int>(m_job.format));
    std::fflush(m_out);
    return IDCANCEL;
}
