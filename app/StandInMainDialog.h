// Stands in for the main dialog until the GUI exists: prints what start-up put in the job (and what a
// single source probes as) and returns at once.
#pragma once

#include "app/ConverterApp.h"

#include <cstdio>

class CStandInMainDialog final : public IMainDialog {
public:
    CStandInMainDialog(CConversionJob& job, std::FILE* out) : m_job(job), m_out(out) {}
    int DoModal() override;

private:
    CConversionJob& m_job;
    std::FILE* m_out;
};
