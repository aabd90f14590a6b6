// The converter filter's media-type rules, buffer sizing, per-frame transform and segment files.
#include "filter/ConverterFilter.h"

#include "filter/SegmentResolver.h"

#include "platform/media/AviFormat.h"
#include "platform/media/AviWriter.h"
#include "platform/media/ByteIo.h"
#include "platform/media/DvFormat.h"
#include "platform/media/Interfaces.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sys/stat.h>

namespace {

constexpr long kChunkHeaderBytes = 8;

bool IsVideoInfo(const CMediaType* mt)
{
    return mt->formattype == FORMAT_VideoInfo && mt->FormatLength() >= VideoInfoHeader::kSize;
}

// A frame whose chunk has not reached the disk yet may already have its record in the target; a cut
// there must still be within the target's reach.
static_assert(kSegmentBuffers * kSegmentBufferBytes / kDvFrameBytes525 + 1 < CAviWriter::kCutReachFrames);

}  // namespace

// A sample of the segment allocator: its frame's place in the segment buffer, or memory of its own.
class CSegmentSample final : public CMediaSample {
public:
    CSegmentSample(uint8_t* data, long size, IMemAllocator* owner, uint64_t serial, std::unique_ptr<uint8_t[]> own)
        : CMediaSample(data, size), m_owner(owner), m_serial(serial), m_own(std::move(own))
    {
    }
    IMemAllocator* Allocator() const override { return m_owner; }
    uint64_t Serial() const { return m_serial; }  // 0 for memory of its own

private:
    IMemAllocator* m_owner;
    uint64_t m_serial;
    std::unique_ptr<uint8_t[]> m_own;
};

// Hands the converter's input the places of its frames in the segment buffer; GetBuffer never waits
// longer than the hand-over of a full buffer.
class CConverterFilter::CSegmentWindows final : public CPlacingAllocator,
                                                public std::enable_shared_from_this<CSegmentWindows> {
public:
    explicit CSegmentWindows(CConverterFilter* filter) : m_filter(filter) {}

    HRESULT GetBuffer(SamplePtr* sample) override
    {
        if (sample == nullptr) return E_POINTER;
        long size = 0;
        if (const HRESULT hr = CommittedSize(&size); hr != S_OK) return hr;
        uint64_t serial = 0;
        uint8_t* data = m_filter->PlaceFrame(static_cast<size_t>(size), &serial);
        std::unique_ptr<uint8_t[]> own;
        if (data == nullptr) {
            own.reset(new (std::nothrow) uint8_t[static_cast<size_t>(size)]);
            if (!own) return E_OUTOFMEMORY;
            data = own.get();
            serial = 0;
        }
        auto* s = new CSegmentSample(data, size, this, serial, std::move(own));
        auto self = shared_from_this();
        *sample = SamplePtr(s, [self](CMediaSample* p) {
            auto* placed = static_cast<CSegmentSample*>(p);
            if (placed->Serial() != 0) self->m_filter->ReleasePlace(placed->Serial());
            delete placed;
        });
        return S_OK;
    }

private:
    // At least a whole frame: a record read into a place is replaced by the frame it points at.
    long MinimumBuffer() const override { return static_cast<long>(m_filter->m_cbFrame); }

    CConverterFilter* m_filter;
};

CConverterFilter::CConverterFilter() : CTransformFilter(nullptr) { m_bInPlace = true; }

CConverterFilter::~CConverterFilter()
{
    m_pSegmentOut.reset();
    CloseWriteFile();
    m_hReadFile.Close();
}

void CConverterFilter::CloseWriteFile()
{
    if (m_stagedSegment != nullptr) {
        *m_stagedSegment = std::move(m_hWriteFile);
        m_stagedSegment = nullptr;
    }
    m_hWriteFile.Close();
}

std::shared_ptr<IMemAllocator> CConverterFilter::InputAllocator()
{
    if (!m_bWriteReferences) return CTransformFilter::InputAllocator();
    if (!m_pSegmentWindows) m_pSegmentWindows = std::make_shared<CSegmentWindows>(this);
    return m_pSegmentWindows;
}

HRESULT CConverterFilter::StartStreaming()
{
    m_nPlacedSerial = 0;
    m_inFlight.clear();
    m_nRecordsOut = 0;
    m_bSegmentWriteFailed = false;
    m_segmentCopies = SegmentCopyCounts();
    return S_OK;
}

HRESULT CConverterFilter::StopStreaming()
{
    FinishSegmentOutput();
    return S_OK;
}

HRESULT CConverterFilter::EndOfStream()
{
    {
        std::lock_guard lock(m_csReceive);
        // The end of the stream is passed on only once every frame is in its file.
        if (!FinishSegmentOutput()) return E_UNEXPECTED;
    }
    return CTransformFilter::EndOfStream();
}

uint8_t* CConverterFilter::PlaceFrame(size_t capacity, uint64_t* serial)
{
    if (!m_bWriteReferences || m_bSegmentWriteFailed || m_nPlacedSerial != 0 || m_nErrorId != 0) return nullptr;
    if (capacity > kSegmentBufferBytes - kChunkHeaderBytes || !m_hWriteFile.IsOpen()) return nullptr;
    // The first frame of the next file is written from where it is read, after this file is complete.
    if (m_record.chunkOffset > kSegmentRollover) {
        FinishSegmentOutput();
        return nullptr;
    }
    if (!m_pSegmentOut)
        m_pSegmentOut = std::make_unique<CWriteBehindSink>(m_hWriteFile, kSegmentBufferBytes, kSegmentBuffers,
                                                           int64_t{m_record.chunkOffset});
    if (m_pSegmentOut->End() != int64_t{m_record.chunkOffset}) return nullptr;
    if (m_pSegmentOut->Room() < capacity + kChunkHeaderBytes) {
        if (!m_pSegmentOut->Flush()) {
            FailSegmentWrite();
            return nullptr;
        }
        const int64_t durable = m_pSegmentOut->DurableEnd();
        while (!m_inFlight.empty() && m_inFlight.front().end <= durable) m_inFlight.pop_front();
    }
    if (m_pSegmentOut->Room() < capacity + kChunkHeaderBytes) return nullptr;
    m_pPlaced = m_pSegmentOut->Tail() + kChunkHeaderBytes;
    m_nPlacedSerial = ++m_nPlaceSerial;
    *serial = m_nPlacedSerial;
    return m_pPlaced;
}

void CConverterFilter::ReleasePlace(uint64_t serial)
{
    if (serial == m_nPlacedSerial) {
        m_nPlacedSerial = 0;
        m_pPlaced = nullptr;
    }
}

uint8_t* CConverterFilter::PlacedFrame(CMediaSample* sample)
{
    if (!m_pSegmentWindows || sample->Allocator() != m_pSegmentWindows.get() || m_nPlacedSerial == 0) return nullptr;
    if (static_cast<CSegmentSample*>(sample)->Serial() != m_nPlacedSerial || sample->GetSize() < m_cbFrame) return nullptr;
    return m_pPlaced;
}

bool CConverterFilter::AppendChunk(const uint8_t* header, const uint8_t* data, long n)
{
    const int64_t at = m_record.chunkOffset;
    const auto bytes = static_cast<size_t>(n);
    if (m_pSegmentOut) {
        CWriteBehindSink& out = *m_pSegmentOut;
        if (data == m_pPlaced && out.End() == at && out.Tail() + kChunkHeaderBytes == data &&
            out.Room() >= bytes + kChunkHeaderBytes) {
            // The frame was read into its place: only its header goes in front of it.
            std::memcpy(out.Tail(), header, kChunkHeaderBytes);
            out.Advance(bytes + kChunkHeaderBytes);
            m_pPlaced = nullptr;
            m_nPlacedSerial = 0;
            ++m_segmentCopies.placedFrames;
        } else {
            if (!out.Append(header, kChunkHeaderBytes) || !out.Append(data, bytes)) {
                FailSegmentWrite();
                return false;
            }
            ++m_segmentCopies.copiedFrames;
            m_segmentCopies.copiedBytes += bytes;
        }
        m_inFlight.push_back({at + kChunkHeaderBytes + n, m_nRecordsOut});
        return true;
    }
    const ByteSpan spans[] = {{header, kChunkHeaderBytes}, {data, bytes}};
    if (!m_hWriteFile.WriteGatherAt(at, spans, 2)) return false;
    ++m_segmentCopies.directFrames;
    return true;
}

bool CConverterFilter::FinishSegmentOutput()
{
    bool ok = !m_bSegmentWriteFailed;
    if (m_pSegmentOut && ok && m_hWriteFile.IsOpen()) {
        ok = m_pSegmentOut->Flush() && m_pSegmentOut->Drain();
        if (!ok) FailSegmentWrite();
    }
    // After a failure, what the buffer still holds is not written at all.
    m_pSegmentOut.reset();
    m_inFlight.clear();
    m_pPlaced = nullptr;
    m_nPlacedSerial = 0;
    return ok;
}

void CConverterFilter::FailSegmentWrite()
{
    if (m_bSegmentWriteFailed) return;
    m_bSegmentWriteFailed = true;
    // The records of frames behind the first that did not land wholly are cut from the target.
    uint64_t keep = m_nRecordsOut;
    if (m_pSegmentOut) {
        m_pSegmentOut->Drain();
        const int64_t landed = std::max(m_pSegmentOut->DurableEnd(), m_hWriteFile.Length());
        for (const InFlight& frame : m_inFlight)
            if (frame.end > landed) {
                keep = frame.records;
                break;
            }
    }
    m_inFlight.clear();
    if (auto* cut = QueryInterface<IStreamCut>(OutputPin()->Peer())) cut->EndAfterSamples(keep);
    if (m_nErrorId == 0) {
        const std::string name(m_record.name, ::strnlen(m_record.name, sizeof m_record.name));
        FailOnFile(kErrReferenceWrite, name, m_hWriteFile.LastError());
    }
}

HRESULT CConverterFilter::CheckInputType(const CMediaType* mt)
{
    if (mt == nullptr || !(mt->majortype == MEDIATYPE_Video) || !(mt->subtype == m_guidInputSubtype) ||
        !IsVideoInfo(mt))
        return E_INVALIDARG;
    return S_OK;
}

HRESULT CConverterFilter::CheckTransform(const CMediaType* in, const CMediaType* out)
{
    if (CheckInputType(in) != S_OK || out == nullptr) return E_INVALIDARG;
    if (!(out->majortype == MEDIATYPE_Video) || !(out->subtype == m_guidOutputSubtype) || !IsVideoInfo(out))
        return E_INVALIDARG;
    VideoInfoHeader a, b;
    VideoInfoHeader::Read(in->Format(), in->FormatLength(), a);
    VideoInfoHeader::Read(out->Format(), out->FormatLength(), b);
    const bool same = a.dwBitRate == b.dwBitRate && a.AvgTimePerFrame == b.AvgTimePerFrame &&
                      a.bmiHeader.biSize == b.bmiHeader.biSize && a.bmiHeader.biWidth == b.bmiHeader.biWidth &&
                      a.bmiHeader.biPlanes == b.bmiHeader.biPlanes && a.bmiHeader.biBitCount == b.bmiHeader.biBitCount &&
                      a.bmiHeader.biSizeImage == b.bmiHeader.biSizeImage;
    return same ? S_OK : E_INVALIDARG;
}

HRESULT CConverterFilter::GetMediaType(int position, CMediaType* mt)
{
    if (!InputPin()->IsConnected()) return E_UNEXPECTED;
    if (position < 0) return E_INVALIDARG;
    if (position > 0) return VFW_S_NO_MORE_ITEMS;
    if (mt == nullptr) return E_POINTER;
    *mt = m_mtInput;
    mt->SetSubtype(&m_guidOutputSubtype);
    if (mt->FormatLength() >= VideoInfoHeader::kSize)
        WriteLe32(mt->Format() + VideoInfoHeader::kBmiOffset + 16, m_dwOutputFourcc);  // bmiHeader.biCompression
    return S_OK;
}

HRESULT CConverterFilter::SetMediaType(PIN_DIRECTION direction, const CMediaType* mt)
{
    if (direction == PINDIR_INPUT && mt) m_mtInput = *mt;
    m_nErrorId = 0;
    m_szFailedFile.clear();
    m_nFailedErrno = 0;
    m_failedReason = {};
    return CTransformFilter::SetMediaType(direction, mt);
}

HRESULT CConverterFilter::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* properties)
{
    if (!InputPin()->IsConnected()) return E_UNEXPECTED;
    if (allocator == nullptr || properties == nullptr) return E_POINTER;
    properties->cBuffers = 1;
    properties->cbBuffer = FrameBytes();
    m_cbFrame = properties->cbBuffer;
    ALLOCATOR_PROPERTIES actual;
    const HRESULT hr = allocator->SetProperties(properties, &actual);
    if (FAILED(hr)) return hr;
    if (properties->cBuffers > actual.cBuffers || properties->cbBuffer > actual.cbBuffer) return E_FAIL;
    return S_OK;
}

int32_t CConverterFilter::FrameBytes() const
{
    if (const uint32_t bytes = DvFrameBytes(m_frameSystem); bytes != 0) return static_cast<int32_t>(bytes);
    // No frame told its system (a reference's chunks are records; a converter no probe set up): the
    // picture size is all there is to go by.
    VideoInfoHeader vih;
    const bool ntsc = VideoInfoHeader::Read(m_mtInput.Format(), m_mtInput.FormatLength(), vih) &&
                      vih.bmiHeader.biWidth == 720 && vih.bmiHeader.biHeight == 480;
    return ntsc ? kDvFrameBytes525 : kDvFrameBytes625;
}

void CConverterFilter::CloseSegments()
{
    FinishSegmentOutput();
    if (m_hWriteFile.IsOpen()) {
        CloseWriteFile();
        m_szBaseName.clear();
    }
    if (m_hReadFile.IsOpen()) {
        m_hReadFile.Close();
        m_szReadName.clear();
        m_readPath.clear();
    }
    m_nSegment = 0;
    m_record.frameIndex = 0;
}

HRESULT CConverterFilter::BreakConnect(PIN_DIRECTION direction)
{
    if (direction == PINDIR_INPUT) m_mtInput.ResetFormatBuffer();
    CloseSegments();
    return CTransformFilter::BreakConnect(direction);
}

HRESULT CConverterFilter::Convert(const uint8_t* src, long length, uint8_t* dst, long room, long* outputLength)
{
    *outputLength = m_cbFrame;
    if (src == nullptr || dst == nullptr || length < 0 || m_cbFrame <= 0 || m_cbFrame > room) return Fail(kErrConversion);

    const bool isRecord = ReferenceRecord::IsRecord(src, static_cast<size_t>(length));
    HRESULT hr = S_OK;
    if (isRecord && !m_bWriteReferences) {
        hr = ReadReferencedFrame(src, length, dst, room);
        if (FAILED(hr)) return hr;
    } else if (isRecord) {
        std::unique_ptr<uint8_t[]> frame(new (std::nothrow) uint8_t[static_cast<size_t>(m_cbFrame)]);
        if (!frame) return Fail(kErrConversion);
        hr = ReadReferencedFrame(src, length, frame.get(), m_cbFrame);
        if (FAILED(hr)) return hr;
        hr = WriteSegmentFrame(frame.get(), m_cbFrame, dst, room, outputLength);
        if (FAILED(hr)) return hr;
    } else if (m_bWriteReferences) {
        // A sample larger than one frame is not a DV frame this target can hold.
        if (length > m_cbFrame) return Fail(kErrConversion);
        const uint8_t* frame = src;
        if (length < m_cbFrame) {
            // Stored zero-padded to a whole frame, as a copied frame is passed on: a reader takes one whole
            // frame from the chunk, which must not run into the next chunk.
            if (dst != src) std::memcpy(dst, src, static_cast<size_t>(length));
            std::memset(dst + length, 0, static_cast<size_t>(m_cbFrame - length));
            frame = dst;
        }
        hr = WriteSegmentFrame(frame, m_cbFrame, dst, room, outputLength);
        if (FAILED(hr)) return hr;
    } else {
        if (length > room) return Fail(kErrConversion);
        // In place, an unchanged frame is not copied at all.
        if (dst != src) std::memcpy(dst, src, static_cast<size_t>(length));
        // A short frame is padded with zeros, never with what the buffer held from the previous frame.
        if (length < *outputLength) std::memset(dst + length, 0, static_cast<size_t>(*outputLength - length));
    }
    return S_OK;
}

HRESULT CConverterFilter::ConvertPlaced(uint8_t* frame, long length, uint8_t* dst, long room, long* outputLength)
{
    *outputLength = m_cbFrame;
    if (dst == nullptr || length < 0 || m_cbFrame <= 0 || m_cbFrame > room) return Fail(kErrConversion);
    if (ReferenceRecord::IsRecord(frame, static_cast<size_t>(length))) {
        // The record is read before the frame it points at goes over it.
        const HRESULT hr = ReadReferencedFrame(frame, length, frame, m_cbFrame);
        if (FAILED(hr)) return hr;
    } else {
        if (length > m_cbFrame) return Fail(kErrConversion);
        // Stored zero-padded to a whole frame, as below.
        if (length < m_cbFrame) std::memset(frame + length, 0, static_cast<size_t>(m_cbFrame - length));
    }
    return WriteSegmentFrame(frame, m_cbFrame, dst, room, outputLength);
}

HRESULT CConverterFilter::TransformInPlace(CMediaSample* sample)
{
    uint8_t* data = nullptr;
    sample->GetPointer(&data);
    // The room of a frame, as the output's own buffers would give it.
    const long room = std::min<long>(sample->GetSize(), m_cbFrame);
    long outputLength = 0;
    const HRESULT hr = Convert(data, sample->GetActualDataLength(), data, room, &outputLength);
    if (FAILED(hr)) return hr;
    if (sample->SetActualDataLength(outputLength) != S_OK) return Fail(kErrConversion);
    return S_OK;
}

HRESULT CConverterFilter::Transform(CMediaSample* in, CMediaSample* out)
{
    const long length = in->GetActualDataLength();
    uint8_t* src = nullptr;
    uint8_t* dst = nullptr;
    in->GetPointer(&src);
    out->GetPointer(&dst);
    long outputLength = 0;
    uint8_t* placed = PlacedFrame(in);
    const HRESULT hr = placed ? ConvertPlaced(placed, length, dst, out->GetSize(), &outputLength)
                              : Convert(src, length, dst, out->GetSize(), &outputLength);
    if (FAILED(hr)) return hr;

    REFERENCE_TIME start = 0, stop = 0;
    if (in->GetTime(&start, &stop) == S_OK) out->SetTime(&start, &stop);
    int64_t mediaStart = 0, mediaStop = 0;
    if (in->GetMediaTime(&mediaStart, &mediaStop) == S_OK) out->SetMediaTime(&mediaStart, &mediaStop);

    struct Flag {
        HRESULT (CMediaSample::*is)();
        HRESULT (CMediaSample::*set)(bool);
    };
    const Flag sync{&CMediaSample::IsSyncPoint, &CMediaSample::SetSyncPoint};
    const Flag preroll{&CMediaSample::IsPreroll, &CMediaSample::SetPreroll};
    const Flag discontinuity{&CMediaSample::IsDiscontinuity, &CMediaSample::SetDiscontinuity};
    auto copyFlag = [&](const Flag& f) {
        const HRESULT r = (in->*f.is)();
        if (r != S_OK && r != S_FALSE) return false;
        (out->*f.set)(r == S_OK);
        return true;
    };
    if (!copyFlag(sync)) return Fail(kErrConversion);
    CMediaType* type = nullptr;
    if (in->GetMediaType(&type) == S_OK) {
        out->SetMediaType(type);
        DeleteMediaType(type);
    }
    if (!copyFlag(preroll) || !copyFlag(discontinuity)) return Fail(kErrConversion);

    out->SetActualDataLength(outputLength);
    return S_OK;
}

HRESULT CConverterFilter::WriteSegmentFrame(const uint8_t* data, long n, uint8_t* destination, long room,
                                            long* recordLength)
{
    // A write of this run that failed behind it has ended the run already.
    if (m_bSegmentWriteFailed) return E_UNEXPECTED;
    if (m_hWriteFile.IsOpen() && m_record.chunkOffset > kSegmentRollover) {
        if (!FinishSegmentOutput()) return E_UNEXPECTED;
        CloseWriteFile();
        ++m_nSegment;
    }
    if (!m_hWriteFile.IsOpen()) {
        if (m_szBaseName.size() < 3) return Fail(kErrReferenceCreate);
        const std::string name = SegmentFileName(m_szBaseName, m_nSegment);
        ReferenceRecord named = m_record;
        if (!named.SetName(name)) return Fail(kErrReferenceCreate);
        if (m_staging != nullptr) {
            // Written through a handle of the converter's own, which goes back to its staged place when closed.
            CFile* staged = m_staging->Create(name, CFile::Hint::Sequential);
            if (staged == nullptr) return FailOnFile(kErrReferenceCreate, name, m_staging->LastError());
            m_hWriteFile = std::move(*staged);
            m_stagedSegment = staged;
        } else if (!m_hWriteFile.CreateAlways(name, CFile::Hint::Sequential)) {
            return FailOnFile(kErrReferenceCreate, name, m_hWriteFile.LastError());
        }
        m_record = named;
        m_record.chunkOffset = 0;
    }
    uint8_t header[kChunkHeaderBytes];
    WriteLe32(header, avi::kFcc00db);
    WriteLe32(header + 4, static_cast<uint32_t>(n));
    if (!AppendChunk(header, data, n)) {
        if (m_bSegmentWriteFailed) return E_UNEXPECTED;
        const std::string name(m_record.name, ::strnlen(m_record.name, sizeof m_record.name));
        return FailOnFile(kErrReferenceWrite, name, m_hWriteFile.LastError());
    }
    const long length = static_cast<long>(m_record.Length());
    if (length > room) return Fail(kErrConversion);
    m_record.Write(destination);
    *recordLength = length;
    m_record.frameIndex += 1;
    m_record.chunkOffset += static_cast<uint32_t>(n) + kChunkHeaderBytes;
    ++m_nRecordsOut;
    return S_OK;
}

// Reading a reference applies the segment-file check (filter/SegmentFileCheck.h): a file is opened only
// when it is a regular file with a segment file's name or the user's choice, and a frame is read from it
// only when the check passed the chunk its record points at. Anything else fails the frame with
// kErrReferenceData and names the file and why, so the run fails and nothing is deleted.
CConverterFilter::Opened CConverterFilter::OpenForReading(const std::string& path, bool chosen)
{
    // Opening a FIFO for reading would wait for a writer on the streaming thread; only regular files
    // are segment files, so nothing else is opened at all.
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return Opened::No;
    if (!chosen && !CSegmentFileCheck::HasSegmentName(path)) return Opened::NotASegmentName;
    if (!m_hReadFile.OpenRead(path, CFile::Hint::Random)) return Opened::No;
    m_readCheck.Start(m_hReadFile.Length(), static_cast<uint32_t>(m_cbFrame));
    m_readPath = path;
    m_readListed = false;
    return Opened::Yes;
}

HRESULT CConverterFilter::OpenSegmentFile(const std::string& name)
{
    const std::string path = ResolveSegmentFile(name, m_referencePath);
    const Opened opened = OpenForReading(path, false);
    // A file that is there but not ours is refused, never replaced by another through the question.
    if (opened == Opened::NotASegmentName)
        return FailOnFile(kErrReferenceData, path, 0, LocalText(res::kStrNotASegmentName));
    if (opened == Opened::No) {
        std::string chosen;
        if (!m_pLocator || !m_pLocator->ConfirmLocate() || !LocateSegmentFile(name, &chosen) ||
            OpenForReading(chosen, true) != Opened::Yes) {
            m_szReadName.clear();
            return Fail(kErrReferenceOpen);
        }
    }
    m_szReadName = name;
    return S_OK;
}

void CConverterFilter::ListReadFile()
{
    m_readListed = true;
    if (m_pReferencedFiles == nullptr) return;
    // Records that go back and forth between files, and the parts of a split run, open a file again.
    std::vector<std::string>& files = *m_pReferencedFiles;
    if (std::find(files.begin(), files.end(), m_readPath) == files.end()) files.push_back(m_readPath);
}

HRESULT CConverterFilter::ReadReferencedFrame(const uint8_t* recordBytes, long recordLength, uint8_t* destination, long n)
{
    ReferenceRecord record;
    if (recordLength < 0 || !ReferenceRecord::Read(recordBytes, static_cast<size_t>(recordLength), record))
        return Fail(kErrConversion);
    // One whole frame is read, never more: the bytes after it are the next chunk's.
    if (m_cbFrame <= 0 || n < m_cbFrame) return Fail(kErrConversion);
    const std::string name = record.name;
    if (m_hReadFile.IsOpen() && name != m_szReadName) {
        m_hReadFile.Close();
        m_szReadName.clear();
        m_readPath.clear();
    }
    if (!m_hReadFile.IsOpen()) {
        const HRESULT hr = OpenSegmentFile(name);
        if (FAILED(hr)) return hr;
    }

    switch (m_readCheck.Check(m_hReadFile, record.chunkOffset)) {
    case CSegmentFileCheck::Verdict::Passed:
        break;
    case CSegmentFileCheck::Verdict::Unreadable:
        return FailOnFile(kErrReferenceRead, m_readPath, m_hReadFile.LastError(), m_readCheck.Reason());
    default:
        return FailOnFile(kErrReferenceData, m_readPath, 0, m_readCheck.Reason());
    }
    if (!m_readListed) ListReadFile();
    const int64_t frameAt = int64_t{record.chunkOffset} + 8;
    if (m_hReadFile.ReadSomeAt(frameAt, destination, static_cast<size_t>(m_cbFrame)) != m_cbFrame)
        return FailOnFile(kErrReferenceRead, m_readPath, m_hReadFile.LastError(),
                          LocalText(res::kStrFrameNotWhole, {std::to_string(frameAt)}));
    return S_OK;
}

bool CConverterFilter::LocateSegmentFile(const std::string& missingName, std::string* path)
{
    return m_pLocator != nullptr && m_pLocator->ChooseFile(missingName, path);
}
