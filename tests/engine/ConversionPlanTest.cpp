// Planning as a table of source and volume facts against the question asked and the parts written,
// without a graph or a file.
#include "engine/ConversionPlan.h"

#include <gtest/gtest.h>

namespace {

constexpr int64_t S = kUnitsPerSecond;
// 400000 units of 100 ns are 40 ms, or 25 frames a second.
constexpr int64_t F = 400000;  // a PAL frame, 100 ns
// 2 to the power of 40 bytes, far above the largest need in the table (6120000000), so rows using
// it never fail for lack of space.
constexpr uint64_t kPlenty = uint64_t{1} << 40;

// The defaults let a row name only what it changes, and {} stands for a source of 10 s that needs
// 36720000 bytes. Rows fill the members by position, so their order must not change.
struct Source {
    int64_t duration = 10 * S;
    int64_t fileLength = 36000000;
    bool isReference = false;
    int64_t targetGrowth = 0;
};

struct Volume {
    bool freeKnown = true;
    uint64_t freeBytes = kPlenty;
    FileSystemKind kind = FsLargeFile;
};

// Joins the two halves of a row into the planner's input. The frame duration is the same in every
// row, so part boundaries can be written in terms of F.
PlanFacts Facts(const Source& s, const Volume& v, int32_t aviType, bool reference, bool skipChecks = false)
{
    PlanFacts f;
    f.duration = s.duration;
    f.frameDuration = F;
    f.fileLength = s.fileLength;
    f.isReference = s.isReference;
    f.targetGrowth = s.targetGrowth;
    f.volume = {v.freeKnown, v.freeBytes, v.kind};
    f.aviType = aviType;
    f.reference = reference;
    f.skipChecks = skipChecks;
    return f;
}

TEST(ConversionPlan, SourceAndVolumeFactsGiveTheQuestionAndTheParts)
{
    // The 64-bit type matters in the expected values: 3 * big * 102 is 612000000000 before the
    // division and would overflow 32 bits.
    const int64_t big = 2000000000;  // bytes of an AVI 2 target that needs a file system known to hold it
    const struct Case {
        const char* what;
        Source source;
        Volume volume;
        int32_t aviType;
        bool reference;
        bool skipChecks;
        // Space is judged before the file system, so a row failing both expects InsufficientSpace.
        // Free space must exceed the need: with 1020 bytes needed, 1020 free is refused and 1021
        // is enough. An unknown amount counts as too little.
        ConversionResult question;
        // The file length plus the target growth, with 2 percent on top: (1000 + 500) * 102 / 100
        // = 1530. A reference source ignores its own length of 1000 and takes 3500000 bytes per
        // second, so 10 s need 35000000. When the checks are skipped the need stays 0.
        int64_t need;
        // Empty when the target is one file. Otherwise each later part starts one frame after the
        // end of the part before, so no frame is written twice. A source must be longer than the
        // limit to be split: 275 s stays whole, while 276 s gives two parts. Skipping the checks
        // does not stop the split.
        std::vector<PartRange> parts;
    } cases[] = {
        {"a short source, one AVI 1 target", {}, {}, 1, false, false, Success, 36720000, {}},
        {"over 275 s: AVI 1 in parts of 275 s, the second from the frame after the first",
         {276 * S},
         {},
         1,
         false,
         false,
         Success,
         36720000,
         {{0, 275 * S}, {275 * S + F, 276 * S}}},
        {"exactly twice 275 s",
         {550 * S},
         {},
         1,
         false,
         false,
         Success,
         36720000,
         {{0, 275 * S}, {275 * S + F, 550 * S}}},
        {"exactly 275 s is one file", {275 * S}, {}, 1, false, false, Success, 36720000, {}},
        {"a reference target is never split", {276 * S}, {}, 1, true, false, Success, 36720000, {}},
        {"AVI 2 over 275 s on a large-file system", {276 * S}, {}, 2, false, false, Success, 36720000, {}},
        {"AVI 2 over 1100 s on FAT32: asked, parts of 1100 s",
         {1101 * S, 100},
         {true, kPlenty, FsFat32},
         2,
         false,
         false,
         FileSystemLimit,
         102,
         {{0, 1100 * S}, {1100 * S + F, 1101 * S}}},
        {"the same after the user's OK",
         {1101 * S, 100},
         {true, kPlenty, FsFat32},
         2,
         false,
         true,
         Success,
         0,
         {{0, 1100 * S}, {1100 * S + F, 1101 * S}}},
        {"the free space unknown", {}, {false, 0, FsLargeFile}, 2, false, false, InsufficientSpace, 36720000, {}},
        {"nothing free", {}, {true, 0, FsLargeFile}, 2, false, false, InsufficientSpace, 36720000, {}},
        {"just as much free as needed",
         {10 * S, 1000},
         {true, 1020, FsLargeFile},
         2,
         false,
         false,
         InsufficientSpace,
         1020,
         {}},
        {"a byte more free than needed", {10 * S, 1000}, {true, 1021, FsLargeFile}, 2, false, false, Success, 1020, {}},
        {"repeated frames count", {10 * S, 1000, false, 500}, {}, 2, false, false, Success, 1530, {}},
        {"a reference source needs its duration at the DV data rate",
         {10 * S, 1000, true},
         {},
         2,
         false,
         false,
         Success,
         35000000,
         {}},
        {"a large AVI 2 on an unknown file system",
         {10 * S, big},
         {true, kPlenty, FsUnknown},
         2,
         false,
         false,
         FileSystemUnknown,
         big * 102 / 100,
         {}},
        {"on another file system",
         {10 * S, big},
         {true, kPlenty, FsOther},
         2,
         false,
         false,
         FileSystemUnknown,
         big * 102 / 100,
         {}},
        {"on FAT", {10 * S, big}, {true, kPlenty, FsFat}, 2, false, false, FileSystemLimit, big * 102 / 100, {}},
        {"on FAT32 within its file size",
         {10 * S, big},
         {true, kPlenty, FsFat32},
         2,
         false,
         false,
         Success,
         big * 102 / 100,
         {}},
        {"on FAT32 past its file size",
         {10 * S, 3 * big},
         {true, kPlenty, FsFat32},
         2,
         false,
         false,
         FileSystemLimit,
         3 * big * 102 / 100,
         {}},
        {"a large AVI 1 target asks nothing of the file system",
         {10 * S, big},
         {true, kPlenty, FsUnknown},
         1,
         false,
         false,
         Success,
         big * 102 / 100,
         {}},
        {"space comes before the file system",
         {10 * S, big},
         {true, 1000, FsFat},
         2,
         false,
         false,
         InsufficientSpace,
         big * 102 / 100,
         {}},
    };
    for (const Case& c : cases) {
        // Adds the row's description to each failure, since the loop runs all rows through the
        // same expectations.
        SCOPED_TRACE(c.what);
        const ConversionPlan plan = PlanConversion(Facts(c.source, c.volume, c.aviType, c.reference, c.skipChecks));
        EXPECT_EQ(plan.question, c.question);
        EXPECT_EQ(plan.needBytes, c.need);
        EXPECT_EQ(plan.parts, c.parts);
        // The part length is 0 without parts and otherwise follows from the AVI type alone,
        // whatever the length of the last part.
        EXPECT_EQ(plan.partDuration, c.parts.empty() ? 0 : c.aviType == 1 ? kAvi1PartDuration : kAvi2PartDuration);
    }
}

}  // namespace
