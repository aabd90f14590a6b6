// The names a record's segment file is looked for under.
#include "filter/SegmentResolver.h"

#include "platform/system/Paths.h"

#include <sys/stat.h>

namespace {

// Anything stat reaches counts, a directory included; a link whose target is gone does not.
bool Exists(const std::string& path)
{
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

}  // namespace

std::string ResolveSegmentFile(const std::string& recordName, const std::string& referencePath)
{
    if (recordName.empty()) return {};
    const std::string referenceDirectory =
        referencePath.empty() ? std::string() : DirectoryOf(AbsolutePath(referencePath));
    auto beside = [&](const std::string& name) {
        return referenceDirectory.empty() ? std::string() : AbsolutePath(referenceDirectory + "/" + name);
    };
    const std::string named = recordName.front() == '/' ? recordName : beside(recordName);
    if (Exists(named)) return named;
    const std::string fileName = FileNameOf(recordName);
    // With one of these, beside would give a directory, which Exists accepts, so the search ends
    // with the first name.
    if (fileName.empty() || fileName == "." || fileName == "..") return named;
    // A record "/old/a.avi" of the reference "/new/r.avi" is tried here as "/new/a.avi".
    const std::string moved = beside(fileName);
    if (moved != named && Exists(moved)) return moved;
    return named;
}
