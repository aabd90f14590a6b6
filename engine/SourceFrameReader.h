// One frame of a probed source at a time, by its entry in the source's frame table (TapeSource::frames):
// what a scene's picture is decoded from. A plain frame is read from the source file; a reference's record
// is resolved into the frame of its segment file as ReadSourceTape resolves it, the segment file read only
// when it passes the segment-file check and never looked for when missing.
// Threads: one reader per thread; it keeps the source and the last segment file open until it goes.
#pragma once

#include "filter/ConverterFailure.h"
#include "filter/SegmentReader.h"
#include "platform/media/AviParser.h"
#include "platform/system/File.h"

#include <cstdint>
#include <string>
#include <vector>

class CSourceFrameReader {
public:
    // path: the source; frameBytes: the size of a frame a reference's record points at.
    CSourceFrameReader(std::string path, int32_t frameBytes);
    CSourceFrameReader(const CSourceFrameReader&) = delete;
    CSourceFrameReader& operator=(const CSourceFrameReader&) = delete;

    // The frame the entry stands for into frame; false, frame empty, when it cannot be read: the file does
    // not open or is shorter, the entry is larger than any DV frame, or a record names no frame that passes.
    bool Read(const AviChunkRef& entry, std::vector<uint8_t>& frame);

private:
    std::string m_path;
    int32_t m_frameBytes;
    CFile m_file;
    bool m_opened = false;
    CConverterFailure m_failure;
    CSegmentReader m_segments;
    std::vector<uint8_t> m_chunk;
};
