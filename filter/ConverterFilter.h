// The converter: a transform on the DV video stream that gives the output its new codec identity,
// resolves reference records into the frames they point at, and, for a reference target, writes the
// frames to segment files and passes records on in their place.
//
// The run fields (m_guidOutputSubtype, m_dwOutputFourcc, m_bWriteReferences, m_szBaseName, m_referencePath,
// m_pReferencedFiles, m_pWrittenFiles, m_pLocator) are written by the engine while the graph is stopped; m_nErrorId is
// written on the streaming thread and read by the engine while it runs; the segment-file state belongs
// to the streaming thread during a run and to the graph's thread otherwise.
#pragma once

#include "filter/ReferenceLocator.h"
#include "filter/ReferenceRecord.h"
#include "filter/SegmentFileCheck.h"
#include "platform/media/DvFormat.h"
#include "platform/media/TransformFilter.h"
#include "platform/media/WriteBehindSink.h"
#include "platform/system/File.h"
#include "platform/system/StagedFiles.h"
#include "resources/LocalText.h"
#include "resources/ResourceIds.h"

#include <atomic>
#include <deque>
#include <memory>
#include <string>
#include <vector>

// The failures m_nErrorId names, by the string-table texts the run shows for them.
constexpr int kErrReferenceOpen = res::kStrReferenceOpen;
constexpr int kErrReferenceData = res::kStrReferenceData;
constexpr int kErrReferenceRead = res::kStrReferenceRead;
constexpr int kErrReferenceCreate = res::kStrReferenceCreate;
constexpr int kErrReferenceWrite = res::kStrReferenceWrite;
constexpr int kErrConversion = res::kStrConversionError;

// Segment files roll over once they hold more than this many bytes.
constexpr uint32_t kSegmentRollover = 2000000000u;
// The segment files a reference target of frames frames of frameBytes each is written to: a file takes
// frames while it holds no more than the rollover size.
constexpr int64_t SegmentFileCount(int64_t frames, int32_t frameBytes)
{
    const int64_t perFile = kSegmentRollover / (int64_t{frameBytes} + 8) + 1;
    return frames <= 0 || frameBytes <= 0 ? 0 : (frames + perFile - 1) / perFile;
}
// Segment files are written behind the run as the target is.
constexpr size_t kSegmentBufferBytes = kWriteBehindBufferBytes;
constexpr size_t kSegmentBuffers = kWriteBehindBuffers;

// How the frames of a run reached their segment files: read into their place in the write-behind buffer,
// written straight from where they were read (the first frame of a file), or copied into the buffer.
struct SegmentCopyCounts {
    uint64_t placedFrames = 0;
    uint64_t directFrames = 0;
    uint64_t copiedFrames = 0;
    uint64_t copiedBytes = 0;
};

class CConverterFilter final : public CTransformFilter {
public:
    CConverterFilter();
    ~CConverterFilter() override;

    HRESULT Transform(CMediaSample* in, CMediaSample* out) override;
    // The sample already lies in the multiplexer's output: an unchanged frame stays as it is, and a frame
    // that changes (padded, resolved from a record, replaced by one) is written over it.
    HRESULT TransformInPlace(CMediaSample* sample) override;
    HRESULT CheckInputType(const CMediaType* mtIn) override;
    HRESULT CheckTransform(const CMediaType* mtIn, const CMediaType* mtOut) override;
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* properties) override;
    HRESULT GetMediaType(int position, CMediaType* mt) override;
    HRESULT SetMediaType(PIN_DIRECTION direction, const CMediaType* mt) override;
    HRESULT BreakConnect(PIN_DIRECTION direction) override;
    // For a reference target, the segment file's write-behind buffer: each frame is read into its place
    // there, behind room for its chunk header. Otherwise the multiplexer's, for the in-place transform.
    std::shared_ptr<IMemAllocator> InputAllocator() override;
    HRESULT StartStreaming() override;
    // Writes out the segment buffers, so that the end of the stream or the stop finds them on disk.
    HRESULT StopStreaming() override;
    HRESULT EndOfStream() override;

    // Appends the frame to the segment file being written (creating or rolling it over as needed) and
    // writes the record that points at it to destination (room bytes); recordLength receives its length.
    // data may lie in destination: it is written out before the record goes there.
    HRESULT WriteSegmentFrame(const uint8_t* data, long n, uint8_t* destination, long room, long* recordLength);
    // Reads the n bytes of the frame a record (of recordBytes bytes) points at into destination.
    HRESULT ReadReferencedFrame(const uint8_t* record, long recordBytes, uint8_t* destination, long n);
    // Asks the user for a moved segment file; true with the chosen path.
    bool LocateSegmentFile(const std::string& missingName, std::string* path);
    // The bytes of one frame of the connected input, as its buffers and segment chunks hold it: those of
    // the frame system the probe read from the source's DIF headers, or without one (DvSystem::None) of
    // the picture size (NTSC DV for 720 x 480, else PAL DV).
    int32_t FrameBytes() const;
    // Set by the probe before the input connects.
    void SetFrameSystem(DvSystem system) { m_frameSystem = system; }

    CMediaType m_mtInput;
    Guid m_guidInputSubtype;
    Guid m_guidOutputSubtype;
    uint32_t m_dwOutputFourcc = 0;
    int32_t m_cbFrame = 0;
    CFile m_hWriteFile;
    CFile m_hReadFile;
    std::string m_szBaseName;
    // The reference AVI being read (the source): relative record names are taken against its directory,
    // and a missing segment file is looked for beside it (filter/SegmentResolver.h).
    std::string m_referencePath;
    std::string m_szReadName;
    int32_t m_nSegment = 0;
    bool m_bWriteReferences = false;
    ReferenceRecord m_record;
    std::atomic<int32_t> m_nErrorId{0};
    std::vector<std::string>* m_pReferencedFiles = nullptr;
    IReferenceLocator* m_pLocator = nullptr;  // null: a missing segment file is not looked for
    // When set, segment files are created through it, under temporary names, and go back to it when they
    // are closed; the engine commits or discards them with the target. Null: created at their names.
    CStagedFiles* m_staging = nullptr;
    // The segment file and the system's error number of the failure in m_nErrorId, when a file caused
    // it, or what was wrong in the file when no system call failed (a file that fails the segment-file
    // check); written on the streaming thread, read once the graph has stopped.
    std::string m_szFailedFile;
    int m_nFailedErrno = 0;
    LocalText m_failedReason;
    // Of the last run; read once the graph has stopped.
    SegmentCopyCounts m_segmentCopies;

private:
    // The frame (or record) of length bytes at src as the output's bytes at dst (room bytes, which may be
    // src itself); outputLength receives their length.
    HRESULT Convert(const uint8_t* src, long length, uint8_t* dst, long room, long* outputLength);
    HRESULT Fail(int errorId)
    {
        m_nErrorId = errorId;
        return E_UNEXPECTED;
    }
    HRESULT FailOnFile(int errorId, const std::string& path, int error, LocalText reason = {})
    {
        if (m_nErrorId == 0) {
            m_szFailedFile = path;
            m_nFailedErrno = error;
            m_failedReason = std::move(reason);
        }
        return Fail(errorId);
    }
    void CloseSegments();
    // Closes the segment file being written, or hands it back to the staging it came from.
    void CloseWriteFile();
    // Opens the segment file the record name stands for (resolved, or found by the user), or fails the
    // frame: kErrReferenceOpen when no file opens, kErrReferenceData when the one there may not be read as
    // a segment file.
    HRESULT OpenSegmentFile(const std::string& name);
    enum class Opened { Yes, No, NotASegmentName };
    // (a) and (b) of the segment-file check (filter/SegmentFileCheck.h), then the file; chosen: the user
    // picked it, whatever its name.
    Opened OpenForReading(const std::string& path, bool chosen);
    // Lists the file being read with the files the run read, once.
    void ListReadFile();

    class CSegmentWindows;
    friend class CSegmentWindows;
    // The place for the next frame (capacity bytes) in the segment buffer, after room for its chunk
    // header; null when it has none (no file open yet, a rollover due, a failed write): the frame is then
    // read elsewhere and written from there.
    uint8_t* PlaceFrame(size_t capacity, uint64_t* serial);
    void ReleasePlace(uint64_t serial);
    // data when it is the placed frame of sample, else null.
    uint8_t* PlacedFrame(CMediaSample* sample);
    HRESULT ConvertPlaced(uint8_t* frame, long length, uint8_t* dst, long room, long* outputLength);
    // Appends a chunk to the open segment file at m_record.chunkOffset: in place when data is the placed frame,
    // else copied into the buffer or, with no buffer, written directly with one gather write.
    bool AppendChunk(const uint8_t* header, const uint8_t* data, long n);
    // Hands the segment buffer over and waits until everything reached the file; false after a failed
    // write, which ends the run with kErrReferenceWrite and cuts the target after the last record whose
    // frame landed.
    bool FinishSegmentOutput();
    void FailSegmentWrite();

    // The segment file open for reading: its path, how far its chain of frames is verified, and whether
    // it is on the engine's list yet. The streaming thread's during a run.
    std::string m_readPath;
    CSegmentFileCheck m_readCheck;
    bool m_readListed = false;

    DvSystem m_frameSystem = DvSystem::None;

    std::shared_ptr<CSegmentWindows> m_pSegmentWindows;
    // The streaming thread's during a run, the graph thread's once it stopped.
    std::unique_ptr<CWriteBehindSink> m_pSegmentOut;  // over m_hWriteFile, while frames go through it
    CFile* m_stagedSegment = nullptr;                 // the staging's place of the open segment file, when staged
    uint8_t* m_pPlaced = nullptr;  // the frame place handed out and not yet filled or given back
    uint64_t m_nPlacedSerial = 0;  // its serial, 0 when none is out
    uint64_t m_nPlaceSerial = 0;
    struct InFlight {
        int64_t end;        // of the frame's chunk in the segment file
        uint64_t records;   // records passed on before this frame's
    };
    std::deque<InFlight> m_inFlight;  // frames in the segment buffers not yet known to be on disk
    uint64_t m_nRecordsOut = 0;       // records passed on in this run
    bool m_bSegmentWriteFailed = false;
};
