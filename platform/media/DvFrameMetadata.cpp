// The metadata of a 25 Mbps DV frame: where its packs lie (IEC 61834, SMPTE 314M), as tables, and small
// readers of each pack. Every pack is written many times over a frame; the first copy that reads as a
// sound value is taken, so a copy hit by a dropout does not stand for the frame.
#include "platform/media/DvFrameMetadata.h"

#include <array>
#include <cstring>

namespace {

// A frame is 10 (525/60) or 12 (625/50) DIF sequences of 150 blocks of 80 bytes. Each block opens with
// its id: the section type in the top 3 bits of byte 0, the sequence in the top 4 bits of byte 1, the
// block's number within its section in byte 2. In every sequence:
//   block 0           the header (in sequence 0 it describes the frame)
//   blocks 1 and 2    subcode: 6 sync blocks each, 8 bytes from byte 3: 2 id bytes, 1 reserved, a pack
//   blocks 3 to 5     VAUX: 15 packs each, from byte 3
//   block 6 + 16 j    audio block j (0 to 8): a pack in bytes 3-7, then 72 bytes of samples
//   the other 135     video: byte 3 holds STA (the top nibble) and the quantisation number
// A pack is 5 bytes: its type, then 4 bytes of payload. The first half of the sequences carries the first
// audio channel (or, in 12-bit audio, the first stereo pair), the second half the other.
constexpr size_t kBlocksPerSequence = 150;
constexpr size_t kSequenceBytes = kBlocksPerSequence * kDifBlockBytes;
constexpr unsigned kSectionHeader = 0, kSectionSubcode = 1, kSectionVaux = 2, kSectionAudio = 3, kSectionVideo = 4;
constexpr size_t kFirstSubcodeBlock = 1, kSubcodeBlocks = 2, kSyncBlocks = 6, kSyncBlockBytes = 8, kSyncPackAt = 3;
constexpr size_t kFirstVauxBlock = 3, kVauxBlocks = 3, kVauxPacks = 15;
constexpr size_t kFirstAudioBlock = 6, kAudioBlocks = 9, kAudioBlockEvery = 16;
constexpr size_t kPackAt = 3, kPackBytes = 5, kSamplesAt = 8;

enum PackType : uint8_t {
    kTimecode = 0x13,      // subcode: timecode
    kAudioSource = 0x50,   // AAUX: rate, quantisation, samples in the frame, locked mode
    kAudioControl = 0x51,  // AAUX: REC ST, REC END
    kAudioDate = 0x52,     // AAUX: recording date
    kAudioTime = 0x53,     // AAUX: recording time
    kVideoControl = 0x61,  // VAUX: REC ST, DISP
    kVideoDate = 0x62,     // VAUX and subcode: recording date
    kVideoTime = 0x63,     // VAUX and subcode: recording time
};

// Samples of each channel a frame holds at each rate (SMP code 0, 1, 2 of the AAUX source pack): the
// fewest, to which the pack's 6-bit count is added, and the most.
struct AudioRate {
    uint32_t rate;
    uint16_t fewest525, most525, fewest625, most625;
};
constexpr std::array<AudioRate, 3> kAudioRates = {{
    {48000, 1580, 1620, 1896, 1944},
    {44100, 1452, 1489, 1742, 1786},
    {32000, 1053, 1080, 1264, 1296},
}};
constexpr uint8_t kNoAudioMode = 0xF;  // AUDIO MODE of an audio block channel that holds no audio

// DISP codes of the VAUX source control pack, as the DV analysers read them: 0, 3 and 4 are a 4:3
// picture; 1 (letterboxed) and 2 (squeezed) a 16:9 one; 7 a squeezed 16:9 picture in IEC 61834 frames
// (APT 0) and no known meaning elsewhere; 5 and 6 say nothing we use.
enum class Disp : uint8_t { Normal, Wide, WideIfIec, Unknown };
constexpr std::array<Disp, 8> kDisp = {Disp::Normal, Disp::Wide,    Disp::Wide,    Disp::Normal,
                                       Disp::Normal, Disp::Unknown, Disp::Unknown, Disp::WideIfIec};

// STA codes of a video block the deck concealed (copied from the frame before or after, or otherwise).
constexpr bool IsConcealment(unsigned sta)
{
    return sta == 2 || sta == 4 || sta == 6 || sta == 10 || sta == 12 || sta == 14;
}

constexpr uint16_t kError16 = 0x8000, kError12 = 0x800;

bool HasId(const uint8_t* block, unsigned section, size_t sequence, size_t number)
{
    return (block[0] >> 5) == section && (block[1] >> 4) == sequence && block[2] == number;
}

// A BCD value of a tens and a units digit, or -1 when a digit is no decimal digit or the value passes most.
int Bcd(unsigned tens, unsigned units, int most)
{
    if (tens > 9 || units > 9) return -1;
    const int v = static_cast<int>(tens * 10 + units);
    return v <= most ? v : -1;
}

struct Date {
    uint16_t year;
    uint8_t month, day;
};
struct Clock {
    uint8_t hour, minute, second;
};

bool IsLeap(unsigned year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }
unsigned DaysInMonth(unsigned year, unsigned month)
{
    static constexpr std::array<uint8_t, 12> kDays = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeap(year) ? 29 : kDays[month - 1];
}

// Pack 0x13: CF, DF, frame tens (2 bits) and units; PC, second tens (3) and units; BGF, minute tens (3)
// and units; BGF, BGF, hour tens (2) and units.
std::optional<DvTimecode> ReadTimecode(const uint8_t* p, DvSystem system)
{
    const bool ntsc = system == DvSystem::Sd525;
    const int frames = Bcd((p[1] >> 4) & 3, p[1] & 0xF, ntsc ? 29 : 24);
    const int seconds = Bcd((p[2] >> 4) & 7, p[2] & 0xF, 59);
    const int minutes = Bcd((p[3] >> 4) & 7, p[3] & 0xF, 59);
    const int hours = Bcd((p[4] >> 4) & 3, p[4] & 0xF, 23);
    if (frames < 0 || seconds < 0 || minutes < 0 || hours < 0) return std::nullopt;
    DvTimecode tc{static_cast<uint8_t>(hours), static_cast<uint8_t>(minutes), static_cast<uint8_t>(seconds),
                  static_cast<uint8_t>(frames), ntsc && (p[1] & 0x40) != 0};
    // A number drop-frame counting skips is no timecode.
    if (tc.dropFrame && tc.seconds == 0 && tc.frames < 2 && tc.minutes % 10 != 0) return std::nullopt;
    return tc;
}

// Packs 0x62 and 0x52: time zone; day tens (2 bits) and units; week (3), month tens (1) and units; year
// tens and units.
std::optional<Date> ReadDate(const uint8_t* p)
{
    const int day = Bcd((p[2] >> 4) & 3, p[2] & 0xF, 31);
    const int month = Bcd((p[3] >> 4) & 1, p[3] & 0xF, 12);
    const int year = Bcd(p[4] >> 4, p[4] & 0xF, 99);
    if (day < 1 || month < 1 || year < 0) return std::nullopt;
    const auto fullYear = static_cast<uint16_t>(year < 75 ? 2000 + year : 1900 + year);
    if (static_cast<unsigned>(day) > DaysInMonth(fullYear, static_cast<unsigned>(month))) return std::nullopt;
    return Date{fullYear, static_cast<uint8_t>(month), static_cast<uint8_t>(day)};
}

// Packs 0x63 and 0x53: frame tens (2 bits) and units; second tens (3) and units; minute tens (3) and
// units; hour tens (2) and units. The frame is often "unknown" and is not used. A payload of zeros has
// its reserved bits (all ones when written) cleared: no time was written.
std::optional<Clock> ReadClock(const uint8_t* p)
{
    if (p[1] == 0 && p[2] == 0 && p[3] == 0 && p[4] == 0) return std::nullopt;
    const int second = Bcd((p[2] >> 4) & 7, p[2] & 0xF, 59);
    const int minute = Bcd((p[3] >> 4) & 7, p[3] & 0xF, 59);
    const int hour = Bcd((p[4] >> 4) & 3, p[4] & 0xF, 23);
    if (second < 0 || minute < 0 || hour < 0) return std::nullopt;
    return Clock{static_cast<uint8_t>(hour), static_cast<uint8_t>(minute), static_cast<uint8_t>(second)};
}

// Pack 0x50: LF (1: unlocked), 1, samples over the fewest (6 bits); SM, CHN (2), PA, AUDIO MODE (4);
// 1, ML, 50/60, STYPE (5); EF, TC, SMP (3), QU (3: 0 is 16-bit, 1 is 12-bit).
struct AudioSource {
    DvAudioFormat format;
    uint8_t mode;
};
std::optional<AudioSource> ReadAudioSource(const uint8_t* p, DvSystem system)
{
    const unsigned smp = (p[4] >> 3) & 7, qu = p[4] & 7;
    const bool pal = system == DvSystem::Sd625;
    if (smp >= kAudioRates.size() || qu > 1 || ((p[3] & 0x20) != 0) != pal) return std::nullopt;
    const AudioRate& rate = kAudioRates[smp];
    const unsigned samples = (pal ? rate.fewest625 : rate.fewest525) + (p[1] & 0x3Fu);
    if (samples > (pal ? rate.most625 : rate.most525)) return std::nullopt;
    AudioSource source{};
    source.format.sampleRate = rate.rate;
    source.format.bits = qu == 0 ? 16 : 12;
    source.format.locked = (p[1] & 0x80) == 0;
    source.format.samples = static_cast<uint16_t>(samples);
    source.mode = p[2] & 0xF;
    return source;
}

// The first sound copy of each pack the frame holds.
struct Packs {
    std::optional<DvTimecode> timecode;
    std::array<std::optional<Date>, 3> date;  // by DvPackPlace
    std::array<std::optional<Clock>, 3> clock;
    const uint8_t* videoControl = nullptr;
    const uint8_t* audioControl = nullptr;
    std::array<std::optional<AudioSource>, 2> audioSource;  // by half of the frame

    // Whether every pack this reader wants from a place has been found, so its later copies need no look.
    bool Found(DvPackPlace place) const
    {
        const auto p = static_cast<size_t>(place);
        return date[p] && clock[p];
    }
    bool SubcodeDone() const { return timecode && Found(DvPackPlace::Subcode); }
    bool VauxDone() const { return videoControl != nullptr && Found(DvPackPlace::Vaux); }
    bool AauxDone(size_t half) const
    {
        return audioSource[half] && audioControl != nullptr && Found(DvPackPlace::Aaux);
    }
};

void TakeDate(Packs& packs, DvPackPlace place, const uint8_t* p)
{
    auto& slot = packs.date[static_cast<size_t>(place)];
    if (!slot) slot = ReadDate(p);
}
void TakeClock(Packs& packs, DvPackPlace place, const uint8_t* p)
{
    auto& slot = packs.clock[static_cast<size_t>(place)];
    if (!slot) slot = ReadClock(p);
}

void ReadSubcodePack(Packs& packs, const uint8_t* p, DvSystem system)
{
    switch (p[0]) {
    case kTimecode:
        if (!packs.timecode) packs.timecode = ReadTimecode(p, system);
        break;
    case kVideoDate:
        TakeDate(packs, DvPackPlace::Subcode, p);
        break;
    case kVideoTime:
        TakeClock(packs, DvPackPlace::Subcode, p);
        break;
    default:
        break;
    }
}

void ReadVauxPack(Packs& packs, const uint8_t* p)
{
    switch (p[0]) {
    case kVideoControl:
        if (packs.videoControl == nullptr) packs.videoControl = p;
        break;
    case kVideoDate:
        TakeDate(packs, DvPackPlace::Vaux, p);
        break;
    case kVideoTime:
        TakeClock(packs, DvPackPlace::Vaux, p);
        break;
    default:
        break;
    }
}

void ReadAudioPack(Packs& packs, const uint8_t* p, size_t half, DvSystem system)
{
    switch (p[0]) {
    case kAudioSource:
        if (!packs.audioSource[half]) packs.audioSource[half] = ReadAudioSource(p, system);
        break;
    case kAudioControl:
        if (packs.audioControl == nullptr) packs.audioControl = p;
        break;
    case kAudioDate:
        TakeDate(packs, DvPackPlace::Aaux, p);
        break;
    case kAudioTime:
        TakeClock(packs, DvPackPlace::Aaux, p);
        break;
    default:
        break;
    }
}

// Error samples in audio block `number` of a sequence that is sequence `inHalf` of its half of `half`
// sequences, and the samples of the frame the block holds (0 when it holds no error code at all). The samples are
// shuffled over the blocks: sample n of a channel lies in the half's sequence (n / 3 + 2 (n mod 3)) mod half, in block
// 3 (n mod 3) + (n mod 9 half) / (3 half), at slot n / (9 half). So slot k of this block holds sample first + 9 half k,
// where first is that mapping turned round; the slots past the frame's samples hold none and are not looked at.
struct BlockErrors {
    uint32_t errors = 0;
    uint32_t samples = 0;  // looked at
};
BlockErrors CountErrorSamples(const uint8_t* block, size_t inHalf, size_t number, size_t half,
                              const DvAudioFormat& format)
{
    const size_t r = number / 3, q = number % 3;
    const size_t first = q * 3 * half + 3 * ((inHalf + 2 * half - 2 * r) % half) + r;
    const size_t stride = 9 * half;
    BlockErrors found;
    // Both error codes have 0x80 as their first byte; most blocks hold none.
    if (std::memchr(block + kSamplesAt, 0x80, kDifBlockBytes - kSamplesAt) == nullptr) return found;
    if (format.bits == 16) {
        // 36 big-endian 16-bit samples.
        for (size_t k = 0, n = first; k < 36 && n < format.samples; ++k, n += stride) {
            const uint8_t* s = block + kSamplesAt + 2 * k;
            found.errors += ((s[0] << 8) | s[1]) == kError16;
            ++found.samples;
        }
    } else {
        // 24 groups of 3 bytes: the left and right samples' high 8 bits, then their low 4 bits.
        for (size_t k = 0, n = first; k < 24 && n < format.samples; ++k, n += stride) {
            const uint8_t* s = block + kSamplesAt + 3 * k;
            found.errors += ((s[0] << 4) | (s[2] >> 4)) == kError12;
            found.errors += ((s[1] << 4) | (s[2] & 0xF)) == kError12;
            found.samples += 2;
        }
    }
    return found;
}

}  // namespace

DvFrameMetadata ReadDvFrameMetadata(const uint8_t* frame, size_t size)
{
    DvFrameMetadata out;
    const size_t blocks = frame == nullptr ? 0 : size / kDifBlockBytes;  // only whole blocks are read
    // Three zero id bytes are the filler a capture leaves where blocks were lost, not a header.
    if (blocks == 0 || !HasId(frame, kSectionHeader, 0, 0) || (frame[0] == 0 && frame[1] == 0)) return out;
    // Header: DSF (1: 625/50) at the top of byte 3, APT in byte 4, and the transmitting flags TF1 (audio),
    // TF2 (video and VAUX) and TF3 (subcode) at the top of bytes 5-7, set when that data is not valid. A
    // header that calls both audio and video invalid contradicts itself, and is not believed.
    const bool pal = (frame[3] & 0x80) != 0;
    out.system = pal ? DvSystem::Sd625 : DvSystem::Sd525;
    const unsigned apt = frame[4] & 7;
    bool audioValid = (frame[5] & 0x80) == 0, videoValid = (frame[6] & 0x80) == 0,
         subcodeValid = (frame[7] & 0x80) == 0;
    if (!audioValid && !videoValid) audioValid = videoValid = subcodeValid = true;
    const size_t sequences = pal ? 12 : 10, half = sequences / 2;

    Packs packs;
    for (size_t seq = 0; seq < sequences; ++seq) {
        const size_t firstBlock = seq * kBlocksPerSequence;
        if (firstBlock >= blocks) break;
        const size_t have = blocks - firstBlock;  // blocks of this sequence within the bytes
        const uint8_t* s = frame + seq * kSequenceBytes;
        const bool subcode = subcodeValid && !packs.SubcodeDone(), vaux = videoValid && !packs.VauxDone();
        const bool aaux = audioValid && !packs.AauxDone(seq / half);
        for (size_t i = 0; subcode && i < kSubcodeBlocks && kFirstSubcodeBlock + i < have; ++i) {
            const uint8_t* block = s + (kFirstSubcodeBlock + i) * kDifBlockBytes;
            if (!HasId(block, kSectionSubcode, seq, i)) continue;
            for (size_t k = 0; k < kSyncBlocks; ++k)
                ReadSubcodePack(packs, block + kPackAt + k * kSyncBlockBytes + kSyncPackAt, out.system);
        }
        for (size_t i = 0; vaux && i < kVauxBlocks && kFirstVauxBlock + i < have; ++i) {
            const uint8_t* block = s + (kFirstVauxBlock + i) * kDifBlockBytes;
            if (!HasId(block, kSectionVaux, seq, i)) continue;
            for (size_t k = 0; k < kVauxPacks; ++k) ReadVauxPack(packs, block + kPackAt + k * kPackBytes);
        }
        for (size_t j = 0; j < kAudioBlocks; ++j) {
            const size_t at = kFirstAudioBlock + j * kAudioBlockEvery;
            if (aaux && at < have) {
                const uint8_t* block = s + at * kDifBlockBytes;
                if (HasId(block, kSectionAudio, seq, j)) ReadAudioPack(packs, block + kPackAt, seq / half, out.system);
            }
            // The 15 video blocks after audio block j.
            for (size_t v = at + 1; videoValid && v < at + kAudioBlockEvery && v < have; ++v) {
                // Nearly every block is sound: its STA is looked at before its id.
                const uint8_t* block = s + v * kDifBlockBytes;
                const unsigned sta = block[3] >> 4;
                if (sta == 0 || (block[0] >> 5) != kSectionVideo || (block[1] >> 4) != seq) continue;
                if (IsConcealment(sta))
                    ++out.concealedBlocks;
                else
                    ++out.errorBlocks;
                ++out.staBlocks[sta];
            }
        }
    }

    out.timecode = packs.timecode;
    for (DvPackPlace place : {DvPackPlace::Vaux, DvPackPlace::Aaux, DvPackPlace::Subcode}) {
        const auto& date = packs.date[static_cast<size_t>(place)];
        const auto& clock = packs.clock[static_cast<size_t>(place)];
        if (!date || !clock) continue;
        out.recorded =
            DvRecordingTime{date->year, date->month, date->day, clock->hour, clock->minute, clock->second, place};
        break;
    }

    // VAUX 0x61: CGMS, ISR, CMP, SS; REC ST, 1, REC MODE (2), 1, DISP (3); ...
    // AAUX 0x51: CGMS, ISR, CMP, EFC; REC ST, REC END, REC MODE (3), INSERT CH (3); ...
    if (const uint8_t* p = packs.videoControl) {
        out.marks.vauxControl = true;
        out.marks.startInVaux = (p[2] & 0x80) == 0;
        const uint8_t disp = p[2] & 7;
        out.displayCode = disp;
        const Disp d = kDisp[disp];
        if (d == Disp::Normal) out.display = DvDisplayMode::Normal4x3;
        if (d == Disp::Wide || (d == Disp::WideIfIec && apt == 0)) out.display = DvDisplayMode::Wide16x9;
    }
    if (const uint8_t* p = packs.audioControl) {
        out.marks.aauxControl = true;
        out.marks.startInAaux = (p[2] & 0x80) == 0;
        out.marks.endInAaux = (p[2] & 0x40) == 0;
    }

    std::array<bool, 2> halfHasAudio{};
    for (size_t h = 0; h < 2; ++h) halfHasAudio[h] = packs.audioSource[h] && packs.audioSource[h]->mode != kNoAudioMode;
    const size_t from = halfHasAudio[0] ? 0 : 1;
    if (!halfHasAudio[from]) return out;
    DvAudioFormat format = packs.audioSource[from]->format;
    // 16-bit audio spreads one stereo pair over both halves; 12-bit audio holds a pair in each half that
    // has audio.
    if (format.bits == 16) halfHasAudio = {true, true};
    format.channels = static_cast<uint8_t>(format.bits == 16 ? 2 : 2 * (halfHasAudio[0] + halfHasAudio[1]));
    out.audio = format;
    for (size_t seq = 0; seq < sequences && audioValid; ++seq) {
        if (!halfHasAudio[seq / half]) continue;
        for (size_t j = 0; j < kAudioBlocks; ++j) {
            const size_t at = seq * kBlocksPerSequence + kFirstAudioBlock + j * kAudioBlockEvery;
            if (at >= blocks) break;
            const uint8_t* block = frame + at * kDifBlockBytes;
            if (!HasId(block, kSectionAudio, seq, j)) continue;
            const BlockErrors found = CountErrorSamples(block, seq % half, j, half, format);
            out.audioErrorSamples += found.errors;
            if (found.samples > 0 && found.errors == found.samples) ++out.audioErrorBlocks;
        }
    }
    return out;
}

int64_t DvTimecodeFrameNumber(const DvTimecode& timecode, DvSystem system)
{
    const int64_t rate = system == DvSystem::Sd525 ? 30 : system == DvSystem::Sd625 ? 25 : 0;
    if (rate == 0) return -1;
    const int64_t minutes = int64_t{timecode.hours} * 60 + timecode.minutes;
    int64_t n = (minutes * 60 + timecode.seconds) * rate + timecode.frames;
    if (timecode.dropFrame && system == DvSystem::Sd525) n -= 2 * (minutes - minutes / 10);
    return n;
}

int64_t DvTimecodeFramesPerDay(DvSystem system, bool dropFrame)
{
    const int64_t rate = system == DvSystem::Sd525 ? 30 : system == DvSystem::Sd625 ? 25 : 0;
    const int64_t minutes = 24 * 60;
    return rate * minutes * 60 - (dropFrame && system == DvSystem::Sd525 ? 2 * (minutes - minutes / 10) : 0);
}

int64_t DvRecordingSeconds(const DvRecordingTime& time)
{
    // Leap days from year 1 to the end of year y.
    auto leapDays = [](int64_t y) { return y / 4 - y / 100 + y / 400; };
    static constexpr std::array<int, 12> kDaysBefore = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
    const int64_t year = time.year;
    const unsigned month = time.month >= 1 && time.month <= 12 ? time.month : 1;
    int64_t days = 365 * (year - 1970) + leapDays(year - 1) - leapDays(1969) + kDaysBefore[month - 1] + time.day - 1;
    if (month > 2 && IsLeap(static_cast<unsigned>(year))) ++days;
    return ((days * 24 + time.hour) * 60 + time.minute) * 60 + time.second;
}
