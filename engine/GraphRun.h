// One run of the output graph over a probed source. In: a request (the target file, the output subtype
// and AVI type, whether to write a reference, the range) and where the run's files go. The run gives the
// converter its settings, puts a file writer and an AVI mux (a DV stream mux for a raw DV target) behind
// it, runs the graph over the range and polls it every 100 ms for a cancel, the converter's error and the
// position, showing a ProgressSnapshot each time. Out: a GraphRunOutcome. The probed graph is left as the
// run found it. A raw DV target of a source whose audio lies beside its frames gets that audio too, to
// compare with the frames': audio they do not carry fails the run.
#pragma once

#include "engine/ConversionOutcome.h"
#include "engine/EngineTypes.h"
#include "engine/ProgressSnapshot.h"
#include "engine/SourceProbe.h"
#include "filter/ConverterFilter.h"
#include "platform/media/AviMux.h"
#include "platform/media/ChunkDigests.h"
#include "platform/media/DvStreamMux.h"
#include "platform/media/FilterGraph.h"
#include "platform/media/HashPool.h"
#include "platform/system/StagedFiles.h"
#include "platform/system/Tick.h"

#include <optional>
#include <string>
#include <vector>

struct RunRequest {
    std::string targetPath;
    Guid outputSubtype;
    int32_t aviType = 2;  // kNoAvi: the frames as a raw DV stream, through CDvStreamMuxFilter
    bool writeReference = false;
    int64_t start = 0;  // 100 ns units
    int64_t stop = 0;   // 0: the whole source (start is 0 too)
    IProgressDisplay* progress = nullptr;
    // Digests of the chunks written (and of a reference target's frames in their segment files) are taken
    // on this pool; null: none.
    CHashPool* digests = nullptr;
};

// Where a run's files go and what it reports into, for the conversion it is part of.
struct RunPlace {
    CStagedFiles* staging = nullptr;                      // null: files are created at their names
    std::vector<std::string>* referencedFiles = nullptr;  // the segment files the run reads are added to it
    std::string sourcePath;                               // the file the source was opened by
    uint32_t startTick = 0;                               // when the conversion began
    CDvTapeLog* tapeLog = nullptr;                        // the frames the run passes are added to it
};

struct GraphRunOutcome {
    ConversionResult result = Failed;
    int32_t filterError = 0;  // the converter's error id once the run ended; 0 when it had none
    // The file and the system's error behind a failure: a segment file, the target; nothing when unknown.
    std::optional<FailureCause> cause;
    // Incomplete because of the source: the run ended early, or a chunk contradicted its table.
    bool sourceIncomplete = false;
    // The run left frames or audio bytes of the source's tables for its range undelivered.
    bool leftBehind = false;
    // Without staging: whether the target at its name is this run's file.
    bool targetCreated = false;
    // The graph had to be emptied (the multiplexer could not be added); the probe is gone.
    bool graphCleared = false;
    MuxCopyCounts copies;
    SegmentCopyCounts segmentCopies;
    // With RunRequest::digests: those of the target file's chunks, and of a reference target's frames.
    std::optional<FileDigests> fileDigests;
    std::optional<FileDigests> frameDigests;
};

// Why a raw DV stream of the source would lose audio its frames do not carry, as a DV stream multiplexer
// found it after a run: a reason for the line under the failure; empty when it found none.
LocalText RawDvAudioReason(CDvStreamMuxFilter& mux, int64_t firstFrame);

// The path the segment files of a reference target are named from: the target's, made absolute, so that
// records read the same from anywhere.
std::string SegmentBaseName(const std::string& targetPath);

// Whether the splitter delivered every frame and audio byte of its tables for the range, and besides no
// chunk whose header contradicted its table (whole). A damaged header's figures never take part.
bool DeliveredAll(CBaseFilter* splitter);
bool DeliveredWhole(CBaseFilter* splitter);

class CGraphRun {
public:
    // Everything given outlives the run.
    CGraphRun(CFilterGraph& graph, const ProbedGraph& probed, const SourceInfo& info, ITickSource& ticks)
        : m_graph(graph), m_probed(probed), m_info(info), m_ticks(ticks)
    {
    }

    // snapshot: what the conversion showed last; the run moves it on and shows it on display.
    GraphRunOutcome Run(const RunRequest& request, const RunPlace& place, IProgressDisplay& display,
                        ProgressSnapshot& snapshot);

private:
    CFilterGraph& m_graph;
    const ProbedGraph& m_probed;
    const SourceInfo& m_info;
    ITickSource& m_ticks;
};
