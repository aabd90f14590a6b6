// The files of one conversion, each written under a temporary name in its own directory and renamed to
// its final name only when the whole conversion is kept: until then nothing half-written carries a
// target's name, and a conversion that is dropped leaves every older file of those names as it was.
//
// A temporary name is ".<final name>.zelmar-<8 letters or digits>.part" (the final name shortened where
// the whole would not fit a directory entry). Such a file is created exclusively, never through a link,
// and locked for as long as this object holds it; one that nobody holds locked is the leftover of a
// killed run, and the first file staged in a directory removes those.
#pragma once

#include "platform/system/File.h"

#include <deque>
#include <functional>
#include <set>
#include <string>
#include <sys/types.h>
#include <vector>

// A file of the final set, as it stood when it was checked.
struct FileIdentity {
    std::string path;
    dev_t device = 0;
    ino_t inode = 0;
    int64_t length = 0;
};

class CStagedFiles {
public:
    CStagedFiles() = default;
    // Removes every temporary that was not committed.
    ~CStagedFiles();
    CStagedFiles(const CStagedFiles&) = delete;
    CStagedFiles& operator=(const CStagedFiles&) = delete;

    // A new temporary file beside finalPath, open for writing; null when it cannot be created, with the
    // system's reason in LastError(). The file stays owned by this object (and open) until Commit or
    // Discard; callers only stop writing to it.
    CFile* Create(const std::string& finalPath, CFile::Hint hint = CFile::Hint::None);
    int LastError() const { return m_lastError; }

    // What a check found of a staged file.
    enum class Finding {
        Intact,    // the same file at its temporary name, linked, as long as it was written
        Removed,   // no longer at its temporary name, or unlinked
        Replaced,  // another file stands at its temporary name
        Changed,   // cut, emptied or grown by someone else
    };
    struct Failure {
        std::string path;  // the final name of the file concerned
        Finding finding = Finding::Intact;
        int error = 0;  // the system's reason, when a rename failed
    };
    // Checks every staged file, then renames each to its final name, the files created last first (a
    // reference's segment files before the reference). An existing file of a final name is replaced only
    // when mayReplace says so; otherwise, or when a check or a rename fails, false with the failure, and
    // the files renamed so far without replacing anything go back to their temporary names. Whatever
    // happens, nothing is staged afterwards.
    bool Commit(const std::function<bool(const std::string&)>& mayReplace, Failure* failure);
    // Removes every temporary file; final names are not touched.
    void Discard();

    // The first file whose check fails, in creation order; Intact when every one is whole.
    Failure Check() const;
    // The final names, in creation order.
    std::vector<std::string> FinalPaths() const;
    // The files committed last, as they stood after their rename, in creation order.
    const std::vector<FileIdentity>& Committed() const { return m_committed; }
    bool Empty() const { return m_entries.empty(); }

    // Whether a file name (no directory) is one this class makes for its temporaries.
    static bool IsTemporaryName(const std::string& fileName);
    // The temporary name for a final file name with the given 8 characters.
    static std::string TemporaryName(const std::string& finalFileName, const std::string& tag);
    // Removes the temporaries in directory that no process holds locked; gives how many went.
    static int RemoveLeftovers(const std::string& directory);

private:
    struct Entry {
        std::string finalPath;
        std::string temporaryPath;
        CFile file;
        dev_t device = 0;
        ino_t inode = 0;
    };
    Finding CheckEntry(const Entry& entry) const;

    std::deque<Entry> m_entries;  // a deque: the files handed out stay where they are
    std::set<std::string> m_cleanedDirectories;
    std::vector<FileIdentity> m_committed;
    int m_lastError = 0;
};

// Whether path still names the file identity describes: the same device and inode, as long as it was.
bool StillTheSameFile(const FileIdentity& identity);
// Writes the file identity describes, and its directory entry, through to the disk, when path still names
// it. False when it does not (error 0) or the system could not (error: its reason).
bool SyncIfSame(const FileIdentity& identity, int* error);
// Why a file at path may not be replaced by a staged file, as an error number: EISDIR for a directory,
// kErrNotRegularFile for anything else that is no regular file or link, kErrBeingWritten for a file
// another process holds locked for writing; 0 when nothing stands at path or it may be replaced.
int ReplaceableAs(const std::string& path);
// The file as it stands at path now (without following a link at its name); false when there is none.
bool IdentityOf(const std::string& path, FileIdentity* identity);
