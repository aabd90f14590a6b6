// The job's file checks in their Linux form: may a source be read while nobody writes it, and is a
// path a directory that can be entered.
#pragma once

#include <string>
#include <sys/types.h>

// True for a regular file that opens for reading and that no process holds open for writing. The
// writer test takes a read lease, which the kernel grants only when no descriptor anywhere has the file
// open for writing; where leases are refused (a file system without them, a file of another owner
// without CAP_LEASE, leases disabled) it falls back to ProcessHoldsForWriting.
bool CanOpenForSharedRead(const std::string& path);
// Why CanOpenForSharedRead refuses a path: 0 when it does not; otherwise the error of stat or open,
// kErrNotRegularFile for anything but a regular file, kErrBeingWritten when a process holds it open for
// writing (platform/system/FileErrors.h).
int SharedReadError(const std::string& path);

// The fallback: a descriptor open for writing or reading and writing on the file (device, inode), found
// through /proc/<pid>/fd and the flags in /proc/<pid>/fdinfo. It sees the processes this one may inspect:
// its own user's, or all when privileged.
bool ProcessHoldsForWriting(dev_t device, ino_t inode);

// True when the path names a directory this process may enter (search permission); the current
// directory is not touched.
bool IsEnterableDirectory(const std::string& path);
