// The zelmar executable. The engine is created before anything else and destroyed last.
#include "app/ConsoleWindowSystem.h"
#include "app/ConverterApp.h"
#include "app/StandInMainDialog.h"
#include "engine/ConversionEngine.h"
#include "platform/system/Tick.h"
#include "platform/system/Volume.h"

int main(int argc, char** argv)
{
    CLinuxVolumeServices volumes;
    CSteadyTickSource ticks;
    CConversionEngine engine(volumes, ticks);
    {
        CConsoleWindowSystem windows;
        CConverterApp app(engine, windows, [](CConversionJob& job) {
            return std::make_unique<CStandInMainDialog>(job, stdout);
        });
        app.InitInstance(argc, argv);
    }
    return 0;
}
