// Target file names: the source's name with the format's suffix, beside the source or under a target
// root, made unique and writable by looking at the file system. Paths use "/" and have no length limit.
#pragma once

#include "engine/TargetFormats.h"

#include <array>
#include <optional>
#include <string>

// The suffix of each TargetFormat, indexed by it: the format table's.
inline constexpr std::array<const char*, kTargetFormatCount> kTargetSuffixes = [] {
    std::array<const char*, kTargetFormatCount> suffixes{};
    for (const TargetFormatRow& row : kTargetFormats) suffixes[row.format] = row.suffix;
    return suffixes;
}();

// The text after the last "/"; nothing when the path is empty, has no "/" or ends with it.
std::optional<std::string> FileNamePart(const std::string& path);
// The text after the last "." anywhere in the path (so "/dir.old/clip" gives "old/clip"); nothing when
// the path is empty, has no "." or ends with it.
std::optional<std::string> ExtensionPart(const std::string& path);
// The path up to and including its last "/"; nothing when it has none.
std::optional<std::string> DirectoryPart(const std::string& path);

// A path as directory (up to and including the last "/"), file name (the rest up to its last ".") and
// extension (from that "." on, or empty).
struct PathParts {
    std::string directory;
    std::string fileName;
    std::string extension;
};
PathParts SplitPath(const std::string& path);
// The inverse: a "/" is added to a directory that lacks one, a "." to an extension that lacks one.
std::string JoinPath(const std::string& directory, const std::string& fileName, const std::string& extension);

// The directory for temporary files, ending with "/": $TMPDIR when set and not empty, else /tmp/.
std::string TemporaryDirectory();

// A target's name, and where it was meant to go when it had to go to the temporary directory instead.
struct TargetName {
    std::string path;
    std::string wantedDirectory;  // "" unless the name lies in the temporary directory in its place
    int error = 0;                // why no file could be created in wantedDirectory, or under path
    std::string triedPath;        // the name tried in vain in the temporary directory in path's place; "" if none
    bool InTemporaryDirectory() const { return !wantedDirectory.empty(); }
};

// The target name for a source, a suffix and the format's extension (".avi", ".dv"): "dir/name<suffix>.ext"
// (a source of that extension keeps its spelling of it), numbered "dir/name<suffix>-01.ext",
// "-02", ... "-100" before the extension while a file of that name exists, and tested by creating and
// deleting a new file (never opening an existing one, never through a link). When it cannot be created
// there, the same name with the suffix once more and the same number in the temporary directory; when not
// there either, the name asked for, which fails as it would have, with the one tried in its place. Always
// gives a name.
TargetName NameTarget(const std::string& sourcePath, const std::string& suffix, const std::string& extension = ".avi");
inline std::string MakeTargetName(const std::string& sourcePath, const std::string& suffix,
                                  const std::string& extension = ".avi")
{
    return NameTarget(sourcePath, suffix, extension).path;
}
