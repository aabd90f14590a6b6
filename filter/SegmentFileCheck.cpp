// The chain of frame chunks a segment file must be, verified as far as the records reach.
#include "filter/SegmentFileCheck.h"

#include "platform/media/AviFormat.h"
#include "platform/media/ByteIo.h"
#include "platform/system/Paths.h"
#include "resources/ResourceIds.h"

#include <cctype>
#include <cstdio>

namespace {

// A chunk header is a four-byte id and a four-byte length, so consecutive frames lie the frame
// size plus 8 apart.
constexpr int64_t kChunkHeaderBytes = 8;

// A chunk id as text when it is printable, else its bytes in hex: a crafted file can hold anything.
std::string IdText(uint32_t id)
{
    // The low byte comes first because the id was read little-endian: 0x63643030 gives "00dc", the
    // order of the bytes in the file.
    std::string text;
    bool printable = true;
    for (int i = 0; i < 4; ++i) {
        const auto c = static_cast<unsigned char>(id >> (8 * i));
        printable = printable && std::isprint(c) != 0;
        text += static_cast<char>(c);
    }
    if (printable) return "\"" + text + "\"";
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08X", id);
    return hex;
}

}  // namespace

bool CSegmentFileCheck::HasSegmentName(const std::string& path)
{
    const std::string name = FileNameOf(path);
    // Counts digits back from the end of the name: "clip-REF.000" gives 3 and passes, "clip.12"
    // gives 2 and fails. The size test stops the walk on an empty or all-digit name.
    size_t digits = 0;
    while (digits < name.size() && std::isdigit(static_cast<unsigned char>(name[name.size() - 1 - digits]))) ++digits;
    return digits >= 3;
}

void CSegmentFileCheck::Start(int64_t length, uint32_t frameBytes)
{
    m_length = length;
    m_frameBytes = frameBytes;
    m_verifiedEnd = 0;
    m_failure = Verdict::Passed;
}

CSegmentFileCheck::Verdict CSegmentFileCheck::Check(IByteSource& file, uint32_t offset)
{
    // 64-bit, so that adding a chunk to a 32-bit offset near its limit cannot wrap.
    const int64_t chunk = int64_t{m_frameBytes} + kChunkHeaderBytes;
    if (m_frameBytes == 0 || offset % chunk != 0) return Fail(Verdict::OffTheChain, offset);
    if (offset + chunk > m_length) return Fail(Verdict::PastTheEnd, offset);
    // Both positions are multiples of chunk, so the walk lands exactly on offset. With 144000-byte
    // frames, offset 288016 reads the headers at 0, 144008 and 288016 and leaves the verified end
    // at 432024; offset 144008 then reads nothing. A failure leaves the end at the bad chunk,
    // where the next call resumes.
    while (m_verifiedEnd <= offset) {
        uint8_t header[kChunkHeaderBytes];
        if (!file.ReadAt(m_verifiedEnd, header, sizeof header)) return Fail(Verdict::Unreadable, m_verifiedEnd);
        m_foundId = ReadLe32(header);
        m_foundLength = ReadLe32(header + 4);
        if ((m_foundId != avi::kFcc00db && m_foundId != avi::kFcc00dc) || m_foundLength != m_frameBytes)
            return Fail(Verdict::NotAFrameChunk, m_verifiedEnd);
        m_verifiedEnd += chunk;
    }
    return Verdict::Passed;
}

CSegmentFileCheck::Verdict CSegmentFileCheck::Fail(Verdict verdict, int64_t at)
{
    m_failure = verdict;
    // The record's offset for OffTheChain and PastTheEnd, but the position of the offending chunk
    // header for the other two, which may lie before the record's chunk.
    m_failedAt = at;
    return verdict;
}

LocalText CSegmentFileCheck::Reason() const
{
    const std::string at = std::to_string(m_failedAt);
    switch (m_failure) {
    case Verdict::Passed:
        return {};
    case Verdict::OffTheChain:
        return LocalText(res::kStrRecordOffTheChain, {at, std::to_string(int64_t{m_frameBytes} + kChunkHeaderBytes)});
    case Verdict::PastTheEnd:
        return LocalText(res::kStrRecordPastTheEnd, {at, std::to_string(m_length)});
    case Verdict::NotAFrameChunk:
        return LocalText(res::kStrChunkNotAFrame,
                         {at, std::to_string(m_frameBytes), IdText(m_foundId), std::to_string(m_foundLength)});
    case Verdict::Unreadable:
        return LocalText(res::kStrChunkHeaderUnreadable, {at});
    }
    return {};
}
