// MD5 digests as the fixity work takes them (framemd5 reports, the read-back of targets), behind an
// interface: its one implementation (Md5.h, over libcrypto) is linked only by the programs that offer
// that work, which hand its maker down, so the others never load the library.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

using Md5Digest = std::array<uint8_t, 16>;

class IMd5 {
public:
    virtual ~IMd5() = default;
    virtual void Update(const void* data, size_t n) = 0;
    // The digest of everything given since the start or the last Final, which starts the next one. False
    // when the library failed at any point of it.
    virtual bool Final(Md5Digest* digest) = 0;
};

// Makes a digest; null when it cannot (out of memory).
using Md5Maker = std::unique_ptr<IMd5> (*)();

// The digest as 32 lower-case hex digits, as md5sum and ffmpeg's framemd5 print it.
inline std::string Md5Hex(const Md5Digest& digest)
{
    static const char kDigits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(2 * digest.size());
    for (const uint8_t b : digest) {
        hex += kDigits[b >> 4];
        hex += kDigits[b & 0x0F];
    }
    return hex;
}

// The digest of n bytes at once; false when make is null or the digest failed.
inline bool Md5Of(Md5Maker make, const void* data, size_t n, Md5Digest* digest)
{
    const std::unique_ptr<IMd5> md5 = make ? make() : nullptr;
    if (!md5) return false;
    md5->Update(data, n);
    return md5->Final(digest);
}
