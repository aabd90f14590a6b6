// The zelmar-convert executable: the signal watcher first, before any thread exists, then the real
// volume and clock services for the batch run.
#include "app/BatchConverter.h"

#include <csignal>
#include <unistd.h>

int main(int argc, char** argv)
{
    // A reader that goes away (zelmar-convert ... | head -1) only ends the printing: the write fails with
    // EPIPE and the conversion goes on to patch its headers.
    std::signal(SIGPIPE, SIG_IGN);
    CTerminalInterrupt interrupt(true);
    CLinuxVolumeServices volumes;
    CSteadyTickSource ticks;
    BatchEnvironment environment;
    environment.volumes = &volumes;
    environment.ticks = &ticks;
    environment.inputFd = STDIN_FILENO;
    environment.inputIsTerminal = ::isatty(STDIN_FILENO) == 1;
    environment.errorIsTerminal = ::isatty(STDERR_FILENO) == 1;
    environment.interrupt = &interrupt;
    return RunBatchConverter(argc, argv, environment);
}
