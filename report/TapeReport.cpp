// Writing a tape report beside its source: what stands at its name, the staged file, the commit.
#include "report/TapeReport.h"

#include "platform/system/StagedFiles.h"
#include "report/DvRescueXml.h"
#include "report/FrameCsv.h"
#include "resources/ResourceIds.h"
#include "resources/SystemErrors.h"

#include <cerrno>
#include <sys/stat.h>

namespace {

// How much of an existing file is read to tell whether it is one of our reports: the XML's creator
// comes within its first lines.
constexpr size_t kHeadBytes = 4096;

enum class Standing {
    Free,       // nothing has the report's name
    Ours,       // a report of this kind we wrote earlier, which may be replaced
    Directory,  // a directory
    Other,      // anything else: a file of someone else's, a link, a device
};

Standing StandingAt(ReportKind kind, const std::string& path)
{
    struct stat st {};
    // A name that cannot be looked at (a directory that may not be searched) is taken as free: creating
    // the report there then fails with the system's own reason.
    if (::lstat(path.c_str(), &st) != 0) return Standing::Free;
    if (S_ISDIR(st.st_mode)) return Standing::Directory;
    if (!S_ISREG(st.st_mode)) return Standing::Other;
    CFile file;
    if (!file.OpenRead(path)) return Standing::Other;
    std::string head(kHeadBytes, '\0');
    const int64_t n = file.ReadSomeAt(0, head.data(), head.size());
    if (n < 0) return Standing::Other;
    head.resize(static_cast<size_t>(n));
    return IsZelmarReport(kind, head) ? Standing::Ours : Standing::Other;
}

// Why the report at path was not written: a text of the table, or the system's reason for an error.
LocalText NotWritten(const std::string& path, int reason)
{
    return LocalText(res::kStrReportNotWritten, {path}).With(1, LocalText(reason));
}
LocalText NotWrittenFor(const std::string& path, int error)
{
    return LocalText(res::kStrReportNotWritten, {path, SystemErrorText(error)});
}

LocalText StandingReason(const std::string& path, Standing standing)
{
    return standing == Standing::Directory ? NotWrittenFor(path, EISDIR) : NotWritten(path, res::kStrReportNotOurs);
}

}  // namespace

std::string TapeReportPath(ReportKind kind, const std::string& sourcePath)
{
    return sourcePath + (kind == ReportKind::DvRescueXml ? ".dvrescue.xml" : ".dvrescue.csv");
}

bool IsZelmarReport(ReportKind kind, const std::string& head)
{
    if (kind == ReportKind::FrameCsv) return head.rfind(std::string(kFrameCsvHeader) + "\n", 0) == 0;
    const std::string program = std::string("<program>") + kDvRescueProgram + "</program>";
    return head.rfind("<?xml", 0) == 0 && head.find("<dvrescue") != std::string::npos &&
           head.find(program) != std::string::npos;
}

bool WriteTapeReport(ReportKind kind, const std::string& sourcePath, const ReportSource& source, const CDvTapeLog& log,
                     LocalText* whyNot)
{
    const std::string path = TapeReportPath(kind, sourcePath);
    auto refuse = [whyNot](LocalText reason) {
        if (whyNot != nullptr) *whyNot = std::move(reason);
        return false;
    };
    // Refused before anything is written; the commit asks again, for a file put there meanwhile.
    if (const Standing standing = StandingAt(kind, path);
        standing == Standing::Directory || standing == Standing::Other)
        return refuse(StandingReason(path, standing));

    CStagedFiles staged;
    CFile* file = staged.Create(path, CFile::Hint::Sequential);
    if (file == nullptr) return refuse(NotWrittenFor(path, staged.LastError()));
    CReportOutput output(*file);
    bool written = false;
    if (kind == ReportKind::DvRescueXml) {
        CXmlWriter xml(output);
        written = WriteDvRescueXml(sourcePath, source, log, xml);
    } else {
        written = WriteFrameCsv(source, log, output);
    }
    if (!written) {
        // A write the file refused has the system's reason; a document the XML writer refused, none.
        const int error = file->LastError() != 0 ? file->LastError() : EIO;
        staged.Discard();
        return refuse(NotWrittenFor(path, error));
    }

    CStagedFiles::Failure failure;
    if (staged.Commit([kind](const std::string& p) { return StandingAt(kind, p) == Standing::Ours; }, &failure))
        return true;
    switch (failure.finding) {
    case CStagedFiles::Finding::Removed:
        return refuse(NotWritten(path, res::kStrFileRemovedByOthers));
    case CStagedFiles::Finding::Replaced:
        return refuse(NotWritten(path, res::kStrFileReplacedByOthers));
    case CStagedFiles::Finding::Changed:
        return refuse(NotWritten(path, res::kStrFileChangedByOthers));
    case CStagedFiles::Finding::Intact:
        break;
    }
    // Something took the report's name while it was written.
    if (failure.error == EEXIST) return refuse(StandingReason(path, StandingAt(kind, path)));
    return refuse(NotWrittenFor(path, failure.error));
}
