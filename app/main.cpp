// The zelmar executable. The engine is created before anything else and destroyed last; inside its
// lifetime the toolkit (Qt, when the build has it) and the window system come and go.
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
#else
#include "app/ConsoleWindowSystem.h"
#endif

int main(int argc, char** argv)
{
    CLinuxVolumeServices volumes;
    CSteadyTickSource ticks;
    CConversionEngine engine(volumes, ticks);
    EnableDvSources(engine.Graph());
    {
#ifdef ZELMAR_WITH_QT
        // Qt takes its own options (-platform, -style, ...) out of argv before the command line is read.
        QApplication toolkit(argc, argv);
        QApplication::setApplicationName(QStringLiteral("zelmar"));
        QGuiApplication::setDesktopFileName(QStringLiteral("zelmar"));
        QApplication::setWindowIcon(CQtWindowSystem::IconResource(res::kAppIcon));
        CQtWindowSystem windows;
        if (CurrentLanguage() == Language::Japanese) windows.UseToolkitLanguage("ja");
#else
        CConsoleWindowSystem windows;
#endif
        CConverterApp app(engine, windows, ConverterDlgFactory(windows));
        app.InitInstance(argc, argv);
    }
    return 0;
}
