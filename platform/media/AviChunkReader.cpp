// The checked chunk reader of the AVI parser and its movi scan.
#include "platform/media/AviChunkReader.h"

#include "platform/media/AviFormat.h"
#include "platform/media/ByteIo.h"

#include <algorithm>
#include <cstdint>
#include <string>

namespace avi {

void CChunkReader::Damage(const std::string& what)
{
    if (!m_damaged) m_damage = what;
    m_damaged = true;
}

bool CChunkReader::Read(int64_t offset, void* buf, size_t n)
{
    if (offset < 0 || offset > m_length || n > static_cast<uint64_t>(m_length - offset)) {
        Damage("read outside the file at offset " + std::to_string(offset));
        return false;
    }
    if (!m_source.ReadAt(offset, buf, n)) {
        Damage("read error at offset " + std::to_string(offset));
        return false;
    }
    return true;
}

// A chunk header, from the read-ahead when the last read took it in. A scan sets readAhead when small
// chunks come in a rhythm (one audio chunk per frame): the small chunk's header, data and the header after
// it then come in one read instead of two.
bool CChunkReader::ReadHeader(int64_t pos, int64_t parentEnd, uint8_t* h)
{
    if (m_aheadPos >= 0 && pos >= m_aheadPos && pos + 8 <= m_aheadPos + static_cast<int64_t>(m_ahead.size())) {
        std::copy_n(&m_ahead[static_cast<size_t>(pos - m_aheadPos)], 8, h);
        return true;
    }
    const int64_t n = std::min<int64_t>(8 + readAhead, parentEnd - pos);
    if (n <= 8) return Read(pos, h, 8);
    m_ahead.resize(static_cast<size_t>(n));
    m_aheadPos = -1;
    if (!Read(pos, m_ahead.data(), m_ahead.size())) return false;
    m_aheadPos = pos;
    std::copy_n(m_ahead.data(), 8, h);
    return true;
}

// The one checked chunk reader: a whole header or nothing, a size that fits the parent (and, for a stream's
// data chunk, maxSampleSize), odd sizes padded; every chunk it returns ends within the parent and has
// next > pos, so a walk always advances.
ChunkStatus CChunkReader::ReadChunk(int64_t pos, int64_t parentEnd, Chunk& c, uint32_t maxSampleSize)
{
    if (pos >= parentEnd) return ChunkStatus::End;
    if (parentEnd - pos < 8) {
        Damage(std::to_string(parentEnd - pos) + " stray bytes at offset " + std::to_string(pos));
        return ChunkStatus::End;
    }
    uint8_t h[12];
    if (!ReadHeader(pos, parentEnd, h)) return ChunkStatus::Broken;
    c = Chunk{};
    c.id = ReadLe32(h);
    c.size = ReadLe32(h + 4);
    c.start = pos;
    c.data = pos + 8;
    // Zeros where a chunk header belongs: the unwritten, preallocated tail of a capture. Walking it eight
    // bytes at a time would take minutes on a large file; nothing after it can be trusted either.
    if (c.id == 0 && c.size == 0) {
        Damage("zeros instead of a chunk at offset " + std::to_string(pos));
        return ChunkStatus::End;
    }
    // Built only when there is damage to describe: this runs once per chunk of a scan.
    const auto name = [&] { return "'" + FourccText(c.id) + "' at " + std::to_string(pos); };
    const int64_t room = parentEnd - c.data;
    const int64_t declaredEnd = c.data + static_cast<int64_t>(c.size);

    if (c.id == kFccRiff || c.id == kFccList) {
        uint32_t type = 0;
        if (room >= 4) {
            if (!Read(c.data, h + 8, 4)) return ChunkStatus::Broken;
            type = ReadLe32(h + 8);
        }
        if (c.size == 0 && room >= 4 && (c.id == kFccRiff || type == kFccMovi)) {
            // A capture that stopped before patching its headers leaves a zero size: the data runs on.
            Damage(name() + " has a zero size; taken to run to the end of its parent");
            c.listType = type;
            c.end = parentEnd;
        } else if (c.size < 4 || room < 4) {
            Damage(name() + " is too small to be a list");
            c.end = std::min(declaredEnd, parentEnd);
        } else if (declaredEnd > parentEnd) {
            Damage(name() + " claims " + std::to_string(c.size) + " bytes, its parent holds " + std::to_string(room));
            c.listType = type;
            c.end = parentEnd;
        } else {
            c.listType = type;
            c.end = declaredEnd;
        }
        if (c.listType != 0) c.data += 4;
        c.next = std::min(c.end + static_cast<int64_t>(c.size & 1), parentEnd);
        return ChunkStatus::Ok;
    }

    if (declaredEnd > parentEnd) {
        Damage(name() + " runs past the end of " + (declaredEnd > m_length ? "the file" : "its list"));
        return ChunkStatus::Broken;
    }
    if (c.size > maxSampleSize && StreamOf(c.id) >= 0) {
        Damage(name() + " is larger than the chunk limit");
        return ChunkStatus::Broken;
    }
    c.end = declaredEnd;
    c.next = std::min(c.end + static_cast<int64_t>(c.size & 1), parentEnd);
    return ChunkStatus::Ok;
}

}  // namespace avi
