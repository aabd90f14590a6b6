// A volume double for tests: every directory answers with the same configured values.
#pragma once

#include "platform/system/Volume.h"

#include <cstdint>
#include <string>

class CFakeVolumeServices final : public IVolumeServices {
public:
    bool haveName = true;
    std::string name = "ext4";
    bool haveTotal = true;
    uint64_t total = uint64_t{1} << 40;
    bool haveFree = true;
    uint64_t available = uint64_t{1} << 40;
    std::string lastDirectory;  // the directory asked about last

    bool FileSystemName(const std::string& dir, std::string* n) override
    {
        lastDirectory = dir;
        if (haveName) *n = name;
        return haveName;
    }
    bool TotalBytes(const std::string& dir, uint64_t* t) override
    {
        lastDirectory = dir;
        if (haveTotal) *t = total;
        return haveTotal;
    }
    bool FreeBytes(const std::string& dir, uint64_t* a) override
    {
        lastDirectory = dir;
        if (haveFree) *a = available;
        return haveFree;
    }
};
