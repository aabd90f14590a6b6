// What a camcorder wrote into a 25 Mbps DV frame beside its picture and sound: the subcode timecode,
// the recording date and time, the record start and end marks, the system and display mode, the audio
// format, and the damage the playing deck marked in the frame.
// Takes the bytes of one frame, of any length and content: a short or damaged frame is read as far as its
// bytes go and never past them. Gives a DvFrameMetadata in which whatever the frame does not hold is
// "none"; that is not an error. Only the subcode, VAUX and audio blocks and the first bytes of each video
// block are read, in place: no copy, no decoding.
#pragma once

#include "platform/media/DvFormat.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

// The places of a frame that carry packs. A camera writes the same pack into several of them.
enum class DvPackPlace : uint8_t {
    Vaux,     // the video auxiliary blocks
    Aaux,     // the pack at the head of each audio block
    Subcode,  // the subcode sync blocks
};

// A subcode timecode. Frames count to 30 a second in 525/60 and to 25 in 625/50.
struct DvTimecode {
    uint8_t hours = 0, minutes = 0, seconds = 0, frames = 0;
    // 525/60 only (in 625/50 the bit means nothing): frames 0 and 1 of every minute but each tenth are
    // skipped, so that the count keeps pace with 29.97 frames a second.
    bool dropFrame = false;
    bool operator==(const DvTimecode&) const = default;
};

// The recording date and time to the second, as the camera's clock showed it (its time zone, when it
// wrote one, is not applied). A two-digit year below 75 is 20xx, the others 19xx.
struct DvRecordingTime {
    uint16_t year = 0;
    uint8_t month = 0, day = 0, hour = 0, minute = 0, second = 0;
    DvPackPlace place = DvPackPlace::Vaux;  // the date and time packs it came from: both from one place
    bool operator==(const DvRecordingTime&) const = default;
};

enum class DvDisplayMode : uint8_t { Normal4x3, Wide16x9 };

struct DvAudioFormat {
    uint32_t sampleRate = 0;  // 48000, 44100 or 32000
    uint8_t bits = 0;         // 16 (linear) or 12 (nonlinear)
    uint8_t channels = 0;     // 2; 4 for 12-bit audio whose second stereo pair is recorded too
    bool locked = false;      // the audio clock was locked to the video's (as in studio decks, not camcorders)
    uint16_t samples = 0;     // samples of each channel in this frame
    bool operator==(const DvAudioFormat&) const = default;
};

// The REC ST and REC END bits of the source control packs, which a camera sets on the frames of about
// the first (last) second of each recording. Start is read in the VAUX (0x61) and AAUX (0x51) source
// control packs, end in the AAUX one only; both bits are set when clear.
struct DvRecordMarks {
    bool vauxControl = false;  // a VAUX source control pack was found
    bool aauxControl = false;  // an AAUX source control pack was found
    bool startInVaux = false;
    bool startInAaux = false;
    bool endInAaux = false;
    bool Known() const { return vauxControl || aauxControl; }
    bool Start() const { return startInVaux || startInAaux; }
    bool End() const { return endInAaux; }
    bool operator==(const DvRecordMarks&) const = default;
};

struct DvFrameMetadata {
    // Sd525 or Sd625 as the DIF header of the frame's first block says; None when the frame does not open
    // with a DIF header, and then nothing else is read.
    DvSystem system = DvSystem::None;
    std::optional<DvTimecode> timecode;       // subcode pack 0x13
    std::optional<DvRecordingTime> recorded;  // packs 0x62/0x63 (VAUX, subcode) or 0x52/0x53 (AAUX)
    DvRecordMarks marks;
    std::optional<DvDisplayMode> display;  // from the DISP code of the VAUX source control pack
    std::optional<uint8_t> displayCode;    // that DISP code itself (0-7), for reports
    std::optional<DvAudioFormat> audio;    // AAUX source pack 0x50
    // Video blocks whose STA nibble says the deck replaced them (concealment: 2, 4, 6, 10, 12, 14), and
    // those it says hold an error or a code no standard gives (7, 15, and the rest but 0).
    uint32_t concealedBlocks = 0;
    uint32_t errorBlocks = 0;
    // The same blocks by their STA code (staBlocks[0] stays 0: a sound block is not counted), for reports
    // that name the codes.
    std::array<uint16_t, 16> staBlocks{};
    // Samples that hold the error code (0x8000 in 16-bit audio, 0x800 in 12-bit), counted over the
    // samples the frame carries (per channel); 0 when the audio format is not known.
    uint32_t audioErrorSamples = 0;
    // Audio blocks in which every sample the frame carries holds the error code: blocks the deck lost
    // whole, as DV analysers count audio errors.
    uint32_t audioErrorBlocks = 0;
    bool operator==(const DvFrameMetadata&) const = default;
};

// Reads the metadata of one frame from its bytes; `size` is how many there are (the frame's own size or
// less). Never reads outside [frame, frame + size).
DvFrameMetadata ReadDvFrameMetadata(const uint8_t* frame, size_t size);

// The timecode's frame number counted from 00:00:00:00, with the frames drop-frame counting skips left
// out; -1 for a system without a timecode rate.
int64_t DvTimecodeFrameNumber(const DvTimecode& timecode, DvSystem system);
// Frame numbers in one day of timecode (where the count wraps); 0 for a system without a timecode rate.
int64_t DvTimecodeFramesPerDay(DvSystem system, bool dropFrame);
// Seconds from 1970-01-01 00:00:00 to the recording time, counting its clock as if it were UTC.
int64_t DvRecordingSeconds(const DvRecordingTime& time);
