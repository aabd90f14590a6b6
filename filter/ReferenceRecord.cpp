// Byte layout of reference records.
#include "filter/ReferenceRecord.h"

#include "platform/media/ByteIo.h"

#include <cstdio>
#include <cstring>

bool ReferenceRecord::SetName(const std::string& path)
{
    // The terminator counts toward the limit, so the longest path that fits is 259 bytes, which
    // gives nameLength 260 and a record of 276 bytes.
    if (path.size() + 1 > kNameSize) return false;
    std::memset(name, 0, sizeof name);
    std::memcpy(name, path.data(), path.size());
    nameLength = static_cast<uint32_t>(path.size() + 1);
    return true;
}

void ReferenceRecord::Write(uint8_t* dst) const
{
    const uint32_t length = Length();
    WriteLe32(dst, magic);
    WriteLe32(dst + 4, chunkOffset);
    WriteLe32(dst + 8, frameIndex);
    WriteLe32(dst + 12, nameLength);
    // Clearing everything after the header first is what zeroes the padding: nameLength 13 gives
    // Length() 32, so the 3 bytes after the name stay 0.
    std::memset(dst + kHeaderSize, 0, length - kHeaderSize);
    std::memcpy(dst + kHeaderSize, name, nameLength <= kNameSize ? nameLength : kNameSize);
}

bool ReferenceRecord::IsRecord(const uint8_t* src, size_t n) { return src != nullptr && n >= 4 && ReadLe32(src) == kMagic; }

bool ReferenceRecord::Read(const uint8_t* src, size_t n, ReferenceRecord& out)
{
    if (!IsRecord(src, n) || n < kHeaderSize) return false;
    ReferenceRecord r;
    r.chunkOffset = ReadLe32(src + 4);
    r.frameIndex = ReadLe32(src + 8);
    r.nameLength = ReadLe32(src + 12);
    if (r.nameLength == 0 || r.nameLength > kNameSize) return false;
    // The first test keeps the search below inside the sample; the second tolerates no more than
    // the padding. With nameLength 13, n may be 29 to 32.
    if (kHeaderSize + r.nameLength > n || n > r.Length()) return false;
    const void* end = std::memchr(src + kHeaderSize, 0, r.nameLength);
    if (end == nullptr) return false;
    // Copies up to the first zero only. The rest of r.name is already zero, while nameLength keeps
    // the stored value even if the text ends sooner.
    std::memcpy(r.name, src + kHeaderSize, static_cast<size_t>(static_cast<const uint8_t*>(end) - (src + kHeaderSize)));
    out = r;
    return true;
}

std::string SegmentFileName(const std::string& baseName, int64_t n)
{
    char number[24];
    std::snprintf(number, sizeof number, "%03lld", static_cast<long long>(n));
    // Three digits is a minimum width, so segment 1000 of "clip-REF.avi" becomes "clip-REF.1000".
    return baseName.substr(0, baseName.size() - 3) + number;
}
