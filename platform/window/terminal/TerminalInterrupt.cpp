// The watcher reads the blocked signals from a signalfd, so they arrive as data on one thread and the
// streaming threads' reads and writes never see EINTR.
#include "platform/window/terminal/TerminalInterrupt.h"

#include <cerrno>
#include <cstdint>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace {

sigset_t CancelSignals()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    // A closed terminal cancels too, and the partial target is still listed.
    sigaddset(&set, SIGHUP);
    return set;
}

void CloseFd(int& fd)
{
    if (fd >= 0) ::close(fd);
    fd = -1;
}

}  // namespace

CTerminalInterrupt::CTerminalInterrupt(bool watchSignals)
{
    m_readyFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (!watchSignals) return;
    const sigset_t signals = CancelSignals();
    if (::pthread_sigmask(SIG_BLOCK, &signals, &m_previousMask) != 0) return;
    m_maskChanged = true;
    m_signalFd = ::signalfd(-1, &signals, SFD_CLOEXEC);
    m_stopFd = ::eventfd(0, EFD_CLOEXEC);
    if (m_signalFd < 0 || m_stopFd < 0) {
        // Without a way to take them, the signals keep their usual effect.
        CloseFd(m_signalFd);
        CloseFd(m_stopFd);
        ::pthread_sigmask(SIG_SETMASK, &m_previousMask, nullptr);
        m_maskChanged = false;
        return;
    }
    m_watcher = std::thread([this] { Watch(); });
}

CTerminalInterrupt::~CTerminalInterrupt()
{
    if (m_watcher.joinable()) {
        const uint64_t one = 1;
        (void)!::write(m_stopFd, &one, sizeof one);
        m_watcher.join();
    }
    CloseFd(m_signalFd);
    CloseFd(m_stopFd);
    CloseFd(m_readyFd);
    if (m_maskChanged) ::pthread_sigmask(SIG_SETMASK, &m_previousMask, nullptr);
}

void CTerminalInterrupt::Request()
{
    m_pending.store(true);
    if (!m_requested.exchange(true) && m_readyFd >= 0) {
        const uint64_t one = 1;
        (void)!::write(m_readyFd, &one, sizeof one);
    }
}

bool CTerminalInterrupt::TakeRequest() { return m_pending.exchange(false); }

void CTerminalInterrupt::Watch()
{
    int received = 0;
    for (;;) {
        pollfd fds[2] = {{m_signalFd, POLLIN, 0}, {m_stopFd, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if ((fds[1].revents & POLLIN) != 0) return;
        if ((fds[0].revents & POLLIN) == 0) continue;
        signalfd_siginfo info{};
        if (::read(m_signalFd, &info, sizeof info) != static_cast<ssize_t>(sizeof info)) continue;
        if (++received == 1) {
            Request();
            continue;
        }
        // The user insists: the signal's own effect, as if nothing had caught it.
        const int signal = static_cast<int>(info.ssi_signo);
        std::signal(signal, SIG_DFL);
        sigset_t one;
        sigemptyset(&one);
        sigaddset(&one, signal);
        ::pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
        ::raise(signal);
    }
}
