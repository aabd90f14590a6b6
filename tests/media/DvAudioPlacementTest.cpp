// The DV splitter's placement of a frame's audio windows and frame window, against an output that lays
// windows out one after another as the multiplexer does and takes back only the last one placed.
#include "platform/media/DvAudioPlacement.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

constexpr uint32_t kNtscRate = 30000, kNtscScale = 1001;
constexpr uint32_t kFrameBytes = 120000;
constexpr int64_t kBlockAlign = 4;  // 16-bit stereo
constexpr long kAudioRoom = 16384;

// Windows placed one after another in one buffer: a window begins where the one before it ends, at the
// length that one holds when the next is asked for. A window given back undelivered must be the last one
// held, and the output then ends where it began; a delivered one keeps its place.
class CWindowedOutput {
public:
    struct Window {
        int pin = 0;
        int64_t start = 0;
        long length = 0;
    };

    CDvAudioPlacement::WindowSource Pin(int pin, long room)
    {
        return [this, pin, room](SamplePtr* window) { return Take(pin, room, window); };
    }
    // From now on, a pin gives no windows, or windows of less room.
    void Refuse(int pin) { m_refused = pin; }
    void Shrink(int pin, long room)
    {
        m_shrunk = pin;
        m_shrunkRoom = room;
    }
    // As the multiplexer's Receive: the window is in the output for good.
    void Deliver(const CMediaSample& sample)
    {
        if (m_held.empty() || m_held.front().sample != &sample) {
            m_misordered = true;
            return;
        }
        m_end = m_held.front().start + sample.GetActualDataLength();
        m_delivered.push_back({m_held.front().pin, m_held.front().start, sample.GetActualDataLength()});
        m_held.erase(m_held.begin());
    }

    const std::vector<Window>& Delivered() const { return m_delivered; }
    size_t Held() const { return m_held.size(); }
    int Takes() const { return m_takes; }
    bool Misordered() const { return m_misordered; }
    const uint8_t* At(int64_t pos) const { return m_bytes.data() + pos; }

private:
    struct Holding {
        int pin = 0;
        int64_t start = 0;
        const CMediaSample* sample = nullptr;
    };

    HRESULT Take(int pin, long room, SamplePtr* window)
    {
        if (pin == m_refused) return VFW_E_NOT_COMMITTED;
        if (pin == m_shrunk) room = m_shrunkRoom;
        ++m_takes;
        const int64_t start =
            m_held.empty() ? m_end : m_held.back().start + m_held.back().sample->GetActualDataLength();
        auto* sample = new CMediaSample(m_bytes.data() + start, room);
        m_held.push_back({pin, start, sample});
        *window = SamplePtr(sample, [this](CMediaSample* s) {
            const auto it = std::find_if(m_held.begin(), m_held.end(), [&](const Holding& h) { return h.sample == s; });
            if (it != m_held.end()) {
                if (it + 1 != m_held.end()) m_misordered = true;
                m_held.erase(it);
            }
            delete s;
        });
        return S_OK;
    }

    std::vector<uint8_t> m_bytes = std::vector<uint8_t>(4 << 20);
    std::vector<Holding> m_held;  // in the order taken
    std::vector<Window> m_delivered;
    int64_t m_end = 0;
    int m_takes = 0;
    int m_refused = -1;
    int m_shrunk = -1;
    long m_shrunkRoom = 0;
    bool m_misordered = false;
};

// Sample frames of 48 kHz audio in NTSC frame k by the frame clock alone: 1601, 1602, 1601, 1602, 1602.
int64_t NominalSamples(int64_t k)
{
    const auto at = [](int64_t f) { return f * kNtscScale * 48000 / kNtscRate; };
    return at(k + 1) - at(k);
}

// What locked 48 kHz audio in NTSC holds: 1600 samples, then 1602 four times, which the clock above
// gets wrong in frames 0 and 2 of every five.
int64_t LockedSamples(int64_t k) { return k % 5 == 0 ? 1600 : 1602; }

TEST(DvAudioPlacement, PeriodIsTheFramesOverWhichLockedAudioRepeatsItsSampleCounts)
{
    struct Case {
        uint32_t rate, scale, sampleRate;
        int period;
    };
    for (const Case c :
         {Case{25, 1, 48000, 1}, Case{25, 1, 44100, 1}, Case{25, 1, 32000, 1}, Case{kNtscRate, kNtscScale, 48000, 5},
          Case{kNtscRate, kNtscScale, 32000, 15}, Case{kNtscRate, kNtscScale, 44100, 0}}) {
        EXPECT_EQ(CDvAudioPlacement::Period(c.rate, c.scale, c.sampleRate), c.period)
            << c.rate << "/" << c.scale << " at " << c.sampleRate;
    }
}

// Frames 0 and 2 are guessed at their nominal share and placed again at the audio they hold; from frame 5
// on every guess is the frame one period back and right, so each frame takes two windows. A dropped frame
// is guessed at its nominal share, which its silence has. Either way the output holds each frame's audio,
// then the frame's bytes as they were read, back to back.
TEST(DvAudioPlacement, GuessesFromOnePeriodBackAndPlacesAWrongGuessAgainAtTheSameBytes)
{
    constexpr int kFrames = 12;
    constexpr int kDropped = 10;
    CWindowedOutput out;
    CDvAudioPlacement windows({{out.Pin(1, kAudioRoom), 48000}}, out.Pin(0, kFrameBytes), kNtscRate, kNtscScale,
                              kFrameBytes);
    std::vector<int> takes;
    for (int k = 0; k < kFrames; ++k) {
        const bool dropped = k == kDropped;
        const int64_t nominal = NominalSamples(k) * kBlockAlign;
        const int before = out.Takes();
        ASSERT_TRUE(windows.Place({nominal}, dropped));
        std::memset(windows.FrameData(), 'a' + k, kFrameBytes);
        const int64_t bytes = dropped ? nominal : LockedSamples(k) * kBlockAlign;
        ASSERT_TRUE(windows.Settle({bytes}));
        takes.push_back(out.Takes() - before);
        uint8_t* audio = nullptr;
        windows.Audio(0).GetPointer(&audio);
        std::memset(audio, 'A' + k, static_cast<size_t>(bytes));
        out.Deliver(windows.Audio(0));
        windows.Frame().SetActualDataLength(kFrameBytes);
        out.Deliver(windows.Frame());
        windows.Release();
    }
    EXPECT_EQ(takes, (std::vector<int>{4, 2, 4, 2, 2, 2, 2, 2, 2, 2, 2, 2}));
    EXPECT_FALSE(out.Misordered());
    ASSERT_EQ(out.Delivered().size(), 2u * kFrames);
    int64_t pos = 0;
    for (int k = 0; k < kFrames; ++k) {
        SCOPED_TRACE(k);
        const CWindowedOutput::Window& audio = out.Delivered()[2 * k];
        const CWindowedOutput::Window& frame = out.Delivered()[2 * k + 1];
        const int64_t bytes = (k == kDropped ? NominalSamples(k) : LockedSamples(k)) * kBlockAlign;
        EXPECT_EQ(audio.pin, 1);
        EXPECT_EQ(audio.start, pos);
        EXPECT_EQ(audio.length, bytes);
        EXPECT_EQ(frame.pin, 0);
        EXPECT_EQ(frame.start, pos + bytes);
        EXPECT_EQ(*out.At(audio.start), 'A' + k);
        EXPECT_EQ(*out.At(frame.start), 'a' + k);
        EXPECT_EQ(*out.At(frame.start + kFrameBytes - 1), 'a' + k);
        pos = frame.start + kFrameBytes;
    }
}

// A guess the window has no room for is placed at no size, so it is placed again at the audio the frame
// holds however that compares with the guess; a window that then has less room than that ends the run.
// Either way out, nothing is left held.
TEST(DvAudioPlacement, AGuessWithoutRoomIsPlacedAgainAndAWindowThatShrankEndsTheRun)
{
    const int64_t nominal = NominalSamples(0) * kBlockAlign;
    {
        CWindowedOutput out;
        CDvAudioPlacement windows({{out.Pin(1, static_cast<long>(nominal - 4)), 48000}}, out.Pin(0, kFrameBytes),
                                  kNtscRate, kNtscScale, kFrameBytes);
        ASSERT_TRUE(windows.Place({nominal}, false));
        ASSERT_TRUE(windows.Settle({nominal - 4}));
        EXPECT_EQ(out.Takes(), 4);
        EXPECT_EQ(windows.Audio(0).GetActualDataLength(), nominal - 4);
    }
    CWindowedOutput out;
    CDvAudioPlacement windows({{out.Pin(1, kAudioRoom), 48000}}, out.Pin(0, kFrameBytes), kNtscRate, kNtscScale,
                              kFrameBytes);
    ASSERT_TRUE(windows.Place({nominal}, false));
    out.Shrink(1, static_cast<long>(nominal));
    EXPECT_FALSE(windows.Settle({nominal + 4}));
    EXPECT_EQ(out.Held(), 0u);
    EXPECT_FALSE(out.Misordered());
}

// Windows go back last placed first, also when a pin refuses one; a stream whose pin is not connected gets
// none, and without a video pin the frame is read into a scratch of its own.
TEST(DvAudioPlacement, WindowsGoBackLastPlacedFirstAndOnlyPinsThatAreThereGetThem)
{
    {
        CWindowedOutput out;
        CDvAudioPlacement windows({{out.Pin(1, kAudioRoom), 48000}, {{}, 48000}, {out.Pin(3, kAudioRoom), 48000}},
                                  out.Pin(0, kFrameBytes), kNtscRate, kNtscScale, kFrameBytes);
        ASSERT_TRUE(windows.Place({6404, -1, 6404}, false));
        EXPECT_EQ(out.Takes(), 3);
        EXPECT_EQ(out.Held(), 3u);
        windows.Release();
        EXPECT_EQ(out.Held(), 0u);
        out.Refuse(0);
        EXPECT_FALSE(windows.Place({6404, -1, 6404}, false));
        EXPECT_EQ(out.Held(), 0u);
        EXPECT_FALSE(out.Misordered());
    }
    CWindowedOutput out;
    CDvAudioPlacement windows({{out.Pin(1, kAudioRoom), 48000}}, {}, kNtscRate, kNtscScale, kFrameBytes);
    ASSERT_TRUE(windows.Place({6404}, false));
    ASSERT_NE(windows.FrameData(), nullptr);
    std::memset(windows.FrameData(), 0x55, kFrameBytes);
    EXPECT_TRUE(windows.Settle({6408}));
    EXPECT_EQ(out.Takes(), 2);
    EXPECT_FALSE(out.Misordered());
}

}  // namespace
