// Byte sources and sinks over memory, for tests: small fixtures read without a file, and a sink with a
// size limit that acts as a full disk.
#pragma once

#include "platform/system/ByteStream.h"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

// A source over bytes in memory (tests, small fixtures).
class CMemoryByteSource final : public IByteSource {
public:
    explicit CMemoryByteSource(std::vector<uint8_t> bytes) : m_bytes(std::move(bytes)) {}
    int64_t Length() const override { return static_cast<int64_t>(m_bytes.size()); }
    bool ReadAt(int64_t offset, void* buf, size_t n) override
    {
        if (offset < 0 || static_cast<uint64_t>(offset) > m_bytes.size() || n > m_bytes.size() - static_cast<size_t>(offset))
            return false;
        if (n) std::copy_n(m_bytes.data() + offset, n, static_cast<uint8_t*>(buf));
        return true;
    }
    bool ConcurrentReads() const override { return true; }
    const std::vector<uint8_t>& Bytes() const { return m_bytes; }

private:
    std::vector<uint8_t> m_bytes;
};

// A sink into memory; grows as needed, and may be given a size limit to act as a full disk.
class CMemoryByteSink final : public IByteSink {
public:
    explicit CMemoryByteSink(int64_t limit = -1) : m_limit(limit) {}
    bool WriteAt(int64_t offset, const void* data, size_t n) override
    {
        if (offset < 0) return false;
        const uint64_t end = static_cast<uint64_t>(offset) + n;
        if (m_limit >= 0 && end > static_cast<uint64_t>(m_limit)) return false;
        if (end > m_bytes.size()) m_bytes.resize(end);
        if (n) std::copy_n(static_cast<const uint8_t*>(data), n, m_bytes.data() + offset);
        return true;
    }
    int64_t Length() const override { return static_cast<int64_t>(m_bytes.size()); }
    std::vector<uint8_t>& Bytes() { return m_bytes; }

private:
    std::vector<uint8_t> m_bytes;
    int64_t m_limit;
};
