// The zelmar executable. --help and --version are answered before anything else, so they need no
// display; then the engine is created, and destroyed last; inside its lifetime the toolkit (Qt, when the
// build has it) and the window system come and go.
#include "app/ConverterApp.h"
#include "app/ConverterDlgFactory.h"
#include "engine/ConversionEngine.h"
#include "platform/dvaudio/DvAudioModule.h"
#include "platform/system/Tick.h"
#include "platform/system/Volume.h"

#ifdef ZELMAR_WITH_QT
#include "platform/window/qt/QtWindowSystem.h"
#include "resources/ResourceIds.h"
#include "resources/StringTable.h"

#include <QApplication>

#include <vector>
#else
#include "platform/window/terminal/ConsoleWindowSystem.h"
#endif

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Prints text on standard output; a text that does not get there is an error, said on standard error.
int PrintInfo(const std::string& text)
{
    if (std::fputs(text.c_str(), stdout) >= 0 && std::fflush(stdout) == 0) return 0;
    const int error = errno;
    std::fprintf(stderr, "zelmar: standard output: %s\n", std::strerror(error));
    return 1;
}

#ifdef ZELMAR_WITH_QT
// While the toolkit starts: a platform that cannot start makes Qt end the program (abort, status 134)
// after several lines of its own; zelmar says instead in one line which display it could not open and
// exits 1. What Qt says along the way is held back and, once it has started, passed on.
class CToolkitStart {
public:
    CToolkitStart(int argc, const char* const* argv)
    {
        s_display = DisplayName(argc, argv);
        s_previous = qInstallMessageHandler(&Hold);
    }
    ~CToolkitStart()
    {
        qInstallMessageHandler(s_previous);
        for (const Held& held : s_held) {
            const QMessageLogContext context(nullptr, 0, nullptr, held.category);
            if (s_previous)
                s_previous(held.type, context, held.text);
            else
                std::fprintf(stderr, "%s\n", qPrintable(held.text));
        }
        s_held.clear();
    }
    CToolkitStart(const CToolkitStart&) = delete;
    CToolkitStart& operator=(const CToolkitStart&) = delete;

private:
    struct Held {
        QtMsgType type;
        const char* category;  // Qt's categories are static
        QString text;
    };
    static void Hold(QtMsgType type, const QMessageLogContext& context, const QString& text)
    {
        if (type == QtFatalMsg) {
            std::fprintf(stderr, "zelmar: %s\n", FormatString(res::kStrDisplayUnavailable, s_display).c_str());
            std::_Exit(1);
        }
        s_held.push_back({type, context.category, text});
    }

    static inline std::string s_display;
    static inline QtMessageHandler s_previous = nullptr;
    static inline std::vector<Held> s_held;
};
#endif

}  // namespace

int main(int argc, char** argv)
{
    switch (RequestedInfo(argc, argv)) {
    case InfoRequest::Help:
        return PrintInfo(UsageText());
    case InfoRequest::Version:
        return PrintInfo(VersionText());
    case InfoRequest::None:
        break;
    }
#ifdef ZELMAR_WITH_QT
    if (const std::string reason = NoDisplayReason(argc, argv); !reason.empty()) {
        std::fprintf(stderr, "zelmar: %s\n", reason.c_str());
        return 1;
    }
#endif
    CLinuxVolumeServices volumes;
    CSteadyTickSource ticks;
    CConversionEngine engine(volumes, ticks);
    EnableDvSources(engine.Graph());
    {
#ifdef ZELMAR_WITH_QT
        // Qt takes its own options (-platform, -style, ...) out of argv before the command line is read.
        std::unique_ptr<CToolkitStart> starting = std::make_unique<CToolkitStart>(argc, argv);
        QApplication toolkit(argc, argv);
        starting.reset();
        QApplication::setApplicationName(QStringLiteral("zelmar"));
        QGuiApplication::setDesktopFileName(QStringLiteral("zelmar"));
        QApplication::setWindowIcon(CQtWindowSystem::IconResource(res::kAppIcon));
        CQtWindowSystem windows;
        if (CurrentLanguage() == Language::Japanese) windows.UseToolkitLanguage("ja");
#else
        CConsoleWindowSystem windows(stderr, "zelmar: ");
#endif
        // The scenes dialog's pictures come from the DV module, loaded only when a picture is first asked for.
        CConverterApp app(engine, windows, ConverterDlgFactory(windows, DvPictureModuleFactory(DvAudioModulePath())));
        app.InitInstance(argc, argv);
    }
    return 0;
}
