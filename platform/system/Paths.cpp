// Absolute paths through the kernel where the directories exist, lexically where they do not.
#include "platform/system/Paths.h"

#include <cstdlib>
#include <memory>
#include <unistd.h>
#include <vector>

namespace {

using MallocText = std::unique_ptr<char, decltype(&std::free)>;

// An absolute path without ".", ".." or empty components; ".." of the root is the root.
std::string Lexical(const std::string& absolute)
{
    std::vector<std::string> parts;
    size_t at = 0;
    while (at <= absolute.size()) {
        size_t end = absolute.find('/', at);
        if (end == std::string::npos) end = absolute.size();
        const std::string part = absolute.substr(at, end - at);
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        at = end + 1;
    }
    std::string out;
    for (const std::string& part : parts) out += "/" + part;
    return out.empty() ? "/" : out;
}

// The directory as the kernel names it when it exists, else lexically.
std::string Directory(const std::string& absolute)
{
    const MallocText real(::realpath(absolute.c_str(), nullptr), &std::free);
    return real ? std::string(real.get()) : Lexical(absolute);
}

std::string Join(const std::string& directory, const std::string& name)
{
    return directory.back() == '/' ? directory + name : directory + "/" + name;
}

}  // namespace

std::string AbsolutePath(const std::string& path)
{
    if (path.empty()) return {};
    std::string full = path;
    if (path.front() != '/') {
        const MallocText cwd(::getcwd(nullptr, 0), &std::free);
        // A working directory that was removed has no name to put in front ("(unreachable)/..." at best).
        if (!cwd || cwd.get()[0] != '/') return {};
        full = Join(cwd.get(), path);
    }
    const size_t slash = full.rfind('/');
    const std::string name = full.substr(slash + 1);
    if (name == "." || name == "..") return Directory(full);
    return Join(Directory(slash == 0 ? "/" : full.substr(0, slash)), name);
}

std::string DirectoryOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return {};
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string FileNameOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}
