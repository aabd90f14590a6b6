// The comparison of a source's audio stream with its frames' audio, over a decoder double whose frames
// name their own audio: equal audio at the offsets a run's start gives, other audio named at its frame,
// frames without audio, and streams in a form no frame carries.
#include "platform/media/DvAudioMatch.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

constexpr int64_t kPalFrame = 400000;
constexpr size_t kBlock = 4;  // 16-bit stereo

// A sample of the tape's audio: distinct for every sample number, so an offset never agrees by chance;
// below quietUntil exact digital silence, as a muted start or an edited title holds.
void PutSample(std::vector<uint8_t>& pcm, int64_t n, int64_t quietUntil = 0)
{
    const auto v = n < quietUntil ? 0u : static_cast<uint32_t>(n * 2654435761u);
    for (int b = 0; b < 4; ++b) pcm.push_back(static_cast<uint8_t>(v >> (8 * b)));
}

// Frame bytes say which samples of the tape the frame carries: [first, first + count), or none.
struct FrameAudio {
    int64_t first = 0;
    int64_t count = 0;
};
std::vector<uint8_t> Frame(FrameAudio audio)
{
    std::vector<uint8_t> f(16);
    std::memcpy(f.data(), &audio.first, 8);
    std::memcpy(f.data() + 8, &audio.count, 8);
    return f;
}

class CNamingDecoder final : public IDvAudioDecoder {
public:
    int64_t quietUntil = 0;
    bool DecodeFrame(const uint8_t* frame, size_t n, std::vector<DvAudioBlock>& streams) override
    {
        streams.clear();
        if (n != 16) return false;
        FrameAudio a;
        std::memcpy(&a.first, frame, 8);
        std::memcpy(&a.count, frame + 8, 8);
        if (a.count == 0) return true;
        DvAudioBlock b{48000, 2, {}};
        for (int64_t s = 0; s < a.count; ++s) PutSample(b.pcm, a.first + s, quietUntil);
        streams.push_back(std::move(b));
        return true;
    }
};

WaveFormatEx Pcm(uint16_t channels = 2, uint32_t rate = 48000)
{
    WaveFormatEx w;
    w.nChannels = channels;
    w.nSamplesPerSec = rate;
    w.wBitsPerSample = 16;
    w.nBlockAlign = static_cast<uint16_t>(2 * channels);
    w.nAvgBytesPerSec = rate * w.nBlockAlign;
    return w;
}

struct MatchRun {
    int frames = 100;
    int64_t frameStart = 0;              // the tape sample the run's first frame's audio starts at
    int64_t separateStart = 0;           // and the one the audio stream of the run starts at
    int silentFrom = -1, silentTo = -1;  // frames [from, to) carry no audio
    int dubbedFrom = -1;                 // the audio stream is other audio from this frame's samples on
    int64_t quietUntil = 0;              // the tape's audio is exact silence below this sample
};

CDvAudioMatch::Finding Compare(const MatchRun& r, WaveFormatEx format = Pcm())
{
    CNamingDecoder decoder;
    decoder.quietUntil = r.quietUntil;
    CDvAudioMatch match({format}, kPalFrame, decoder);
    const int64_t separateEnd = r.separateStart + 1920 * r.frames;
    int64_t sent = r.separateStart;
    for (int k = 0; k < r.frames; ++k) {
        // A frame's audio goes first, as the splitter delivers it: 1920 samples of the stream per frame.
        std::vector<uint8_t> pcm;
        for (int64_t s = sent; s < std::min(sent + 1920, separateEnd); ++s)
            PutSample(pcm, r.dubbedFrom >= 0 && s >= r.frameStart + 1920 * r.dubbedFrom ? s + 7777777 : s,
                      r.quietUntil);
        match.AddAudio(0, pcm.data(), pcm.size());
        sent += 1920;
        const bool silent = k >= r.silentFrom && k < r.silentTo;
        const std::vector<uint8_t> frame = Frame({r.frameStart + 1920 * k, silent ? 0 : 1920});
        match.AddFrame(frame.data(), frame.size());
    }
    match.Finish();
    return match.Result();
}

TEST(DvAudioMatch, TheFramesOwnAudioAgreesAtAnyOffsetWithinASecond)
{
    using F = CDvAudioMatch::Finding;
    for (const int64_t offset : {0, 1, -1, 2, -3, 700, -1500, 47000}) {
        MatchRun r;
        r.frameStart = 100000;
        r.separateStart = 100000 + offset;
        EXPECT_EQ(Compare(r), F::Same) << offset;
    }
    // Seconds of exact silence first: the offset is found where the sound begins, not in the silence.
    for (const int64_t quiet : {1920 * 30, 1920 * 75, 1920 * 90}) {
        MatchRun r;
        r.frames = 150;
        r.separateStart = 3;
        r.quietUntil = quiet;
        EXPECT_EQ(Compare(r), F::Same) << quiet;
    }
    // A short run aligns at its end.
    MatchRun shortRun;
    shortRun.frames = 3;
    shortRun.separateStart = 2;
    EXPECT_EQ(Compare(shortRun), F::Same);
    // More than a second apart is not the same audio.
    MatchRun far;
    far.separateStart = 60000;
    EXPECT_EQ(Compare(far), F::Differs);
}

TEST(DvAudioMatch, OtherAudioIsNamedAtTheFrameWhereItBegins)
{
    for (const int from : {0, 10, 33, 70, 99}) {
        MatchRun r;
        r.dubbedFrom = from;
        r.separateStart = 2;
        CNamingDecoder decoder;
        CDvAudioMatch match({Pcm()}, kPalFrame, decoder);
        // The run of Compare(), stopped at the first difference, whose place is asked for.
        const int64_t separateEnd = r.separateStart + 1920 * r.frames;
        int64_t sent = r.separateStart;
        for (int k = 0; k < r.frames && !match.Differs(); ++k) {
            std::vector<uint8_t> pcm;
            for (int64_t s = sent; s < std::min(sent + 1920, separateEnd); ++s)
                PutSample(pcm, s >= 1920 * from ? s + 7777777 : s);
            match.AddAudio(0, pcm.data(), pcm.size());
            sent += 1920;
            const std::vector<uint8_t> frame = Frame({1920 * k, 1920});
            match.AddFrame(frame.data(), frame.size());
        }
        match.Finish();
        ASSERT_EQ(match.Result(), CDvAudioMatch::Finding::Differs) << from;
        EXPECT_EQ(match.DifferingStream(), 0u);
        // The stream begins two samples into frame 0, aligned at that offset: the first changed sample
        // is frame `from`'s first.
        EXPECT_EQ(match.DifferingFrame(), from) << from;
    }
}

TEST(DvAudioMatch, FramesWithoutAudioHoldNoneOfTheStreamsButSomeSilentOnesAreSilence)
{
    using F = CDvAudioMatch::Finding;
    MatchRun none;
    none.silentFrom = 0;
    none.silentTo = none.frames;
    EXPECT_EQ(Compare(none), F::NoFrameAudio);
    // A few frames without audio where the stream holds sound: that sound is lost.
    MatchRun dropout;
    dropout.silentFrom = 40;
    dropout.silentTo = 42;
    EXPECT_EQ(Compare(dropout), F::Differs);
}

TEST(DvAudioMatch, AStreamNoFrameCarriesDiffers)
{
    using F = CDvAudioMatch::Finding;
    EXPECT_EQ(Compare(MatchRun{}, Pcm(1)), F::Differs);         // mono
    EXPECT_EQ(Compare(MatchRun{}, Pcm(2, 44100)), F::Differs);  // another rate than the frames'
    WaveFormatEx eightBit = Pcm();
    eightBit.wBitsPerSample = 8;
    eightBit.nBlockAlign = 2;
    EXPECT_EQ(Compare(MatchRun{}, eightBit), F::Differs);
}

}  // namespace
