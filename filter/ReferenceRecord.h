// The record that stands for one DV frame in a reference AVI, and its byte layout:
//   0 "REF "   4 chunk offset in the segment file   8 frame index   12 name length (with terminator)
//   16 name, zero-terminated, at most 260 bytes     then padding to a multiple of 4.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct ReferenceRecord {
    static constexpr size_t kHeaderSize = 16;
    static constexpr size_t kNameSize = 260;
    static constexpr size_t kMaxSize = kHeaderSize + kNameSize;
    static constexpr uint32_t kMagic = 0x20464552;  // "REF " little-endian

    uint32_t magic = kMagic;
    uint32_t chunkOffset = 0;
    uint32_t frameIndex = 0;
    uint32_t nameLength = 0;
    char name[kNameSize] = {};

    // 16 + nameLength rounded up to a multiple of 4.
    uint32_t Length() const { return (nameLength + 19) & ~3u; }
    // Sets name and nameLength; false (and nothing changed) when the name with its terminator exceeds 260 bytes.
    bool SetName(const std::string& path);
    // Writes Length() bytes to dst, padding zeroed.
    void Write(uint8_t* dst) const;

    // Reads a record carried by a sample of n bytes. False when it is not a record this program can use:
    // no "REF ", a name length of 0 or over 260, a name that runs past the sample or has no terminator
    // within its length, or a sample longer than the record's length says.
    static bool Read(const uint8_t* src, size_t n, ReferenceRecord& out);
    // Whether a sample begins with "REF ".
    static bool IsRecord(const uint8_t* src, size_t n);
};

// The name of segment file n of a reference target: the base name without its last three characters,
// then n in at least three digits ("clip-REF.avi", 0 -> "clip-REF.000"). The base name has at least three
// characters.
std::string SegmentFileName(const std::string& baseName, int64_t n);
