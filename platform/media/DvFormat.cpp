// DV FOURCCs and DIF headers: classification only, no decoding.
#include "platform/media/DvFormat.h"

#include "platform/media/ByteIo.h"

// Matches FOURCCs after folding them to lower case, and tells frames apart by the ids and pack
// bytes of their opening DIF blocks. DvSystemOfFrameHeader runs the strict id check of
// OpensDvFrame before ClassifyDvFrame reads the system. DvFrameBytes ties the frame functions
// together: its 0 marks a system outside the 25 Mbps pair, which they turn into None or false. No
// state is kept between calls.
uint32_t LowerFourcc(uint32_t fcc)
{
    uint32_t out = 0;
    for (int i = 0; i < 4; ++i) {
        uint8_t c = static_cast<uint8_t>(fcc >> (8 * i));
        if (c >= 'A' && c <= 'Z') c = static_cast<uint8_t>(c - 'A' + 'a');
        out |= static_cast<uint32_t>(c) << (8 * i);
    }
    return out;
}

Guid DvSubtypeForFourcc(uint32_t fcc)
{
    const uint32_t lower = LowerFourcc(fcc);
    if (lower == MakeFourcc("dvsd")) return MEDIASUBTYPE_dvsd;
    if (lower == MakeFourcc("kdvc")) return MEDIASUBTYPE_KDVC;
    // The FOURCC goes in as it came, not folded, so an unmatched code keeps its letter case.
    return FourccGuid(fcc);
}

bool IsRefusedDvFourcc(uint32_t fcc)
{
    // Entries must be lower case and four characters long, padded with a space as in "dvc ",
    // because they are compared with the folded code.
    static const char kRefused[][5] = {"dv25", "dv50", "dvh1", "dvh2", "dvh3", "dvh4", "dvh5", "dvh6",
                                           "dvhd", "dvsl", "dvhq", "dvhp", "dvc ", "dvcp", "dvpp", "dv5n",
                                           "dv5p", "dvhr", "cdvc", "cdvh", "cdv5", "avd1"};
    const uint32_t lower = LowerFourcc(fcc);
    for (const auto& f : kRefused)
        if (lower == MakeFourcc(f)) return true;
    return false;
}

DvSystem ClassifyDvFrame(const uint8_t* data, size_t n, uint32_t frameSize)
{
    if (data == nullptr || n < kDvHeaderBytes) return DvSystem::None;
    // The first block is the header of DIF sequence 0 (section type 0, sequence 0, block 0).
    if ((data[0] >> 5) != 0 || (data[1] >> 4) != 0 || data[2] != 0) return DvSystem::None;
    const bool dsf625 = (data[3] & 0x80) != 0;
    // STYPE of the VAUX source pack in the third VAUX block of sequence 0.
    const uint8_t* vauxSource = data + 5 * kDifBlockBytes + 48;
    // The pack starts at byte 5 * 80 + 48 = 448, so its five bytes end within the 480 checked
    // above. Another pack type there leaves stype 0, and the size and the 625 flag decide.
    const uint8_t stype = vauxSource[0] == 0x60 ? (vauxSource[3] & 0x1F) : 0;
    if (stype == 0x14 || stype == 0x15 || stype == 0x18) return DvSystem::Hd;
    if (stype == 0x04 || frameSize == 2 * kDvFrameBytes525 || frameSize == 2 * kDvFrameBytes625) return DvSystem::Dv50;
    const DvSystem sd = dsf625 ? DvSystem::Sd625 : DvSystem::Sd525;
    // A known size must agree with the flag: 144000 bytes with the 525 flag gives None, while 0
    // skips the test.
    if (frameSize != 0 && frameSize != DvFrameBytes(sd)) return DvSystem::None;
    return sd;
}

DvSystem DvSystemOfFrameHeader(const uint8_t* data, size_t n)
{
    if (n < kDvHeaderBytes || !OpensDvFrame(data, n)) return DvSystem::None;
    // Size 0 keeps a short or padded frame from being turned down for its length.
    const DvSystem system = ClassifyDvFrame(data, n, 0);
    return DvFrameBytes(system) != 0 ? system : DvSystem::None;
}

namespace {

// A DIF block's id: section type (3 bits), sequence (4 bits) and block number within its section.
bool HasDifId(const uint8_t* block, unsigned sectionType, unsigned sequence, unsigned number)
{
    return (block[0] >> 5) == sectionType && (block[1] >> 4) == sequence && block[2] == number;
}

constexpr unsigned kSectionHeader = 0, kSectionSubcode = 1, kSectionVaux = 2, kSectionVideo = 4;
constexpr unsigned kVideoBlocksPerSequence = 135;

}  // namespace

bool OpensDvFrame(const uint8_t* data, size_t n)
{
    struct Lead {
        unsigned sectionType, number;
    };
    static constexpr Lead kLead[6] = {{kSectionHeader, 0}, {kSectionSubcode, 0}, {kSectionSubcode, 1},
                                      {kSectionVaux, 0},   {kSectionVaux, 1},    {kSectionVaux, 2}};
    if (data == nullptr || n < 3) return false;
    // Only ids that lie wholly within n are compared: 82 bytes check the header alone, 83 also the
    // first subcode block.
    for (size_t b = 0; b < 6 && b * kDifBlockBytes + 3 <= n; ++b)
        if (!HasDifId(data + b * kDifBlockBytes, kLead[b].sectionType, 0, kLead[b].number)) return false;
    return true;
}

bool EndsDvFrame(const uint8_t* block, DvSystem system)
{
    const uint32_t frameBytes = DvFrameBytes(system);
    if (block == nullptr || frameBytes == 0) return false;
    // 120000 / 12000 gives 10 sequences, so the closing block has sequence 9 and number 134; for
    // 144000 it is sequence 11.
    const auto sequences = static_cast<unsigned>(frameBytes / (150 * kDifBlockBytes));
    return HasDifId(block, kSectionVideo, sequences - 1, kVideoBlocksPerSequence - 1);
}

uint32_t DvFrameBytes(DvSystem system)
{
    return system == DvSystem::Sd625 ? kDvFrameBytes625 : system == DvSystem::Sd525 ? kDvFrameBytes525 : 0;
}

void DvFrameRate(DvSystem system, uint32_t* rate, uint32_t* scale)
{
    const bool pal = system == DvSystem::Sd625;
    *rate = pal ? 25 : 30000;
    *scale = pal ? 1 : 1001;
}

std::string DvSystemName(DvSystem system)
{
    switch (system) {
    case DvSystem::Dv50: return "DVCPRO50";
    case DvSystem::Hd: return "DVCPRO HD";
    case DvSystem::Sd525: return "DV 525/60";
    case DvSystem::Sd625: return "DV 625/50";
    case DvSystem::None: break;
    }
    return "unknown DV";
}
