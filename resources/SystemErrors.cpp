// Reasons of failed file operations. The texts are ours rather than strerror's so that they follow the
// program's language, not the C locale's, and read the same on every system.
#include "resources/SystemErrors.h"

#include <cerrno>
#include <cstring>

namespace {

struct Reason {
    int error;
    const char* english;
    const char* japanese;
};

constexpr Reason kReasons[] = {
    {ENOSPC, "No space left on device", "デバイスに空き領域がありません"},
    {EDQUOT, "Disk quota exceeded", "ディスク使用量の制限を超えました"},
    {EFBIG, "File too large", "ファイルが大きすぎます"},
    {EACCES, "Permission denied", "アクセスが拒否されました"},
    {EPERM, "Operation not permitted", "操作は許可されていません"},
    {EROFS, "Read-only file system", "読み込み専用のファイルシステムです"},
    {ENOENT, "No such file or directory", "そのようなファイルやディレクトリはありません"},
    {ENOTDIR, "Not a directory", "ディレクトリではありません"},
    {EISDIR, "Is a directory", "ディレクトリです"},
    {ENAMETOOLONG, "File name too long", "ファイル名が長すぎます"},
    {EINVAL, "Invalid argument", "引数が無効です"},
    {EBUSY, "Device or resource busy", "デバイスまたはリソースが使用中です"},
    // The file checks' own findings (platform/system/FileErrors.h).
    {-1, "Not a regular file", "通常のファイルではありません"},
    {-2, "The file is being written by another process", "このファイルは別のプロセスが書き込み中です"},
    {EIO, "Input/output error", "入出力エラーです"},
    {ENXIO, "No such device or address", "そのようなデバイスやアドレスはありません"},
};

}  // namespace

std::string SystemErrorText(int error, Language language)
{
    for (const Reason& r : kReasons)
        if (r.error == error) return language == Language::Japanese ? r.japanese : r.english;
    char buffer[256] = {};
    // The GNU strerror_r returns its text, which need not be in the buffer.
    const char* text = ::strerror_r(error, buffer, sizeof buffer);
    return text ? text : "error " + std::to_string(error);
}
