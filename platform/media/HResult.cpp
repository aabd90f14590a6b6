// errno to status value mapping for the file-backed filters.
#include "platform/media/HResult.h"

#include <cerrno>

// Turns an errno into a status through one switch that folds related causes together: ENOSPC,
// EFBIG and EDQUOT all become HR_DISK_FULL, while 0 stays S_OK.
HRESULT HResultFromErrno(int err)
{
    switch (err) {
    case 0: return S_OK;
    case ENOENT: return HR_FILE_NOT_FOUND;
    case ENOTDIR: return HR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS: return HR_ACCESS_DENIED;
    case ENOSPC:
    case EFBIG:
    case EDQUOT: return HR_DISK_FULL;
    case ENOMEM: return E_OUTOFMEMORY;
    default: return MakeHr(0x80070000u | (static_cast<uint32_t>(err) & 0xFFFFu));
    }
}
