// Reads the frames of a DV source for their metadata as fast as the file can be read, without a graph:
// the frames' places are cut into regions of the file, read side by side on several threads in large
// reads (each region's bytes once, whatever lies between its frames), and each frame's metadata is read
// in the buffer it landed in. The records then go into the tape log in index order on the caller's thread,
// so the log is the one a conversion gathers frame by frame.
//
// Threads: ReadDvTape runs on the caller's thread and returns only after every thread it started has
// ended. When the source allows reads from several threads, up to options.threads regions are read at
// once, each by one thread, which writes only that region's records; regions are handed out in file
// order through an atomic counter. A stop request is polled between reads.
#pragma once

#include "platform/media/DvTapeLog.h"
#include "platform/system/ByteStream.h"

#include <atomic>
#include <cstdint>
#include <vector>

// One frame to read: its index in the source and its bytes in the file.
struct DvFramePlace {
    int64_t index = 0;
    int64_t offset = 0;
    uint32_t size = 0;
};

struct DvTapeReadOptions {
    unsigned threads = 8;                     // regions read at once, at most (and no more than the machine's cores)
    int64_t regionBytes = 64 << 20;           // the file's stretch a region covers, at least
    size_t readBytes = 1 << 20;               // one read, at least one frame: small enough to stay in the cache
    const std::atomic<bool>* stop = nullptr;  // set: the reading ends as soon as it can
};

struct DvTapeReadResult {
    enum class Status { Read, ReadFailed, Stopped };
    Status status = Status::Read;
    int64_t failedIndex = -1;  // the first frame that could not be read (ReadFailed)
    int64_t failedOffset = -1;
};

// Adds every place, in the order given (rising indices), to log. The frames up to the first that cannot
// be read are added; a stopped read adds none.
DvTapeReadResult ReadDvTape(IByteSource& source, const std::vector<DvFramePlace>& places, CDvTapeLog& log,
                            const DvTapeReadOptions& options = {});
