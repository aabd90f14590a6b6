// How a probe or a conversion of the engine ended, as one value the run turns into a message: the
// result, the message it is told with, the file and the reason behind a failure, and what was written
// and read.
#pragma once

#include "engine/EngineTypes.h"
#include "platform/media/DvTapeLog.h"
#include "platform/system/StagedFiles.h"
#include "resources/LocalText.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The file and the system's error number behind a failure, when one is known (the target or its
// directory, a part file, a segment file). A source that made a run incomplete is named with what was
// wrong in it instead of an error number.
struct FailureCause {
    std::string path;
    int error = 0;
    LocalText what;
    // The system's reason for error in the user's language, else what; "" when neither is known.
    std::string Reason() const;
    // "path: reason", or "" when there is no reason.
    std::string Line() const;
};

// What the fixity work after a conversion found (CConversionEngine::SetFixity): the framemd5 reports
// beside the targets, and the read-back of the targets.
struct FixityOutcome {
    std::vector<std::string> reports;     // the reports put in place, one per target file, in order
    std::vector<FailureCause> unwritten;  // each report that could not be put in place, and why
    bool verified = false;                // every target file read back equal to what the conversion read
    int64_t frames = 0;                   // the frames and audio bytes read back equal
    int64_t audioBytes = 0;
};

// What the subtitle files after a conversion came to (CConversionEngine::SetSubtitles).
struct SubtitlesOutcome {
    std::vector<std::string> files;       // the subtitle files put in place, in the order of their targets
    std::vector<FailureCause> unwritten;  // each that could not be put in place, and why
    std::vector<std::string> undated;     // the target files none of whose frames has a date: none for them
};

struct ConversionOutcome {
    ConversionResult result = Success;
    // The message the result is told with, or the planning question it asks; empty for a Success.
    LocalText message;
    FailureCause cause;
    // The files the conversion put in place, as they stood then, in creation order: targets, part files,
    // segment files; empty when it kept nothing.
    std::vector<FileIdentity> written;
    // The segment files the conversion read, each once.
    std::vector<std::string> referenced;
    // What the reader recovered from in a damaged source, one line; empty for a sound one.
    LocalText damage;
    // Of a failed probe: the DV flavour it refused by name ("dv50", "dvsd (DVCPRO50)"), and why its DV
    // source had no decoder for its audio (the decoder module's path and the loader's reason).
    std::string refusal;
    std::string dvAudioUnavailable;
    // Of a conversion: what the frames it read say, every frame of the source its runs passed, in source
    // order, the parts of a split target in one log (engine/SourceTape.h reads the same without converting).
    // Null for a probe and for a conversion that ran no frame.
    std::shared_ptr<const CDvTapeLog> tape;
    FixityOutcome fixity;
    SubtitlesOutcome subtitles;

    // The conversion reached its end with its files in place: a Success, or an Incomplete that kept them.
    bool Finished() const { return result == Success || (result == Incomplete && !written.empty()); }
};

// The message of a conversion's result: the question of a refused plan, the converter's own message for
// a filter failure (one of its error ids, else the general one), the graph's, the incomplete one, the
// cancelled one, and the general failure for anything else; empty for a Success.
LocalText MessageFor(ConversionResult result, int32_t filterError);
// The message of a failed probe: the DV source whose audio decoder could not be loaded, with the reason;
// the DV flavour refused by name; else the plain refusal.
LocalText ProbeMessage(const std::string& refusal, const std::string& dvAudioUnavailable);
