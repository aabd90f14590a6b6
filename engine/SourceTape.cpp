// Reading a source's frames for their metadata: plain frames in regions side by side, a reference's
// records one after another through the segment reader.
#include "engine/SourceTape.h"

#include "filter/ConverterFailure.h"
#include "filter/ReferenceRecord.h"
#include "filter/SegmentReader.h"
#include "filter/SegmentResolver.h"
#include "platform/system/File.h"
#include "resources/ResourceIds.h"

#include <algorithm>

namespace {

FailureCause FrameCause(const std::string& path, int error, int64_t offset)
{
    return {path, error, LocalText(res::kStrFrameNotWhole, {std::to_string(offset)})};
}

// A reference's chunks are records, each resolved into the frame it points at as the converter resolves
// it; a chunk that is no record is a frame of its own.
void ReadRecords(const TapeSource& source, CFile& file, const std::atomic<bool>* stop, SourceTape& tape,
                 CDvTapeLog& log)
{
    // The segment reader reports into this, and it is read back below when a frame fails, so it
    // must outlive the reader.
    CConverterFailure failure;
    CSegmentReader segments(failure);
    segments.SetReference(source.path, nullptr);
    // A negative size would turn into a huge one as size_t.
    const auto frameBytes = static_cast<size_t>(std::max<int32_t>(source.frameBytes, 0));
    std::vector<uint8_t> chunk, frame(frameBytes);
    for (size_t k = 0; k < source.frames.size(); ++k) {
        // Relaxed order is enough: the flag guards no other data, and seeing it one entry late
        // costs only one more frame.
        if (stop != nullptr && stop->load(std::memory_order_relaxed)) {
            tape.status = DvTapeReadResult::Status::Stopped;
            // Stopping throws away what was gathered, while a failed read keeps the frames logged
            // before it.
            log = CDvTapeLog();
            return;
        }
        const AviChunkRef& c = source.frames[k];
        // k still advances, so the log's indices show a gap here; ReadSourceTape has already
        // counted the frame as dropped.
        if (c.repeated) continue;
        const auto index = static_cast<int64_t>(k);
        chunk.resize(c.size);
        if (!file.ReadAt(c.offset, chunk.data(), chunk.size())) {
            tape.status = DvTapeReadResult::Status::ReadFailed;
            tape.failure = FrameCause(source.path, file.LastError(), c.offset);
            tape.failedFrame = index;
            return;
        }
        if (!ReferenceRecord::IsRecord(chunk.data(), chunk.size())) {
            log.Add(index, c.offset, chunk.data(), chunk.size());
            continue;
        }
        ReferenceRecord record;
        // Parsed here for the name and chunk offset used below; ReadFrame takes the raw bytes and
        // is not called when this fails.
        const bool readable = ReferenceRecord::Read(chunk.data(), chunk.size(), record);
        if (!readable || FAILED(segments.ReadFrame(chunk.data(), static_cast<long>(chunk.size()), frame.data(),
                                                   static_cast<long>(frame.size()), source.frameBytes))) {
            tape.status = DvTapeReadResult::Status::ReadFailed;
            // An unreadable record names no segment file, so the source itself is blamed.
            const std::string named = readable ? ResolveSegmentFile(record.name, source.path) : source.path;
            // What the segment reader reported comes first. Without a file from it, the name found
            // above is used; without a reason, the text of its error id, and without an id the
            // general conversion error.
            tape.failure = {failure.File().empty() ? named : failure.File(), failure.Errno(),
                            failure.Reason().Empty()
                                ? LocalText(failure.ErrorId() != 0 ? failure.ErrorId() : kErrConversion)
                                : failure.Reason()};
            tape.failedFrame = index;
            return;
        }
        // The logged place lies in the segment file, not in the source: 8 steps over the chunk's
        // FOURCC and size, so a chunk at 4096 has its frame at 4104. The offset is widened to 64
        // bits before the addition.
        log.Add(index, int64_t{record.chunkOffset} + 8, frame.data(), frame.size());
    }
}

}  // namespace

SourceTape ReadSourceTape(const TapeSource& source, const std::atomic<bool>* stop, const DvTapeReadOptions& options)
{
    SourceTape tape;
    auto log = std::make_shared<CDvTapeLog>();
    // Starts from the frames recovery left out; the loop below adds the repeated entries.
    tape.droppedFrames = source.framesLeftOut;
    bool records = false;
    std::vector<DvFramePlace> places;
    places.reserve(source.frames.size());
    for (size_t k = 0; k < source.frames.size(); ++k) {
        const AviChunkRef& c = source.frames[k];
        if (c.repeated) {
            ++tape.droppedFrames;
            continue;
        }
        // A single chunk small enough to be a record sends the whole source through ReadRecords,
        // which also logs plain frames, so a mixed table or a small damaged chunk is still
        // handled.
        records = records || c.size <= ReferenceRecord::kMaxSize;
        // Keeps the index in the full table, so skipped entries do not renumber the frames after
        // them.
        places.push_back({static_cast<int64_t>(k), c.offset, c.size});
    }
    CFile file;
    if (!file.OpenRead(source.path, CFile::Hint::Sequential)) {
        tape.status = DvTapeReadResult::Status::ReadFailed;
        tape.failure = {source.path, file.LastError(), {}};
        tape.log = log;
        return tape;
    }
    if (records) {
        ReadRecords(source, file, stop, tape, *log);
    } else {
        DvTapeReadOptions read = options;
        // A stop flag already set in options takes precedence over the parameter.
        if (read.stop == nullptr) read.stop = stop;
        const DvTapeReadResult r = ReadDvTape(file, places, *log, read);
        tape.status = r.status;
        if (r.status == DvTapeReadResult::Status::ReadFailed) {
            tape.failure = FrameCause(source.path, file.LastError(), r.failedOffset);
            tape.failedFrame = r.failedIndex;
        }
    }
    // Reached after a failed or stopped read too, so frames logged before a failure reach the
    // caller. From here the log is shared as const.
    tape.log = std::move(log);
    return tape;
}
