// Path names that mean the same file from any working directory, and the two halves of a path.
#pragma once

#include <string>

// The path made absolute and normalised: a relative path is taken against the working directory; the
// directory part goes through realpath when it exists, and otherwise loses its ".", ".." and repeated
// "/" lexically. The last component is kept as it is (the file need not exist yet), unless it is "." or
// "..", which make the whole path a directory. "" for "", and when the working directory has no name.
std::string AbsolutePath(const std::string& path);
// Everything before the last "/" ("/" for a name in the root), or "" for a name without one.
std::string DirectoryOf(const std::string& path);
// Everything after the last "/": the whole path when it has none.
std::string FileNameOf(const std::string& path);
