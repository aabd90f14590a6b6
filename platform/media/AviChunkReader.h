// The one checked reader of RIFF chunks that the AVI parser and the walks of its movi scan read through:
// a whole 8-byte header or nothing, a size that fits the parent, odd sizes padded. What it finds wrong
// goes to the damage note it was given; it never reads outside the file.
#pragma once

#include "platform/system/ByteStream.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace avi {

struct Chunk {
    uint32_t id = 0;
    uint32_t size = 0;      // as declared
    uint32_t listType = 0;  // RIFF and LIST with room for their type, else 0
    int64_t start = 0;      // the 8-byte header
    int64_t data = 0;       // first byte after the header (after the type for lists)
    int64_t end = 0;        // end of the data, within the parent
    int64_t next = 0;       // where the next sibling starts: padded to even, within the parent
};

enum class ChunkStatus {
    Ok,
    End,     // nothing (or only stray bytes) left in the parent
    Broken,  // the chunk cannot be used and nothing after it in the parent can be trusted
};

// Reads chunks of one source, every size checked; damage goes to the note it was given (the first damage
// is kept). A walk that runs beside others has a reader, and a note, of its own: a reader is used by one
// thread at a time.
class CChunkReader {
public:
    CChunkReader(IByteSource& source, bool& damaged, std::string& damage)
        : m_source(source), m_damaged(damaged), m_damage(damage)
    {
    }
    // The file's length, which every read is checked against; 0 until set.
    void SetLength(int64_t length) { m_length = length; }
    void Damage(const std::string& what);
    // Exactly n bytes at offset; false (and damage noted) outside the file or on a read error.
    bool Read(int64_t offset, void* buf, size_t n);
    // The chunk at pos inside a parent that ends at parentEnd. Every chunk it returns with Ok ends within
    // the parent and has next > pos, so a walk always advances. A stream's data chunk larger than
    // maxSampleSize is Broken.
    ChunkStatus ReadChunk(int64_t pos, int64_t parentEnd, Chunk& c, uint32_t maxSampleSize = UINT32_MAX);
    int64_t readAhead = 0;  // bytes read after the next chunk header along with it

private:
    bool ReadHeader(int64_t pos, int64_t parentEnd, uint8_t* h);

    IByteSource& m_source;
    bool& m_damaged;
    std::string& m_damage;
    int64_t m_length = 0;
    std::vector<uint8_t> m_ahead;  // the last read-ahead, from m_aheadPos
    int64_t m_aheadPos = -1;
};

}  // namespace avi
