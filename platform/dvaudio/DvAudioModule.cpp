// Loading the DV module: once per path and process, under a lock, since graphs of several threads may open
// DV sources at once and pictures are decoded on threads of their own. A handle is never closed: decoders
// made from it may outlive any one graph.
#include "platform/dvaudio/DvAudioModule.h"

#include "platform/dvaudio/DvAudioModuleAbi.h"
#include "platform/dvaudio/ModuleDvPictureDecoder.h"
#include "platform/media/FilterGraph.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace {

std::mutex& ModulesLock()
{
    static std::mutex lock;
    return lock;
}

// The handles of the modules that loaded and had the entry point asked for: a missing one, or one without
// it, is looked for again at the next DV source.
std::map<std::string, void*>& Modules()
{
    static std::map<std::string, void*> modules;
    return modules;
}

// The descriptor of the file checked before it is loaded, closed on every path.
class CCheckedFile {
public:
    explicit CCheckedFile(int fd) : m_fd(fd) {}
    ~CCheckedFile()
    {
        if (m_fd >= 0) ::close(m_fd);
    }
    CCheckedFile(const CCheckedFile&) = delete;
    CCheckedFile& operator=(const CCheckedFile&) = delete;
    int Fd() const { return m_fd; }

private:
    int m_fd;
};

// What a file that is no regular file is, for the reason.
const char* KindOf(mode_t mode)
{
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    return "of an unknown kind";
}

// The module at path, loaded, or nullptr with *why set.
void* Open(const std::string& path, std::string* why)
{
    if (path.empty() || path.front() != '/') {
        *why = "the DV decoder module has no place: the program's own file name cannot be read";
        return nullptr;
    }
    // The loader's own open waits as long as the file makes it: a FIFO until someone writes to it, a
    // device until its hardware answers. Meanwhile zelmar-convert's termination signals only raise its
    // cancel, which nothing looks at before the load returns. So the module is opened first without
    // waiting and loaded only when it is a regular file, and the name must lead to the file checked both
    // before and after the loader opens it: only who may write the module's directory could change it in
    // between, and they could place any module there.
    const CCheckedFile file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat checked {};
    if (file.Fd() < 0 || ::fstat(file.Fd(), &checked) != 0) {
        *why = path + ": " + std::strerror(errno);
        return nullptr;
    }
    if (!S_ISREG(checked.st_mode)) {
        *why = path + ": not a regular file (" + KindOf(checked.st_mode) + ")";
        return nullptr;
    }
    const auto stillNamed = [&] {
        struct stat named {};
        return ::stat(path.c_str(), &named) == 0 && named.st_dev == checked.st_dev && named.st_ino == checked.st_ino;
    };
    const std::string replaced = path + ": replaced by another file while it was loaded";
    if (!stillNamed()) {
        *why = replaced;
        return nullptr;
    }
    // RTLD_LOCAL: FFmpeg's symbols stay the module's own; RTLD_NOW: a missing library fails here, not
    // in the middle of a conversion.
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* error = ::dlerror();
        *why = error != nullptr ? std::string(error) : "cannot be loaded";
        // The loader names the module only when the module itself is at fault, not a library it needs.
        if (why->rfind(path, 0) != 0) *why = path + ": " + *why;
        return nullptr;
    }
    if (!stillNamed()) {
        *why = replaced;
        ::dlclose(handle);
        return nullptr;
    }
    return handle;
}

// The entry point `entry` of the module at path (a `what` module), or nullptr with *why set.
void* Entry(const std::string& path, const char* entry, const char* what, std::string* why)
{
    std::lock_guard lock(ModulesLock());
    const auto it = Modules().find(path);
    void* const handle = it != Modules().end() ? it->second : Open(path, why);
    if (handle == nullptr) return nullptr;
    void* const symbol = ::dlsym(handle, entry);
    if (symbol == nullptr) {
        *why = path + ": not a " + what + " module (no " + entry + ")";
        if (it == Modules().end()) ::dlclose(handle);
        return nullptr;
    }
    Modules().emplace(path, handle);
    return symbol;
}

}  // namespace

std::string DvAudioModulePath()
{
    std::vector<char> name(256);
    for (;;) {
        const ssize_t n = ::readlink("/proc/self/exe", name.data(), name.size());
        if (n < 0) return {};
        if (static_cast<size_t>(n) < name.size()) {
            // The directory above the executable's own; the file's name is resolved, so ".." needs no
            // lookup.
            std::string prefix(name.data(), static_cast<size_t>(n));
            if (prefix.empty() || prefix.front() != '/') return {};
            for (int up = 0; up < 2; ++up) prefix.erase(std::max<size_t>(prefix.rfind('/'), 1));
            if (prefix != "/") prefix += '/';
            return prefix + ZELMAR_DVAUDIO_MODULE_PLACE;
        }
        if (name.size() >= 65536) return {};
        name.resize(name.size() * 2);
    }
}

DvAudioDecoderFactory DvAudioModuleFactory(std::string path)
{
    return [path = std::move(path)](std::string* why) -> std::unique_ptr<IDvAudioDecoder> {
        std::string reason;
        const auto create =
            reinterpret_cast<DvAudioModuleCreate>(Entry(path, kDvAudioModuleEntry, "DV audio decoder", &reason));
        std::unique_ptr<IDvAudioDecoder> decoder(create != nullptr ? create(kDvAudioModuleAbi) : nullptr);
        if (decoder == nullptr && create != nullptr) reason = path + ": the module made no decoder (a module of another version?)";
        if (decoder == nullptr && why != nullptr) *why = reason;
        return decoder;
    };
}

DvPictureDecoderFactory DvPictureModuleFactory(std::string path)
{
    return [path = std::move(path)](std::string* why) -> std::unique_ptr<IDvPictureDecoder> {
        std::string reason;
        const auto create =
            reinterpret_cast<DvPictureModuleCreate>(Entry(path, kDvPictureModuleEntry, "DV picture decoder", &reason));
        std::unique_ptr<IDvPictureDecoder> module(create != nullptr ? create(kDvAudioModuleAbi) : nullptr);
        if (module == nullptr) {
            if (create != nullptr)
                reason = path + ": the module made no picture decoder (a module of another version?)";
            if (why != nullptr) *why = reason;
            return nullptr;
        }
        return std::make_unique<CModuleDvPictureDecoder>(std::move(module));
    };
}

void EnableDvSources(CFilterGraph& graph) { EnableDvSources(graph, DvAudioModulePath()); }

void EnableDvSources(CFilterGraph& graph, const std::string& modulePath)
{
    graph.SetDvAudioDecoderFactory(DvAudioModuleFactory(modulePath));
}
