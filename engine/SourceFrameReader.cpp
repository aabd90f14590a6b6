// Frames by their table entries, records resolved through the segment reader.
#include "engine/SourceFrameReader.h"

#include "filter/ReferenceRecord.h"

#include <algorithm>
#include <utility>

namespace {

// No DV frame of any system this program reads is larger; an entry that says more is damage.
constexpr uint32_t kMostFrameBytes = 1u << 20;

}  // namespace

CSourceFrameReader::CSourceFrameReader(std::string path, int32_t frameBytes)
    : m_path(std::move(path)), m_frameBytes(frameBytes), m_segments(m_failure)
{
    m_segments.SetReference(m_path, nullptr);
}

bool CSourceFrameReader::Read(const AviChunkRef& entry, std::vector<uint8_t>& frame)
{
    frame.clear();
    if (entry.size == 0 || entry.size > kMostFrameBytes || entry.offset < 0) return false;
    if (!m_opened) {
        m_opened = true;
        m_file.OpenRead(m_path, CFile::Hint::Random);
    }
    if (!m_file.IsOpen()) return false;
    m_chunk.resize(entry.size);
    if (!m_file.ReadAt(entry.offset, m_chunk.data(), m_chunk.size())) return false;
    if (!ReferenceRecord::IsRecord(m_chunk.data(), m_chunk.size())) {
        frame.swap(m_chunk);
        return true;
    }
    if (m_frameBytes <= 0 || static_cast<uint32_t>(m_frameBytes) > kMostFrameBytes) return false;
    frame.resize(static_cast<size_t>(m_frameBytes));
    if (FAILED(m_segments.ReadFrame(m_chunk.data(), static_cast<long>(m_chunk.size()), frame.data(),
                                    static_cast<long>(frame.size()), m_frameBytes))) {
        frame.clear();
        return false;
    }
    return true;
}
