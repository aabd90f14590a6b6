// Staged output files: exclusive creation under a recognisable temporary name, the checks that the file
// written is the file kept, and the renames that put the set in place.
#include "platform/system/StagedFiles.h"
#include "platform/system/FileErrors.h"

#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr const char* kMark = ".zelmar-";
constexpr const char* kEnding = ".part";
constexpr size_t kTagLength = 8;
constexpr size_t kMarkLength = 8;
constexpr size_t kEndingLength = 5;
// The longest directory entry the common file systems take.
constexpr size_t kMaxEntryBytes = 255;
constexpr char kTagAlphabet[] = "0123456789abcdefghijklmnopqrstuvwxyz";

std::string DirectoryOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string NameOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string RandomTag()
{
    unsigned char bytes[kTagLength] = {};
    if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
        // Without the kernel's generator any varying bytes do: exclusive creation settles a clash.
        uint64_t seed =
            static_cast<uint64_t>(::getpid()) * 0x9E3779B97F4A7C15u ^ static_cast<uint64_t>(::time(nullptr));
        for (unsigned char& b : bytes) {
            seed = seed * 6364136223846793005u + 1442695040888963407u;
            b = static_cast<unsigned char>(seed >> 56);
        }
    }
    std::string tag;
    for (unsigned char b : bytes) tag += kTagAlphabet[b % (sizeof kTagAlphabet - 1)];
    return tag;
}

bool SameFile(const struct stat& a, dev_t device, ino_t inode) { return a.st_dev == device && a.st_ino == inode; }

// Renames without replacing anything: atomically where the file system can, else by a hard link (which
// fails on an existing name), else after a look at the name, which is the best a file system with neither
// allows.
int RenameNoReplace(const std::string& from, const std::string& to)
{
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return errno;
    if (::link(from.c_str(), to.c_str()) == 0) {
        ::unlink(from.c_str());
        return 0;
    }
    if (errno == EEXIST) return EEXIST;
    struct stat st {};
    if (::lstat(to.c_str(), &st) == 0) return EEXIST;
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

}  // namespace

CStagedFiles::~CStagedFiles() { Discard(); }

std::string CStagedFiles::TemporaryName(const std::string& finalFileName, const std::string& tag)
{
    const size_t room = kMaxEntryBytes - 1 - kMarkLength - kTagLength - kEndingLength;
    size_t keep = std::min(finalFileName.size(), room);
    // A shortened name is not cut inside a UTF-8 sequence.
    while (keep > 0 && keep < finalFileName.size() && (static_cast<unsigned char>(finalFileName[keep]) & 0xC0) == 0x80)
        --keep;
    return "." + finalFileName.substr(0, keep) + kMark + tag + kEnding;
}

bool CStagedFiles::IsTemporaryName(const std::string& fileName)
{
    const size_t fixed = 1 + kMarkLength + kTagLength + kEndingLength;
    if (fileName.size() < fixed || fileName[0] != '.') return false;
    const size_t tagAt = fileName.size() - kEndingLength - kTagLength;
    if (fileName.compare(fileName.size() - kEndingLength, kEndingLength, kEnding) != 0 ||
        fileName.compare(tagAt - kMarkLength, kMarkLength, kMark) != 0)
        return false;
    for (size_t i = tagAt; i < tagAt + kTagLength; ++i) {
        const char c = fileName[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'))) return false;
    }
    return true;
}

int CStagedFiles::RemoveLeftovers(const std::string& directory)
{
    DIR* dir = ::opendir(directory.empty() ? "." : directory.c_str());
    if (dir == nullptr) return 0;
    int removed = 0;
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir))
        if (IsTemporaryName(entry->d_name)) names.push_back(entry->d_name);
    ::closedir(dir);
    for (const std::string& name : names) {
        const std::string path = directory + name;
        const int fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat held {};
        struct stat named {};
        // Only a regular file nobody holds locked goes, and only while the name is still that file.
        if (::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            ::lstat(path.c_str(), &named) == 0 && SameFile(named, held.st_dev, held.st_ino) &&
            ::unlink(path.c_str()) == 0)
            ++removed;
        ::close(fd);
    }
    return removed;
}

CFile* CStagedFiles::Create(const std::string& finalPath, CFile::Hint hint)
{
    const std::string directory = DirectoryOf(finalPath);
    if (m_cleanedDirectories.insert(directory).second) RemoveLeftovers(directory);
    const std::string name = NameOf(finalPath);
    if (name.empty()) {
        m_lastError = EISDIR;
        return nullptr;
    }
    for (int attempt = 0; attempt < 16; ++attempt) {
        Entry entry;
        entry.finalPath = finalPath;
        entry.temporaryPath = directory + TemporaryName(name, RandomTag());
        if (!entry.file.CreateExclusive(entry.temporaryPath, hint)) {
            if (entry.file.LastError() == EEXIST) continue;
            m_lastError = entry.file.LastError();
            return nullptr;
        }
        struct stat held {};
        struct stat named {};
        if (::fstat(entry.file.Descriptor(), &held) != 0) {
            m_lastError = errno;
            entry.file.Close();
            ::unlink(entry.temporaryPath.c_str());
            return nullptr;
        }
        // Another run's clean-up may have taken the new file before it was locked; then it is gone from its
        // name, and another name is tried.
        if (::lstat(entry.temporaryPath.c_str(), &named) != 0 || !SameFile(named, held.st_dev, held.st_ino)) continue;
        entry.device = held.st_dev;
        entry.inode = held.st_ino;
        m_entries.push_back(std::move(entry));
        m_lastError = 0;
        return &m_entries.back().file;
    }
    m_lastError = EEXIST;
    return nullptr;
}

CStagedFiles::Finding CStagedFiles::CheckEntry(const Entry& entry) const
{
    struct stat named {};
    if (::lstat(entry.temporaryPath.c_str(), &named) != 0) return Finding::Removed;
    if (!SameFile(named, entry.device, entry.inode)) return Finding::Replaced;
    struct stat held {};
    if (::fstat(entry.file.Descriptor(), &held) != 0 || held.st_nlink == 0) return Finding::Removed;
    if (entry.file.CutByOthers() || static_cast<int64_t>(held.st_size) != entry.file.WrittenLength())
        return Finding::Changed;
    return Finding::Intact;
}

CStagedFiles::Failure CStagedFiles::Check() const
{
    for (const Entry& entry : m_entries) {
        const Finding finding = CheckEntry(entry);
        if (finding != Finding::Intact) return {entry.finalPath, finding, 0};
    }
    return {};
}

std::vector<std::string> CStagedFiles::FinalPaths() const
{
    std::vector<std::string> paths;
    for (const Entry& entry : m_entries) paths.push_back(entry.finalPath);
    return paths;
}

bool CStagedFiles::Commit(const std::function<bool(const std::string&)>& mayReplace, Failure* failure)
{
    m_committed.clear();
    Failure found = Check();
    std::vector<const Entry*> renamed;  // moved to a name that was free
    auto fail = [&](Failure f) {
        for (const Entry* entry : renamed) ::rename(entry->finalPath.c_str(), entry->temporaryPath.c_str());
        Discard();
        if (failure) *failure = std::move(f);
        return false;
    };
    if (found.finding != Finding::Intact) return fail(found);
    for (auto it = m_entries.rbegin(); it != m_entries.rend(); ++it) {
        struct stat existing {};
        const bool exists = ::lstat(it->finalPath.c_str(), &existing) == 0;
        if (exists && !(mayReplace && mayReplace(it->finalPath))) return fail({it->finalPath, Finding::Intact, EEXIST});
        const int error = exists ? (::rename(it->temporaryPath.c_str(), it->finalPath.c_str()) == 0 ? 0 : errno)
                                 : RenameNoReplace(it->temporaryPath, it->finalPath);
        if (error != 0) return fail({it->finalPath, Finding::Intact, error});
        if (!exists) renamed.push_back(&*it);
    }
    bool intact = true;
    for (Entry& entry : m_entries) {
        struct stat named {};
        // The rename moved the name the check found whole; a file that is not ours at the final name now was
        // put there by someone else in between, and is reported rather than counted as written.
        if (::lstat(entry.finalPath.c_str(), &named) != 0 || !SameFile(named, entry.device, entry.inode)) {
            if (intact && failure) *failure = {entry.finalPath, Finding::Replaced, 0};
            intact = false;
            continue;
        }
        m_committed.push_back({entry.finalPath, entry.device, entry.inode, static_cast<int64_t>(named.st_size)});
    }
    for (Entry& entry : m_entries) entry.file.Close();
    m_entries.clear();
    return intact;
}

void CStagedFiles::Discard()
{
    for (Entry& entry : m_entries) {
        struct stat named {};
        // A file someone else put at the temporary name is not ours to remove.
        if (::lstat(entry.temporaryPath.c_str(), &named) == 0 && SameFile(named, entry.device, entry.inode))
            ::unlink(entry.temporaryPath.c_str());
        entry.file.Close();
    }
    m_entries.clear();
}

bool StillTheSameFile(const FileIdentity& identity)
{
    struct stat st {};
    return ::lstat(identity.path.c_str(), &st) == 0 && SameFile(st, identity.device, identity.inode) &&
           static_cast<int64_t>(st.st_size) == identity.length;
}

int ReplaceableAs(const std::string& path)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return 0;
    if (S_ISDIR(st.st_mode)) return EISDIR;
    if (S_ISLNK(st.st_mode)) return 0;  // the rename replaces the link, never what it points at
    if (!S_ISREG(st.st_mode)) return kErrNotRegularFile;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return 0;
    int error = 0;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) error = kErrBeingWritten;
    ::close(fd);
    return error;
}

bool IdentityOf(const std::string& path, FileIdentity* identity)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return false;
    *identity = {path, st.st_dev, st.st_ino, static_cast<int64_t>(st.st_size)};
    return true;
}

bool SyncIfSame(const FileIdentity& identity, int* error)
{
    *error = 0;
    const int fd = ::open(identity.path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    bool same = ::fstat(fd, &st) == 0 && SameFile(st, identity.device, identity.inode) &&
                static_cast<int64_t>(st.st_size) == identity.length;
    if (same && ::fsync(fd) != 0) {
        *error = errno;
        same = false;
    }
    ::close(fd);
    if (!same) return false;
    const std::string directory = DirectoryOf(identity.path);
    const int dir = ::open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return true;
    // Some file systems take no fsync of a directory; the file's own data is what matters most.
    if (::fsync(dir) != 0 && errno != EINVAL && errno != EROFS) *error = errno;
    ::close(dir);
    return *error == 0;
}
