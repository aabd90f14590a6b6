// The seam between the DV splitter and whatever takes the audio out of DV frames' audio DIF blocks.
// The media graph knows only this interface; the decoder itself lives in a module of its own, loaded
// when a DV source first needs it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// The audio of one stream (a stereo pair) in one DV frame, as 16-bit little-endian PCM.
struct DvAudioBlock {
    uint32_t sampleRate = 0;
    uint16_t channels = 0;
    std::vector<uint8_t> pcm;  // channels * 2 bytes per sample frame
};

class IDvAudioDecoder {
public:
    virtual ~IDvAudioDecoder() = default;
    // The audio of one whole DV frame, one block per stream in stream order (none when the frame says it
    // has no audio). False when the frame cannot be read as DV.
    virtual bool DecodeFrame(const uint8_t* frame, size_t n, std::vector<DvAudioBlock>& streams) = 0;
};

// A new decoder, or nullptr with *why (never null) saying what kept it from being made: the module that
// was not found or not loaded, and the loader's reason.
using DvAudioDecoderFactory = std::function<std::unique_ptr<IDvAudioDecoder>(std::string* why)>;
