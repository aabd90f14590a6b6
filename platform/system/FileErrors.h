// What the file checks find that no system call reports. These stand beside errno values wherever an
// error number travels, negative so that they never meet one; resources/SystemErrors.cpp gives them their
// texts, as it gives the system's errors theirs.
#pragma once

// A device, a pipe, a socket: anything but a regular file where one is needed.
constexpr int kErrNotRegularFile = -1;
// Another process holds the file open, or locked, for writing.
constexpr int kErrBeingWritten = -2;
