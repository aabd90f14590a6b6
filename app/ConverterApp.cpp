// Start-up and shut-down. Each refusal shows one message box and ends the program before the main
// dialog opens; nothing is written or deleted on the way.
#include "app/ConverterApp.h"

#include "app/FormatHelp.h"
#include "engine/TargetFormats.h"
#include "resources/ResourceIds.h"
#include "resources/StringTable.h"
#include "resources/SystemErrors.h"
#include "ui/Messages.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

namespace {

// The usage text around the list of formats, which the format table gives.
constexpr const char* kUsageEnglish =
    "usage: zelmar [SOURCE]... [-i SOURCE] [-o TARGET] [-r DIRECTORY] [-t FORMAT]\n"
    "Opens the window in which DV AVI files (and raw .dv/.dif streams) are converted between Microsoft DV,\n"
    "Korvast DV and Korvast reference AVIs, or into a raw DV stream (.dv). The command line only fills in\n"
    "the window: nothing is converted before Process is pressed.\n"
    "\n"
    "  SOURCE        a source file (.avi, .dv or .dif); several go to a target directory\n"
    "  -i SOURCE     the source, when no bare SOURCE is given\n"
    "  -o TARGET     the target file\n"
    "  -r DIRECTORY  the target directory for several sources\n"
    "  -t FORMAT     the format to preselect: ";
constexpr const char* kUsageEnglishAfterFormats =
    "\n"
    "  --help        show this text\n"
    "  --version     show the version\n"
    "  --            end of options: every later argument is a source file\n"
    "\n"
    "The window needs a display; zelmar-convert converts the same files without one.\n";

constexpr const char* kUsageJapanese =
    "使い方: zelmar [ソース]... [-i ソース] [-o ターゲット] [-r ディレクトリ] [-t 形式]\n"
    "DV AVI ファイル (と .dv/.dif の生の DV ストリーム) を Microsoft DV、Korvast DV、Korvast 参照 AVI の間で\n"
    "変換するか、生の DV ストリーム (.dv) にするウィンドウを開きます。コマンドラインはウィンドウに入力する\n"
    "だけで、「変換」を押すまで何も変換しません。\n"
    "\n"
    "  ソース          ソースファイル (.avi、.dv、.dif)。複数のときは出力先フォルダーへ\n"
    "  -i ソース       ソース (ソースを直接指定しないとき)\n"
    "  -o ターゲット   出力先ファイル\n"
    "  -r ディレクトリ 複数のソースの出力先フォルダー\n"
    "  -t 形式         選んでおく形式: ";
constexpr const char* kUsageJapaneseAfterFormats =
    "\n"
    "  --help          この説明を表示する\n"
    "  --version       バージョンを表示する\n"
    "  --              オプションの終わり: 以降の引数はすべてソースファイル\n"
    "\n"
    "ウィンドウにはディスプレイが必要です。zelmar-convert はディスプレイなしで同じファイルを変換します。\n";

// A variable that is set and not empty.
const char* Set(const char* name)
{
    const char* value = std::getenv(name);
    return value && *value ? value : nullptr;
}

// The platform asked for on the command line ("-platform NAME", as the toolkit reads it), else by
// QT_QPA_PLATFORM; nullptr for none.
const char* AskedPlatform(int argc, const char* const* argv)
{
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--") == 0) break;
        if (std::strcmp(argv[i], "-platform") == 0) return argv[i + 1];
    }
    return Set("QT_QPA_PLATFORM");
}

// The refusal of a source named on the command line, with the job's reason on a line of its own.
void TellRefusedSource(IWindowSystem& windows, const std::string& shown, const FailureCause& cause)
{
    const std::string reason = cause.Reason();
    std::string text = FormatString(res::kStrSourceFileNotConvertible, shown);
    if (!reason.empty()) text += "\r\n" + reason;
    windows.MessageBox(nullptr, res::kStrSourceFileNotConvertible, text, MessageButtons::Ok);
}

// Every refused parameter in the one form of kStrCommandLineParameter and kStrCommandLineValue: the parameter as given,
// then why.
void TellRefusedParameter(IWindowSystem& windows, int id, const std::string& given, const std::string& why)
{
    windows.MessageBox(nullptr, id, FormatStrings(id, {given, why}), MessageButtons::Ok);
}

// A switch and its value as the user wrote them.
std::string Given(const std::string& name, const std::string& value)
{
    return value.empty() ? name : name + " " + value;
}

}  // namespace

InfoRequest RequestedInfo(int argc, const char* const* argv)
{
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i] ? argv[i] : "";
        if (arg == "--") break;
        if (arg == "--help") return InfoRequest::Help;
        if (arg == "--version") return InfoRequest::Version;
    }
    return InfoRequest::None;
}

std::string UsageText()
{
    const Language language = CurrentLanguage();
    const bool japanese = language == Language::Japanese;
    return FormatListHelp(language, japanese ? kUsageJapanese : kUsageEnglish, std::string(japanese ? 18 : 16, ' ')) +
           (japanese ? kUsageJapaneseAfterFormats : kUsageEnglishAfterFormats);
}

std::string VersionText() { return std::string("zelmar ") + ZELMAR_VERSION + "\n"; }

std::string NoDisplayReason(int argc, const char* const* argv)
{
    if (AskedPlatform(argc, argv) || Set("DISPLAY") || Set("WAYLAND_DISPLAY")) return {};
    return LoadString(res::kStrNoDisplay);
}

std::string DisplayName(int argc, const char* const* argv)
{
    const char* asked = AskedPlatform(argc, argv);
    const std::string platform = asked ? asked : "";
    const char* x = Set("DISPLAY");
    const char* wayland = Set("WAYLAND_DISPLAY");
    if (platform.rfind("wayland", 0) == 0) return wayland ? wayland : platform;
    if (platform.empty() || platform.rfind("xcb", 0) == 0) {
        if (x) return x;
        if (wayland) return wayland;
    }
    return platform;
}

std::optional<int64_t> ReadDecimal(const std::string& text)
{
    if (text.empty()) return std::nullopt;
    int64_t value = 0;
    constexpr int64_t kCeiling = int64_t{1} << 40;
    for (const char c : text) {
        if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
        if (value < kCeiling) value = value * 10 + (c - '0');
    }
    return value;
}

CConverterApp::CConverterApp(CConversionEngine& engine, IWindowSystem& windows, MainDialogFactory makeMainDialog)
    : m_engine(engine), m_windows(windows), m_makeMainDialog(std::move(makeMainDialog))
{
}

bool CConverterApp::FillJob(const CConverterCommandLineInfo& info, CConversionJob& job)
{
    // Every value is read whole before anything is looked up: a switch given twice, an empty value or a
    // format that is not one of the six is refused, never half taken.
    for (const int32_t id : {kOptionInput, kOptionTarget, kOptionTargetRoot, kOptionFormat}) {
        std::vector<std::string> values;
        info.GetOptionList(id, &values);
        const std::string name = *info.GetOptionSwitch(id);
        if (values.size() > 1) {
            TellRefusedParameter(m_windows, res::kStrCommandLineValue, Given(name, values[1]),
                                 LoadString(res::kStrGivenTwice));
            return false;
        }
        if (!values.empty() && values.front().empty()) {
            TellRefusedParameter(m_windows, res::kStrCommandLineValue, name, LoadString(res::kStrValueEmpty));
            return false;
        }
    }
    std::string value;
    if (info.GetOption(kOptionFormat, &value)) {
        const std::optional<int64_t> number = ReadDecimal(value);
        const TargetFormatRow* row = number ? TargetFormatOfCommandLineNumber(*number) : nullptr;
        if (row == nullptr) {
            TellRefusedParameter(m_windows, res::kStrCommandLineValue,
                                 Given(*info.GetOptionSwitch(kOptionFormat), value), LoadString(res::kStrFormatNumber));
            return false;
        }
        job.format = row->format;
    }
    if (info.GetOption(kOptionTargetRoot, &value) && !job.SetTargetRoot(value)) {
        TellRefusedParameter(m_windows, res::kStrCommandLineValue,
                             Given(*info.GetOptionSwitch(kOptionTargetRoot), value),
                             SystemErrorText(CConversionJob::DirectoryError(value)));
        return false;
    }

    std::vector<std::string> bare;
    if (info.GetOptionList(kOptionSource, &bare)) {
        for (const std::string& source : bare)
            if (!job.AddSource(source)) {
                TellRefusedSource(m_windows, source, job.Outcome().cause);
                return false;
            }
        // A file named twice, under any of its names, is one source.
        job.DropRepeatedSources();
    } else if (info.GetOption(kOptionInput, &value) && !job.AddSource(value)) {
        TellRefusedSource(m_windows, *info.GetOptionSwitch(kOptionInput) + " " + value, job.Outcome().cause);
        return false;
    }
    if (info.GetOption(kOptionTarget, &value)) {
        // A target file is one file: several sources go into a target root.
        if (job.SourceCount() > 1) {
            TellRefusedParameter(m_windows, res::kStrCommandLineValue,
                                 Given(*info.GetOptionSwitch(kOptionTarget), value),
                                 LoadString(res::kStrOneTargetFile));
            return false;
        }
        job.targetPath = value;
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
        else if (info->m_valueDue.empty())
            TellRefusedParameter(m_windows, res::kStrCommandLineParameter, info->m_strError,
                                 LoadString(res::kStrValueMissing));
        else
            TellRefusedParameter(m_windows, res::kStrCommandLineParameter, info->m_strError,
                                 FormatString(res::kStrValueDue, info->m_valueDue));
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
