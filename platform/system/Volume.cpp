// Linux volume services: statvfs for sizes, /proc/self/mountinfo for the file-system type, and the
// udev database (readable by every user) for the real type behind a FUSE block mount.
#include "platform/system/Volume.h"

#include <climits>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <vector>

namespace {

// mountinfo escapes blanks and backslashes as octal (\040).
std::string Unescape(const std::string& s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        // A first digit of at most 3 keeps the value within one byte. For \040 the sum is 0 * 64 +
        // 4 * 8 + 0 = 32, a blank.
        if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] >= '0' && s[i + 1] <= '3') {
            out += static_cast<char>((s[i + 1] - '0') * 64 + (s[i + 2] - '0') * 8 + (s[i + 3] - '0'));
            // The loop's own increment passes the last digit.
            i += 3;
        } else {
            out += s[i];
        }
    }
    return out;
}

// A plain prefix is not enough: /mnt/a holds /mnt/a/x, but not /mnt/ab, where the character after
// the prefix is 'b'.
bool UnderMount(const std::string& path, const std::string& mount)
{
    // The boundary test below would fail for the root: in /home the character at index 1 is 'h',
    // not '/'.
    if (mount == "/") return true;
    return path.compare(0, mount.size(), mount) == 0 && (path.size() == mount.size() || path[mount.size()] == '/');
}

std::string ReadAll(const char* path)
{
    // A file that cannot be opened reads as an empty string, which callers take as no entries.
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Mount points are listed as absolute paths without links, so a directory reached through a link
// must be resolved before it is compared.
bool Canonical(const std::string& dir, std::string* out)
{
    char resolved[PATH_MAX];
    if (dir.empty() || ::realpath(dir.c_str(), resolved) == nullptr) return false;
    *out = resolved;
    return true;
}

}  // namespace

bool CLinuxVolumeServices::MountFor(const std::string& mountinfo, const std::string& path, std::string* fsType,
                                    std::string* source)
{
    std::istringstream lines(mountinfo);
    std::string line;
    // Length of the best mount point so far. For /mnt/usb/a, "/" gives 1 and /mnt/usb gives 8,
    // whichever line comes first.
    size_t best = 0;
    bool found = false;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::vector<std::string> f;
        for (std::string w; fields >> w;) f.push_back(w);
        // id parent maj:min root mountpoint options [optional...] - fstype source superoptions
        size_t dash = 0;
        // Six fixed fields come first, then a varying number of optional ones, so the separator
        // has to be searched for. As the search starts at 6, a dash of 0 means there was none.
        for (size_t i = 6; i < f.size(); ++i)
            if (f[i] == "-") {
                dash = i;
                break;
            }
        if (dash == 0 || dash + 1 >= f.size()) continue;
        const std::string mount = Unescape(f[4]);
        // Later entries stack over earlier ones at the same mount point.
        if (UnderMount(path, mount) && mount.size() >= best) {
            best = mount.size();
            *fsType = f[dash + 1];
            *source = dash + 2 < f.size() ? Unescape(f[dash + 2]) : std::string();
            found = true;
        }
    }
    return found;
}

bool CLinuxVolumeServices::FileSystemName(const std::string& dir, std::string* name)
{
    std::string path, type, source;
    if (!Canonical(dir, &path) || !MountFor(ReadAll("/proc/self/mountinfo"), path, &type, &source)) return false;
    // The mount table says fuseblk whichever driver serves the mount, so the type has to come from
    // the device named as source.
    if (type == "fuseblk" && source.rfind("/dev/", 0) == 0) {
        struct stat st {};
        if (::stat(source.c_str(), &st) == 0 && S_ISBLK(st.st_mode)) {
            // st_rdev is the device the node stands for; st_dev would be the file system the node
            // lies on. Device 8:17 gives /run/udev/data/b8:17.
            const std::string db = "/run/udev/data/b" + std::to_string(major(st.st_rdev)) + ":" +
                                   std::to_string(minor(st.st_rdev));
            // Without a record or a type in it, the name stays fuseblk.
            std::istringstream props(ReadAll(db.c_str()));
            for (std::string p; std::getline(props, p);)
                if (p.rfind("E:ID_FS_TYPE=", 0) == 0 && p.size() > 13) type = p.substr(13);
        }
    }
    *name = type;
    return true;
}

// Block counts are in units of f_frsize, and the cast makes the product 64 bits wide.
bool CLinuxVolumeServices::TotalBytes(const std::string& dir, uint64_t* total)
{
    struct statvfs vfs {};
    if (dir.empty() || ::statvfs(dir.c_str(), &vfs) != 0) return false;
    *total = static_cast<uint64_t>(vfs.f_blocks) * vfs.f_frsize;
    return true;
}

bool CLinuxVolumeServices::FreeBytes(const std::string& dir, uint64_t* available)
{
    struct statvfs vfs {};
    if (dir.empty() || ::statvfs(dir.c_str(), &vfs) != 0) return false;
    *available = static_cast<uint64_t>(vfs.f_bavail) * vfs.f_frsize;
    return true;
}
