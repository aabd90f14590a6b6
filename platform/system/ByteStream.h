// The two byte-level seams of the media code: where AVI bytes come from and where they go.
// Files implement them in production (CFile); tests use memory buffers or generated sources.
#pragma once

#include <cstddef>
#include <cstdint>

class IByteSource {
public:
    virtual ~IByteSource() = default;
    // Total length in bytes; negative when it cannot be known.
    virtual int64_t Length() const = 0;
    // Reads exactly n bytes at offset into buf; false on any error or short read.
    virtual bool ReadAt(int64_t offset, void* buf, size_t n) = 0;
    // Whether ReadAt may be called from several threads at once.
    virtual bool ConcurrentReads() const { return false; }
};

// One piece of a gather write.
struct ByteSpan {
    const void* data;
    size_t size;
};

class IByteSink {
public:
    virtual ~IByteSink() = default;
    // Writes exactly n bytes at offset; false on any error or short write (disk full, size limit).
    virtual bool WriteAt(int64_t offset, const void* data, size_t n) = 0;
    // Writes the spans one after another from offset, as WriteAt; a file does it in one system call.
    virtual bool WriteGatherAt(int64_t offset, const ByteSpan* spans, int count)
    {
        for (int i = 0; i < count; ++i) {
            if (!WriteAt(offset, spans[i].data, spans[i].size)) return false;
            offset += static_cast<int64_t>(spans[i].size);
        }
        return true;
    }
    // Bytes the sink holds from its start, which after a refused write tells how much of it landed;
    // negative when the sink cannot tell.
    virtual int64_t Length() const { return -1; }
    // Ends the sink after its first length bytes; false when it cannot.
    virtual bool Truncate(int64_t) { return false; }
};
