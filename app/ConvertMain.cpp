// The zelmar-convert executable: the signal watcher first, before any thread exists, then the real
// volume and clock services for the batch run.
#include "app/BatchConverter.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    // A reader that goes away (zelmar-convert ... | head -1) does not kill the tool: the write fails with
    // EPIPE, which is said, and the conversion goes on to patch its headers.
    std::signal(SIGPIPE, SIG_IGN);
    // A standard stream that was closed keeps its number taken (by /dev/null), so that no file the run
    // opens gets it and the list of written files, or a message, lands in a target. Its list is refused.
    const bool outClosed = ::fcntl(STDOUT_FILENO, F_GETFD) == -1 && errno == EBADF;
    for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
        if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
            const int opened = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
            if (opened != fd && opened >= 0) ::close(opened);
        }
    CTerminalInterrupt interrupt(true);
    CLinuxVolumeServices volumes;
    CSteadyTickSource ticks;
    BatchEnvironment environment;
    environment.volumes = &volumes;
    environment.ticks = &ticks;
    environment.outClosed = outClosed;
    environment.inputFd = STDIN_FILENO;
    environment.inputIsTerminal = ::isatty(STDIN_FILENO) == 1;
    environment.errorIsTerminal = ::isatty(STDERR_FILENO) == 1;
    environment.interrupt = &interrupt;
    return RunBatchConverter(argc, argv, environment);
}
