// The planning rules: the space and file-system checks and the cut into parts.
#include "engine/ConversionPlan.h"

#include "platform/system/Int128.h"

#include <algorithm>

namespace {

// A raw DV stream has no index to outgrow: its size is limited only by the file system, as an AVI 2's is.
bool SplitAsAvi2(const PlanFacts& f) { return f.aviType == 2 || f.aviType == kNoAvi; }

int64_t PartDurationOf(const PlanFacts& f)
{
    if (f.duration > f.avi1PartDuration && f.aviType == 1 && !f.reference) return f.avi1PartDuration;
    if (f.duration > f.avi2PartDuration && !HoldsLargeFiles(f.volume.kind) && SplitAsAvi2(f)) return f.avi2PartDuration;
    return 0;
}

// What the target needs: a reference source's frames come from elsewhere at the DV data rate; any other
// source's length with what its tables add, and a fiftieth more for the target's own headers and indexes.
int64_t NeedOf(const PlanFacts& f)
{
    if (f.isReference) return (f.duration / kUnitsPerSecond) * kReferenceDataRate;
    return static_cast<int64_t>(Int128{std::max<int64_t>(0, f.fileLength + f.targetGrowth)} * 102 / 100);
}

ConversionResult QuestionOf(const PlanFacts& f, int64_t need)
{
    // Nothing is freed before the end: a file being replaced stays until its successor is in place.
    if (!f.volume.freeKnown || f.volume.freeBytes == 0) return InsufficientSpace;
    if (need >= 0 && static_cast<uint64_t>(need) >= f.volume.freeBytes) return InsufficientSpace;
    const FileSystemKind kind = f.volume.kind;
    if (need > kAvi2CheckedSize && SplitAsAvi2(f)) {
        if (kind == FsUnknown || kind == FsOther) return FileSystemUnknown;
        if (kind == FsFat) return FileSystemLimit;
        if (kind == FsFat32 && need > kFat32FileLimit) return FileSystemLimit;
    }
    if (f.duration > f.avi2PartDuration && !HoldsLargeFiles(kind) && SplitAsAvi2(f)) return FileSystemLimit;
    return Success;
}

}  // namespace

ConversionPlan PlanConversion(const PlanFacts& facts)
{
    ConversionPlan plan;
    plan.partDuration = PartDurationOf(facts);
    const int64_t part = plan.partDuration;
    if (part > 0 && facts.duration / part >= 1 && facts.frameDuration > 0)
        for (int64_t position = 0; position < facts.duration; position += part + facts.frameDuration)
            plan.parts.push_back({position, facts.duration - position > part ? position + part : facts.duration});
    if (plan.parts.empty()) plan.partDuration = 0;
    if (!facts.skipChecks) {
        plan.needBytes = NeedOf(facts);
        plan.question = QuestionOf(facts, plan.needBytes);
    }
    return plan;
}
