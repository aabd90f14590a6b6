// Segment files written frame by frame: creation and rollover, the write-behind buffer and its frame
// places, and the cut of the target after a write that failed behind the run.
#include "filter/SegmentWriter.h"

#include "platform/media/AviFormat.h"
#include "platform/media/AviWriter.h"
#include "platform/media/ByteIo.h"
#include "platform/media/DvFormat.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

constexpr long kChunkHeaderBytes = 8;

// A frame whose chunk has not reached the disk yet may already have its record in the target; a cut
// there must still be within the target's reach.
static_assert(kSegmentBuffers * kSegmentBufferBytes / kDvFrameBytes525 + 1 < CAviWriter::kCutReachFrames);

}  // namespace

CSegmentWriter::CSegmentWriter(CConverterFailure& failure, std::function<void(uint64_t records)> cutAfter)
    : m_failure(failure), m_cutAfter(std::move(cutAfter))
{
}

CSegmentWriter::~CSegmentWriter()
{
    EndSegmentOut();
    CloseWriteFile();
}

void CSegmentWriter::EndSegmentOut()
{
    m_segmentOut.reset();
    // Bytes that never went out are no frame of any file.
    m_marks.clear();
}

void CSegmentWriter::HandedOver(int64_t offset, const uint8_t* data, size_t n)
{
    if (m_observer == nullptr) return;
    const int64_t stop = offset + static_cast<int64_t>(n);
    for (Mark& mark : m_marks) {
        const int64_t from = std::max(mark.fed, offset);
        const int64_t to = std::min(mark.end, stop);
        if (from >= stop) break;
        if (to <= from) continue;
        m_observer->Piece(mark.frame, 0, data + (from - offset), static_cast<size_t>(to - from));
        mark.fed = to;
    }
    while (!m_marks.empty() && m_marks.front().fed >= m_marks.front().end) m_marks.pop_front();
}

void CSegmentWriter::Reusing(const uint8_t* data, size_t n)
{
    if (m_observer) m_observer->Reclaim(data, n);
}

void CSegmentWriter::SetTarget(std::string baseName, CStagedFiles* staging)
{
    m_szBaseName = std::move(baseName);
    m_staging = staging;
}

void CSegmentWriter::StartRun()
{
    m_placedSerial = 0;
    m_inFlight.clear();
    m_recordsOut = 0;
    m_segmentWriteFailed = false;
    m_segmentCopies = SegmentCopyCounts();
}

void CSegmentWriter::StartAt(int32_t segment, uint32_t chunkOffset)
{
    m_nSegment = segment;
    m_record.chunkOffset = chunkOffset;
}

void CSegmentWriter::CloseWriteFile()
{
    if (m_stagedSegment != nullptr) {
        *m_stagedSegment = std::move(m_hWriteFile);
        m_stagedSegment = nullptr;
    }
    m_hWriteFile.Close();
}

std::string CSegmentWriter::OpenFileName() const
{
    return std::string(m_record.name, ::strnlen(m_record.name, sizeof m_record.name));
}

uint8_t* CSegmentWriter::PlaceFrame(size_t capacity, uint64_t* serial)
{
    if (m_segmentWriteFailed || m_placedSerial != 0) return nullptr;
    if (capacity > kSegmentBufferBytes - kChunkHeaderBytes || !m_hWriteFile.IsOpen()) return nullptr;
    // The first frame of the next file is written from where it is read, after this file is complete.
    if (m_record.chunkOffset > kSegmentRollover) {
        Finish();
        return nullptr;
    }
    if (!m_segmentOut) {
        m_segmentOut = std::make_unique<CWriteBehindSink>(m_hWriteFile, kSegmentBufferBytes, kSegmentBuffers,
                                                          int64_t{m_record.chunkOffset});
        m_segmentOut->SetHandOverObserver(this);
    }
    if (m_segmentOut->End() != int64_t{m_record.chunkOffset}) return nullptr;
    if (m_segmentOut->Room() < capacity + kChunkHeaderBytes) {
        if (!m_segmentOut->Flush()) {
            FailSegmentWrite();
            return nullptr;
        }
        const int64_t durable = m_segmentOut->DurableEnd();
        while (!m_inFlight.empty() && m_inFlight.front().end <= durable) m_inFlight.pop_front();
    }
    if (m_segmentOut->Room() < capacity + kChunkHeaderBytes) return nullptr;
    m_placed = m_segmentOut->Tail() + kChunkHeaderBytes;
    m_placedSerial = ++m_placeSerial;
    *serial = m_placedSerial;
    return m_placed;
}

void CSegmentWriter::ReleasePlace(uint64_t serial)
{
    if (serial == m_placedSerial) {
        m_placedSerial = 0;
        m_placed = nullptr;
    }
}

uint8_t* CSegmentWriter::PlacedFrame(uint64_t serial) const
{
    return m_placedSerial != 0 && serial == m_placedSerial ? m_placed : nullptr;
}

bool CSegmentWriter::AppendChunk(const uint8_t* header, const uint8_t* data, long n)
{
    const int64_t at = m_record.chunkOffset;
    const auto bytes = static_cast<size_t>(n);
    if (m_segmentOut) {
        CWriteBehindSink& out = *m_segmentOut;
        // The frame's data, at its final place from here on, goes to the observer with its buffer.
        if (m_observer) m_marks.push_back({m_recordsOut, at + kChunkHeaderBytes, at + kChunkHeaderBytes + n});
        if (data == m_placed && out.End() == at && out.Tail() + kChunkHeaderBytes == data &&
            out.Room() >= bytes + kChunkHeaderBytes) {
            // The frame was read into its place: only its header goes in front of it.
            std::memcpy(out.Tail(), header, kChunkHeaderBytes);
            out.Advance(bytes + kChunkHeaderBytes);
            m_placed = nullptr;
            m_placedSerial = 0;
            ++m_segmentCopies.placedFrames;
        } else {
            if (!out.Append(header, kChunkHeaderBytes) || !out.Append(data, bytes)) {
                FailSegmentWrite();
                return false;
            }
            ++m_segmentCopies.copiedFrames;
            m_segmentCopies.copiedBytes += bytes;
        }
        m_inFlight.push_back({at + kChunkHeaderBytes + n, m_recordsOut});
        return true;
    }
    const ByteSpan spans[] = {{header, kChunkHeaderBytes}, {data, bytes}};
    if (!m_hWriteFile.WriteGatherAt(at, spans, 2)) return false;
    ++m_segmentCopies.directFrames;
    if (m_observer) {
        // The bytes are the caller's only for this call: hashed before it returns (one frame a file).
        m_observer->Piece(m_recordsOut, 0, data, bytes);
        m_observer->Reclaim(data, bytes);
    }
    return true;
}

bool CSegmentWriter::Finish()
{
    bool ok = !m_segmentWriteFailed;
    if (m_segmentOut && ok && m_hWriteFile.IsOpen()) {
        ok = m_segmentOut->Flush() && m_segmentOut->Drain();
        if (!ok) FailSegmentWrite();
    }
    // After a failure, what the buffer still holds is not written at all.
    EndSegmentOut();
    m_inFlight.clear();
    m_placed = nullptr;
    m_placedSerial = 0;
    return ok;
}

void CSegmentWriter::FailSegmentWrite()
{
    if (m_segmentWriteFailed) return;
    m_segmentWriteFailed = true;
    // The records of frames behind the first that did not land wholly are cut from the target.
    uint64_t keep = m_recordsOut;
    if (m_segmentOut) {
        m_segmentOut->Drain();
        const int64_t landed = std::max(m_segmentOut->DurableEnd(), m_hWriteFile.Length());
        for (const InFlight& frame : m_inFlight)
            if (frame.end > landed) {
                keep = frame.records;
                break;
            }
    }
    m_inFlight.clear();
    if (m_cutAfter) m_cutAfter(keep);
    if (m_failure.ErrorId() == 0) m_failure.FailOnFile(kErrReferenceWrite, OpenFileName(), m_hWriteFile.LastError());
}

void CSegmentWriter::Close()
{
    Finish();
    if (m_hWriteFile.IsOpen()) {
        CloseWriteFile();
        m_szBaseName.clear();
    }
    m_nSegment = 0;
    m_record.frameIndex = 0;
}

HRESULT CSegmentWriter::WriteFrame(const uint8_t* data, long n, uint8_t* destination, long room, long* recordLength)
{
    // A write of this run that failed behind it has ended the run already.
    if (m_segmentWriteFailed) return E_UNEXPECTED;
    if (m_hWriteFile.IsOpen() && m_record.chunkOffset > kSegmentRollover) {
        if (!Finish()) return E_UNEXPECTED;
        CloseWriteFile();
        ++m_nSegment;
    }
    if (!m_hWriteFile.IsOpen()) {
        if (m_szBaseName.size() < 3) return m_failure.Fail(kErrReferenceCreate);
        const std::string name = SegmentFileName(m_szBaseName, m_nSegment);
        ReferenceRecord named = m_record;
        if (!named.SetName(name)) return m_failure.Fail(kErrReferenceCreate);
        if (m_staging != nullptr) {
            // Written through a handle of the writer's own, which goes back to its staged place when closed.
            CFile* staged = m_staging->Create(name, CFile::Hint::Sequential);
            if (staged == nullptr) return m_failure.FailOnFile(kErrReferenceCreate, name, m_staging->LastError());
            m_hWriteFile = std::move(*staged);
            m_stagedSegment = staged;
        } else if (!m_hWriteFile.CreateAlways(name, CFile::Hint::Sequential)) {
            return m_failure.FailOnFile(kErrReferenceCreate, name, m_hWriteFile.LastError());
        }
        m_record = named;
        m_record.chunkOffset = 0;
    }
    uint8_t header[kChunkHeaderBytes];
    WriteLe32(header, avi::kFcc00db);
    WriteLe32(header + 4, static_cast<uint32_t>(n));
    if (!AppendChunk(header, data, n)) {
        if (m_segmentWriteFailed) return E_UNEXPECTED;
        return m_failure.FailOnFile(kErrReferenceWrite, OpenFileName(), m_hWriteFile.LastError());
    }
    const long length = static_cast<long>(m_record.Length());
    if (length > room) return m_failure.Fail(kErrConversion);
    if (m_observer) m_observer->Placed(m_recordsOut, 0, m_recordsOut, static_cast<uint64_t>(n));
    m_record.Write(destination);
    *recordLength = length;
    m_record.frameIndex += 1;
    m_record.chunkOffset += static_cast<uint32_t>(n) + kChunkHeaderBytes;
    ++m_recordsOut;
    return S_OK;
}
