// Target naming over "/" paths. The existence test looks at directory entries (lstat), so a dangling
// link counts as present, as exclusive creation would find it.
#include "job/TargetNaming.h"

#include <cctype>

#include "platform/system/File.h"

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::optional<std::string> TextAfterLast(const std::string& path, char mark)
{
    if (path.empty()) return std::nullopt;
    const size_t at = path.rfind(mark);
    if (at == std::string::npos || at + 1 == path.size()) return std::nullopt;
    return path.substr(at + 1);
}

bool Exists(const std::string& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// Creates a new file under the name and deletes it again; O_EXCL keeps it off any existing file and any
// link; error receives the reason when it cannot.
bool CanCreate(const std::string& path, int* error)
{
    CFile probe;
    if (!probe.CreateNew(path)) {
        *error = probe.LastError();
        return false;
    }
    probe.Close();
    ::unlink(path.c_str());
    return true;
}

// The name for number k of a stem: k 0 is the stem itself; then "-01" .. "-99", "-100", ... before the
// extension, so a numbered target still ends in its extension and file dialogs filtering on it list it.
std::string Numbered(const std::string& directory, const std::string& stem, const std::string& extension, uint64_t k)
{
    if (k == 0) return JoinPath(directory, stem, extension);
    return JoinPath(directory, stem + (k < 10 ? "-0" : "-") + std::to_string(k), extension);
}

// The format's extension: a raw DV source (.dv, .dif) names an ".avi" target, an AVI a ".dv" one; a source
// whose extension is the target's keeps its own spelling of it (".AVI"), and one without an extension
// names a target without one.
std::string TargetExtension(const std::string& sourceExtension, const std::string& targetExtension)
{
    const auto lower = [](std::string text) {
        for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return text;
    };
    if (sourceExtension.empty() || lower(sourceExtension) == lower(targetExtension)) return sourceExtension;
    return targetExtension;
}

// The first free number from k on for the stem in directory, tested with the extension the file will have.
TargetName MakeName(const std::string& directory, const std::string& stem, const std::string& extension,
                    const std::string& suffix, uint64_t k, bool inTemporaryDirectory)
{
    while (Exists(Numbered(directory, stem, extension, k))) ++k;
    const std::string candidate = Numbered(directory, stem, extension, k);
    int error = 0;
    if (CanCreate(candidate, &error)) return {candidate, {}, 0, {}};
    // The temporary directory is tried once.
    if (inTemporaryDirectory) return {candidate, {}, error, {}};
    const std::string temporary = SplitPath(TemporaryDirectory()).directory;
    if (temporary == directory) return {candidate, {}, 0, {}};
    // There the name carries the suffix once more, and keeps the number it had.
    const TargetName there = MakeName(temporary, stem + suffix, extension, suffix, k, true);
    // Where that fails too, the name asked for stays: its own failure then names it, not the fallback.
    if (there.error != 0) return {candidate, {}, error, there.path};
    return {there.path, directory.empty() ? "./" : directory, error, {}};
}

}  // namespace

std::optional<std::string> FileNamePart(const std::string& path) { return TextAfterLast(path, '/'); }

std::optional<std::string> ExtensionPart(const std::string& path) { return TextAfterLast(path, '.'); }

std::optional<std::string> DirectoryPart(const std::string& path)
{
    const size_t at = path.rfind('/');
    if (at == std::string::npos) return std::nullopt;
    return path.substr(0, at + 1);
}

PathParts SplitPath(const std::string& path)
{
    PathParts parts;
    const size_t slash = path.rfind('/');
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    parts.directory = path.substr(0, nameStart);
    const std::string rest = path.substr(nameStart);
    const size_t dot = rest.rfind('.');
    parts.fileName = rest.substr(0, dot);
    if (dot != std::string::npos) parts.extension = rest.substr(dot);
    return parts;
}

std::string JoinPath(const std::string& directory, const std::string& fileName, const std::string& extension)
{
    std::string path = directory;
    if (!path.empty() && path.back() != '/') path += '/';
    path += fileName;
    if (!extension.empty() && extension.front() != '.') path += '.';
    path += extension;
    return path;
}

std::string TemporaryDirectory()
{
    const char* dir = std::getenv("TMPDIR");
    std::string path = dir && *dir ? dir : "/tmp";
    if (path.back() != '/') path += '/';
    return path;
}

TargetName NameTarget(const std::string& sourcePath, const std::string& suffix, const std::string& extension)
{
    const PathParts source = SplitPath(sourcePath);
    return MakeName(source.directory, source.fileName + suffix, TargetExtension(source.extension, extension), suffix, 0,
                    false);
}
