// The real zelmar-convert as a child process: its standard output and error on pipes, its standard
// input a pipe or a pseudo-terminal, so tests see the exit status and can signal it at a known moment.
#pragma once

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <signal.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace cli {

class CToolProcess {
public:
    // Starts the tool in directory cwd. terminalInput: standard input is a pseudo-terminal nobody types
    // on; otherwise it is at its end at once. environment: extra NAME=VALUE entries. program: another
    // copy of the tool. inChild: runs in the child before the tool starts (limits, a namespace).
    CToolProcess(const std::vector<std::string>& args, const std::string& cwd, bool terminalInput,
                 const std::vector<std::string>& environment = {}, const std::string& program = ZELMAR_CONVERT,
                 const std::function<void()>& inChild = {})
    {
        int out[2];
        int err[2];
        if (::pipe2(out, O_CLOEXEC) != 0) return;
        if (::pipe2(err, O_CLOEXEC) != 0) {
            ::close(out[0]);
            ::close(out[1]);
            return;
        }
        std::string slaveName;
        if (terminalInput) {
            m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
            if (m_master < 0 || ::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0) return;
            slaveName = ::ptsname(m_master);
        }
        std::vector<std::string> argStrings = {program};
        argStrings.insert(argStrings.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& a : argStrings) argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<std::string> envStrings = environment;
        m_pid = ::fork();
        if (m_pid == 0) {
            const int in = terminalInput ? ::open(slaveName.c_str(), O_RDWR) : ::open("/dev/null", O_RDONLY);
            if (in < 0 || ::dup2(in, 0) < 0 || ::dup2(out[1], 1) < 0 || ::dup2(err[1], 2) < 0 ||
                ::chdir(cwd.c_str()) != 0)
                ::_exit(127);
            for (std::string& e : envStrings) ::putenv(e.data());
            if (inChild) inChild();
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(out[1]);
        ::close(err[1]);
        m_out = out[0];
        m_err = err[0];
    }
    ~CToolProcess()
    {
        if (m_pid > 0 && m_status < 0) {
            ::kill(m_pid, SIGKILL);
            Wait();
        }
        for (int fd : {m_out, m_err, m_master})
            if (fd >= 0) ::close(fd);
    }
    CToolProcess(const CToolProcess&) = delete;
    CToolProcess& operator=(const CToolProcess&) = delete;

    bool Started() const { return m_pid > 0; }

    // Reads standard error until it holds text; false when the tool ends first or nothing comes for a
    // long time (a hung tool fails the test instead of hanging it).
    bool WaitForError(const std::string& text)
    {
        while (m_errText.find(text) == std::string::npos)
            if (!ReadSome()) return false;
        return true;
    }

    void Signal(int signal) { ::kill(m_pid, signal); }
    // What the user types on the terminal (with terminalInput).
    void Type(const std::string& text) { (void)!::write(m_master, text.data(), text.size()); }
    // The reader of standard error goes away, as "| head -1" does after its line.
    void CloseError()
    {
        if (m_err >= 0) ::close(m_err);
        m_err = -1;
    }

    // Reads both streams to their end and waits for the exit status (128 + the signal's number when a
    // signal ended it, as shells report it).
    int Finish()
    {
        while (ReadSome()) {
        }
        // Streams still open after the long wait: a hung tool, ended so the test fails instead of hanging.
        if (m_out >= 0 || m_err >= 0) ::kill(m_pid, SIGKILL);
        Wait();
        return m_status;
    }

    const std::string& Out() const { return m_outText; }
    const std::string& Err() const { return m_errText; }

private:
    bool ReadSome()
    {
        pollfd fds[2] = {{m_out, POLLIN, 0}, {m_err, POLLIN, 0}};
        if (m_out < 0 && m_err < 0) return false;
        const int ready = ::poll(fds, 2, 30000);
        if (ready < 0 && errno == EINTR) return true;
        if (ready <= 0) return false;
        for (pollfd& p : fds) {
            if (p.fd < 0 || (p.revents & (POLLIN | POLLHUP)) == 0) continue;
            char buf[4096];
            const ssize_t n = ::read(p.fd, buf, sizeof buf);
            std::string& text = p.fd == m_out ? m_outText : m_errText;
            if (n > 0) {
                text.append(buf, static_cast<size_t>(n));
            } else {
                ::close(p.fd);
                (p.fd == m_out ? m_out : m_err) = -1;
            }
        }
        return true;
    }
    void Wait()
    {
        int status = 0;
        while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
        }
        m_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    pid_t m_pid = -1;
    int m_out = -1;
    int m_err = -1;
    int m_master = -1;
    int m_status = -1;  // -1 while it runs
    std::string m_outText;
    std::string m_errText;
};

}  // namespace cli
