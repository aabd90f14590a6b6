// SIGINT, SIGTERM and SIGHUP as a user's Cancel: a flag the event pump takes, and a descriptor a prompt
// can wait on. The signals are taken by a thread of this object, never by a handler inside some other call.
#pragma once

#include <atomic>
#include <csignal>
#include <thread>

class CTerminalInterrupt {
public:
    // watchSignals: blocks SIGINT, SIGTERM and SIGHUP in the calling thread and takes them on a thread of
    // its own. Threads inherit the mask, so construct it before any other thread starts, and no system
    // call of the conversion is ever interrupted. A second signal ends the process as the signal normally would.
    // Without watchSignals only Request raises the flag (tests, and hosts that handle signals themselves).
    explicit CTerminalInterrupt(bool watchSignals);
    // Stops the thread and restores the signal mask of the constructing thread.
    ~CTerminalInterrupt();
    CTerminalInterrupt(const CTerminalInterrupt&) = delete;
    CTerminalInterrupt& operator=(const CTerminalInterrupt&) = delete;

    // What a signal does; any thread.
    void Request();
    // True once for each Request not taken yet; several before one take count as one.
    bool TakeRequest();
    // A request came at some point, taken or not.
    bool Requested() const { return m_requested.load(); }
    // Readable from the first request on, for poll; -1 when it could not be made.
    int ReadyFd() const { return m_readyFd; }
    // The signals are being watched.
    bool Watching() const { return m_watcher.joinable(); }

private:
    void Watch();

    std::atomic<bool> m_pending{false};
    std::atomic<bool> m_requested{false};
    int m_readyFd = -1;   // eventfd, written once on the first request
    int m_signalFd = -1;  // signalfd for SIGINT, SIGTERM and SIGHUP
    int m_stopFd = -1;    // eventfd that ends the watcher
    sigset_t m_previousMask{};
    bool m_maskChanged = false;
    std::thread m_watcher;
};
