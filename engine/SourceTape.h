// What the frames of a source say, read without converting it, with the facts of the source that a look
// at it shows beside them (zelmar-convert --info, the main dialog's tape line).
//
// The tape log of a source comes two ways, record for record the same for the same source:
//   - of a conversion: ConversionOutcome::tape (CConversionEngine::Outcome().tape), gathered by the
//     converter as the frames pass;
//   - without converting: ReadSourceTape(engine.TapeSourceOf()) after a successful probe, which reads
//     every frame of the source's tables as fast as the file can be read.
// Reports written from a log (SourceTape::log) take either.
//
// Takes a TapeSource, a value taken from the probe, so that the reading needs no graph and may run on
// any thread while the engine goes on (the window reads in the background). Gives a SourceTape.
#pragma once

#include "engine/ConversionOutcome.h"
#include "engine/EngineTypes.h"
#include "platform/media/AviParser.h"
#include "platform/media/DvTapeLog.h"
#include "platform/media/DvTapeReader.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// One audio stream of a source, as the splitter offers it to a target.
struct TapeAudioStream {
    uint16_t formatTag = 0;  // 1: PCM
    uint32_t sampleRate = 0;
    uint16_t bits = 0;
    uint16_t channels = 0;
};

// Where a probed source's frames lie, and what the probe measured of it.
struct TapeSource {
    std::string path;
    SourceInfo info;
    std::string fourcc;                  // of the video stream ("dvsd", "KDVC", ...); "" for raw DV
    std::vector<TapeAudioStream> audio;  // each audio stream, in the order of the splitter's pins
    std::vector<AviChunkRef> frames;     // the splitter's frame table (a reference's: its records)
    int32_t frameBytes = 0;              // of one frame a record points at
    int64_t framesLeftOut = 0;           // frames the reader's recovery left out of the table
};

struct SourceTape {
    DvTapeReadResult::Status status = DvTapeReadResult::Status::Read;
    // Never null; holds the frames read up to a frame that could not be read.
    std::shared_ptr<const CDvTapeLog> log = std::make_shared<CDvTapeLog>();
    // Of a frame that could not be read: the file, the system's error number or what was wrong with it,
    // and the frame; for a reference, the segment file its record names.
    FailureCause failure;
    int64_t failedFrame = -1;
    // Frames the source lost: those its table fills with a neighbour, which the log leaves out (gaps of
    // its indices), and those its reader's recovery left out of the table.
    int64_t droppedFrames = 0;

    bool Complete() const { return status == DvTapeReadResult::Status::Read; }
};

// Reads every frame of the source's table. Plain frames are read in regions side by side (ReadDvTape); a
// reference's records are resolved one after another into the frames of their segment files, each
// segment file read only when it passes the segment-file check (filter/SegmentFileCheck.h); a missing
// one is not looked for. stop (may be null) ends the reading early: Status::Stopped, an empty log.
SourceTape ReadSourceTape(const TapeSource& source, const std::atomic<bool>* stop = nullptr,
                          const DvTapeReadOptions& options = {});
