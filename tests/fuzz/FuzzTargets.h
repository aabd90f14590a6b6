// Entry points of the fuzz targets. libFuzzer drives them in the fuzzing build; the regression test
// replays saved inputs through the same functions in every build.
#pragma once

#include <cstddef>
#include <cstdint>

class CFilterGraph;

// File bytes -> file reader -> AVI splitter -> null renderers, run to the end of the stream.
int FuzzAviGraph(const uint8_t* data, size_t size);
// Settings and frame regions -> DV frames in a type-1 AVI or a raw stream -> DV splitter with the FFmpeg
// audio decoder -> null renderers, run to the end of the stream.
int FuzzDvGraph(const uint8_t* data, size_t size);
// Bytes split at NUL into arguments -> the command-line parser.
int FuzzCommandLine(const uint8_t* data, size_t size);
// Sample bytes -> reference record; a record that reads must write back to the same bytes' meaning.
int FuzzReferenceRecord(const uint8_t* data, size_t size);
// Records and the bytes of a segment file -> the converter's reads; only whole frame chunks on the chain
// of a segment file are read and listed.
int FuzzReferenceSegment(const uint8_t* data, size_t size);

// Bytes as one DV frame, and as the frames of a stream -> the frame metadata reader and the scene rule.
int FuzzDvMetadata(const uint8_t* data, size_t size);
// A settings byte, then bytes laid over a DV frame -> the picture decoder, behind the loader's checks and
// without them.
int FuzzDvPicture(const uint8_t* data, size_t size);

// Shared by the graph targets: the bytes become a file the reader opens by name, as it opens any source;
// it is rendered in a graph that prepare (when given) sets up first, and run to its end. A run that gives
// no event for 30 s is a hang and aborts.
void RenderAndRunAsFile(const uint8_t* data, size_t size, const char* name, void (*prepare)(CFilterGraph&));
