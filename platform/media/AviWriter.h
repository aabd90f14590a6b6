// Writes an OpenDML-capable DV AVI through a write-behind sink into an IByteSink: RIFF 'AVI ' then
// RIFF 'AVIX' extents before 1 GiB, ix## standard indexes inside movi, reserved indx super indexes,
// odml/dmlh, optional idx1 over the first RIFF. Headers are patched in place by Finish().
// Interleave: audio given since the previous video frame is written as one chunk per audio stream, in
// stream order, before each frame.
//
// Chunks arrive in one of two ways. AddAudio/AddVideo copy the bytes given. Reserve*/CommitWindow hand out
// a chunk's final place in the output buffer (its header room in front) so that the caller reads the bytes
// straight there: a window is reserved, sized, filled and committed in the order chunks go into the file.
// Audio windows of one frame go in stream order; a window that would break it is refused (the bytes are
// then copied, and still go out in order).
#pragma once

#include "platform/media/ChunkObserver.h"
#include "platform/media/DvFrameMetadata.h"
#include "platform/media/WriteBehindSink.h"
#include "platform/system/ByteStream.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct AviVideoStreamDesc {
    uint32_t fourcc = 0;  // goes into strh.fccHandler and strf.biCompression
    uint32_t rate = 0;    // strh.dwRate / dwScale: frames per second as a fraction
    uint32_t scale = 0;
    int32_t width = 0;
    int32_t height = 0;
    // strf: BITMAPINFOHEADER plus any bytes after it (DVINFO). biCompression is set to fourcc.
    std::vector<uint8_t> format;
};

struct AviAudioStreamDesc {
    // strf: WAVEFORMATEX (18 bytes plus cbSize extra); PCM in practice.
    std::vector<uint8_t> format;
};

struct AviWriterOptions {
    bool writeIdx1 = false;                      // AVI 1 compatibility index over the first RIFF
    int64_t riffLimit = 0x40000000;              // a new RIFF AVIX starts before a RIFF would pass this
    // Sequential writes of bufferSize from bufferCount buffers, so reading goes on while the writer thread
    // writes.
    size_t bufferSize = kWriteBehindBufferBytes;
    size_t bufferCount = kWriteBehindBuffers;
    uint32_t superIndexEntries = 1024;           // reserved indx entries per stream
    uint32_t standardIndexEntries = 4096;        // entries per ix## block (every block but the last is full)
    // Told every chunk's bytes as the buffers holding them are handed to the writer thread, and every
    // chunk as it enters the indexes; null: nobody. It outlives the writer.
    IChunkObserver* chunkObserver = nullptr;
};

// A chunk's place in the output: capacity bytes at data, until committed or dropped.
struct AviWindow {
    uint64_t id = 0;
    uint8_t* data = nullptr;
    size_t capacity = 0;
};

class CAviWriter {
public:
    CAviWriter(IByteSink& sink, AviWriterOptions options = {});
    ~CAviWriter();
    CAviWriter(const CAviWriter&) = delete;
    CAviWriter& operator=(const CAviWriter&) = delete;

    static constexpr size_t kMaxAudioStreams = 8;

    // Writes the provisional headers. audio may be null (video only).
    bool Begin(const AviVideoStreamDesc& video, const AviAudioStreamDesc* audio);
    // The same with any number of audio streams (up to kMaxAudioStreams), written as streams 1, 2, ...
    bool Begin(const AviVideoStreamDesc& video, const std::vector<AviAudioStreamDesc>& audio);
    // Audio bytes to go before the next video frame (whole sample frames), of the first or the given stream.
    bool AddAudio(const uint8_t* data, size_t n);
    bool AddAudio(size_t stream, const uint8_t* data, size_t n);
    // One video chunk; the audio collected since the previous frame is written first.
    bool AddVideo(const uint8_t* data, size_t n, bool keyframe = true);

    // Room for the next audio of the coming frame; nextVideo is the capacity its video window will ask
    // for, kept in the same buffer. False when the layout cannot place one now: the bytes then go through
    // AddAudio / AddVideo instead, and nothing is lost.
    bool ReserveAudio(size_t capacity, size_t nextVideo, AviWindow* window);
    bool ReserveAudio(size_t stream, size_t capacity, size_t nextVideo, AviWindow* window);
    bool ReserveVideo(size_t capacity, AviWindow* window);
    // The window's chunk holds n bytes; false when it can no longer change size (a later one is placed).
    bool SizeWindow(uint64_t id, size_t n);
    // The window's n bytes are in place; the chunk becomes part of the file.
    bool CommitWindow(uint64_t id, size_t n, bool keyframe = true);
    // The window is given back unfilled; the file closes over it.
    void DropWindow(uint64_t id);

    // The file is to end after its first `frames` video frames (and the audio before the next): chunks
    // after them stand for data that never reached its place (a reference AVI whose segment write failed).
    // Finish() then writes out what it holds and makes the headers describe that prefix, as after a failed
    // write. Reaches back at most kCutReachFrames frames from the last; the lowest cut asked for counts.
    static constexpr uint64_t kCutReachFrames = 256;
    void EndAfterVideoFrames(uint64_t frames);

    // The recording date and time of the file's first frame: Finish() writes it into the header as IDIT and
    // LIST INFO's ICRD (their room is kept from Begin on, so the layout does not change). Before Finish.
    void SetRecordingTime(const DvRecordingTime& time);

    // Writes audio left over, the last index blocks, idx1, and patches every header. Idempotent.
    bool Finish();

    bool Failed() const;
    const std::string& Error() const;
    uint64_t VideoFrames() const;
    uint64_t AudioBytes() const;
    int64_t BytesWritten() const;  // logical end of file so far

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};
