// The TV system a DV frame's DIF header names, whatever the frame's length.
#include "platform/media/DvFormat.h"
#include "tests/fixtures/FixtureBuilder.h"

#include <gtest/gtest.h>

namespace {

// Each case hands the check a buffer and its exact length. Whole, long-cut and header-only frames
// must give their system; one byte less than kDvHeaderBytes must give None, as must a frame marked
// 50 Mbps and buffers that open with no DIF header.
TEST(DvFormat, TheFrameHeaderNamesTheSystemOfAWholeOrShortFrameAndNothingElse)
{
    auto frame = [](fixture::Tv tv, size_t keep) {
        std::vector<uint8_t> bytes = fixture::DifFrame(tv, 3);
        // The min keeps resize from growing a frame with zeros.
        bytes.resize(std::min(keep, bytes.size()));
        return bytes;
    };
    std::vector<uint8_t> dv50 = frame(fixture::Tv::Pal, 144000);
    uint8_t* vauxSource = dv50.data() + 5 * kDifBlockBytes + 48;  // the VAUX source pack's STYPE says 50 Mbps
    // Only the low five bits are replaced; the top three stay as the fixture wrote them.
    vauxSource[3] = static_cast<uint8_t>((vauxSource[3] & 0xE0) | 0x04);
    std::vector<uint8_t> record(kDvHeaderBytes, 0);
    record[0] = 'R', record[1] = 'E', record[2] = 'F', record[3] = ' ';
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        DvSystem system;
    } cases[] = {
        {"a PAL frame", frame(fixture::Tv::Pal, 144000), DvSystem::Sd625},
        {"an NTSC frame", frame(fixture::Tv::Ntsc, 120000), DvSystem::Sd525},
        {"the head of a PAL frame", frame(fixture::Tv::Pal, kDvHeaderBytes), DvSystem::Sd625},
        {"the first 1000 bytes of an NTSC frame", frame(fixture::Tv::Ntsc, 1000), DvSystem::Sd525},
        {"less than the head of a frame", frame(fixture::Tv::Pal, kDvHeaderBytes - 1), DvSystem::None},
        {"a 50 Mbps frame", dv50, DvSystem::None},
        {"a reference record", record, DvSystem::None},
        {"zeros", std::vector<uint8_t>(144000, 0), DvSystem::None},
    };
    for (const Case& c : cases) EXPECT_EQ(DvSystemOfFrameHeader(c.bytes.data(), c.bytes.size()), c.system) << c.what;
    // Null with length 0 must answer None without a read.
    EXPECT_EQ(DvSystemOfFrameHeader(nullptr, 0), DvSystem::None);
}

}  // namespace
