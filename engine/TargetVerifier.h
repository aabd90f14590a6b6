// Reads a written target back and compares it with the digests the conversion took of its chunks where the
// splitter had read them: each chunk through the AVI parser's tables, in the parts it was digested in
// (platform/media/ChunkDigests.h), and for a reference target each record followed into its segment file
// as the converter reads one (filter/SegmentReader.h). Reads go in file order on the calling thread; the
// digests are taken on the workers of a hash pool.
#pragma once

#include "engine/ConversionOutcome.h"
#include "platform/media/ChunkDigests.h"
#include "platform/media/HashPool.h"

#include <cstdint>
#include <functional>
#include <string>

// What reading one file back found.
struct ReadBackFinding {
    bool equal = false;
    bool cancelled = false;  // the read-back was cancelled before it compared everything
    int64_t frames = 0;      // of a file that is equal: its video frames (a reference target's: those its records name)
    int64_t audioBytes = 0;  // and its audio bytes
    // Of one that is not: the file and the first frame that differs (kStrVerifyFrameDiffers or
    // kStrVerifyAudioDiffers with the frame's number in the file), or why it cannot be read.
    FailureCause difference;
};

// written: the digests of path's chunks; frames: of a reference target, the digests of the frames its
// records point at (in the order of the records), else null. cancel is asked every few chunks: a long
// target read from a slow disk takes minutes, and the user may end it.
ReadBackFinding ReadBackAndCompare(const std::string& path, const FileDigests& written, const FileDigests* frames,
                                   CHashPool& pool, const std::function<bool()>& cancel = {});
