// Linux file checks. A lease is the one race-free answer to "does anyone have this open for writing";
// /proc is the honest second best where the kernel refuses leases.
#include "platform/system/FileAccess.h"
#include "platform/system/FileErrors.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Closes a descriptor or a directory stream on every path.
struct Fd {
    int fd;
    ~Fd()
    {
        if (fd >= 0) ::close(fd);
    }
};
struct Dir {
    DIR* dir;
    ~Dir()
    {
        if (dir) ::closedir(dir);
    }
};

bool AllDigits(const char* s)
{
    if (*s == '\0') return false;
    for (; *s; ++s)
        if (*s < '0' || *s > '9') return false;
    return true;
}

// The access mode in /proc/<pid>/fdinfo/<fd>: the "flags:" line is octal open flags.
bool OpenForWriting(const std::string& fdinfoPath)
{
    Fd fd{::open(fdinfoPath.c_str(), O_RDONLY | O_CLOEXEC)};
    if (fd.fd < 0) return false;
    char text[512];
    ssize_t n;
    do {
        n = ::read(fd.fd, text, sizeof text - 1);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) return false;
    text[n] = '\0';
    const char* flags = std::strstr(text, "flags:");
    if (!flags) return false;
    const unsigned long value = std::strtoul(flags + 6, nullptr, 8);
    return (value & O_ACCMODE) != O_RDONLY;
}

// Ok: no writer; Writer: someone writes; Unknown: the kernel gave no lease answer.
enum class LeaseAnswer { Ok, Writer, Unknown };

LeaseAnswer AskLease(int fd)
{
    // A lease break sends the holder a signal, SIGIO by default, whose default action ends the process.
    // SIGURG is ignored by default, so a writer opening the file in the moment we hold it cannot kill us.
    ::fcntl(fd, F_SETSIG, SIGURG);
    if (::fcntl(fd, F_SETLEASE, F_RDLCK) == 0) {
        ::fcntl(fd, F_SETLEASE, F_UNLCK);
        return LeaseAnswer::Ok;
    }
    return errno == EAGAIN ? LeaseAnswer::Writer : LeaseAnswer::Unknown;
}

}  // namespace

bool ProcessHoldsForWriting(dev_t device, ino_t inode)
{
    Dir proc{::opendir("/proc")};
    if (!proc.dir) return false;
    while (const dirent* process = ::readdir(proc.dir)) {
        if (!AllDigits(process->d_name)) continue;
        const std::string base = std::string("/proc/") + process->d_name;
        Dir fds{::opendir((base + "/fd").c_str())};
        if (!fds.dir) continue;  // gone, or not ours to inspect
        while (const dirent* entry = ::readdir(fds.dir)) {
            if (!AllDigits(entry->d_name)) continue;
            struct stat st {};
            if (::stat((base + "/fd/" + entry->d_name).c_str(), &st) != 0) continue;
            if (st.st_dev != device || st.st_ino != inode) continue;
            if (OpenForWriting(base + "/fdinfo/" + entry->d_name)) return true;
        }
    }
    return false;
}

int SharedReadError(const std::string& path)
{
    struct stat st {};
    if (path.empty()) return ENOENT;
    // Refuse devices and pipes before opening: opening some of them has effects of its own.
    if (::stat(path.c_str(), &st) != 0) return errno;
    if (!S_ISREG(st.st_mode)) return S_ISDIR(st.st_mode) ? EISDIR : kErrNotRegularFile;
    Fd fd{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK)};
    if (fd.fd < 0) return errno;
    if (::fstat(fd.fd, &st) != 0) return errno;
    if (!S_ISREG(st.st_mode)) return kErrNotRegularFile;
    switch (AskLease(fd.fd)) {
    case LeaseAnswer::Ok:
        return 0;
    case LeaseAnswer::Writer:
        return kErrBeingWritten;
    case LeaseAnswer::Unknown:
        break;
    }
    return ProcessHoldsForWriting(st.st_dev, st.st_ino) ? kErrBeingWritten : 0;
}

bool CanOpenForSharedRead(const std::string& path) { return SharedReadError(path) == 0; }

bool IsEnterableDirectory(const std::string& path)
{
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    return ::faccessat(AT_FDCWD, path.c_str(), X_OK, AT_EACCESS) == 0;
}
