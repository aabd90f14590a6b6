// Volume services for planning a conversion: the file system that holds a directory, its size and the
// space left to the user.
#pragma once

#include <cstdint>
#include <map>
#include <string>

class IVolumeServices {
public:
    virtual ~IVolumeServices() = default;
    // The type of the mount that holds dir ("vfat", "ntfs3", "ext4", ...). A FUSE block mount (ntfs-3g,
    // exfat-fuse) is named by its device's file-system type. False when there is no answer.
    virtual bool FileSystemName(const std::string& dir, std::string* name) = 0;
    virtual bool TotalBytes(const std::string& dir, uint64_t* total) = 0;
    // Bytes available to the user (not to root's reserve).
    virtual bool FreeBytes(const std::string& dir, uint64_t* available) = 0;
};

class CLinuxVolumeServices final : public IVolumeServices {
public:
    bool FileSystemName(const std::string& dir, std::string* name) override;
    bool TotalBytes(const std::string& dir, uint64_t* total) override;
    bool FreeBytes(const std::string& dir, uint64_t* available) override;

    // The mount table entry that holds path: longest mount point that is a prefix at a '/' boundary.
    // Exposed for tests with a mountinfo text of their own.
    static bool MountFor(const std::string& mountinfo, const std::string& path, std::string* fsType,
                         std::string* source);
};

