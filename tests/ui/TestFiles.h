// Scratch files for job, naming and start-up tests: a private directory removed afterwards, a scoped
// environment variable, and a child process that holds a file open until released.
#pragma once

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

class CScratchDir {
public:
    CScratchDir()
    {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/zelmar_ui_XXXXXX";
        if (::mkdtemp(pattern.data())) m_path = pattern;
    }
    ~CScratchDir()
    {
        if (m_path.empty()) return;
        std::error_code ec;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(m_path, ec))
            if (entry.is_directory(ec)) ::chmod(entry.path().c_str(), 0755);
        std::filesystem::remove_all(m_path, ec);
    }
    CScratchDir(const CScratchDir&) = delete;
    CScratchDir& operator=(const CScratchDir&) = delete;

    bool Ok() const { return !m_path.empty(); }
    // The directory, without a final "/".
    const std::string& Path() const { return m_path; }
    std::string operator/(const std::string& name) const { return m_path + "/" + name; }

    // Creates (or truncates) a file with the text.
    std::string File(const std::string& name, const std::string& text = "x") const
    {
        const std::string path = *this / name;
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd >= 0) {
            (void)!::write(fd, text.data(), text.size());
            ::close(fd);
        }
        return path;
    }
    std::string Dir(const std::string& name, mode_t mode = 0755) const
    {
        const std::string path = *this / name;
        ::mkdir(path.c_str(), mode);
        ::chmod(path.c_str(), mode);
        return path;
    }

private:
    std::string m_path;
};

// Sets (or, with nullopt, unsets) a variable and restores it on destruction.
class CScopedEnv {
public:
    CScopedEnv(const char* name, const std::optional<std::string>& value) : m_name(name)
    {
        if (const char* old = std::getenv(name)) m_old = old;
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }
    ~CScopedEnv()
    {
        if (m_old)
            ::setenv(m_name, m_old->c_str(), 1);
        else
            ::unsetenv(m_name);
    }
    CScopedEnv(const CScopedEnv&) = delete;
    CScopedEnv& operator=(const CScopedEnv&) = delete;

private:
    const char* m_name;
    std::optional<std::string> m_old;
};

// A child process that opens the path with the flags and keeps it open until Release (or destruction):
// "another program holds the file open". Synchronised by pipes, so nothing waits on time.
class CHoldingChild {
public:
    CHoldingChild(const std::string& path, int flags)
    {
        int ready[2];
        int go[2];
        if (::pipe2(ready, O_CLOEXEC) != 0) return;
        if (::pipe2(go, O_CLOEXEC) != 0) {
            ::close(ready[0]);
            ::close(ready[1]);
            return;
        }
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(ready[0]);
            ::close(go[1]);
            const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
            const char opened = fd >= 0 ? '1' : '0';
            (void)!::write(ready[1], &opened, 1);
            char c;
            (void)!::read(go[0], &c, 1);
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(go[0]);
        m_go = go[1];
        char opened = '0';
        if (m_pid > 0) {
            ssize_t n;
            do {
                n = ::read(ready[0], &opened, 1);
            } while (n < 0 && errno == EINTR);
        }
        ::close(ready[0]);
        m_holding = opened == '1';
    }
    ~CHoldingChild() { Release(); }
    CHoldingChild(const CHoldingChild&) = delete;
    CHoldingChild& operator=(const CHoldingChild&) = delete;

    // The child has the file open.
    bool Holding() const { return m_holding; }
    // Lets the child close the file and exit; returns once it has.
    void Release()
    {
        if (m_go >= 0) {
            ::close(m_go);  // end of file on the child's pipe
            m_go = -1;
        }
        if (m_pid > 0) {
            int status = 0;
            while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
            }
            m_pid = -1;
        }
        m_holding = false;
    }

private:
    pid_t m_pid = -1;
    int m_go = -1;
    bool m_holding = false;
};
