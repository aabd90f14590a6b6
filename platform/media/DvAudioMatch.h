// Whether the audio streams a source holds beside its DV frames (a type-2 AVI's, a reference AVI's) are the
// audio those frames carry in their audio blocks: only then does a target of the frames alone (a raw DV
// stream) keep the source's audio. Fed a run's audio and frames as they pass, in any interleave; each frame
// is decoded through an IDvAudioDecoder and its audio compared, stream by stream, with the separate audio.
//
// The separate audio of a run begins where the source's timing puts the run's first frame; the frames' own
// audio begins after the samples of the frames before, which vary from frame to frame. So the two are
// aligned once, at the offset (within a second) where they agree, and from then on compared sample by
// sample. Up to that second at either end may belong to the neighbouring frames and is not held against
// the source. A frame without audio counts as silence of its share of samples; a run none of whose frames
// carries audio is told as such (the frames' audio blocks are empty, as some encoders leave them).
#pragma once

#include "platform/media/DvAudioDecoder.h"
#include "platform/media/MediaType.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

class CDvAudioMatch {
public:
    enum class Finding {
        Same,          // so far (before Finish), or in all
        NoFrameAudio,  // no frame of the run carries audio, and the source has an audio stream beside them
        Differs,       // a stream's audio is not the frames': DifferingStream, DifferingFrame
    };

    // streams: the separate audio streams' formats in order; frameDuration: of one frame, in 100 ns. The
    // decoder outlives this object.
    CDvAudioMatch(const std::vector<WaveFormatEx>& streams, int64_t frameDuration, IDvAudioDecoder& decoder);

    void AddAudio(size_t stream, const uint8_t* data, size_t n);
    void AddFrame(const uint8_t* frame, size_t n);
    // Everything was given: what is held is compared, and the ends are judged.
    void Finish();

    Finding Result() const { return m_finding; }
    bool Differs() const { return m_finding != Finding::Same; }
    size_t DifferingStream() const { return m_differingStream; }  // from 0
    int64_t DifferingFrame() const { return m_differingFrame; }   // counted from the run's first frame
    int64_t Frames() const { return m_frames; }

private:
    // Sample frames of one stream: of the separate audio, or of the frames' audio, from the run's start.
    struct Samples {
        std::vector<uint8_t> bytes;
        int64_t base = 0;  // the sample frame bytes[0] is
        int64_t End(size_t block) const { return base + static_cast<int64_t>(bytes.size() / block); }
        const uint8_t* At(int64_t sample, size_t block) const
        {
            return bytes.data() + static_cast<size_t>(sample - base) * block;
        }
        void DropBefore(int64_t sample, size_t block);
    };
    struct Stream {
        WaveFormatEx format;
        size_t block = 0;  // bytes of a sample frame; 0: a format no DV frame carries
        Samples separate;
        Samples frames;
        std::deque<int64_t> frameEnds;  // where each frame's audio ends in `frames`, for the frames not yet passed
        int64_t firstFrame = 0;         // the frame frameEnds.front() ends
        bool aligned = false;
        int64_t unchangedTo = 0;  // before the alignment: frame samples up to this one are all the first one
        int64_t offset = 0;    // separate sample = frame sample + offset
        int64_t compared = 0;  // frame samples below this are compared
    };

    void Compare(Stream& s, size_t index);
    void Align(Stream& s, size_t index, bool last);
    void Differ(size_t stream, int64_t frame);
    int64_t FrameOf(const Stream& s, int64_t sample) const;
    // Sample frames from the start on that a and b have alike, of n.
    static int64_t SameSamples(const uint8_t* a, const uint8_t* b, int64_t n, size_t block);
    // Sample frames of a frame without audio for stream s: its share of the nominal rate.
    int64_t SilentShare(const Stream& s) const;

    std::vector<Stream> m_streams;
    int64_t m_frameDuration;
    IDvAudioDecoder& m_decoder;
    std::vector<DvAudioBlock> m_decoded;
    int64_t m_frames = 0;
    int64_t m_framesWithAudio = 0;
    bool m_finished = false;
    Finding m_finding = Finding::Same;
    size_t m_differingStream = 0;
    int64_t m_differingFrame = 0;
};
