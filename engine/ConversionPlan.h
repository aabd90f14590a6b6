// Planning a conversion as a value: from what the source holds, what the target's volume offers and what
// the format writes, the question to ask before anything is written and the parts the target is cut
// into. A pure function of its facts: no file, no graph, no clock.
#pragma once

#include "engine/EngineTypes.h"

#include <cstdint>
#include <vector>

// Bytes above which an AVI 2 target needs a file system that is known to hold it.
constexpr int64_t kAvi2CheckedSize = 1048576000;
// The largest file FAT32 holds, as the checks count it.
constexpr int64_t kFat32FileLimit = 4194304000;

// What the target's volume said.
struct VolumeFacts {
    bool freeKnown = false;  // it told how much is free
    uint64_t freeBytes = 0;
    FileSystemKind kind = FsUnknown;
};

struct PlanFacts {
    int64_t duration = 0;       // of the source, 100 ns
    int64_t frameDuration = 0;  // 100 ns
    int64_t fileLength = 0;     // bytes
    bool isReference = false;   // a reference source: its frames lie elsewhere, so the need follows the duration
    int64_t targetGrowth = 0;   // bytes the source's tables add to its length in a target (repeated frames), or take
    VolumeFacts volume;         // read only for the checks
    int32_t aviType = 2;        // kNoAvi: a raw DV stream, planned as an AVI 2 target
    bool reference = false;  // the target is a reference AVI (its segment files hold the frames)
    int64_t avi1PartDuration = kAvi1PartDuration;
    int64_t avi2PartDuration = kAvi2PartDuration;
    bool skipChecks = false;  // the user said to go on: no question
};

// A part of the source's media time, both ends in the part (100 ns).
struct PartRange {
    int64_t start = 0;
    int64_t stop = 0;
    bool operator==(const PartRange&) const = default;
};

struct ConversionPlan {
    // Success, or the question the user answers before anything is written: InsufficientSpace,
    // FileSystemUnknown or FileSystemLimit.
    ConversionResult question = Success;
    int64_t needBytes = 0;         // the estimated size of what is written; 0 when the checks are skipped
    int64_t partDuration = 0;      // 0: one target under its own name
    std::vector<PartRange> parts;  // in order; empty for one target
};

// The checks in the order they are asked (space first, then the file system), and the parts: an AVI 1
// target over its part length is split (a reference target never is), an AVI 2 one (and a raw DV stream)
// only where the file system does not hold large files. Consecutive parts [0, D], [D + F, 2D + F], ... cover every
// frame once.
ConversionPlan PlanConversion(const PlanFacts& facts);
