// DV audio through FFmpeg's DV demuxer, fed one frame at a time over a custom I/O context; and the one
// call that lets a graph read DV sources with it.
#pragma once

#include "platform/media/DvAudioDecoder.h"

class CFilterGraph;

std::unique_ptr<IDvAudioDecoder> CreateFfmpegDvAudioDecoder();
// Type-1 DV AVIs and raw DV streams render in this graph from now on.
void EnableDvSources(CFilterGraph& graph);
