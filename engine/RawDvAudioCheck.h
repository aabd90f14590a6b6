// Before a raw DV stream of a source is written whose audio lies beside its frames (a type-2 AVI, a
// reference AVI): a quick look whether those frames carry that audio, so a source that would lose its
// audio track is refused before any file is written. The probed graph runs over a few short stretches
// spread over the source into a DV stream multiplexer that only compares (CDvAudioMatch); a difference
// found only later, in the conversion itself, fails that conversion.
#pragma once

#include "engine/EngineTypes.h"
#include "engine/SourceProbe.h"
#include "platform/media/FilterGraph.h"
#include "resources/LocalText.h"

// Frames in each stretch looked at, and the most stretches: about a second of DV each, as the comparison
// aligns the two within a second.
constexpr int64_t kRawDvCheckFrames = 30;
constexpr int kRawDvCheckStretches = 8;

// Whether the source needs the look: audio beside its frames.
bool AudioBesideFrames(const SourceInfo& info);
// The reason to refuse the source for a raw DV target (kStrRawDvNoFrameAudio, kStrRawDvOtherAudio,
// kStrRawDvNoDecoder); empty when the frames carry the audio where it was looked at, or the look could
// not run (the conversion then compares all of it). The probed graph is left as it was found; the
// converter's run settings are cleared.
LocalText CheckFramesCarryAudio(CFilterGraph& graph, const ProbedGraph& probed, const SourceInfo& info);
