// Start-up and shut-down. Each refusal shows one message box and ends the program before the main
// dialog opens; nothing is written or deleted on the way.
#include "app/ConverterApp.h"

#include "ui/Messages.h"
#include "resources/ResourceIds.h"
#include "resources/StringTable.h"

#include <cctype>

namespace {

// The refusal of a source named on the command line, with the job's reason on a line of its own.
void TellRefusedSource(IWindowSystem& windows, const std::string& shown, const CConversionEngine::FailureCause& cause)
{
    const std::string reason = cause.Reason();
    std::string text = FormatString(res::kStrSourceFileNotConvertible, shown);
    if (!reason.empty()) text += "\r\n" + reason;
    windows.MessageBox(nullptr, res::kStrSourceFileNotConvertible, text, MessageButtons::Ok);
}

}  // namespace

int64_t ReadDecimal(const std::string& text)
{
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    int64_t value = 0;
    constexpr int64_t kCeiling = int64_t{1} << 40;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i)
        if (value < kCeiling) value = value * 10 + (text[i] - '0');
    return negative ? -value : value;
}

CConverterApp::CConverterApp(CConversionEngine& engine, IWindowSystem& windows, MainDialogFactory makeMainDialog)
    : m_engine(engine), m_windows(windows), m_makeMainDialog(std::move(makeMainDialog))
{
}

bool CConverterApp::FillJob(const CConverterCommandLineInfo& info, CConversionJob& job)
{
    std::vector<std::string> bare;
    std::string value;
    if (info.GetOptionList(kOptionSource, &bare)) {
        for (const std::string& source : bare)
            if (!job.AddSource(source)) {
                TellRefusedSource(m_windows, source, m_engine.failureCause);
                return false;
            }
    } else if (info.GetOption(kOptionInput, &value) && !job.AddSource(value)) {
        TellRefusedSource(m_windows, *info.GetOptionSwitch(kOptionInput) + " " + value, m_engine.failureCause);
        return false;
    }
    if (info.GetOption(kOptionTarget, &value)) job.targetPath = value;
    if (info.GetOption(kOptionTargetRoot, &value) && !job.SetTargetRoot(value)) {
        ShowMessage(m_windows, res::kStrCommandLineValue, *info.GetOptionSwitch(kOptionTargetRoot) + " " + value);
        return false;
    }
    if (info.GetOption(kOptionFormat, &value)) {
        const int64_t number = ReadDecimal(value);
        if (number < KdvAvi1 || number > MsdvAvi2) {
            ShowMessage(m_windows, res::kStrCommandLineValue, *info.GetOptionSwitch(kOptionFormat) + " " + value);
            return false;
        }
        job.format = static_cast<int32_t>(number);
    }
    return true;
}

bool CConverterApp::InitInstance(int argc, const char* const* argv)
{
    // No toolkit set-up happens here: the window system is ready when it is handed in.
    auto info = std::make_unique<CConverterCommandLineInfo>(kOptionTable);
    ParseCommandLine(*info, argc, argv);

    std::unique_ptr<CConversionJob> job;
    std::unique_ptr<IMainDialog> dialog;
    if (info->m_bError) {
        if (info->m_strError.empty())
            ShowMessage(m_windows, res::kStrCommandLineErrors);
        else
            ShowMessage(m_windows, res::kStrCommandLineParameter, info->m_strError);
    } else {
        job = std::make_unique<CConversionJob>(m_engine);
        dialog = m_makeMainDialog(*job);
        if (dialog && FillJob(*info, *job)) {
            m_pMainWnd = dialog.get();
            dialog->DoModal();
        }
    }

    // Shut-down: the dialog, then the job (which clears the engine's graph), then the parser.
    m_pMainWnd = nullptr;
    dialog.reset();
    job.reset();
    info.reset();
    return false;
}
