// Flat chunk digests: parts of every chunk one after another, with where each chunk's end.
#include "platform/media/StreamDigests.h"

// Works out how large the digested parts of a stream's chunks are, and packs the digests of all
// chunks into one array in which running totals mark each chunk's end.
uint64_t DigestPartBytes(const ChunkStream& stream)
{
    if (stream.video || stream.sampleSize <= 1) return 0;
    return stream.sampleSize < 32 ? 1024 * uint64_t{stream.sampleSize} : stream.sampleSize;
}

const Md5Digest* CStreamDigests::Parts(size_t i, size_t* count) const
{
    // i must be below Size(). With m_partsEnd {3, 5}, chunk 1 starts at 3 and has 2 parts.
    const uint32_t from = i == 0 ? 0 : m_partsEnd[i - 1];
    *count = m_partsEnd[i] - from;
    return m_parts.data() + from;
}

ChunkDigest CStreamDigests::At(size_t i) const
{
    size_t count = 0;
    const Md5Digest* parts = Parts(i, &count);
    return {m_bytes[i], std::vector<Md5Digest>(parts, parts + count)};
}

void CStreamDigests::Reserve(size_t chunks, size_t parts)
{
    m_bytes.reserve(chunks);
    m_partsEnd.reserve(chunks);
    m_parts.reserve(parts);
}

void CStreamDigests::Append(uint64_t bytes, const std::vector<Md5Digest>& parts)
{
    m_bytes.push_back(static_cast<uint32_t>(bytes));
    m_parts.insert(m_parts.end(), parts.begin(), parts.end());
    // Taken after the insert, so the total includes this chunk; a chunk without parts repeats the
    // previous end.
    m_partsEnd.push_back(static_cast<uint32_t>(m_parts.size()));
}
