// The segment files of a reference target: the frames go into them one chunk after another, and each
// frame's record (the file's name, the chunk's offset and the frame's index) goes to the target instead.
//
// Takes: the base name the files are named from and, when the run stages its files, the staging
// (SetTarget, while the graph is stopped); the frames (WriteFrame), placed in the write-behind buffer when
// they were read there (PlaceFrame). Gives back: each frame's record, the copy counts of the run
// (Copies), and its failures through the converter's CConverterFailure: kErrReferenceCreate when a file
// cannot be created, kErrReferenceWrite when a write fails, kErrConversion when a record has no room. A
// write that fails behind the run ends it through cutAfter, with the number of records whose frames
// landed, so that the target keeps no record that points at nothing.
//
// A file takes frames while it holds no more than kSegmentRollover bytes; its first frame is written
// straight from where it was read, with one gather write, and the rest through the write-behind buffer
// (CWriteBehindSink, which hands full buffers to the process's writer thread). Created through the
// staging, a file is written through a handle of the writer's own, which goes back to its staged place
// when the file is closed; the engine commits or discards it with the target.
//
// Threads: SetTarget, StartRun, Close and StartAt run on the graph's thread while the graph is stopped (StartRun
// as it starts streaming); WriteFrame, PlaceFrame, ReleasePlace and PlacedFrame on the streaming thread during
// a run; Finish on the streaming thread at the end of the stream and on the graph's thread as it stops. The
// state is the streaming thread's while the graph runs and the graph thread's otherwise; a full buffer is the
// writer thread's from its hand-over until it comes back.
#pragma once

#include "filter/ConverterFailure.h"
#include "filter/ReferenceRecord.h"
#include "platform/media/ChunkObserver.h"
#include "platform/media/HResult.h"
#include "platform/media/WriteBehindSink.h"
#include "platform/system/File.h"
#include "platform/system/StagedFiles.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>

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

class CSegmentWriter final : private IHandOverObserver {
public:
    // failure is where the writer fails into; cutAfter ends the target after that many records of the run.
    CSegmentWriter(CConverterFailure& failure, std::function<void(uint64_t records)> cutAfter);
    // Drops what the buffer still holds and closes the file (back to its staged place, when staged).
    ~CSegmentWriter() override;
    CSegmentWriter(const CSegmentWriter&) = delete;
    CSegmentWriter& operator=(const CSegmentWriter&) = delete;

    // The run's files are named SegmentFileName(baseName, n) and created through staging, when set, else
    // at their names.
    void SetTarget(std::string baseName, CStagedFiles* staging);
    // A run starts: its counts from 0, no frame in flight, no failed write.
    void StartRun();
    // Told each frame's bytes where they are final and each frame as its record goes out (stream 0, the
    // record's number in the run as its index); null: nobody. While the graph is stopped; it outlives the runs.
    void SetChunkObserver(IChunkObserver* observer) { m_observer = observer; }

    // Appends the frame to the segment file being written (creating or rolling it over as needed) and
    // writes the record that points at it to destination (room bytes); recordLength receives its length.
    // data may lie in destination: it is written out before the record goes there.
    HRESULT WriteFrame(const uint8_t* data, long n, uint8_t* destination, long room, long* recordLength);

    // The place for the next frame (capacity bytes) in the write-behind buffer, after room for its chunk
    // header, with its serial (never 0); null when there is none (no file open yet, a rollover due, a
    // failed write, a place already out): the frame is then read elsewhere and written from there.
    uint8_t* PlaceFrame(size_t capacity, uint64_t* serial);
    // The place of serial goes back unused.
    void ReleasePlace(uint64_t serial);
    // The place of serial while it is out, else null.
    uint8_t* PlacedFrame(uint64_t serial) const;

    // Hands the write-behind buffer over and waits until everything reached the file; false after a failed
    // write, which ends the run with kErrReferenceWrite and cuts the target after the last record whose
    // frame landed.
    bool Finish();
    // Finishes, closes the file and forgets the base name; the next run numbers its files and frames from 0.
    void Close();

    // Of the last run; read once the graph has stopped.
    const SegmentCopyCounts& Copies() const { return m_segmentCopies; }
    bool FileOpen() const { return m_hWriteFile.IsOpen(); }
    // The number of the segment file being written (or the next one created).
    int32_t Segment() const { return m_nSegment; }
    // The record of the next frame: the open file's name, where the frame's chunk goes, its index.
    const ReferenceRecord& Record() const { return m_record; }
    const std::string& BaseName() const { return m_szBaseName; }

    // For tests that reach a high segment number or the rollover without writing gigabytes: the number of
    // the next file created, and the offset the next frame's chunk goes to in the open file.
    void StartAt(int32_t segment, uint32_t chunkOffset);

private:
    // Closes the segment file being written, or hands it back to the staging it came from.
    void CloseWriteFile();
    // Appends a chunk to the open segment file at m_record.chunkOffset: in place when data is the placed
    // frame, else copied into the buffer or, with no buffer, written directly with one gather write.
    bool AppendChunk(const uint8_t* header, const uint8_t* data, long n);
    void FailSegmentWrite();
    std::string OpenFileName() const;
    // The write-behind buffer of the open file hands the frames' bytes to the observer.
    void HandedOver(int64_t offset, const uint8_t* data, size_t n) override;
    void Reusing(const uint8_t* data, size_t n) override;
    bool InUse(const uint8_t* data, size_t n) override { return m_observer && m_observer->InUse(data, n); }
    void EndSegmentOut();

    CConverterFailure& m_failure;
    std::function<void(uint64_t)> m_cutAfter;

    std::string m_szBaseName;
    CStagedFiles* m_staging = nullptr;
    CFile m_hWriteFile;
    CFile* m_stagedSegment = nullptr;  // the staging's place of the open segment file, when staged
    int32_t m_nSegment = 0;
    ReferenceRecord m_record;

    IChunkObserver* m_observer = nullptr;
    // A frame in the write-behind buffer whose bytes the observer has not been handed whole: its data at
    // [fed, end) of the open file still to go, and the frame's number in the run.
    struct Mark {
        uint64_t frame;
        int64_t fed;
        int64_t end;
    };
    std::deque<Mark> m_marks;
    std::unique_ptr<CWriteBehindSink> m_segmentOut;  // over m_hWriteFile, while frames go through it
    uint8_t* m_placed = nullptr;                     // the frame place handed out and not yet filled or given back
    uint64_t m_placedSerial = 0;                     // its serial, 0 when none is out
    uint64_t m_placeSerial = 0;
    struct InFlight {
        int64_t end;       // of the frame's chunk in the segment file
        uint64_t records;  // records passed on before this frame's
    };
    std::deque<InFlight> m_inFlight;  // frames in the write-behind buffer not yet known to be on disk
    uint64_t m_recordsOut = 0;        // records passed on in this run
    bool m_segmentWriteFailed = false;
    SegmentCopyCounts m_segmentCopies;
};
