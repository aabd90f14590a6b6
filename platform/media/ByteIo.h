// Little-endian byte helpers for RIFF chunks, headers and records.
// Every layout in the media code is read and written through these, never by casting structs over bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

inline uint16_t ReadLe16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t ReadLe32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}
inline uint64_t ReadLe64(const uint8_t* p) { return ReadLe32(p) | (static_cast<uint64_t>(ReadLe32(p + 4)) << 32); }

inline void WriteLe16(uint8_t* p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
inline void WriteLe32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void WriteLe64(uint8_t* p, uint64_t v)
{
    WriteLe32(p, static_cast<uint32_t>(v));
    WriteLe32(p + 4, static_cast<uint32_t>(v >> 32));
}

// A FOURCC as the 32-bit little-endian value of its four characters ("dvsd" -> 0x64737664).
constexpr uint32_t MakeFourcc(const char (&s)[5])
{
    return static_cast<uint32_t>(static_cast<uint8_t>(s[0])) | (static_cast<uint32_t>(static_cast<uint8_t>(s[1])) << 8) |
           (static_cast<uint32_t>(static_cast<uint8_t>(s[2])) << 16) |
           (static_cast<uint32_t>(static_cast<uint8_t>(s[3])) << 24);
}

inline std::string FourccText(uint32_t fcc)
{
    std::string s(4, ' ');
    for (int i = 0; i < 4; ++i) {
        const char c = static_cast<char>((fcc >> (8 * i)) & 0xFF);
        s[static_cast<size_t>(i)] = (c >= 0x20 && c < 0x7F) ? c : '?';
    }
    return s;
}

// Appends little-endian values to a growing byte vector; used to build headers and records.
class ByteWriter {
public:
    explicit ByteWriter(std::vector<uint8_t>& out) : m_out(out) {}
    void U8(uint8_t v) { m_out.push_back(v); }
    void U16(uint16_t v) { Put(v, 2); }
    void U32(uint32_t v) { Put(v, 4); }
    void U64(uint64_t v) { Put(v, 8); }
    void I32(int32_t v) { U32(static_cast<uint32_t>(v)); }
    void I64(int64_t v) { U64(static_cast<uint64_t>(v)); }
    void Fourcc(uint32_t v) { U32(v); }
    void Bytes(const void* p, size_t n)
    {
        const auto* b = static_cast<const uint8_t*>(p);
        m_out.insert(m_out.end(), b, b + n);
    }
    void Zeros(size_t n) { m_out.insert(m_out.end(), n, 0); }
    size_t Size() const { return m_out.size(); }

private:
    void Put(uint64_t v, int n)
    {
        for (int i = 0; i < n; ++i) m_out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
    std::vector<uint8_t>& m_out;
};

// Reads little-endian values from a bounded span. A read past the end fails and leaves the reader failed;
// it never touches memory outside the span.
class ByteReader {
public:
    ByteReader(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    explicit ByteReader(const std::vector<uint8_t>& v) : ByteReader(v.data(), v.size()) {}

    bool U8(uint8_t& v) { return Take(1) && (v = m_data[m_pos - 1], true); }
    bool U16(uint16_t& v) { return Take(2) && (v = ReadLe16(m_data + m_pos - 2), true); }
    bool U32(uint32_t& v) { return Take(4) && (v = ReadLe32(m_data + m_pos - 4), true); }
    bool U64(uint64_t& v) { return Take(8) && (v = ReadLe64(m_data + m_pos - 8), true); }
    bool I32(int32_t& v)
    {
        uint32_t u = 0;
        return U32(u) && (v = static_cast<int32_t>(u), true);
    }
    bool I64(int64_t& v)
    {
        uint64_t u = 0;
        return U64(u) && (v = static_cast<int64_t>(u), true);
    }
    bool Skip(size_t n) { return Take(n); }
    bool Bytes(void* dst, size_t n)
    {
        if (!Take(n)) return false;
        std::memcpy(dst, m_data + m_pos - n, n);
        return true;
    }

    size_t Position() const { return m_pos; }
    size_t Remaining() const { return m_size - m_pos; }
    bool Failed() const { return m_failed; }

private:
    bool Take(size_t n)
    {
        if (m_failed || n > m_size - m_pos) {
            m_failed = true;
            return false;
        }
        m_pos += n;
        return true;
    }
    const uint8_t* m_data;
    size_t m_size;
    size_t m_pos = 0;
    bool m_failed = false;
};
