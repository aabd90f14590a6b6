// Process: converts the one source or each of several, turns every result into a message or a question
// (retrying a refused plan with the checks skipped when the user agrees), and after success offers the
// deletion of the sources. It runs on the user-interface thread and returns when everything is done.
#include "ui/ConverterDlg.h"

#include "ui/CompletionDlg.h"
#include "ui/DeleteFiles.h"
#include "ui/ProgressDlg.h"
#include "ui/resources/ResourceIds.h"

#include <deque>
#include <memory>

namespace {

// For the length of one Process, the converter's question about a moved segment file reaches the user:
// the converter asks through the locator from its streaming thread, and this thread serves the question
// whenever the progress window pumps and while a stop waits for the streaming thread, so a Cancel
// pressed while the question is pending cannot deadlock.
class CRunServices {
public:
    CRunServices(CConversionEngine& engine, IReferenceLocator& locator, IWindowSystem& windows) : m_engine(engine)
    {
        m_engine.SetReferenceLocator(&locator);
        // A single source was probed when it was selected, before the locator was in place.
        if (CConverterFilter* converter = m_engine.Converter()) converter->m_pLocator = &locator;
        m_engine.Graph().SetStopWaitHook([&windows] { windows.UiThreadCalls().ServePending(); });
    }
    ~CRunServices()
    {
        m_engine.Graph().SetStopWaitHook({});
        m_engine.SetReferenceLocator(nullptr);
        if (CConverterFilter* converter = m_engine.Converter()) converter->m_pLocator = nullptr;
    }
    CRunServices(const CRunServices&) = delete;
    CRunServices& operator=(const CRunServices&) = delete;

private:
    CConversionEngine& m_engine;
};

// The message of a result that ends a single conversion without success or question.
int FailureMessage(ConversionResult result, int32_t filterError)
{
    switch (result) {
    case FilterFailed:
        return filterError >= res::kStrFirstFilterError && filterError < res::kStrGraphError ? filterError
                                                                                              : res::kStrConvertFailed;
    case GraphFailed: return res::kStrGraphError;
    case Incomplete: return res::kStrIncomplete;
    default: return res::kStrConvertFailed;
    }
}

}  // namespace

void CConverterDlg::OnOK()
{
    EnableDlgItem(IDOK, false);
    EnableDlgItem(IDCANCEL, false);
    {
        CRunServices services(m_job.Engine(), m_locator, Windows());
        if (m_bTargetIsRoot)
            ConvertMultiple();
        else
            ConvertSingle();
    }
    EnableDlgItem(IDOK, true);
    EnableDlgItem(IDCANCEL, true);
}

bool CConverterDlg::ShowCompletion(int resultTextId, int checkTextId)
{
    CCompletionDlg completion(Windows());
    completion.m_nResultTextId = resultTextId;
    completion.m_nCheckTextId = checkTextId;
    completion.DoModal(this);
    return completion.m_bDeleteSources;
}

bool CConverterDlg::ConvertSingle()
{
    const std::string target = GetDlgItemText(res::kTargetLine);
    if (m_bOverwriteCheckArmed && CConversionJob::CanOpenFile(target) && !Ask(res::kStrReplaceQuestion)) return false;

    auto progress = std::make_unique<CProgressDlg>(Windows());
    progress->CreateModeless(this, res::kProgressDialog);
    const TargetFormat format = static_cast<TargetFormat>(m_nFormat);
    bool skipChecks = false;
    for (;;) {
        const ConversionResult result = m_job.ConvertTarget(target, format, skipChecks, progress.get());
        int question = 0;
        switch (result) {
        case Success: {
            progress.reset();
            if (ShowCompletion(res::kStrConvertedOne, res::kStrDeleteSourceCheck)) {
                std::vector<std::string> files;
                if (std::optional<std::string> source = m_job.GetSource(0)) files.push_back(*source);
                AppendDeletableReferences(files, m_job.Engine().referencedFiles);
                DeleteFiles(files);
            }
            m_bOverwriteCheckArmed = true;
            return true;
        }
        case Cancelled:
            progress.reset();
            Tell(res::kStrCancelled);
            m_bOverwriteCheckArmed = true;
            return true;
        case InsufficientSpace: question = res::kStrSpaceQuestion; break;
        case FileSystemUnknown: question = res::kStrUnknownFsQuestion; break;
        case FileSystemLimit: question = res::kStrSplitQuestion; break;
        default:
            progress.reset();
            Tell(FailureMessage(result, m_job.Engine().filterError));
            // What was written is not worth keeping: the next Process replaces it without asking.
            m_bOverwriteCheckArmed = false;
            return true;
        }
        // A refused plan is tried again only with the user's OK, and then with no check at all; the
        // progress window stays open between the tries.
        if (!Ask(question)) return false;
        skipChecks = true;
    }
}

bool CConverterDlg::ConvertMultiple()
{
    auto progress = std::make_unique<CProgressDlg>(Windows());
    progress->CreateModeless(this, res::kProgressMultipleDialog);
    const TargetFormat format = static_cast<TargetFormat>(m_nFormat);
    // Sources go to the front (the last converted first), their segment files to the back.
    std::deque<std::string> files;
    for (int i = 0; i < m_job.SourceCount(); ++i) {
        const ConversionResult result = m_job.ConvertSourceAt(i, format, false, progress.get());
        if (result != Success) {
            // No question in a batch: a plan refused for one source ends it like any failure.
            progress.reset();
            Tell(result == Cancelled ? res::kStrCancelled : res::kStrConvertFailed);
            return false;
        }
        files.push_front(*m_job.GetSource(i));
        std::vector<std::string> references;
        AppendDeletableReferences(references, m_job.Engine().referencedFiles);
        files.insert(files.end(), references.begin(), references.end());
    }
    progress.reset();
    if (ShowCompletion(res::kStrConvertedAll, res::kStrDeleteSourcesCheck))
        DeleteFiles(std::vector<std::string>(files.begin(), files.end()));
    m_bOverwriteCheckArmed = true;
    return true;
}
