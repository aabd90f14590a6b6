// The converter filter's media-type rules, buffer sizing and per-frame transform; the segment files are
// its writer's and reader's.
#include "filter/ConverterFilter.h"

#include "filter/ReferenceRecord.h"

#include "platform/media/ByteIo.h"
#include "platform/media/DvFormat.h"
#include "platform/media/Interfaces.h"
#include "platform/media/SplitterPins.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

// Turns each incoming DV chunk, a frame or a reference record, into an output sample holding one
// whole frame or a new record. When references are written, the input's allocator lends places in
// the writer's segment buffer, so a frame can be stored where it was read; Transform sends such
// samples to ConvertPlaced and others to Convert. The source video and run settings must be set
// before the pins connect, because the type checks and the choice of allocator depend on them.
// DecideBufferSize then fixes m_cbFrame, on which the conversions rest. Writer, reader and filter
// share one failure object.
bool IsVideoInfo(const CMediaType* mt)
{
    return mt->formattype == FORMAT_VideoInfo && mt->FormatLength() >= VideoInfoHeader::kSize;
}

}  // namespace

// A sample of the segment allocator: its frame's place in the segment buffer, or memory of its own.
class CSegmentSample final : public CMediaSample {
public:
    // Either serial is nonzero and own is empty (a place in the segment buffer), or serial is 0
    // and data points into own, which is freed with the sample.
    CSegmentSample(uint8_t* data, long size, IMemAllocator* owner, uint64_t serial, std::unique_ptr<uint8_t[]> own)
        : CMediaSample(data, size), m_owner(owner), m_serial(serial), m_own(std::move(own))
    {
    }
    IMemAllocator* Allocator() const override { return m_owner; }
    uint64_t Serial() const { return m_serial; }  // 0 for memory of its own

private:
    // Compared by PlacedFrame to recognise the sample; the sample's deleter keeps the allocator
    // alive.
    IMemAllocator* m_owner;
    uint64_t m_serial;
    std::unique_ptr<uint8_t[]> m_own;
};

// Hands the converter's input the places of its frames in the segment buffer; GetBuffer never waits
// longer than the hand-over of a full buffer.
class CConverterFilter::CSegmentWindows final : public CPlacingAllocator,
                                                public std::enable_shared_from_this<CSegmentWindows> {
public:
    // The filter must outlive the samples handed out: their deleters reach its writer through this
    // pointer.
    explicit CSegmentWindows(CConverterFilter* filter) : m_filter(filter) {}

    HRESULT GetBuffer(SamplePtr* sample) override
    {
        if (sample == nullptr) return E_POINTER;
        long size = 0;
        if (const HRESULT hr = CommittedSize(&size); hr != S_OK) return hr;
        uint64_t serial = 0;
        // Null when no references are written, after a failure, or when the writer has no place to
        // give.
        uint8_t* data = m_filter->PlaceFrame(static_cast<size_t>(size), &serial);
        std::unique_ptr<uint8_t[]> own;
        if (data == nullptr) {
            // Memory of its own lets the source go on delivering without a place; nothrow turns a
            // lack of memory into an HRESULT.
            own.reset(new (std::nothrow) uint8_t[static_cast<size_t>(size)]);
            if (!own) return E_OUTOFMEMORY;
            data = own.get();
            // Keeps the deleter from releasing a place that was not taken, whatever PlaceFrame
            // left in serial.
            serial = 0;
        }
        auto* s = new CSegmentSample(data, size, this, serial, std::move(own));
        // Held by the deleter, so the allocator lives as long as its last sample.
        auto self = shared_from_this();
        *sample = SamplePtr(s, [self](CMediaSample* p) {
            auto* placed = static_cast<CSegmentSample*>(p);
            // A place goes back to the writer by its serial; memory of its own goes with the
            // delete below.
            if (placed->Serial() != 0) self->m_filter->m_writer.ReleasePlace(placed->Serial());
            delete placed;
        });
        return S_OK;
    }

private:
    // At least a whole frame: a record read into a place is replaced by the frame it points at.
    long MinimumBuffer() const override { return static_cast<long>(m_filter->m_cbFrame); }

    CConverterFilter* m_filter;
};

// Writer and reader fail into the same m_failure, so a failure of either shows in Report and stops
// PlaceFrame from lending places. The writer reaches the downstream pin through the CutTarget
// callback.
CConverterFilter::CConverterFilter()
    : CTransformFilter(nullptr), m_writer(m_failure, [this](uint64_t records) { CutTarget(records); }),
      m_reader(m_failure)
{
    m_inPlace = true;
}

CConverterFilter::~CConverterFilter() = default;

// Each record is one output sample, so the writer's count of records serves as the count of
// samples. A peer without IStreamCut is not cut.
void CConverterFilter::CutTarget(uint64_t records)
{
    if (auto* cut = QueryInterface<IStreamCut>(OutputPin()->Peer())) cut->EndAfterSamples(records);
}

// Sets the subtype CheckInputType accepts and the system from which FrameBytes first takes the
// frame size.
void CConverterFilter::SetSourceVideo(const Guid& inputSubtype, DvSystem frameSystem)
{
    m_guidInputSubtype = inputSubtype;
    m_frameSystem = frameSystem;
}

// writeReferences decides both the allocator offered to the input and the branch Convert takes, so
// it must not change while a connection or a run relies on it.
void CConverterFilter::SetRunSettings(const ConverterRunSettings& settings)
{
    m_guidOutputSubtype = settings.outputSubtype;
    m_dwOutputFourcc = settings.outputFourcc;
    m_bWriteReferences = settings.writeReferences;
    m_writer.SetTarget(settings.baseName, settings.staging);
    m_writer.SetChunkObserver(settings.frameObserver);
    m_reader.SetReference(settings.referencePath, settings.referencedFiles);
    m_tapeLog = settings.tapeLog;
}

// The error id may be read at any time, but the file, error number and reason are not atomic: call
// this once the graph has stopped.
ConverterReport CConverterFilter::Report() const
{
    ConverterReport report;
    report.errorId = m_failure.ErrorId();
    report.failedFile = m_failure.File();
    report.failedErrno = m_failure.Errno();
    report.failedReason = m_failure.Reason();
    report.segmentCopies = m_writer.Copies();
    return report;
}

std::shared_ptr<IMemAllocator> CConverterFilter::InputAllocator()
{
    if (!m_bWriteReferences) return CTransformFilter::InputAllocator();
    // Made once and kept, since PlacedFrame recognises its samples by comparing the allocator's
    // address.
    if (!m_segmentWindows) m_segmentWindows = std::make_shared<CSegmentWindows>(this);
    return m_segmentWindows;
}

HRESULT CConverterFilter::StartStreaming()
{
    m_writer.StartRun();
    CBasePin* source = InputPin()->Peer();
    const auto* frames = source ? QueryInterface<const ISplitterFrames>(source->Filter()) : nullptr;
    // Points at the source filter's own table, so it is fetched again for each run. Null leaves
    // frames without an offset, except those that records point at.
    m_frameChunks = frames ? &frames->FrameChunks() : nullptr;
    m_note = {};
    m_firstFramePassed = false;
    return S_OK;
}

// Settles the log entry's index and offset before the conversion, which may write over the chunk;
// NoteFrame adds the entry once the frame itself is at hand.
void CConverterFilter::PrepareNote(CMediaSample* sample, const uint8_t* data, long length)
{
    m_note = {};
    if (m_tapeLog == nullptr) return;
    int64_t start = 0, stop = 0;
    // A sample without a media time follows the one before it: after index 41 it gets 42.
    const int64_t index = sample->GetMediaTime(&start, &stop) == S_OK ? start : m_nextIndex;
    // Advanced before the return for a repeated frame, so that frame still takes up its number.
    m_nextIndex = index + 1;
    int64_t offset = -1;
    if (m_frameChunks != nullptr && index >= 0 && index < static_cast<int64_t>(m_frameChunks->size())) {
        const AviChunkRef& chunk = (*m_frameChunks)[static_cast<size_t>(index)];
        // The frame before a lost one stands in its place: the log says what the source holds.
        if (chunk.repeated) return;
        offset = chunk.offset;
    }
    // For a record the offset is that of the frame in its segment file, not of the record in the
    // source: a chunkOffset of 1000 gives 1008. A record that cannot be read gives -1.
    ReferenceRecord record;
    if (ReferenceRecord::IsRecord(data, static_cast<size_t>(std::max<long>(length, 0))))
        offset =
            ReferenceRecord::Read(data, static_cast<size_t>(length), record) ? int64_t{record.chunkOffset} + 8 : -1;
    m_note = {true, index, offset};
}

// Must be given the frame before padding or a record overwrites it, so the log sees the length the
// source holds. A frame followed from a record is given after it was read.
void CConverterFilter::NoteFrame(const uint8_t* frame, long n)
{
    if (!m_firstFramePassed) {
        m_firstFramePassed = true;
        TellRecordingTime(frame, n);
    }
    if (!m_note.wanted) return;
    // One note makes at most one entry; a note left by a failed conversion is dropped by the next
    // PrepareNote.
    m_note.wanted = false;
    m_tapeLog->Add(m_note.index, m_note.offset, frame, static_cast<size_t>(std::max<long>(n, 0)));
}

// Called for the first frame of a run. If that frame has no recording time the target is told
// none, as later frames are not asked.
void CConverterFilter::TellRecordingTime(const uint8_t* frame, long n)
{
    const DvFrameMetadata metadata = ReadDvFrameMetadata(frame, static_cast<size_t>(std::max<long>(n, 0)));
    CBasePin* peer = OutputPin()->Peer();
    if (!metadata.recorded || peer == nullptr) return;
    if (auto* target = QueryInterface<IRecordingTime>(peer)) target->SetRecordingTime(*metadata.recorded);
}

HRESULT CConverterFilter::StopStreaming()
{
    // After a run that reached its end this is the second Finish, the first being in EndOfStream.
    // The result is not returned; a failed write shows in the error id.
    m_writer.Finish();
    return S_OK;
}

HRESULT CConverterFilter::EndOfStream()
{
    {
        // Held while the writer finishes, and let go at the end of the block before the base class
        // passes the end on.
        std::lock_guard lock(m_csReceive);
        // The end of the stream is passed on only once every frame is in its file.
        if (!m_writer.Finish()) return E_UNEXPECTED;
    }
    return CTransformFilter::EndOfStream();
}

uint8_t* CConverterFilter::PlaceFrame(size_t capacity, uint64_t* serial)
{
    // After a failure no more places are lent, and GetBuffer falls back to memory of its own.
    if (!m_bWriteReferences || m_failure.ErrorId() != 0) return nullptr;
    return m_writer.PlaceFrame(capacity, serial);
}

uint8_t* CConverterFilter::PlacedFrame(CMediaSample* sample)
{
    // The allocator is compared before the cast below, because a sample of another allocator is no
    // CSegmentSample. The size must hold a whole frame, since ConvertPlaced pads or reads up to
    // m_cbFrame bytes into the place.
    if (!m_segmentWindows || sample->Allocator() != m_segmentWindows.get() || sample->GetSize() < m_cbFrame)
        return nullptr;
    return m_writer.PlacedFrame(static_cast<CSegmentSample*>(sample)->Serial());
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
    // The input is checked first, so both format blocks are known to be long enough for the header
    // reads below, whose results are not looked at.
    if (CheckInputType(in) != S_OK || out == nullptr) return E_INVALIDARG;
    if (!(out->majortype == MEDIATYPE_Video) || !(out->subtype == m_guidOutputSubtype) || !IsVideoInfo(out))
        return E_INVALIDARG;
    VideoInfoHeader a, b;
    VideoInfoHeader::Read(in->Format(), in->FormatLength(), a);
    VideoInfoHeader::Read(out->Format(), out->FormatLength(), b);
    // biCompression is not compared: GetMediaType puts the target's own FOURCC there.
    const bool same = a.dwBitRate == b.dwBitRate && a.AvgTimePerFrame == b.AvgTimePerFrame &&
                      a.bmiHeader.biSize == b.bmiHeader.biSize && a.bmiHeader.biWidth == b.bmiHeader.biWidth &&
                      a.bmiHeader.biPlanes == b.bmiHeader.biPlanes && a.bmiHeader.biBitCount == b.bmiHeader.biBitCount &&
                      a.bmiHeader.biSizeImage == b.bmiHeader.biSizeImage;
    return same ? S_OK : E_INVALIDARG;
}

// Offers a single type, at position 0: the input's type under the target's subtype and FOURCC. It
// needs a connected input, whose type it copies.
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
    // Kept as the pattern for GetMediaType and as the fallback for FrameBytes.
    if (direction == PINDIR_INPUT && mt) m_mtInput = *mt;
    // Setting a type on either pin starts a new connection, which must not inherit an old failure.
    m_failure.Clear();
    return CTransformFilter::SetMediaType(direction, mt);
}

HRESULT CConverterFilter::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* properties)
{
    if (!InputPin()->IsConnected()) return E_UNEXPECTED;
    if (allocator == nullptr || properties == nullptr) return E_POINTER;
    properties->cBuffers = 1;
    properties->cbBuffer = FrameBytes();
    // The size asked for, not the one granted, is the length of a frame in every conversion.
    m_cbFrame = properties->cbBuffer;
    ALLOCATOR_PROPERTIES actual;
    const HRESULT hr = allocator->SetProperties(properties, &actual);
    if (FAILED(hr)) return hr;
    // An allocator may succeed and still grant less than asked. More is accepted: 150,000 bytes
    // for 144,000 pass, 120,000 give E_FAIL.
    if (properties->cBuffers > actual.cBuffers || properties->cbBuffer > actual.cbBuffer) return E_FAIL;
    return S_OK;
}

int32_t CConverterFilter::FrameBytes() const
{
    if (const uint32_t bytes = DvFrameBytes(m_frameSystem); bytes != 0) return static_cast<int32_t>(bytes);
    // No frame told its system (a reference's chunks are records; a converter no probe set up): the
    // picture size is all there is to go by.
    VideoInfoHeader vih;
    // Exactly 720x480 counts as 525 lines; another size, or a header that cannot be read, gets the
    // larger 625-line frame.
    const bool ntsc = VideoInfoHeader::Read(m_mtInput.Format(), m_mtInput.FormatLength(), vih) &&
                      vih.bmiHeader.biWidth == 720 && vih.bmiHeader.biHeight == 480;
    return ntsc ? kDvFrameBytes525 : kDvFrameBytes625;
}

void CConverterFilter::CloseSegments()
{
    m_writer.Close();
    m_reader.Close();
}

HRESULT CConverterFilter::BreakConnect(PIN_DIRECTION direction)
{
    // Losing the output keeps the input type, from which GetMediaType can offer a type again. The
    // segment files are closed for either pin.
    if (direction == PINDIR_INPUT) m_mtInput.ResetFormatBuffer();
    CloseSegments();
    return CTransformFilter::BreakConnect(direction);
}

// Takes one of four ways: record to frame, record to new record, frame to record, or frame to
// frame. src and dst may be the same buffer, so the source is read or noted before anything is
// written over it.
HRESULT CConverterFilter::Convert(const uint8_t* src, long length, uint8_t* dst, long room, long* outputLength)
{
    *outputLength = m_cbFrame;
    if (src == nullptr || dst == nullptr || length < 0 || m_cbFrame <= 0 || m_cbFrame > room) return Fail(kErrConversion);

    const bool isRecord = ReferenceRecord::IsRecord(src, static_cast<size_t>(length));
    HRESULT hr = S_OK;
    if (isRecord && !m_bWriteReferences) {
        hr = ReadReferencedFrame(src, length, dst, room);
        if (FAILED(hr)) return hr;
        NoteFrame(dst, m_cbFrame);
    } else if (isRecord) {
        // The frame needs memory of its own here, because dst is to receive the new record and may
        // be the buffer the old one lies in.
        std::unique_ptr<uint8_t[]> frame(new (std::nothrow) uint8_t[static_cast<size_t>(m_cbFrame)]);
        if (!frame) return Fail(kErrConversion);
        hr = ReadReferencedFrame(src, length, frame.get(), m_cbFrame);
        if (FAILED(hr)) return hr;
        NoteFrame(frame.get(), m_cbFrame);
        // Replaces the frame size in outputLength with the length of the record.
        hr = WriteSegmentFrame(frame.get(), m_cbFrame, dst, room, outputLength);
        if (FAILED(hr)) return hr;
    } else if (m_bWriteReferences) {
        // A sample larger than one frame is not a DV frame this target can hold.
        if (length > m_cbFrame) return Fail(kErrConversion);
        NoteFrame(src, length);
        const uint8_t* frame = src;
        if (length < m_cbFrame) {
            // Stored zero-padded to a whole frame, as a copied frame is passed on: a reader takes one whole
            // frame from the chunk, which must not run into the next chunk.
            if (dst != src) std::memcpy(dst, src, static_cast<size_t>(length));
            std::memset(dst + length, 0, static_cast<size_t>(m_cbFrame - length));
            frame = dst;
        }
        // frame and dst are the same memory when the sample is converted in place or was padded,
        // so the writer must take the frame before it writes the record.
        hr = WriteSegmentFrame(frame, m_cbFrame, dst, room, outputLength);
        if (FAILED(hr)) return hr;
    } else {
        if (length > room) return Fail(kErrConversion);
        NoteFrame(src, length);
        // In place, an unchanged frame is not copied at all.
        if (dst != src) std::memcpy(dst, src, static_cast<size_t>(length));
        // A short frame is padded with zeros, never with what the buffer held from the previous frame.
        if (length < *outputLength) std::memset(dst + length, 0, static_cast<size_t>(*outputLength - length));
    }
    return S_OK;
}

// The frame already lies in the segment buffer, or is read into it over its record, so dst
// receives just the new record. PlacedFrame has made sure that the place holds m_cbFrame bytes.
HRESULT CConverterFilter::ConvertPlaced(uint8_t* frame, long length, uint8_t* dst, long room, long* outputLength)
{
    *outputLength = m_cbFrame;
    if (dst == nullptr || length < 0 || m_cbFrame <= 0 || m_cbFrame > room) return Fail(kErrConversion);
    if (ReferenceRecord::IsRecord(frame, static_cast<size_t>(length))) {
        // The record is read before the frame it points at goes over it.
        const HRESULT hr = ReadReferencedFrame(frame, length, frame, m_cbFrame);
        if (FAILED(hr)) return hr;
        NoteFrame(frame, m_cbFrame);
    } else {
        if (length > m_cbFrame) return Fail(kErrConversion);
        NoteFrame(frame, length);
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
    // Done before Convert, which in place reads a referenced frame over the record the note is
    // taken from.
    PrepareNote(sample, data, sample->GetActualDataLength());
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
    // Where the writer knows the place, its address is used instead of the sample's own pointer.
    uint8_t* placed = PlacedFrame(in);
    PrepareNote(in, placed ? placed : src, length);
    const HRESULT hr = placed ? ConvertPlaced(placed, length, dst, out->GetSize(), &outputLength)
                              : Convert(src, length, dst, out->GetSize(), &outputLength);
    if (FAILED(hr)) return hr;

    REFERENCE_TIME start = 0, stop = 0;
    // Times are copied only if the input has them; the output is otherwise left as it was.
    if (in->GetTime(&start, &stop) == S_OK) out->SetTime(&start, &stop);
    int64_t mediaStart = 0, mediaStop = 0;
    if (in->GetMediaTime(&mediaStart, &mediaStop) == S_OK) out->SetMediaTime(&mediaStart, &mediaStop);

    // Pairs the getter and setter of one sample flag, so that copyFlag can treat all three alike.
    struct Flag {
        HRESULT (CMediaSample::*is)();
        HRESULT (CMediaSample::*set)(bool);
    };
    const Flag sync{&CMediaSample::IsSyncPoint, &CMediaSample::SetSyncPoint};
    const Flag preroll{&CMediaSample::IsPreroll, &CMediaSample::SetPreroll};
    const Flag discontinuity{&CMediaSample::IsDiscontinuity, &CMediaSample::SetDiscontinuity};
    auto copyFlag = [&](const Flag& f) {
        const HRESULT r = (in->*f.is)();
        // S_OK means set and S_FALSE not set; any other result fails the conversion.
        if (r != S_OK && r != S_FALSE) return false;
        (out->*f.set)(r == S_OK);
        return true;
    };
    if (!copyFlag(sync)) return Fail(kErrConversion);
    CMediaType* type = nullptr;
    if (in->GetMediaType(&type) == S_OK) {
        out->SetMediaType(type);
        // The type GetMediaType handed out belongs to this method and is freed once it was passed
        // on.
        DeleteMediaType(type);
    }
    if (!copyFlag(preroll) || !copyFlag(discontinuity)) return Fail(kErrConversion);

    // The length of a record or of a whole padded frame, which may differ from the input's length.
    out->SetActualDataLength(outputLength);
    return S_OK;
}

HRESULT CConverterFilter::WriteSegmentFrame(const uint8_t* data, long n, uint8_t* destination, long room,
                                            long* recordLength)
{
    return m_writer.WriteFrame(data, n, destination, room, recordLength);
}

HRESULT CConverterFilter::ReadReferencedFrame(const uint8_t* record, long recordBytes, uint8_t* destination, long n)
{
    // n is the room at destination, m_cbFrame the frame size the reader is to deliver.
    return m_reader.ReadFrame(record, recordBytes, destination, n, m_cbFrame);
}

bool CConverterFilter::LocateSegmentFile(const std::string& missingName, std::string* path)
{
    // The reader was given the reference's path by SetRunSettings, so this is of use after that
    // call.
    return m_reader.Locate(missingName, path);
}
