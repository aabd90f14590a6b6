// Writes an OpenDML-capable DV AVI through one large buffer into an IByteSink: RIFF 'AVI ' then
// RIFF 'AVIX' extents before 1 GiB, ix## standard indexes inside movi, reserved indx super indexes,
// odml/dmlh, optional idx1 over the first RIFF. Headers are patched in place by Finish().
// Interleave: audio given since the previous video frame is written as one chunk per audio stream, in
// stream order, before each frame.
#pragma once

#include "platform/media/ByteStream.h"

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
    size_t bufferSize = 4u * 1024 * 1024;        // one sequential write buffer
    uint32_t superIndexEntries = 1024;           // reserved indx entries per stream
    uint32_t standardIndexEntries = 4096;        // entries per ix## block (every block but the last is full)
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
    // Writes audio left over, the last index blocks, idx1, and patches every header. Idempotent.
    bool Finish();

    bool Failed() const { return m_failed; }
    const std::string& Error() const { return m_error; }
    uint64_t VideoFrames() const { return m_videoFrames; }
    uint64_t AudioBytes() const { return m_audioBytes; }
    int64_t BytesWritten() const;  // logical end of file so far

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
    bool m_failed = false;
    std::string m_error;
    uint64_t m_videoFrames = 0;
    uint64_t m_audioBytes = 0;
};
