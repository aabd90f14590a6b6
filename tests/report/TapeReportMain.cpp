// zelmar-tape-report: writes the tape reports of a raw DV file (frames back to back, as zelmar-fixture
// --packs STORY writes them) beside it, for looking at them by hand and for scripts.
// Exit status: 0 written, 1 a report could not be written, 2 bad options or an unreadable file.
#include "platform/system/File.h"
#include "report/TapeReport.h"
#include "resources/StringTable.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr const char* kUsage =
    "usage: zelmar-tape-report [--report xml|csv]... FILE.dv\n"
    "Reads the DV frames of FILE.dv and writes FILE.dv.dvrescue.xml and/or FILE.dv.dvrescue.csv\n"
    "(both when no --report is given).\n";

int Usage()
{
    std::fputs(kUsage, stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    std::vector<ReportKind> kinds;
    std::string path;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--report" && i + 1 < argc) {
            const std::string kind = argv[++i];
            if (kind != "xml" && kind != "csv") return Usage();
            kinds.push_back(kind == "xml" ? ReportKind::DvRescueXml : ReportKind::FrameCsv);
        } else if (!arg.empty() && arg[0] != '-' && path.empty()) {
            path = arg;
        } else {
            return Usage();
        }
    }
    if (path.empty()) return Usage();
    if (kinds.empty()) kinds = {ReportKind::DvRescueXml, ReportKind::FrameCsv};

    CFile file;
    if (!file.OpenRead(path, CFile::Hint::Sequential)) {
        std::fprintf(stderr, "zelmar-tape-report: %s cannot be read\n", path.c_str());
        return 2;
    }
    // The frame size from the first frame's DIF header: DSF (1: 625/50) at the top of byte 3.
    uint8_t header[4] = {};
    if (!file.ReadAt(0, header, sizeof header)) {
        std::fprintf(stderr, "zelmar-tape-report: %s holds no DV frame\n", path.c_str());
        return 2;
    }
    const size_t frameBytes = (header[3] & 0x80) != 0 ? 144000 : 120000;
    CDvTapeLog log;
    std::vector<uint8_t> frame(frameBytes);
    for (int64_t index = 0;; ++index) {
        const int64_t at = index * static_cast<int64_t>(frameBytes);
        const int64_t n = file.ReadSomeAt(at, frame.data(), frame.size());
        if (n <= 0) break;
        log.Add(index, at, frame.data(), static_cast<size_t>(n));
    }

    ReportSource source;
    source.format = "DV";
    source.fileLength = file.Length();
    int status = 0;
    for (ReportKind kind : kinds) {
        LocalText why;
        if (WriteTapeReport(kind, path, source, log, &why)) {
            std::printf("%s\n", TapeReportPath(kind, path).c_str());
        } else {
            std::fprintf(stderr, "zelmar-tape-report: %s\n", Render(why).c_str());
            status = 1;
        }
    }
    return status;
}
