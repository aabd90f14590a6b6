// The converter: a transform on the DV video stream that gives the output its new codec identity,
// resolves reference records into the frames they point at, and, for a reference target, writes the
// frames to segment files and passes records on in their place. The segment files are CSegmentWriter's
// and CSegmentReader's; the converter keeps the transform and hands them each frame.
//
// Takes: the source's video subtype and frame system from the probe (SetSourceVideo, before the input
// connects), the run's settings (SetRunSettings) and the locator for moved segment files (SetLocator),
// all while the graph is stopped. Gives back: the error id of the run's failure, which may be read while
// the graph runs (ErrorId), and once it has stopped the report (Report): the id, the file, error
// number and reason behind it, and how the frames reached their segment files.
//
// Threads: the settings, the connection state and the report are the graph thread's, touched only while
// the graph is stopped. During a run the streaming thread owns the segment files and writes the failure;
// the error id is atomic. The locator is called on the streaming thread.
#pragma once

#include "filter/ConverterFailure.h"
#include "filter/ReferenceLocator.h"
#include "filter/SegmentReader.h"
#include "filter/SegmentWriter.h"
#include "platform/media/AviParser.h"
#include "platform/media/DvFormat.h"
#include "platform/media/DvTapeLog.h"
#include "platform/media/TransformFilter.h"
#include "platform/system/StagedFiles.h"
#include "resources/LocalText.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The settings of one run, handed over while the graph is stopped.
struct ConverterRunSettings {
    Guid outputSubtype;  // and the output's FOURCC in biCompression
    uint32_t outputFourcc = 0;
    // The frames go to segment files and records to the target (a reference target).
    bool writeReferences = false;
    // The segment files are named SegmentFileName(baseName, n).
    std::string baseName;
    // The reference AVI being read (the source): relative record names are taken against its directory,
    // and a missing segment file is looked for beside it (filter/SegmentResolver.h).
    std::string referencePath;
    // The engine's list of the files the run reads; each segment file a frame is read from is appended.
    std::vector<std::string>* referencedFiles = nullptr;
    // When set, segment files are created through it, under temporary names, and go back to it when they
    // are closed; the engine commits or discards them with the target. Null: created at their names.
    CStagedFiles* staging = nullptr;
    // When set, every frame that passes (a reference's frames as their records resolve) is added to it,
    // at its index and place in the source (the splitter's frame table; a record's frame in its segment
    // file); frames the source lost, which the table fills with a neighbour, are left out. The streaming
    // thread's during a run; the caller's once the graph has stopped.
    CDvTapeLog* tapeLog = nullptr;
    // A reference target: told each frame's bytes in its segment file and each frame as its record goes
    // to the target (CSegmentWriter::SetChunkObserver). It outlives the run.
    IChunkObserver* frameObserver = nullptr;
};

// What a run left, read once the graph has stopped.
struct ConverterReport {
    int32_t errorId = 0;  // ErrorId(): the message of the failure; 0 when nothing failed
    // The segment file and the system's error number of the failure, when a file caused it, or what was
    // wrong in the file when no system call failed (a file that fails the segment-file check).
    std::string failedFile;
    int failedErrno = 0;
    LocalText failedReason;
    SegmentCopyCounts segmentCopies;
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

    // The probe's findings: the video subtype the input must have, and the frame system read from the
    // source's DIF headers (DvSystem::None when no frame told it).
    void SetSourceVideo(const Guid& inputSubtype, DvSystem frameSystem);
    void SetRunSettings(const ConverterRunSettings& settings);
    // Null: a missing segment file is not looked for. The run sets it for the length of a Process.
    void SetLocator(IReferenceLocator* locator) { m_reader.SetLocator(locator); }

    // The error id of the run's failure, 0 while there is none; any thread, at any time.
    int32_t ErrorId() const { return m_failure.ErrorId(); }
    // Of the last run, once the graph has stopped.
    ConverterReport Report() const;
    // Forgets the last failure, as connecting the converter does; for a converter driven frame by frame
    // without a graph (tests, fuzzing), between frames.
    void ClearFailure() { m_failure.Clear(); }

    // Appends the frame to the segment file being written (creating or rolling it over as needed) and
    // writes the record that points at it to destination (room bytes); recordLength receives its length.
    // data may lie in destination: it is written out before the record goes there.
    HRESULT WriteSegmentFrame(const uint8_t* data, long n, uint8_t* destination, long room, long* recordLength);
    // Reads the frame a record (of recordBytes bytes) points at into destination (n bytes).
    HRESULT ReadReferencedFrame(const uint8_t* record, long recordBytes, uint8_t* destination, long n);
    // Asks the user for a moved segment file; true with the chosen path.
    bool LocateSegmentFile(const std::string& missingName, std::string* path);
    // The bytes of one frame of the connected input, as its buffers and segment chunks hold it: those of
    // the frame system the probe read from the source's DIF headers, or without one (DvSystem::None) of
    // the picture size (NTSC DV for 720 x 480, else PAL DV).
    int32_t FrameBytes() const;
    // The frame size the output's buffers were given (DecideBufferSize); 0 before.
    int32_t ConnectedFrameBytes() const { return m_cbFrame; }
    // For a converter driven frame by frame without a graph (tests, fuzzing): the frame size a connection
    // would set.
    void SetFrameBytesUnconnected(int32_t bytes) { m_cbFrame = bytes; }
    const CMediaType& InputType() const { return m_mtInput; }

    // The segment files, for tests that look at their state.
    const CSegmentWriter& SegmentWriter() const { return m_writer; }
    const CSegmentReader& SegmentReader() const { return m_reader; }
    // For tests that reach a high segment number or the rollover without writing gigabytes
    // (CSegmentWriter::StartAt).
    void StartSegmentsAt(int32_t segment, uint32_t chunkOffset) { m_writer.StartAt(segment, chunkOffset); }

private:
    // The frame (or record) of length bytes at src as the output's bytes at dst (room bytes, which may be
    // src itself); outputLength receives their length.
    HRESULT Convert(const uint8_t* src, long length, uint8_t* dst, long room, long* outputLength);
    HRESULT ConvertPlaced(uint8_t* frame, long length, uint8_t* dst, long room, long* outputLength);
    HRESULT Fail(int errorId) { return m_failure.Fail(errorId); }
    void CloseSegments();
    // Ends the target at the multiplexer's video input after that many records of the run: those whose
    // frames landed before a segment write failed behind the run.
    void CutTarget(uint64_t records);
    // The tape log's entry for the sample about to be converted, whose bytes (length of them) are data:
    // its index and place; none for a frame the source lost or a run without a log.
    void PrepareNote(CMediaSample* sample, const uint8_t* data, long length);
    // Adds the frame of the pending entry, n bytes at frame, to the tape log; once per entry. The run's
    // first frame also tells the multiplexer its recording time (TellRecordingTime).
    void NoteFrame(const uint8_t* frame, long n);
    // The target's header carries the recording time of its first frame; the multiplexer sees only records
    // in a reference target, so it is told here, where every target's frames pass.
    void TellRecordingTime(const uint8_t* frame, long n);

    class CSegmentWindows;
    friend class CSegmentWindows;
    // The place for the next frame (capacity bytes) in the segment buffer (CSegmentWriter::PlaceFrame);
    // null while the run writes no references or has failed.
    uint8_t* PlaceFrame(size_t capacity, uint64_t* serial);
    // data when it is the placed frame of sample, else null.
    uint8_t* PlacedFrame(CMediaSample* sample);

    CMediaType m_mtInput;
    Guid m_guidInputSubtype;
    Guid m_guidOutputSubtype;
    uint32_t m_dwOutputFourcc = 0;
    int32_t m_cbFrame = 0;
    bool m_bWriteReferences = false;
    DvSystem m_frameSystem = DvSystem::None;

    // The run's tape log and the splitter's frame table (null: none), set while the graph is stopped; the
    // entry of the frame under way, the streaming thread's.
    CDvTapeLog* m_tapeLog = nullptr;
    const std::vector<AviChunkRef>* m_frameChunks = nullptr;
    struct PendingNote {
        bool wanted = false;
        int64_t index = 0;
        int64_t offset = -1;
    } m_note;
    int64_t m_nextIndex = 0;
    bool m_firstFramePassed = false;  // in this run; the streaming thread's

    CConverterFailure m_failure;
    CSegmentWriter m_writer;
    CSegmentReader m_reader;
    std::shared_ptr<CSegmentWindows> m_segmentWindows;
};
